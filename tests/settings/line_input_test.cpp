/*
 * Tests the one-line text editor and the framed prompt. The caller hands over a buffer of 80
 * bytes; the editor works through the queued keys until one ends the field, returns that key and
 * leaves the result in the buffer. The cases therefore check both the key and the text. Others
 * look at the screen between keys, or place guard bytes behind the buffer to see that it is not
 * overrun.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "display/display.h"
#include "settings/menu_test_support.h"
#include "settings/settings.h"

namespace kombu::testing {
namespace {

constexpr int column = 10, fieldRow = 5;

// A caller's buffer, zeroed first, so a text shorter than 80 bytes is followed by the NUL that
// value() needs.
struct Field {
    std::array<char, 80> text{};
    explicit Field(std::string_view initial) { std::memcpy(text.data(), initial.data(), initial.size()); }
    std::string value() const { return text.data(); }
};

struct LineInputCase {
    const char* name;
    std::string initial;
    int16_t allowUpDown;
    // Counts the closing NUL: 76 lets 75 bytes in, 36 lets 35 in.
    int16_t maxLen;
    std::vector<uint16_t> keys;
    // The key as reported, which may differ from the one typed: ctrl-E comes back as up and ctrl-X
    // as down.
    uint16_t expectedKey;
    std::string expectedText;
};

// Gives a braced list a type, since a bare one cannot stand beside + to be joined to keysOf.
std::vector<uint16_t> k(std::initializer_list<uint16_t> keys) { return keys; }

TEST(LineInput, EditsWholeCharactersWithinTheLimit) {
    const std::string x34(34, 'x'), x74(74, 'x'), x50(50, 'x');
    // The limit is counted in bytes, and a character goes in whole or not at all. With 74 bytes
    // present the kanji would make 76 and is refused, a makes 75 and fits, b is refused. A text
    // already over the limit is kept: 50 bytes with a limit of 35 stay 50, and after BS the 49
    // left are still too many for y to go in. After ESC the caller's string is the old one,
    // whatever was typed before.
    const LineInputCase cases[] = {
        {"typed text is stored on RET", "", 0, 76, keysOf("ab漢ｱ") + k({key::ret}), key::ret, "ab漢ｱ"},
        {"typing in the middle inserts", "ac", 0, 76, {key::left, 'b', key::ret}, key::ret, "abc"},
        {"left steps over a double-byte character", "a漢", 0, 76, {key::left, 'x', key::ret}, key::ret, "ax漢"},
        {"right steps over a double-byte character",
         "漢a",
         0,
         76,
         {key::ctrlS, key::left, key::right, 'x', key::ret},
         key::ret,
         "漢xa"},
        {"right stops at the end", "a", 0, 76, {key::right, key::ctrlD, 'b', key::ret}, key::ret, "ab"},
        {"BS removes a whole double-byte character", "a漢b", 0, 76, {key::left, key::bs, key::ret}, key::ret, "ab"},
        {"BS at the start does nothing", "ab", 0, 76, {key::left, key::left, key::bs, key::ret}, key::ret, "ab"},
        {"DEL removes the double-byte character at the cursor",
         "漢a",
         0,
         76,
         {key::left, key::left, key::del, key::ret},
         key::ret,
         "a"},
        {"ctrl-G deletes like DEL", "a漢", 0, 76, {key::left, key::ctrlG, key::ret}, key::ret, "a"},
        {"f7 (a PC keyboard's Delete) deletes like DEL",
         "ab",
         0,
         76,
         {key::left, keyboard::keys::f7, key::ret},
         key::ret,
         "a"},
        {"DEL at the end does nothing", "ab", 0, 76, {key::del, key::ret}, key::ret, "ab"},
        {"ESC keeps the caller's string", "abc", 1, 76, {key::bs, 'x', key::esc}, key::esc, "abc"},
        {"RET without a change writes the same text", "abc", 0, 76, {key::ret}, key::ret, "abc"},
        {"up and down are ignored where not allowed",
         "a",
         0,
         76,
         {key::up, key::down, key::ctrlE, key::ctrlX, 'b', key::ret},
         key::ret,
         "ab"},
        {"up ends the field where allowed", "a", 1, 76, {'b', key::up}, key::up, "ab"},
        {"ctrl-E counts as up", "a", 1, 76, {'b', key::ctrlE}, key::up, "ab"},
        {"ctrl-X counts as down", "a", 1, 76, {'b', key::ctrlX}, key::down, "ab"},
        {"function and other special keys are ignored",
         "ab",
         0,
         76,
         {key::f1, key::homeClear, keyboard::keys::insert, 0x7F, 0x01, 0xFD, 'c', key::ret},
         key::ret,
         "abc"},
        {"a lead byte without its trail is refused", "a", 0, 76, {0x8800, 'b', key::ret}, key::ret, "ab"},
        {"at 74 of 75 bytes a double-byte character is refused, one byte is not", x74, 0, 76,
         keysOf("漢ab") + k({key::ret}), key::ret, x74 + "a"},
        {"a send-string field takes 35 bytes", x34, 1, 36, keysOf("漢ab") + k({key::ret}), key::ret, x34 + "a"},
        {"a string longer than the limit is kept whole", x50, 0, 36, {'y', key::ret}, key::ret, x50},
        {"and refuses insertions while it stays too long",
         x50,
         0,
         36,
         {key::bs, 'y', key::ret},
         key::ret,
         std::string(49, 'x')},
    };
    for (const auto& c : cases) {
        Scenario s;
        Field field(c.initial);
        // The keys go in before the call, and each list closes with a key that ends the field;
        // otherwise lineInput would go on waiting.
        press(s, c.keys);
        EXPECT_EQ(settings::lineInput(c.allowUpDown, column, fieldRow, c.maxLen, field.text.data()), c.expectedKey)
            << c.name;
        EXPECT_EQ(field.value(), c.expectedText) << c.name;
    }
}

TEST(LineInput, ShowsTheTextAndTheCursorAndBlanksWhatADeletionFrees) {
    Scenario s;
    fillScreen(s);
    Field field("a漢b");
    atEachWait(s, {
                      [&] {
                          EXPECT_EQ(s.row(fieldRow, true).substr(column, 4), "a漢b");
                          EXPECT_EQ(s.attribute(column, fieldRow), normalAttribute);
                          // The text is four bytes wide, so the cursor starts four columns along,
                          // at column 14.
                          EXPECT_EQ(s.cursor(), (Cursor{column + 4, fieldRow}));
                          EXPECT_TRUE(s.machine().cursorDisplayed);
                          press(s, {key::left, key::left});
                      },
                      [&] {
                          // Two steps left pass the b and then both bytes of the kanji, from
                          // column 14 to 11.
                          EXPECT_EQ(s.cursor(), (Cursor{column + 1, fieldRow}));
                          press(s, {key::del});
                      },
                      [&] {
                          // "ab" and two blanks where "漢b" stood.
                          EXPECT_EQ(s.row(fieldRow, true).substr(column, 4), "ab  ");
                          EXPECT_EQ(s.attribute(column + 3, fieldRow), normalAttribute);
                          // Deleting pulls the b left and leaves the cursor where it was.
                          EXPECT_EQ(s.cursor(), (Cursor{column + 1, fieldRow}));
                          press(s, {key::ret});
                      },
                  });
    // Column 14 lies just behind the old text. Its cell is read before the call to prove that the
    // deletion blanks columns 12 and 13 and goes no further.
    const uint16_t untouched = s.cell(column + 4, fieldRow);
    EXPECT_EQ(settings::lineInput(0, column, fieldRow, 76, field.text.data()), key::ret);
    EXPECT_EQ(field.value(), "ab");
    EXPECT_EQ(s.cell(column + 4, fieldRow), untouched);
}

TEST(LineInput, AStringFillingTheWholeBufferIsReadAndWrittenWithinIt) {
    struct Case {
        const char* name;
        std::string slot;      // 80 bytes, no NUL
        std::string expected;  // what comes back
    };
    // The closing NUL needs one of the 80 bytes, which leaves 79 for text. In the second case byte
    // 79 is the first half of the kanji, so the whole character goes and 78 bytes remain.
    const Case cases[] = {
        {"79 bytes and the NUL come back", std::string(80, 'A'), std::string(79, 'A')},
        {"a double-byte character that would be split is dropped", std::string(78, 'A') + "漢", std::string(78, 'A')},
    };
    for (const auto& c : cases) {
        Scenario s;
        // Sixteen guard bytes follow the 80 of the slot. Since the slot holds no NUL, reading too
        // far would bring a # into the text, and writing too far would destroy one.
        std::array<char, 96> memory;
        memory.fill('#');
        std::memcpy(memory.data(), c.slot.data(), 80);
        s.key(key::ret);
        // The limit of 76 does not shorten the text, because a string that is already too long is
        // kept.
        settings::lineInput(0, 0, fieldRow, 76, memory.data());
        EXPECT_EQ(std::string(memory.data()), c.expected) << c.name;
        EXPECT_EQ(std::string(memory.data() + 80, 16), std::string(16, '#')) << c.name << ": nothing past the 80 bytes";
    }
}

TEST(Prompt, FramesTheFieldTakes75BytesAndRestoresTheScreen) {
    Scenario s;
    s.openLine();
    s.sent();
    fillScreen(s);
    // The cursor is hidden and moved away from the field, so that both its state and its place can
    // be seen to come back.
    display::hideCursor();
    display::moveCursorAbsolute(40, 3);
    const Planes before = planes(s);
    std::array<char, 80> name{};
    // Copies no NUL; the zeroed array supplies it.
    std::memcpy(name.data(), "LOG", 3);
    atEachWait(s, {[&] {
                   for (int c = 0; c <= 79; ++c) {
                       EXPECT_EQ(s.attribute(c, 12), frameAttribute) << c;
                       EXPECT_EQ(s.attribute(c, 14), frameAttribute) << c;
                   }
                   EXPECT_EQ(s.attribute(0, 13), frameAttribute);
                   EXPECT_EQ(s.attribute(79, 13), frameAttribute);
                   EXPECT_EQ(s.row(12, true).substr(1, 20), "ログイン文字列の設定");
                   // The frame takes columns 0 and 79, which leaves 78 between: three for LOG and
                   // 75 blanks.
                   EXPECT_EQ(s.row(13, true).substr(1, 78), "LOG" + std::string(75, ' '));
                   EXPECT_EQ(s.attribute(1, 13), normalAttribute);
                   EXPECT_EQ(s.attribute(78, 13), normalAttribute);
                   EXPECT_EQ(s.cell(0, 11), before.characters[80 * 11]);
                   // The field starts at column 1, and the three bytes of LOG put the cursor at 4.
                   EXPECT_EQ(s.cursor(), (Cursor{4, 13}));
                   EXPECT_TRUE(s.machine().cursorDisplayed);
                   // Three bytes are there already, so 72 of the 73 fit within 75 and the last is
                   // refused. The up key is ignored here; RET ends the prompt.
                   press(s, repeated('x', 73) + k({key::up, key::ret}));
               }});
    EXPECT_EQ(settings::promptLine(12, "ログイン文字列の設定", name.data()), key::ret);
    EXPECT_EQ(std::string(name.data()), "LOG" + std::string(72, 'x'));
    EXPECT_TRUE(planes(s) == before);
    EXPECT_EQ(s.cursor(), (Cursor{40, 3}));
    EXPECT_FALSE(s.machine().cursorDisplayed) << "a hidden cursor stays hidden";
    EXPECT_EQ(byteScript(s.sent()), "XOFF XON");
}

}  // namespace
}  // namespace kombu::testing
