/*
 * Checks cursor movement, erasing, insertion and deletion, the scrolling region, tab stops and
 * cursor saving by feeding escape sequences and comparing the screen state afterwards. Most tests
 * walk a table and build a new Terminal for each case, so no case depends on the one before; the
 * tab stop and save tests instead carry one Terminal through several steps. Numbers inside the
 * sequences count from 1, while the expected rows, columns and margins count from 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "terminal_fixture.h"

namespace kombu::testing {
namespace {

using display::screen;

// Cursors are written column first, then row, the opposite order to the parameters of CUP.
struct MoveCase {
    const char* bytes;
    Cursor from;
    int top, bottom;  // scrolling region
    Cursor to;
};

// Relative moves stop at a margin only when they start on the inner side of it; otherwise the edge
// of the screen is the limit. Absolute addresses ignore the region: ESC [ 7;12 f lands on column
// 11, row 6. A missing or zero parameter counts as 1, and one that is too large is cut to the last
// column or row.
TEST(CursorMovement, StopsAtMarginsAndLimits) {
    const MoveCase cases[] = {
        {"\x1b[A", {4, 0}, 0, 23, {4, 0}},
        {"\x1b[0A", {4, 6}, 0, 23, {4, 5}},
        {"\x1b[5A", {4, 3}, 2, 23, {4, 2}},  // stops at the top margin
        {"\x1b[5A", {4, 1}, 2, 23, {4, 0}},  // above the region: down to row 0
        {"\x1b[30B", {4, 20}, 0, 23, {4, 23}},
        {"\x1b[5B", {4, 10}, 0, 12, {4, 12}},   // stops at the bottom margin
        {"\x1b[30B", {4, 21}, 0, 20, {4, 23}},  // below the region: down to bottomLine
        {"\x1b[B", {4, 2}, 0, 23, {4, 3}},
        {"\x1b[5C", {77, 3}, 0, 23, {79, 3}},
        {"\x1b[C", {7, 3}, 0, 23, {8, 3}},
        {"\x1b[3D", {10, 3}, 0, 23, {7, 3}},
        {"\x1b[99D", {10, 3}, 0, 23, {0, 3}},
        {"\x1b[40000A", {0, 9}, 0, 23, {0, 0}},  // beyond 16 bits: saturated, not wrapped
        // CUP and HVP address the whole screen, whatever the region.
        {"\x1b[0;0H", {30, 9}, 0, 23, {0, 0}},
        {"\x1b[H", {30, 9}, 0, 23, {0, 0}},
        {"\x1b[;H", {30, 9}, 0, 23, {0, 0}},
        {"\x1b[1;1H", {30, 9}, 0, 23, {0, 0}},
        {"\x1b[5H", {30, 9}, 0, 23, {0, 4}},
        {"\x1b[5;H", {30, 9}, 0, 23, {0, 4}},
        {"\x1b[;10H", {30, 9}, 0, 23, {9, 0}},
        {"\x1b[99;99H", {30, 9}, 0, 23, {79, 23}},
        {"\x1b[7;12f", {30, 9}, 5, 10, {11, 6}},
        {"\x1b[20;3H", {30, 9}, 5, 10, {2, 19}},
        {"\x1b[99999;3H", {30, 9}, 0, 23, {2, 23}},
    };
    for (const MoveCase& c : cases) {
        Terminal t;
        // The cursor is placed after the margins are set, so the case starts from c.from whatever
        // setting them does to the cursor.
        t.margins(c.top, c.bottom).at(c.from.column, c.from.row).feed(c.bytes);
        EXPECT_EQ(t.cursor(), c.to) << byteScript(c.bytes) << " from " << c.from.column << "," << c.from.row;
        // The console's cursor has to follow at once, not just the program's record of it.
        EXPECT_EQ(t.consoleCursor(), c.to) << byteScript(c.bytes);
    }
}

// Rows 0..23 lettered a..x; the cursor at column 5, row 10 ('k').
struct EraseCase {
    const char* bytes;
    // Expected text of the row above the cursor, the cursor's row and the row below. Trailing
    // blanks are cut, so an erased row is the empty string.
    std::string row9, row10, row11;
};

// The cursor's cell is erased in both directions. With the cursor at column 5, mode 0 leaves
// columns 0 to 4, "kkkkk", and mode 1 blanks columns 0 to 5, hence six spaces and then the rest
// from column 6. Modes without a meaning here, 4 for J and 3 for K, must change nothing, and a '?'
// makes no difference.
TEST(Erasing, DisplayAndLineModes) {
    const std::string k = letters(10);
    const std::string blank;
    const EraseCase cases[] = {
        {"\x1b[J", letters(9), "kkkkk", blank},
        {"\x1b[0J", letters(9), "kkkkk", blank},
        {"\x1b[1J", blank, std::string(6, ' ') + k.substr(6), letters(11)},
        {"\x1b[1;2J", blank, std::string(6, ' ') + k.substr(6), letters(11)},  // only the first number counts
        {"\x1b[2J", blank, blank, blank},
        {"\x1b[?2J", blank, blank, blank},
        {"\x1b[4J", letters(9), k, letters(11)},
        {"\x1b[K", letters(9), "kkkkk", letters(11)},
        {"\x1b[1K", letters(9), std::string(6, ' ') + k.substr(6), letters(11)},
        {"\x1b[2K", letters(9), blank, letters(11)},
        {"\x1b[?2K", letters(9), blank, letters(11)},
        {"\x1b[3K", letters(9), k, letters(11)},
    };
    for (const EraseCase& c : cases) {
        Terminal t;
        t.letterRows().at(5, 10).feed(c.bytes);
        EXPECT_EQ(t.row(9), c.row9) << byteScript(c.bytes);
        EXPECT_EQ(t.row(10), c.row10) << byteScript(c.bytes);
        EXPECT_EQ(t.row(11), c.row11) << byteScript(c.bytes);
        EXPECT_EQ(t.cursor(), (Cursor{5, 10})) << byteScript(c.bytes);
    }
}

// The column is both where the cursor starts in row 0 and where it must still stand after the
// edit.
struct CellEditCase {
    const char* bytes;
    int column;
    std::string row;
};

// With the cursor on the '3', ESC [ 2 @ pushes "3456789" two cells right, ESC [ 2 P removes "34"
// and closes the gap, and ESC [ 3 X blanks "345" while the rest stays in place. A count far beyond
// the row, 30000, just empties it from the cursor on.
TEST(Editing, InsertDeleteAndEraseCharacters) {
    const std::string digits = "0123456789";
    const CellEditCase cases[] = {
        {"\x1b[2@", 3, "012  3456789"}, {"\x1b[1@", 3, "012 3456789"},  // a count of 0 is 1
        {"\x1b[0@", 3, "012 3456789"},  {"\x1b[2P", 3, "01256789"},    {"\x1b[P", 3, "012456789"},
        {"\x1b[3X", 3, "012   6789"},   {"\x1b[X", 3, "012 456789"},   {"\x1b[30000P", 3, "012"},
    };
    for (const CellEditCase& c : cases) {
        Terminal t;
        t.feed(digits).at(c.column, 0).feed(c.bytes);
        EXPECT_EQ(t.row(0), c.row) << byteScript(c.bytes);
        EXPECT_EQ(t.cursor(), (Cursor{c.column, 0})) << byteScript(c.bytes);
    }
}

TEST(Editing, EraseCharactersStopsAtTheRightLimitWithTheFillCharacter) {
    Terminal t;
    // 46 is the code of '.', which makes the filled cells visible. Ten cells from column 75 would
    // end past the screen, so only the five in columns 75 to 79 are filled and row 5 keeps its
    // text. Reverse is switched on so that a fill taking the current rendition would show as 0xE5
    // instead of 0xE1.
    t.letterRows().feed("\x1b[46s\x1b[7m").at(75, 4).feed("\x1b[10X");
    EXPECT_EQ(t.row(4), std::string(75, 'e') + ".....");
    EXPECT_EQ(t.row(5), letters(5));
    EXPECT_EQ(t.attribute(77, 4), 0xE1);  // blanked cells are plain, whatever the rendition
    EXPECT_EQ(t.cursor(), (Cursor{75, 4}));
}

TEST(Editing, ThirtyThousandInsertsLeaveTheCursorRowBlankFromTheCursor) {
    Terminal t;
    // Only ten cells remain from column 70, so the count must be limited to the row: its last ten
    // letters are pushed out and row 4 receives none of them.
    t.letterRows().at(70, 3).feed("\x1b[30000@");
    EXPECT_EQ(t.row(3), std::string(70, 'd'));
    EXPECT_EQ(t.row(4), letters(4));
}

// Rows 0..23 lettered; the region 5..10 (0-based), rows listed by letter.
struct LineCase {
    const char* bytes;
    Cursor from;
    std::string rows;  // first letters of rows 4..11, '.' for a blank row
    Cursor to;
};

// Both ends of the range are included. Looking at column 0 is enough because letterRows fills a
// row with a single letter; a row with text but a blank first cell would give a space, not a dot.
std::string rowLetters(Terminal& t, int first, int last) {
    std::string out;
    for (int r = first; r <= last; ++r) out.push_back(t.row(r).empty() ? '.' : t.row(r)[0]);
    return out;
}

// The region holds f to k, and the e and l around it show whether an edit leaks out. ESC [ 2 L on
// row 6 keeps f, opens two blank rows, moves g, h and i down and drops j and k. ESC [ 2 M there
// drops g and h, moves i, j and k up and blanks the last two rows. Inserting returns the cursor to
// column 0, while deleting keeps its column.
TEST(Editing, LinesIndexAndReverseIndexInTheRegion) {
    // ESC is split from a following D or E because both are hex digits and would otherwise be read
    // as part of the \x escape. M is not one, so it needs no split.
    const LineCase cases[] = {
        {"\x1b[2L", {9, 6}, "ef..ghil", {0, 6}},
        {"\x1b[2M", {9, 6}, "efijk..l", {9, 6}},
        {"\x1b[99M", {9, 6}, "ef.....l", {9, 6}},
        {"\x1b[L", {9, 13}, "efghijkl", {0, 10}},  // below the region: cursor row blanked, cursor into the region
        {"\x1b[M", {9, 13}, "efghij.l", {9, 13}},  // below the region: bottom margin row blanked
        {"\x1b" "D", {9, 9}, "efghijkl", {9, 10}},
        {"\x1b" "D", {9, 10}, "eghijk.l", {9, 10}},
        {"\x84", {9, 10}, "eghijk.l", {9, 10}},
        {"\x1b" "D", {9, 14}, "eghijk.l", {9, 10}},  // below: up to the bottom margin and scroll
        {"\x1b" "D", {9, 1}, "efghijkl", {9, 5}},    // above: to the top margin
        {"\x1bM", {9, 6}, "efghijkl", {9, 5}},
        {"\x1bM", {9, 5}, "e.fghijl", {9, 5}},
        {"\x8d", {9, 5}, "e.fghijl", {9, 5}},
        {"\x1bM", {9, 3}, "efghijkl", {9, 2}},  // above: up without scrolling
        {"\x1bM", {9, 0}, "efghijkl", {9, 0}},
        {"\x1b" "E", {9, 10}, "eghijk.l", {0, 10}},
        {"\x85", {9, 7}, "efghijkl", {0, 8}},
    };
    for (const LineCase& c : cases) {
        Terminal t;
        t.letterRows().margins(5, 10).at(c.from.column, c.from.row).feed(c.bytes);
        EXPECT_EQ(rowLetters(t, 4, 11), c.rows) << byteScript(c.bytes) << " from row " << c.from.row;
        EXPECT_EQ(t.cursor(), c.to) << byteScript(c.bytes) << " from row " << c.from.row;
    }
}

struct RegionCase {
    const char* bytes;
    int top, bottom;
};

// The region starts as 2 to 20, which no accepted case produces, so finding it again means the
// request was refused. The top must lie above the bottom, which is why 5;5 is refused. 65541 is
// 65536 + 5 and would pass as 5 if it wrapped at 16 bits. The cursor goes home even after a
// refusal.
TEST(ScrollingRegion, SetOnlyWhenValidAndAlwaysHomes) {
    const RegionCase cases[] = {
        {"\x1b[5;10r", 4, 9}, {"\x1b[10;5r", 2, 20}, {"\x1b[0;10r", 2, 20},     {"\x1b[1;25r", 2, 20},
        {"\x1b[5r", 4, 23},   {"\x1b[r", 0, 23},     {"\x1b[;r", 0, 23},        {"\x1b[;7r", 0, 6},
        {"\x1b[5;5r", 2, 20}, {"\x1b[1;24r", 0, 23}, {"\x1b[65541;10r", 2, 20},
    };
    for (const RegionCase& c : cases) {
        Terminal t;
        t.margins(2, 20).at(30, 12).feed(c.bytes);
        EXPECT_EQ(screen.topMargin, c.top) << byteScript(c.bytes);
        EXPECT_EQ(screen.bottomMargin, c.bottom) << byteScript(c.bytes);
        EXPECT_EQ(t.cursor(), (Cursor{0, 0})) << byteScript(c.bytes);
    }
}

// While the host owns row 24 a default bottom margin is row 24 of the wire
// (row 23 here): the status line never scrolls.  Margins reaching row 25
// stay rejected.
TEST(ScrollingRegion, ADefaultBottomWhileTheHostOwnsRow24EndsAboveTheStatusLine) {
    const struct {
        const char* sequence;
        int top, bottom;
    } cases[] = {
        {"\x1b[r", 0, 23},     {"\x1b[;r", 0, 23},    {"\x1b[5r", 4, 23},    {"\x1b[5;r", 4, 23},
        {"\x1b[3;25r", 2, 20}, {"\x1b[1;25r", 2, 20}, {"\x1b[3;24r", 2, 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(byteScript(c.sequence));
        // 3;24 and 3;25 differ by one row: the first moves the bottom from 20 to 23, the second
        // leaves the region alone. The top is 2 either way, so only the bottom tells them apart.
        Terminal t;
        t.feed(hostOwnsRow24).margins(2, 20).at(7, 9).feed(c.sequence);
        EXPECT_EQ(screen.topMargin, c.top);
        EXPECT_EQ(screen.bottomMargin, c.bottom);
        EXPECT_EQ(t.cursor(), (Cursor{0, 0}));
    }
}

TEST(TabStops, SetAndClearKeepTheNextStopTable) {
    Terminal t;
    t.at(20, 0).feed("\x1bH");
    // Entry x holds the next stop to the right of column x. A new stop at 20 therefore changes the
    // entries from the previous stop, 16, up to 19, while entry 15 still names 16 and entry 20
    // still names 24.
    for (int x = 16; x <= 19; ++x) EXPECT_EQ(settings::tabStops[x], 20) << x;
    EXPECT_EQ(settings::tabStops[15], 16);
    EXPECT_EQ(settings::tabStops[20], 24);
    auto withStop = settings::tabStops;

    t.at(20, 0).feed("\x1b[g");
    // With the stop gone, the entries that named 20 take over what entry 20 held, so 16 to 23 all
    // give 24.
    for (int x = 16; x <= 23; ++x) EXPECT_EQ(settings::tabStops[x], 24) << x;

    // Puts the stop at 20 back, so that the HTS below meets one that already exists.
    settings::tabStops = withStop;
    t.at(20, 0).feed("\x88");  // 8-bit HTS on an existing stop changes nothing
    EXPECT_EQ(settings::tabStops, withStop);

    // The next three lines must leave the table as it is: clearing where no stop stands, clearing
    // and setting at column 0, which is to the right of no column and so appears in no entry, and
    // a parameter of 2.
    auto before = settings::tabStops;
    t.at(21, 0).feed("\x1b[0g");  // no stop at 21
    t.at(0, 0).feed("\x1b[g\x1bH");
    t.at(5, 0).feed("\x1b[2g");
    EXPECT_EQ(settings::tabStops, before);

    t.feed("\x1b[3g");
    // 0xFF means that no stop lies further right; a tab then goes to the last column, 79.
    for (uint8_t b : settings::tabStops) EXPECT_EQ(b, 0xFF);
    t.at(5, 2).feed("\t");
    EXPECT_EQ(t.cursor(), (Cursor{79, 2}));

    // A stop set with no stop further right.
    t.at(30, 2).feed("\x1bH");
    // The table was empty, so all the columns left of 30 now lead to it, and from 30 on there is
    // still nothing to the right.
    for (int x = 0; x <= 29; ++x) EXPECT_EQ(settings::tabStops[x], 30) << x;
    EXPECT_EQ(settings::tabStops[30], 0xFF);
    t.at(3, 2).feed("\t");
    EXPECT_EQ(t.cursor(), (Cursor{30, 2}));
}

TEST(SaveRestore, CursorAndTextAttribute) {
    Terminal t;
    t.feed("\x1b" "8");  // nothing saved yet: home, plain white
    EXPECT_EQ(t.cursor(), (Cursor{0, 0}));
    EXPECT_EQ(display::textAttribute(), 0xE1);

    // Saves column 33, row 11 with underline on, then goes home and changes to reverse, so the
    // restore has to bring back both the position and the attribute.
    t.feed("\x1b[12;34H\x1b[4m\x1b" "7\x1b[H\x1b[0;7m");
    t.feed("\x1b" "8");
    EXPECT_EQ(t.cursor(), (Cursor{33, 11}));
    EXPECT_EQ(t.consoleCursor(), (Cursor{33, 11}));
    EXPECT_EQ(display::textAttribute(), 0xE9);
    t.feed("\x1b[H\x1b" "8");  // not consumed by a restore
    EXPECT_EQ(t.cursor(), (Cursor{33, 11}));
}

}  // namespace
}  // namespace kombu::testing
