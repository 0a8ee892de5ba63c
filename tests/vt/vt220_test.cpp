// What a host that follows the stock vt100 and vt220 terminal descriptions
// relies on: pending wrap, designations and shifts, insert and origin mode,
// the resets, the screen-wide modes and every special graphic in one cell.
#include <gtest/gtest.h>

#include <string>

#include "core/core.h"
#include "terminal_fixture.h"

namespace kombu::testing {
namespace {

using display::screen;

// The bytes from a cleared screen, then rows 0 and 1 and the cursor.
struct ReproductionCase {
    const char* name;
    std::string bytes;
    std::string row0;
    std::string row1;
    Cursor cursor;
};

// Rows and columns in the expected cursors count from 0, while the sequences count from 1.
TEST(Vt220, ReproductionsDrawAsAVt220Does) {
    // After 80 characters the cursor stays in column 79 and the wrap waits for the next printable
    // byte; wrapping at once on row 23 would scroll "top" away. With the region 2;3 and origin
    // mode on, row 9 is held to the region's last row, so O prints on row 2 and rows 0 and 1 stay
    // empty. In the save and restore case the first q prints as plain text, then the restored
    // cursor and set make the second q overwrite it with 0x95.
    const ReproductionCase cases[] = {
        {"PendingWrapKeepsTheTopRow", "top\x1b[24;1H" + std::string(80, '0'), "top", "", {79, 23}},
        {"EightyColumnsAndCrLfLeaveNoEmptyRow", std::string(80, 'a') + "\r\nb", std::string(80, 'a'), "b", {1, 1}},
        {"PendingWrapThenText", std::string(80, 'a') + "b", std::string(80, 'a'), "b", {1, 1}},
        {"WithoutAutowrapTheLastColumnIsOverwritten",
         "\x1b[?7l" + std::string(81, 'a') + "b",
         std::string(79, 'a') + "b",
         "",
         {79, 0}},
        {"DesignationsAndShifts", "\x1b(0lqqk\x1b(B \x1b)B\x0e" "abc\x0f", "\x98\x95\x95\x99 abc", "", {8, 0}},
        {"ResetClearsTheScreen", "hello\x1b" "c", "", "", {0, 0}},
        {"ResetShiftsIn", "\x0e\x1b" "cqx", "qx", "", {2, 0}},
        {"SoftResetShiftsInAndPlainText", "\x1b[7m\x0e\x1b[!pqx", "qx", "", {2, 0}},
        {"ControlInsideASequence", "A\x1b[2\bCB", "A B", "", {3, 0}},
        {"ControlPicturesTakeOneCell", "X\x0e" "e\x0fY", "X\nY", "", {3, 0}},
        {"GraveAccentEndsASequence", "ab\x1b[5`XYZ", "abXYZ", "", {5, 0}},
        {"OscIsTakenWhole", "\x1b]0;title\aOK", "OK", "", {2, 0}},
        {"InsertMode", "abcdef\x1b[1;3H\x1b[4hXY", "abXYcdef", "", {4, 0}},
        {"InsertModeOff", "abcdef\x1b[1;3H\x1b[4h\x1b[4lXY", "abXYef", "", {4, 0}},
        {"OriginMode", "\x1b[2;10r\x1b[?6h\x1b[HO", "", "O", {1, 1}},
        {"OriginModeKeepsTheCursorInTheRegion", "\x1b[2;3r\x1b[?6h\x1b[9;1HO", "", "", {1, 2}},
        {"SingleShiftTwoTakesOneKatakana", "\x1bN1" "1", "\xb1" "1", "", {2, 0}},
        {"LockingShiftTwoAndBack", "\x1b*0\x1bnq\x0fq", "\x95q", "", {2, 0}},
        {"JisKatakanaInG0", "\x1b(I1\x1b(Jx", "\xb1x", "", {2, 0}},
        {"SaveAndRestoreKeepTheSets", "\x1b(0\x1b" "7\x1b(Bq\x1b" "8q", "\x95", "", {1, 0}},
        {"ColumnModeClearsAndHomes", "abc\x1b[2;1H\x1b[?3l", "", "", {0, 0}},
    };
    for (const ReproductionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t;
        t.feed(c.bytes);
        EXPECT_EQ(t.row(0), c.row0);
        EXPECT_EQ(t.row(1), c.row1);
        EXPECT_EQ(t.cursor(), c.cursor);
    }
}

// Prints the 94 codes 0x21 to 0x7E in one run. A code that took no cell or two would shift all
// those after it, so the comparison cell by cell also proves the widths.
TEST(Vt220, EveryCodeOfEachDesignatedSetTakesOneCell) {
    struct SetCase {
        char designation;
        uint8_t (*expected)(uint8_t);
    };
    // In set I, codes up to 0x5F gain 0x80, as 0x31 becomes 0xB1, and higher codes stay as they
    // are.
    const SetCase sets[] = {
        {'B', [](uint8_t b) { return b; }},
        {'J', [](uint8_t b) { return b; }},
        {'0', [](uint8_t b) { return core::mapSpecialGraphic(b); }},
        {'I', [](uint8_t b) { return static_cast<uint8_t>(b <= 0x5F ? b + 0x80 : b); }},
    };
    for (const SetCase& set : sets) {
        for (const char* invoke : {"(", ")"}) {
            SCOPED_TRACE(std::string(1, set.designation) + invoke);
            Terminal t;
            // "(" designates G0, which is already in use, while a set designated with ")" shows
            // only after shift out, so 0x0E is added for it.
            std::string bytes = std::string("\x1b") + invoke + set.designation + (invoke[0] == ')' ? "\x0e" : "");
            for (int b = 0x21; b <= 0x7E; ++b) bytes += static_cast<char>(b);
            t.feed(bytes);
            for (int b = 0x21; b <= 0x7E; ++b) {
                // Code 0x7E has index 93 and so falls in column 13 of row 1, which leaves the
                // cursor in column 14.
                const int at = b - 0x21;
                EXPECT_EQ(t.cell(at % 80, at / 80), set.expected(static_cast<uint8_t>(b))) << b;
            }
            EXPECT_EQ(t.cursor(), (Cursor{94 - 80, 1}));
        }
    }
}

TEST(Vt220, KanjiBytesKeepTheirMeaningWithTheGraphicsShiftedIn) {
    Terminal t;
    settings::terminal.decKanji = 0;
    // If the trail byte 0x71 went through the graphic set it would be stored as 0x95, breaking the
    // pair. Only the q standing alone may be mapped.
    t.feed("\x0e\x8a\x71q");  // a Shift-JIS pair whose trail is 'q', then a graphic 'q'
    EXPECT_EQ(t.row(0), "\x8a\x71\x95");
    Terminal u;
    settings::terminal.decKanji = 1;
    // The pair arrives as B4 C1 and is stored as its Shift-JIS form, 8A BF.
    u.feed("\x0e\xb4\xc1q");
    EXPECT_EQ(u.row(0), "\x8a\xbf\x95");
}

TEST(Vt220, AlignmentPatternAndReverseScreen) {
    Terminal t;
    // Margins and cursor are moved first, so the checks below show that the alignment pattern
    // itself puts them back.
    t.feed("\x1b[5;10r\x1b[3;4H\x1b#8");
    for (int r = 0; r < 24; ++r) EXPECT_EQ(t.row(r), std::string(80, 'E')) << r;
    EXPECT_EQ(t.cursor(), (Cursor{0, 0}));
    EXPECT_EQ(screen.topMargin, 0);
    EXPECT_EQ(screen.bottomMargin, 23);

    t.feed("\x1b[?5h");
    EXPECT_TRUE(t.machine().textReversed);
    t.feed("\x1b[?5l");
    EXPECT_FALSE(t.machine().textReversed);
    // A full reset has to end the reversed screen too, without its own mode sequence.
    t.feed("\x1b[?5h\x1b" "c");
    EXPECT_FALSE(t.machine().textReversed);
}

TEST(Vt220, SaveAndRestoreKeepThePendingWrapAndOriginMode) {
    Terminal t;
    // The cursor move cancels the waiting wrap, so b reaches row 1 only if the restore brings the
    // wrap back. Otherwise it would overwrite column 79 of row 0.
    t.feed(std::string(80, 'a') + "\x1b" "7\x1b[5;1H\x1b" "8b");
    EXPECT_EQ(t.row(1), "b");
    // Origin mode is switched off between save and restore. If it comes back, home is the region's
    // top, row 2; if not, X would land on row 0.
    t.feed("\x1b[3;10r\x1b[?6h\x1b" "7\x1b[?6l\x1b" "8\x1b[HX");
    EXPECT_EQ(t.row(2), "X");
}

// Each edit is made while a wrap is waiting after 80 characters. With the wrap cancelled, b prints
// in column 79 of row 0 and the cursor stays there; a wrap left waiting would put b on row 1.
TEST(Vt220, EraseAndEditingTakeThePendingWrapAway) {
    for (const char* edit : {"\x1b[K", "\x1b[J", "\x1b[1P", "\x1b[1@", "\x1b[1X"}) {
        SCOPED_TRACE(edit);
        Terminal t;
        t.feed(std::string(80, 'a') + edit + "b");
        EXPECT_EQ(t.cursor(), (Cursor{79, 0}));
        EXPECT_EQ(t.cell(79, 0), 'b');
        EXPECT_EQ(t.row(1), "");
    }
}

}  // namespace
}  // namespace kombu::testing
