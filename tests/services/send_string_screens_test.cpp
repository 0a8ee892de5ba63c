/*
 * Drives two screens that share one box of fourteen send strings: an editor that changes the
 * strings in place and a selector that returns the index of one. The fixture opens the line, fills
 * the strings, paints the screen and takes a picture of it. A test queues its keys, or the steps
 * to run at each wait for input, before it makes the call, because the call returns only after a
 * key has closed the screen. Afterwards the test compares the stored strings or the returned
 * index, and the screen with the picture.
 */
#include <gtest/gtest.h>

#include <string>

#include "services/services.h"
#include "services/services_fixture.h"
#include "settings/menu_test_support.h"
#include "settings/settings.h"

namespace kombu::testing {
namespace {

// Where the service keys open both screens.
constexpr int L = 12, T = 4;
// Column 30, just right of the frame-coloured column L + 17 that parts the labels from the texts.
constexpr int fieldColumn = L + 18;

// Reads up to the first NUL, so it suits a string that leaves room for one in its slot.
std::string slot(int k) { return settings::sendStrings[k].data(); }

class SendStringScreens : public ::testing::Test {
protected:
    void SetUp() override {
        s.openLine();
        // Takes away what opening the line sent, so that later checks see just the bytes of the
        // screen under test.
        s.sent();
        // Numbered from 1 like the labels @1 to @14; slot 0 is not touched.
        for (int k = 1; k <= 14; ++k) setSendString(k, "s" + std::to_string(k));
        fillScreen(s);
        // Has to come after fillScreen, since this picture is what the screen must look like once
        // the box is gone.
        before = planes(s);
    }
    void expectScreenGivenBack() {
        EXPECT_TRUE(planes(s) == before);
        EXPECT_EQ(byteScript(s.sent()), "XOFF XON");
    }
    Scenario s;
    Planes before{};
};

// The box both screens share, with its title and help.
void expectBox(const Scenario& s, const Planes& before, const std::string& title, const std::string& help) {
    // The box is 56 columns by 16 rows: columns 12 to 67, rows 4 to 19, with the fourteen strings
    // on rows 5 to 18.
    for (int c = L; c <= L + 55; ++c) {
        EXPECT_EQ(s.attribute(c, T), frameAttribute) << c;
        EXPECT_EQ(s.attribute(c, T + 15), frameAttribute) << c;
    }
    for (int r = T; r <= T + 15; ++r) {
        if (r < T + 15) {
            EXPECT_EQ(s.cell(L + 17, r), 0x20) << r;  // the help runs over it
        }
        EXPECT_EQ(s.attribute(L + 17, r), frameAttribute) << r;
        EXPECT_EQ(s.attribute(L + 55, r), frameAttribute) << r;
        // Right of the frame the column is blanked, while the cells two to the left of it keep
        // their attribute except for the lowest bit, which is cleared.
        EXPECT_EQ(s.attribute(L + 57, r), normalAttribute) << r;
        EXPECT_EQ(s.attribute(L - 2, r), before.attributes[80 * r + L - 2] & 0xFE) << r;
        EXPECT_EQ(s.attribute(L + 58, r), before.attributes[80 * r + L + 58]) << r;
    }
    EXPECT_EQ(cells(s, L + 1, T, title.size()), title);
    EXPECT_EQ(cells(s, L + 1, T + 15, help.size()), help);
    for (int k = 1; k <= 14; ++k) {
        // A label takes 14 bytes: ten for the kanji, two for " @", then two digits, or one digit
        // and a blank.
        EXPECT_EQ(cells(s, L + 2, T + k, 14),
                  k < 10 ? "送信文字列 @" + std::to_string(k) + " " : "送信文字列 @" + std::to_string(k));
        EXPECT_EQ(cells(s, fieldColumn, T + k, 4), ("s" + std::to_string(k) + "   ").substr(0, 4));
        EXPECT_EQ(s.attribute(fieldColumn, T + k), normalAttribute);
    }
}

TEST_F(SendStringScreens, EditorDrawsTheListAndEditsTheFirstField) {
    atEachWait(s, {[&] {
                   expectBox(s, before, "送信文字列の設定", "↑↓←→:カーソル移動  ESC:ｷｬﾝｾﾙ");
                   // The cursor starts behind the text: "s1" is two bytes long, so it stands at
                   // column 32.
                   EXPECT_EQ(s.cursor(), (Cursor{fieldColumn + 2, T + 1}));
                   EXPECT_TRUE(s.machine().cursorDisplayed);
                   s.key(key::esc);
               }});
    services::editSendStrings(L, T);
    expectScreenGivenBack();
}

TEST_F(SendStringScreens, EditorKeepsFieldsLeftWithArrowsAndDropsTheOneLeftWithEscape) {
    press(s, {key::down, key::down});  // to send string 3
    // Typing goes on at the end of "s3", and the down key both stores "s3ab" and moves to string
    // 4.
    press(s, keysOf("ab") + std::vector<uint16_t>{key::down});
    press(s, keysOf("cd") + std::vector<uint16_t>{key::esc});
    services::editSendStrings(L, T);
    EXPECT_EQ(slot(3), "s3ab");
    EXPECT_EQ(slot(4), "s4");
    expectScreenGivenBack();
}

TEST_F(SendStringScreens, EditorWrapsBetweenTheFirstAndTheLastField) {
    press(s, keysOf("a") + std::vector<uint16_t>{key::up});                 // 1 -> 14
    press(s, keysOf("b") + std::vector<uint16_t>{key::ret});                // 14 -> 1 (RET moves down)
    press(s, keysOf("c") + std::vector<uint16_t>{key::ctrlE, key::ctrlX});  // 1 -> 14 -> 1
    // String 1 is "s1ac" by now. Two steps left put the cursor before "ac", so the x gives
    // "s1xac"; RET stores it before ESC leaves from field 2.
    press(s, {key::left, key::left, 'x', key::ret, key::esc});              // arrows move inside the field
    services::editSendStrings(L, T);
    EXPECT_EQ(slot(1), "s1xac");
    EXPECT_EQ(slot(14), "s14b");
}

TEST_F(SendStringScreens, EditorFieldsHold35Bytes) {
    setSendString(2, std::string(34, 'x'));
    // "s1" leaves room for 33 more bytes, so the last seven of the forty are refused.
    press(s, keysOf(std::string(40, 'y')) + std::vector<uint16_t>{key::down});
    // With 34 bytes in the field the double-byte character no longer fits, z takes the last byte
    // and w is refused.
    press(s, keysOf("漢zw") + std::vector<uint16_t>{key::ret, key::esc});
    services::editSendStrings(L, T);
    EXPECT_EQ(slot(1), "s1" + std::string(33, 'y'));
    EXPECT_EQ(slot(2), std::string(34, 'x') + "z");
}

struct SelectCase {
    const char* name;
    std::vector<uint16_t> keys;
    // Counted from 0, so 13 means send string 14; -1 means nothing was chosen.
    int16_t expected;
};

TEST_F(SendStringScreens, SelectorReturnsTheEntryOrMinusOne) {
    const SelectCase cases[] = {
        {"RET on the first entry", {key::ret}, 0},
        {"ESC", {key::esc}, -1},
        {"ESC on another entry", {key::down, key::down, key::esc}, -1},
        {"up from the first to the fourteenth", {key::up, key::ret}, 13},
        {"down to the fourteenth", repeated(key::down, 13) + std::vector<uint16_t>{key::ret}, 13},
        {"down from the fourteenth to the first", repeated(key::down, 14) + std::vector<uint16_t>{key::ret}, 0},
        {"control keys move like the arrows", {key::ctrlX, key::ctrlX, key::ctrlE, key::ret}, 1},
        {"left, right and other keys do nothing", {key::right, key::left, 'a', key::f1, key::down, key::ret}, 1},
    };
    // The cases run on one scenario, so each call has to use up its keys and restore the screen,
    // or the next case would start wrong.
    for (const auto& c : cases) {
        press(s, c.keys);
        EXPECT_EQ(services::selectSendString(L, T), c.expected) << c.name;
        EXPECT_TRUE(planes(s) == before) << c.name;
    }
    EXPECT_EQ(s.machine().initialisations, 1);
}

TEST_F(SendStringScreens, SelectorHighlightsTheCurrentLabel) {
    atEachWait(s, {
                      [&] {
                          expectBox(s, before, "送信文字列の選択", "↑↓:カーソル移動  RET:確定　ESC:ｷｬﾝｾﾙ");
                          EXPECT_EQ(s.attribute(L + 2, T + 1), highlightAttribute);
                          // Column L + 14 holds the digit of "@1", so the highlight reaches to the
                          // end of the label.
                          EXPECT_EQ(s.attribute(L + 14, T + 1), highlightAttribute);
                          s.key(key::down);
                      },
                      [&] {
                          EXPECT_EQ(s.attribute(L + 2, T + 1), normalAttribute);
                          EXPECT_EQ(s.attribute(L + 2, T + 2), highlightAttribute);
                          s.key(key::ret);
                      },
                  });
    EXPECT_EQ(services::selectSendString(L, T), 1);
    expectScreenGivenBack();
}

}  // namespace
}  // namespace kombu::testing
