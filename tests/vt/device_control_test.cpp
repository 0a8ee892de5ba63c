#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "terminal_fixture.h"

namespace kombu::testing {
namespace {

using display::screen;

// Row 24 and the cursor's row hold old text, so blanking and placing both show.
Terminal& withOldText(Terminal& t) {
    t.letterRows();
    for (int c = 0; c < 80; ++c) t.machine().characterPlane[80 * 24 + c] = 'z';
    return t;
}

// Strings placed by DCS: the text of row 24 and of the cursor's row
// afterwards.  'before' is what the host sent first (who owns row 24); the
// cursor, the host's attribute, the margins and the other rows stay.
struct PlacingCase {
    const char* name;
    std::string before;
    std::string bytes;
    std::string row24;
    std::string row4 = letters(4);
    int bottomLine = 24;
};

void PrintTo(const PlacingCase& c, std::ostream* os) { *os << c.name; }

class Placing : public ::testing::TestWithParam<PlacingCase> {};

TEST_P(Placing, Row24Afterwards) {
    const PlacingCase& c = GetParam();
    Terminal t;
    t.feed(c.before);
    withOldText(t).feed("\x1b[5;10H");
    uint16_t hostAttribute = display::textAttribute();
    t.feed(c.bytes);
    EXPECT_EQ(t.row(24), c.row24) << byteScript(c.bytes);
    EXPECT_EQ(t.row(4), c.row4) << byteScript(c.bytes);
    EXPECT_EQ(t.cursor(), (Cursor{9, 4}));
    EXPECT_EQ(t.row(23), letters(23));
    EXPECT_EQ(screen.bottomMargin, 23);
    EXPECT_EQ(screen.bottomLine, c.bottomLine);
    EXPECT_EQ(display::textAttribute(), hostAttribute);
    EXPECT_EQ(vt::state.inEscapeSequence, 0);
}

const std::string untouched(80, 'z');

INSTANTIATE_TEST_SUITE_P(
    Strings, Placing,
    ::testing::Values(PlacingCase{"KanjiOnTheStatusLine", hostOwnsRow24 + std::string("\x1b[7m"),
                                  "\x1bP0;5;1;4Q8CBB8DDD\x1b\\", "    \x8c\xbb\x8d\xdd"},
                      PlacingCase{"FromTheMainDisplayOnTheCursorRow", mainDisplay, "\x1bP0;5;1;4Q8CBB8DDD\x1b\\",
                                  untouched, "    \x8c\xbb\x8d\xdd"},
                      PlacingCase{"RightAfterStartRow24AsAWhole", "", "\x1bP0;1;0Q414243\x1b\\", "ABC", letters(4), 23},
                      PlacingCase{"OtherSelectorBlanksTheCursorRowButWritesOnTheStatusLine", hostOwnsRow24,
                                  "\x1bP1;3;0Q4142\x1b\\", std::string(2, 'z') + "AB" + std::string(76, 'z'), ""},
                      PlacingCase{"OddLengthDropsTheLastDigit", hostOwnsRow24, "\x1bP0;1;0Q41424\x1b\\", "AB"},
                      PlacingCase{"PairZeroEndsTheText", hostOwnsRow24, "\x1bP0;1;0Q41004243\x1b\\", "A"},
                      PlacingCase{"LowerCaseDigits", hostOwnsRow24, "\x1bP0;1;0Q6a6B\x1b\\", "jk"},
                      PlacingCase{"SecondDigitMissingGivesTheFirst", hostOwnsRow24, "\x1bP0;1;0Q4G41\x1b\\",
                                  "A"},  // 0x04 shows nothing
                      PlacingCase{"FirstDigitMissingEndsTheText", hostOwnsRow24, "\x1bP0;1;0Q41G142\x1b\\", "A"},
                      PlacingCase{"ColumnZero", hostOwnsRow24, "\x1bP0;0;0Q41\x1b\\", "A"},
                      PlacingCase{"NegativeColumn", hostOwnsRow24, "\x1bP0;-3;0Q41\x1b\\", "A"},
                      PlacingCase{"ColumnPastTheScreen", hostOwnsRow24, "\x1b[?7l\x1bP0;99;0Q41\x1b\\",
                                  std::string(79, ' ') + "A"},
                      PlacingCase{"EmptyFieldsAreSkipped", hostOwnsRow24, "\x1bP;0;;2;;Q41\x1b\\", " A"},
                      PlacingCase{"EightBitIntroducerAndTerminator", hostOwnsRow24, "\x90" "0;1;7Q414243\x9c", "ABC"},
                      PlacingCase{"UserDefinedKeysAreDropped", hostOwnsRow24, "\x1bP1;1|17/41;18/42\x1b\\", untouched},
                      PlacingCase{"OneSemicolonIsNoString", hostOwnsRow24, "\x1bP1;1Q41\x1b\\", untouched},
                      PlacingCase{"EmptyAttributeListLeavesNoText", hostOwnsRow24, "\x1bP0;1;Q41\x1b\\", untouched},
                      PlacingCase{"CanLeavesNoTrace", hostOwnsRow24, "\x1bP0;1;0Q4142\x18\x1b\\", untouched}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceControl, AttributeListAppliesFromPlainText) {
    Terminal t;
    t.feed(hostOwnsRow24).feed("\x1b[4m\x1bP0;1;7;;5Q41\x1b\\");
    EXPECT_EQ(t.attribute(0, 24), 0xE3);  // an empty field is 0, as in SGR
    t.feed("\x1bP0;1;1;0;4Q41\x1b\\");
    EXPECT_EQ(t.attribute(0, 24), 0xE9);
}

TEST(DeviceControl, KanjiTakesTheListedAttributesOnBothHalvesOnly) {
    Terminal t;
    t.feed(hostOwnsRow24);
    withOldText(t).feed("\x1b[5;10H\x1b[7m\x1bP0;5;1;4Q8CBB8DDD\x1b\\");
    for (int c = 4; c < 8; ++c) EXPECT_EQ(t.attribute(c, 24), 0xA9) << c;
    EXPECT_EQ(t.attribute(8, 24), 0xE1);
}

TEST(DeviceControl, AnyStringIsTakenToItsTerminatorAndAnOverLongOneDoesNothing) {
    Terminal t;
    t.feed(hostOwnsRow24).feed("\x1b[5;10H");
    std::string body = "0;1;0Q41" + std::string(247, '0');  // 255 bytes, no terminator among them
    t.feed("\x1bP" + body + "XY\x1b\\");
    EXPECT_EQ(t.row(24), "");
    EXPECT_EQ(t.row(4), "");
    // A 332-byte DECUDK string leaves nothing behind either.
    std::string keys = "1;1|";
    while (keys.size() < 332) keys += "17/4142;";
    t.feed("\x1bP" + keys + "\x1b\\Z");
    EXPECT_EQ(t.row(4), std::string(9, ' ') + "Z");
    EXPECT_EQ(vt::state.inEscapeSequence, 0);
}

TEST(DeviceControl, LongTextWrapsAndScrollsThroughRow24) {
    Terminal t;
    t.letterRows().feed(hostOwnsRow24).feed("\x1b[5;10H");
    std::string hex;
    for (int i = 0; i < 85; ++i) hex += "41";
    t.feed("\x1bP0;1;0Q" + hex + "\x1b\\");
    EXPECT_EQ(t.row(0), letters(1));
    EXPECT_EQ(t.row(22), letters(23));
    EXPECT_EQ(t.row(23), std::string(80, 'A'));
    EXPECT_EQ(t.row(24), "AAAAA");
    EXPECT_EQ(t.cursor(), (Cursor{9, 4}));
    EXPECT_EQ(screen.bottomMargin, 23);
    EXPECT_TRUE(display::screenStateValid());
}

std::string hexOf(const std::string& text) {
    std::string hex;
    for (unsigned char c : text) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", c);
        hex += digits;
    }
    return hex;
}

// A text that ends exactly in the last column stays on its row: nothing
// scrolls, as a clock right-aligned on the status line needs.  Only a
// character with no room left wraps (and scrolls through row 24).
TEST(DeviceControl, ATextThatFitsItsRowDoesNotScroll) {
    const struct {
        const char* name;
        int column;
        std::string text;
        bool scrolls;
        std::string row24;
    } cases[] = {
        {"clock at the right edge", 76, "12:34", false, std::string(75, ' ') + "12:34"},
        {"a whole row", 1, std::string(80, 'W'), false, std::string(80, 'W')},
        {"Kanji in the last two columns", 77, "ab\x8a\xbf", false, std::string(76, ' ') + "ab\x8a\xbf"},
        {"controls after the text", 79, "XY\x07", false, std::string(78, ' ') + "XY"},
        {"Kanji with one column left", 80, "\x8a\xbf", true, "\x8a\xbf"},
        {"one character too many", 76, "12:345", true, "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t;
        settings::terminal.decKanji = 0;
        t.letterRows().feed(hostOwnsRow24).feed("\x1b[5;10H");
        t.feed("\x1bP0;" + std::to_string(c.column) + ";0Q" + hexOf(c.text) + "\x1b\\");
        EXPECT_EQ(t.row(24), c.row24);
        EXPECT_EQ(t.row(0), letters(c.scrolls ? 1 : 0));
        EXPECT_EQ(t.row(4), letters(c.scrolls ? 5 : 4));
        EXPECT_EQ(t.cursor(), (Cursor{9, 4}));
        EXPECT_EQ(settings::terminal.autoWrap, 1);
        EXPECT_TRUE(display::screenStateValid());
    }
}

TEST(DeviceControl, HostTextPendingLeadByteIsNotPairedWithThePlacedText) {
    Terminal t;
    settings::terminal.decKanji = 0;
    t.feed(hostOwnsRow24).feed("\x1b[5;1H\x8c");  // lead byte of a Shift-JIS pair, trail still to come
    t.feed("\x1bP0;1;0Q4142\x1b\\");
    EXPECT_EQ(t.row(24), "AB");
    t.feed("\xbb");
    EXPECT_EQ(t.row(4), "\x8c\xbb");
}

// The console's cursor goes back to the host's at once, shown or hidden as
// the host left it: the user's cursor does not wait on the status line for
// the host's next byte.
TEST(DeviceControl, TheConsoleCursorReturnsToTheHostsCursor) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "cursor hidden" : "cursor shown");
        Terminal t;
        t.feed(hostOwnsRow24).feed("\x1b[5;10H");
        if (hidden) t.feed("\x1b[?25l");
        t.feed("\x1bP0;20;0Q414243\x1b\\");
        EXPECT_EQ(t.row(24).substr(19), "ABC");
        EXPECT_EQ(t.consoleCursor(), (Cursor{9, 4}));
        EXPECT_EQ(t.machine().cursorDisplayed, !hidden);
    }
}

}  // namespace
}  // namespace kombu::testing
