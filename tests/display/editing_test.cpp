/*
 * Runs the scrolling, erasing, hiding and cell-shifting functions on a screen painted so that
 * moved cells can be recognised, and compares the planes afterwards. paintRows gives each row its
 * own letter and attribute, and paintDigits marks the columns of one row, so a wrong source row, a
 * wrong column or an attribute left behind shows up. The fill character is often set to a visible
 * mark, which separates blanks made with it from blanks made with spaces. Cases build a new
 * Scenario and paint it again, so one case's edits do not reach the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "display/display.h"
#include "display_fixture.h"
#include "support/scenario.h"

namespace kombu::testing {
namespace {

using namespace display;

std::string rowOf(char letter) { return std::string(80, letter); }
// Must agree with the letters paintRows uses: row 0 is 'A', row 10 is 'K', row 24 is 'Y'.
char letterOf(int r) { return static_cast<char>('A' + r); }

// Row r holds the digits of its columns: "0123456789" eight times.
void paintDigits(Scenario& s, int r) {
    for (int c = 0; c < 80; ++c) {
        s.machine().characterPlane[80 * r + c] = static_cast<uint16_t>('0' + c % 10);
        // The attribute is the full column number, while the digit gives only its last place. A
        // cell moved from column 39 carries '9' and 39, so the pair can be checked wherever it
        // lands.
        s.machine().attributePlane[80 * r + c] = static_cast<uint16_t>(c);
    }
}

// Both ends of the column range are included. The cells are compared one by one because row()
// drops trailing spaces by default and says nothing about attributes.
bool rowIsBlank(const Scenario& s, int r, char fill, int from = 0, int to = 79) {
    for (int c = from; c <= to; ++c) {
        if (s.cell(c, r) != static_cast<uint8_t>(fill) || s.attribute(c, r) != blankAttribute) return false;
    }
    return true;
}

TEST(ScrollRegion, UpMovesTheRowsAndBlanksTheBottomWithTheFillCharacter) {
    Scenario s;
    paintRows(s);
    screen.fillCharacter = '.';
    // Row 5's own letters are lost, rows 5 to 9 take the row below, and row 10 becomes blank; row
    // 5, for example, then reads 'G' with the attribute painted on row 6.
    scrollRegionUp(0, 5, 79, 10);
    for (int r = 0; r < 25; ++r) {
        SCOPED_TRACE(r);
        if (r >= 5 && r <= 9) {
            EXPECT_EQ(s.row(r), rowOf(letterOf(r + 1)));
            EXPECT_EQ(s.attribute(40, r), paintedAttribute + r + 1);  // attributes travel with their cells
        } else if (r == 10) {
            EXPECT_TRUE(rowIsBlank(s, r, '.'));
        } else {
            EXPECT_EQ(s.row(r), rowOf(letterOf(r)));
        }
    }
}

TEST(ScrollRegion, DownStaysInsideTheRectanglesColumns) {
    Scenario s;
    paintRows(s);
    // Arguments go column, row, column, row, with both corners included: columns 10 to 20 of rows
    // 3 to 6. Within them row 6 receives the 'F' of row 5 and its own 'G' is lost, while the cells
    // on either side stay.
    scrollRegionDown(10, 3, 20, 6);
    EXPECT_EQ(s.row(2), rowOf('C'));
    EXPECT_TRUE(rowIsBlank(s, 3, ' ', 10, 20));
    EXPECT_EQ(s.row(3), std::string(10, 'D') + std::string(11, ' ') + std::string(59, 'D'));
    EXPECT_EQ(s.row(4), std::string(10, 'E') + std::string(11, 'D') + std::string(59, 'E'));
    EXPECT_EQ(s.row(6), std::string(10, 'G') + std::string(11, 'F') + std::string(59, 'G'));
    EXPECT_EQ(s.row(7), rowOf('H'));
}

TEST(ScrollRegion, AOneRowOrInvertedRangeOnlyBlanksOneRow) {
    struct Case {
        const char* name;
        bool up;
        int16_t top, bottom;
        int blankRow;
    };
    // With no row to move, the scroll still blanks the row where a new line would enter: the
    // bottom argument when going up, the top one when going down. For 20 and 12 that is row 12
    // going up and row 20 going down, and the rows between them are untouched.
    const Case cases[] = {
        {"down, top = bottom", false, 8, 8, 8},
        {"up, top = bottom", true, 8, 8, 8},
        {"up, top > bottom blanks the bottom", true, 20, 12, 12},
        {"down, top > bottom blanks the top", false, 20, 12, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        paintRows(s);
        if (c.up) {
            scrollRegionUp(0, c.top, 79, c.bottom);
        } else {
            scrollRegionDown(0, c.top, 79, c.bottom);
        }
        for (int r = 0; r < 25; ++r) {
            if (r == c.blankRow) {
                EXPECT_TRUE(rowIsBlank(s, r, ' ')) << r;
            } else {
                EXPECT_EQ(s.row(r), rowOf(letterOf(r))) << r;
            }
        }
    }
}

TEST(EraseRectangle, BlanksOnlyTheRectangleAndAnEmptyOneNothing) {
    Scenario s;
    paintRows(s);
    screen.fillCharacter = '+';
    // Blanks take blankAttribute, which rowIsBlank checks, so changing the current text attribute
    // must make no difference to them.
    textAttribute() = 0xE5;  // the host's reverse video does not reach blanks
    eraseRectangle(2, 1, 4, 2);
    EXPECT_EQ(s.row(0), rowOf('A'));
    EXPECT_EQ(s.row(1), "BB+++" + std::string(75, 'B'));
    EXPECT_TRUE(rowIsBlank(s, 2, '+', 2, 4));
    EXPECT_EQ(s.attribute(5, 2), paintedAttribute + 2);
    EXPECT_EQ(s.row(3), rowOf('D'));
    // The first of these two rectangles has its left column beyond its right, the second its top
    // row below its bottom; neither may write a cell.
    eraseRectangle(5, 5, 4, 9);
    eraseRectangle(0, 9, 79, 8);
    for (int r = 5; r <= 9; ++r) EXPECT_EQ(s.row(r), rowOf(letterOf(r)));
}

TEST(HideRectangle, ClearsOnlyTheDisplayBit) {
    Scenario s;
    paintRows(s);
    s.machine().attributePlane[80 * 4 + 6] = 0xE5;
    hideRectangle(6, 4, 7, 5);
    // Bit 0 is the display bit, so 0xE5 becomes 0xE4 with its colour and reverse bits kept.
    EXPECT_EQ(s.attribute(6, 4), 0xE4);
    EXPECT_EQ(s.attribute(7, 4), (paintedAttribute + 4) & ~1);
    // Row 5 was painted with 0x4A, whose bit 0 is already clear, so hiding must leave it at 0x4A;
    // toggling the bit would give 0x4B.
    EXPECT_EQ(s.attribute(7, 5), (paintedAttribute + 5) & ~1);
    EXPECT_EQ(s.attribute(8, 5), paintedAttribute + 5);
    EXPECT_EQ(s.row(4), rowOf('E'));  // characters stay
}

TEST(InsertAndDeleteCell, ShiftTheCursorsRowOnly) {
    struct Case {
        const char* name;
        bool insert;
        int16_t column;
        std::string expected;  // row 10 afterwards, '_' for the blank cell
    };
    const std::string digits = "01234567890123456789012345678901234567890123456789012345678901234567890123456789";
    // The row keeps its 80 cells. Inserting at column 35 pushes columns 35 to 78 one to the right
    // and drops the cell at 79; deleting there pulls 36 to 79 to the left and blanks column 79. At
    // column 79 both come to the same result, since there is nothing beyond it to move.
    const Case cases[] = {
        {"insert at column 0", true, 0, "_" + digits.substr(0, 79)},
        {"insert at column 79", true, 79, digits.substr(0, 79) + "_"},
        {"insert in the middle", true, 35, digits.substr(0, 35) + "_" + digits.substr(35, 44)},
        {"delete at column 0", false, 0, digits.substr(1) + "_"},
        {"delete at column 79", false, 79, digits.substr(0, 79) + "_"},
        {"delete in the middle", false, 35, digits.substr(0, 35) + digits.substr(36) + "_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        paintRows(s);
        paintDigits(s, 10);
        screen.fillCharacter = '_';
        moveCursorAbsolute(c.column, 10);
        if (c.insert) {
            insertBlankCell();
        } else {
            deleteCell();
        }
        EXPECT_EQ(s.row(10), c.expected);
        EXPECT_EQ(s.row(9), rowOf('J'));
        EXPECT_EQ(s.row(11), rowOf('L'));
        EXPECT_EQ(s.cursor(), (Cursor{c.column, 10}));
        // Attributes move with their characters: each digit cell kept its column's attribute.
        for (int col = 0; col < 80; ++col) {
            uint16_t ch = s.cell(col, 10);
            if (ch == '_') {
                EXPECT_EQ(s.attribute(col, 10), blankAttribute);
            } else {
                // After an insert at column 35, column 40 holds the '9' from column 39 with
                // attribute 39, and 39 % 10 is 9. Moving characters without their attributes would
                // break this match.
                EXPECT_EQ(s.attribute(col, 10) % 10, ch - '0') << col;
            }
        }
    }
}

TEST(EraseInLine, ModesMeasureFromTheCursorCellInclusive) {
    struct Case {
        int16_t mode;
        std::string expected;
    };
    // The cursor's cell belongs to both parts: from column 30, mode 0 blanks 30 to 79, which is 50
    // cells, and mode 1 blanks 0 to 30, which is 31. Other values, negative ones included, erase
    // nothing.
    const Case cases[] = {
        {0, std::string(30, 'F') + std::string(50, '*')},
        {1, std::string(31, '*') + std::string(49, 'F')},
        {2, std::string(80, '*')},
        {3, rowOf('F')},
        {-1, rowOf('F')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Scenario s;
        paintRows(s);
        screen.fillCharacter = '*';
        moveCursorAbsolute(30, 5);
        eraseInLine(c.mode);
        EXPECT_EQ(s.row(5, true), c.expected);
        EXPECT_EQ(s.row(4), rowOf('E'));
        EXPECT_EQ(s.row(6), rowOf('G'));
        for (int col = 0; col < 80; ++col) {
            if (s.cell(col, 5) == '*') {
                EXPECT_EQ(s.attribute(col, 5), blankAttribute) << col;
            }
        }
    }
}

TEST(EraseLineFrom, BlanksWithSpacesWhateverTheFillCharacter) {
    Scenario s;
    paintRows(s);
    screen.fillCharacter = '*';
    // The row comes first here and the column second, the reverse of eraseRectangle and
    // moveCursorAbsolute.
    eraseLineFrom(24, 10);
    EXPECT_EQ(s.row(24), std::string(10, 'Y'));
    EXPECT_TRUE(rowIsBlank(s, 24, ' ', 10, 79));
}

TEST(EraseInDisplay, CursorRowGetsSpacesOtherRowsTheFillCharacter) {
    struct Case {
        const char* name;
        int16_t mode;
        int16_t bottomLine;
        // Per row: 'k' kept, 's' cursor part blanked with spaces, '*' whole row filled.
        std::string rows;
    };
    // The position in each string is the row number. Only modes 0 and 1 split the cursor's row and
    // use spaces there; mode 2 treats row 12 like the others and gives it the fill character.
    const Case cases[] = {
        // Cursor at column 30 of row 12, scrolling region 0..10.
        {"mode 0", 0, 23, "kkkkkkkkkkkks***********k"},
        {"mode 0, host owns row 24", 0, 24, "kkkkkkkkkkkks************"},
        {"mode 1", 1, 23, "************skkkkkkkkkkkk"},
        {"mode 2", 2, 23, "************************k"},
        {"mode 2, host owns row 24", 2, 24, "*************************"},
        {"mode 3", 3, 24, "kkkkkkkkkkkkkkkkkkkkkkkkk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        paintRows(s);
        // bottomLine decides whether the erase reaches row 24: at 23 the row is kept, at 24 it is
        // filled along with the rest.
        screen.bottomLine = c.bottomLine;
        // The cursor stands below this margin, and mode 0 is still expected to fill rows 13 to 23,
        // so the scrolling region must not limit the erase.
        screen.bottomMargin = 10;
        screen.fillCharacter = '*';
        moveCursorAbsolute(30, 12);
        eraseInDisplay(c.mode);
        for (int r = 0; r < 25; ++r) {
            SCOPED_TRACE(r);
            char kind = c.rows[r];
            if (kind == 'k') {
                EXPECT_EQ(s.row(r), rowOf(letterOf(r)));
            } else if (kind == '*') {
                EXPECT_TRUE(rowIsBlank(s, r, '*'));
            } else if (c.mode == 0) {
                EXPECT_EQ(s.row(r), std::string(30, letterOf(r)));
                EXPECT_TRUE(rowIsBlank(s, r, ' ', 30, 79));
            } else {
                // Mode 1 includes the cursor's cell, so 31 cells are blank and the remaining 49
                // keep their letter.
                EXPECT_TRUE(rowIsBlank(s, r, ' ', 0, 30));
                EXPECT_EQ(s.row(r, true).substr(31), std::string(49, letterOf(r)));
            }
        }
        EXPECT_EQ(s.cursor(), (Cursor{30, 12}));
    }
}

}  // namespace
}  // namespace kombu::testing
