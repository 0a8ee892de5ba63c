/*
 * Checks the yes/no question that is asked before the program ends. One test feeds short key
 * sequences to confirmExit and compares its result, 0 for yes and 1 for no. The other stops at
 * each wait for a key to look at the box, the highlight and the bell, then checks that screen,
 * cursor and host are back as they were.
 */
#include <gtest/gtest.h>

#include <string>

#include "display/display.h"
#include "settings/menu_test_support.h"
#include "settings/settings.h"

namespace kombu::testing {
namespace {

// Where the exit key puts the question.
constexpr int L = 28, T = 7;

struct ExitCase {
    const char* name;
    std::vector<uint16_t> keys;
    int16_t expected;  // 0 confirmed, 1 refused
};

// The highlight starts on YES, and left and right stop at the ends. A letter answers by itself
// wherever the highlight stands, so Y confirms even from NO. In the last case only the right key
// and RET count: had one of the other keys answered or moved the highlight, the result would
// differ.
TEST(ExitQuestion, KeysChooseWithoutWrappingAndLettersDecideAtOnce) {
    const ExitCase cases[] = {
        {"RET on the first highlight confirms", {key::ret}, 0},
        {"right then RET refuses", {key::right, key::ret}, 1},
        {"right twice still leaves NO", {key::right, key::right, key::ret}, 1},
        {"left from YES stays on YES", {key::left, key::ret}, 0},
        {"right, left goes back to YES", {key::right, key::left, key::ret}, 0},
        {"control keys move like the arrows", {key::ctrlD, key::ret}, 1},
        {"ctrl-S back to YES", {key::ctrlD, key::ctrlS, key::ret}, 0},
        {"n refuses on YES", {'n'}, 1},
        {"N refuses", {'N'}, 1},
        {"Y confirms on NO", {key::right, 'Y'}, 0},
        {"y confirms", {'y'}, 0},
        {"ESC refuses", {key::esc}, 1},
        {"other keys are ignored", {'x', key::up, key::down, key::f1, key::right, 'Z', key::ret}, 1},
    };
    for (const auto& c : cases) {
        // A new scenario for each case, so that no key or highlight is carried over.
        Scenario s;
        press(s, c.keys);
        EXPECT_EQ(settings::confirmExit(L, T), c.expected) << c.name;
    }
}

TEST(ExitQuestion, DrawsTheQuestionRingsAndRestoresTheScreen) {
    Scenario s;
    s.openLine();
    s.sent();
    fillScreen(s);
    // The box covers columns 28 to 51 and rows 7 to 12, so this position lies outside it and shows
    // at the end whether the cursor was put back.
    display::moveCursorAbsolute(5, 20);
    const Planes before = planes(s);
    atEachWait(s, {
                      [&] {
                          for (int c = L; c <= L + 23; ++c) {
                              EXPECT_EQ(s.attribute(c, T), frameAttribute) << c;
                              EXPECT_EQ(s.attribute(c, T + 5), frameAttribute) << c;
                          }
                          EXPECT_EQ(s.attribute(L, T + 2), frameAttribute);
                          EXPECT_EQ(s.attribute(L + 23, T + 2), frameAttribute);
                          EXPECT_EQ(s.attribute(L + 24, T + 2), normalAttribute);  // blanked beside the frame
                          EXPECT_EQ(s.attribute(L + 25, T + 2), normalAttribute);
                          // The column keeps its attribute apart from the lowest bit, which is
                          // cleared to hide the cell.
                          EXPECT_EQ(s.attribute(L - 2, T + 2), before.attributes[80 * (T + 2) + L - 2] & 0xFE);
                          EXPECT_EQ(s.attribute(L + 26, T + 2), before.attributes[80 * (T + 2) + L + 26]);
                          EXPECT_EQ(cells(s, L + 1, T, 10), "KOMBU 終了");
                          EXPECT_EQ(cells(s, L + 1, T + 5, 19), "←→:選択  RET:確定");
                          EXPECT_EQ(cells(s, L + 2, T + 1, 20), "本当に終了しますか？");
                          EXPECT_EQ(s.attribute(L + 2, T + 1), normalAttribute);
                          // Each answer is eight bytes wide with two blanks between them: YES
                          // fills columns L + 3 to L + 10, NO fills L + 13 to L + 20. The
                          // highlight loops cover exactly these columns.
                          EXPECT_EQ(cells(s, L + 3, T + 3, 18), " ＹＥＳ    Ｎ  Ｏ ");
                          for (int c = L + 3; c < L + 11; ++c)
                              EXPECT_EQ(s.attribute(c, T + 3), highlightAttribute) << c;
                          EXPECT_EQ(s.attribute(L + 13, T + 3), normalAttribute);
                          // The bell has rung once before any key was typed.
                          EXPECT_EQ(s.machine().bells, 1);
                          s.key(key::right);
                      },
                      [&] {
                          EXPECT_EQ(s.attribute(L + 3, T + 3), normalAttribute);
                          for (int c = L + 13; c < L + 21; ++c)
                              EXPECT_EQ(s.attribute(c, T + 3), highlightAttribute) << c;
                          s.key(key::ret);
                      },
                  });
    EXPECT_EQ(settings::confirmExit(L, T), 1);
    EXPECT_TRUE(planes(s) == before);
    EXPECT_EQ(s.cursor(), (Cursor{5, 20}));
    // The host is paused while the question stands and let go afterwards.
    EXPECT_EQ(byteScript(s.sent()), "XOFF XON");
}

}  // namespace
}  // namespace kombu::testing
