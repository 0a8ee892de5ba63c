#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "display/display.h"
#include "display_fixture.h"
#include "settings/settings.h"
#include "support/scenario.h"

namespace kombu::testing {
namespace {

using namespace display;

// 漢 is Shift-JIS 8A BF, JIS 34 41: the left cell holds 41 14, the right C1 14.
constexpr uint16_t kanLeft = 0x4114;
constexpr uint16_t kanRight = 0xC114;

void write(const std::string& bytes) { putTerminalString(bytes.c_str()); }

// The machine's planes start as zero words; the terminal's screen starts blank.
void blankScreen() { eraseRectangle(0, 0, 79, 24); }

TEST(TerminalWriter, TheLastColumnLeavesTheWrapPending) {
    Scenario s;
    blankScreen();
    moveCursorAbsolute(0, 3);
    write(std::string(79, 'a') + "z");
    EXPECT_EQ(s.cell(79, 3), 'z');
    EXPECT_EQ(s.cursor(), (Cursor{79, 3}));
    EXPECT_EQ(s.consoleCursor(), (Cursor{79, 3}));
    EXPECT_EQ(screen.wrapPending, 1);
    write("\r\n");  // an 80-character line followed by CR LF leaves no empty line
    EXPECT_EQ(s.cursor(), (Cursor{0, 4}));
    EXPECT_EQ(screen.wrapPending, 0);
    moveCursorAbsolute(0, 5);
    write(std::string(80, 'b') + "c");  // the next character wraps first
    EXPECT_EQ(s.cursor(), (Cursor{1, 6}));
    EXPECT_EQ(s.cell(0, 6), 'c');
}

TEST(TerminalWriter, WrappingPastTheBottomMarginScrollsTheRegion) {
    Scenario s;
    paintRows(s);
    screen.topMargin = 2;
    screen.bottomMargin = 10;
    moveCursorAbsolute(0, 10);
    write(std::string(80, 'x'));
    EXPECT_EQ(s.cursor(), (Cursor{79, 10}));  // nothing scrolls until the next character
    EXPECT_EQ(s.row(2), std::string(80, 'C'));
    moveCursorAbsolute(79, 10);  // no wrap waits after a move
    write("y");
    EXPECT_EQ(s.row(10), std::string(79, 'x') + "y");
    write("z");
    EXPECT_EQ(s.cursor(), (Cursor{1, 10}));
    EXPECT_EQ(s.row(10), "z");
    EXPECT_EQ(s.row(9), std::string(79, 'x') + "y");
    EXPECT_EQ(s.attribute(1, 10), blankAttribute);
    EXPECT_EQ(s.row(2), std::string(80, 'D'));  // the region's top row went
    EXPECT_EQ(s.row(1), std::string(80, 'B'));
    EXPECT_EQ(s.row(11), std::string(80, 'L'));
}

TEST(TerminalWriter, WithoutAutowrapTheLastColumnIsOverwritten) {
    Scenario s;
    blankScreen();
    settings::terminal.autoWrap = 0;
    moveCursorAbsolute(70, 0);
    write("abcdefghijklmnop");
    EXPECT_EQ(s.row(0), std::string(70, ' ') + "abcdefghip");
    EXPECT_EQ(s.cursor(), (Cursor{79, 0}));
    write("漢");  // does not fit: takes the last two columns, the cursor stays on its left half
    EXPECT_EQ(s.cell(78, 0), kanLeft);
    EXPECT_EQ(s.cell(79, 0), kanRight);
    EXPECT_EQ(s.cursor(), (Cursor{78, 0}));
    EXPECT_EQ(s.row(1), "");
}

TEST(TerminalWriter, DoubleByteCellsAtTheRightEdgeWithAutowrap) {
    struct Case {
        int16_t column;
        int cellColumn, cellRow;
        Cursor after;
    };
    const Case cases[] = {
        {77, 77, 5, {79, 5}},
        {78, 78, 5, {79, 5}},  // fills the row: the wrap waits on the last column
        {79, 0, 6, {2, 6}},    // would not fit: goes whole to the next row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        Scenario s;
        blankScreen();
        moveCursorAbsolute(c.column, 5);
        write("漢");
        EXPECT_EQ(s.cell(c.cellColumn, c.cellRow), kanLeft);
        EXPECT_EQ(s.cell(c.cellColumn + 1, c.cellRow), kanRight);
        EXPECT_EQ(s.cursor(), c.after);
        if (c.cellRow == 6) {
            EXPECT_EQ(s.cell(79, 5), ' ');
        }  // nothing left behind on row 5
    }
}

TEST(TerminalWriter, DoubleByteCellsCarryTheJisFormAndOneAttribute) {
    Scenario s;
    blankScreen();
    setColour(highlightColour);
    write("A漢ｱ");
    EXPECT_EQ(s.cell(0, 0), 'A');
    EXPECT_EQ(s.cell(1, 0), kanLeft);
    EXPECT_EQ(s.cell(2, 0), kanRight);
    EXPECT_EQ(s.cell(3, 0), 0xB1);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(s.attribute(c, 0), 0xC5) << c;
    EXPECT_EQ(s.row(0), "A漢ｱ");
    EXPECT_EQ(screen.pendingLeadByte, 0);
}

TEST(TerminalWriter, SingleByteCodesTakeOneCell) {
    // 0x80, 0xA0 and 0xFD..0xFF begin no double-byte character; katakana are single too.
    const uint8_t codes[] = {0x20, 0x7F, 0x80, 0xA0, 0xA1, 0xDF, 0xFD, 0xFF};
    for (uint8_t code : codes) {
        SCOPED_TRACE(code);
        Scenario s;
        blankScreen();
        putTerminalByte(code);
        EXPECT_EQ(s.cell(0, 0), code);
        EXPECT_EQ(s.cursor(), (Cursor{1, 0}));
        EXPECT_EQ(screen.pendingLeadByte, 0);
    }
}

TEST(TerminalWriter, AControlByteBetweenTheHalvesIsCarriedOut) {
    Scenario s;
    blankScreen();
    moveCursorAbsolute(4, 2);
    write("\x8A\n\xBF");
    EXPECT_EQ(s.cell(4, 3), kanLeft);
    EXPECT_EQ(s.cursor(), (Cursor{6, 3}));
    EXPECT_EQ(s.row(2), "");

    // A string may also end between the halves: the next one completes it.
    write("\x8A");
    EXPECT_EQ(s.cell(6, 3), ' ');
    write("\xBF");
    EXPECT_EQ(s.cell(6, 3), kanLeft);
}

TEST(TerminalWriter, OtherControlBytesOnlyPlaceTheCursorAgain) {
    Scenario s;
    blankScreen();
    moveCursorAbsolute(5, 5);
    write("\x01\x07\x08\x09\x0B\x0C\x1B\x1F");
    EXPECT_EQ(s.cursor(), (Cursor{5, 5}));
    EXPECT_EQ(s.row(5), "");
    write("\r");
    EXPECT_EQ(s.cursor(), (Cursor{0, 5}));
}

TEST(TerminalWriter, BelowTheRegionNothingScrolls) {
    struct Case {
        const char* name;
        int16_t bottomLine, bottomMargin, row;
        Cursor after;
    };
    const Case cases[] = {
        {"host owns row 24", 24, 23, 24, {0, 24}},
        {"below a short region", 23, 10, 23, {0, 23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        paintRows(s);
        screen.bottomLine = c.bottomLine;
        screen.bottomMargin = c.bottomMargin;
        moveCursorAbsolute(0, c.row);
        write(std::string(80, 'x') + "y\n\nz");
        EXPECT_EQ(s.row(c.row), "yz" + std::string(78, 'x'));
        EXPECT_EQ(s.cursor(), (Cursor{2, c.row}));
        for (int r = 0; r < c.row; ++r) EXPECT_EQ(s.row(r), std::string(80, 'A' + r)) << r;
    }
}

TEST(TerminalWriter, LineFeedScrollsOnlyFromInsideTheRegion) {
    Scenario s;
    paintRows(s);
    screen.topMargin = 5;
    screen.bottomMargin = 10;
    moveCursorAbsolute(7, 3);  // above the region: moves down into it, no scroll
    write("\n\n\n");
    EXPECT_EQ(s.cursor(), (Cursor{7, 6}));
    moveCursorAbsolute(7, 10);
    write("\n");
    EXPECT_EQ(s.cursor(), (Cursor{7, 10}));
    EXPECT_EQ(s.row(5), std::string(80, 'G'));
    EXPECT_EQ(s.row(10), "");
    EXPECT_EQ(s.row(4), std::string(80, 'E'));
    EXPECT_EQ(s.row(11), std::string(80, 'L'));
}

TEST(TerminalWriter, AHostTextOnRow24WithTheMarginRaisedScrollsToRow24) {
    // The device-control-string write: bottomMargin 24 for its duration.
    Scenario s;
    paintRows(s);
    screen.bottomLine = 24;
    screen.bottomMargin = 24;
    moveCursorAbsolute(79, 24);
    write("xw");
    EXPECT_EQ(s.cursor(), (Cursor{1, 24}));
    EXPECT_EQ(s.row(23), std::string(79, 'Y') + "x");
    EXPECT_EQ(s.row(24), "w");
    EXPECT_EQ(s.row(0), std::string(80, 'B'));
}

TEST(TerminalWriter, ACursorLeftOnRow24AfterTheConsoleTookItBackIsClamped) {
    // The host gave row 24 back while its cursor stood there.
    Scenario s;
    blankScreen();
    screen.bottomLine = 24;
    moveCursorAbsolute(3, 24);
    screen.bottomLine = 23;
    write("ab");
    EXPECT_EQ(s.cell(3, 24), 'a');
    EXPECT_EQ(s.cell(4, 23), 'b');
    EXPECT_EQ(s.cursor(), (Cursor{5, 23}));
}

TEST(PlainWriter, HoldsNoLeadBytes) {
    Scenario s;
    blankScreen();
    putTerminalByte(0x8A);  // held by the terminal writer, untouched here
    putPlainByte(0x95);
    putPlainByte(0x9F);
    putPlainByte('\n');  // a cell: the picture of LF
    EXPECT_EQ(s.cell(0, 0), 0x95);
    EXPECT_EQ(s.cell(1, 0), 0x9F);
    EXPECT_EQ(s.cell(2, 0), '\n');
    EXPECT_EQ(s.cursor(), (Cursor{3, 0}));
    EXPECT_EQ(screen.pendingLeadByte, 0x8A);
}

TEST(LocalWriter, ShowsControlsWrapsAlwaysAndNeverScrolls) {
    Scenario s;
    paintRows(s);
    settings::terminal.autoWrap = 0;
    moveCursorAbsolute(76, 23);
    putLocalString("\x01\n漢");
    EXPECT_EQ(s.cell(76, 23), 0x01);
    EXPECT_EQ(s.cell(77, 23), 0x0A);
    EXPECT_EQ(s.cell(78, 23), kanLeft);
    EXPECT_EQ(s.cell(79, 23), kanRight);
    EXPECT_EQ(s.cursor(), (Cursor{0, 23}));  // on the bottom margin's row: no scroll
    EXPECT_EQ(s.row(22), std::string(80, 'W'));
    putLocalString("\x8A");
    EXPECT_EQ(screen.localLeadByte, 0x8A);
    EXPECT_EQ(screen.pendingLeadByte, 0);
    putLocalString("\xBF");
    EXPECT_EQ(s.cell(0, 23), kanLeft);
    EXPECT_EQ(s.cell(1, 23), kanRight);
    EXPECT_EQ(s.cursor(), (Cursor{2, 23}));
}

}  // namespace
}  // namespace kombu::testing
