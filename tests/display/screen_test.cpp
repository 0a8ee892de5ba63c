/*
 * Checks the display layer's cell addressing, cursor clamping, colour and cursor switches, popup
 * save and restore, and state reset. The tests change the shared `screen` state through the
 * display functions and read the outcome from a Scenario's planes and cursors. Planes are filled
 * or blanked before the step under test, so a stray or missing write shows. The popup tests
 * disturb the state between beginPopup and endPopup, while the reset test draws one sequence on
 * two Scenarios and compares the planes whole.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "display/display.h"
#include "support/scenario.h"

namespace kombu::testing {
namespace {

using namespace display;

// Every word of both planes different, so a copy that is short or shifted shows.
void fillPlanes(memory_machine::Machine& m, uint16_t seed) {
    // The popup test fills with seeds 0x1234 and then 0x0101, which differ at every index of both
    // planes: word 0 goes from 0x1234 and 0x369C to 0x0101 and 0x0303. A word that endPopup misses
    // cannot match by chance.
    for (int i = 0; i < platform::planeWords; ++i) {
        m.characterPlane[i] = static_cast<uint16_t>(seed + i);
        m.attributePlane[i] = static_cast<uint16_t>(seed * 3 + i);
    }
}

// Holds copies, so a picture stays usable after the Scenario it came from is gone.
struct Planes {
    std::array<uint16_t, platform::planeWords> characters;
    std::array<uint16_t, platform::planeWords> attributes;
    bool operator==(const Planes&) const = default;
};

Planes planes(const Scenario& s) { return {s.machine().characterPlane, s.machine().attributePlane}; }

// A word written at a cell's address shows in that cell and in no other,
// in both planes, up to the last cell of row 24.
TEST(CellAddress, ReachesTheCellOnTheScreen) {
    const Cursor cells[] = {{0, 0}, {79, 0}, {0, 1}, {40, 12}, {0, 24}, {79, 24}};
    for (const Cursor& at : cells) {
        SCOPED_TRACE(::testing::Message() << at.column << "," << at.row);
        Scenario s;
        // row() leaves out trailing blanks, so after this erasure a row without the Q reads as an
        // empty string.
        eraseRectangle(0, 0, 79, 24);
        CellAddress cell = cellAddress(static_cast<int16_t>(at.column), static_cast<int16_t>(at.row));
        *cell.character = 'Q';
        *cell.attribute = 0x45;
        for (int r = 0; r < 25; ++r) EXPECT_EQ(s.row(r), r == at.row ? std::string(at.column, ' ') + "Q" : "") << r;
        EXPECT_EQ(s.attribute(at.column, at.row), 0x45);
        // Column 0 has no left neighbour in its row and column 79 no right one.
        if (at.column > 0) {
            EXPECT_EQ(s.attribute(at.column - 1, at.row), blankAttribute);
        }
        if (at.column < 79) {
            EXPECT_EQ(s.attribute(at.column + 1, at.row), blankAttribute);
        }
    }
}

// One move with the limits in force: `absolute` true clamps the row to 0..bottomLine, false to
// top..bottom.
struct ClampCase {
    const char* name;
    bool absolute;
    int16_t bottomLine, top, bottom;
    int16_t column, row;
    Cursor expected;
};

// Row 30 becomes 23 or 24 as bottomLine says, though the bottom margin is 23 both times. With
// margins 5 and 10, row 20 stays 20 for an absolute move but becomes 10 for a region move.
TEST(CursorClamp, AbsoluteUsesTheScreenAndRegionUsesTheMargins) {
    const ClampCase cases[] = {
        {"past the screen, console key line", true, 23, 0, 23, 100, 30, {79, 23}},
        {"past the screen, host owns row 24", true, 24, 0, 23, 100, 30, {79, 24}},
        {"negative", true, 23, 0, 23, -5, -3, {0, 0}},
        {"absolute ignores the region", true, 23, 5, 10, 3, 20, {3, 20}},
        {"above the region", false, 23, 5, 10, 0, 0, {0, 5}},
        {"below the region", false, 23, 5, 10, 0, 20, {0, 10}},
        {"inside the region", false, 23, 5, 10, 40, 7, {40, 7}},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        screen.bottomLine = c.bottomLine;
        screen.topMargin = c.top;
        screen.bottomMargin = c.bottom;
        if (c.absolute) {
            moveCursorAbsolute(c.column, c.row);
        } else {
            moveCursorInRegion(c.column, c.row);
        }
        EXPECT_EQ(s.cursor(), c.expected);
        // The clamped position must reach the console too, not just the stored state.
        EXPECT_EQ(s.consoleCursor(), c.expected);
    }
}

TEST(SetColour, IgnoresNumbersOutsideTheTable) {
    Scenario s;
    // Starting from 11 tells an ignored call from one that falls back to colour 0, which is itself
    // a valid number.
    setColour(11);
    EXPECT_EQ(screen.colourNumber, 11);
    setColour(16);
    setColour(-1);
    EXPECT_EQ(screen.colourNumber, 11);
    setColour(0);
    EXPECT_EQ(screen.colourNumber, 0);
}

TEST(CursorVisibility, DrivesTheHardwareCursor) {
    Scenario s;
    hideCursor();
    EXPECT_EQ(screen.cursorVisible, 0);
    EXPECT_FALSE(s.machine().cursorDisplayed);
    showCursor();
    EXPECT_EQ(screen.cursorVisible, 1);
    EXPECT_TRUE(s.machine().cursorDisplayed);
}

TEST(Popup, GivesBackBothPlanesAndTheStateWhateverThePopupDid) {
    Scenario s;
    auto& m = s.machine();
    fillPlanes(m, 0x1234);
    auto characters = m.characterPlane;
    auto attributes = m.attributePlane;
    // These values differ from the ones beginPopup sets, so a field left at the popup's setting
    // shows up after endPopup.
    screen.topMargin = 2;
    screen.bottomMargin = 20;
    screen.fillCharacter = '*';
    textAttribute() = 0xE5;
    setColour(10);
    moveCursorAbsolute(7, 9);

    beginPopup();
    // The popup works in the full region 0..23 with a blank fill, whatever margins the host had
    // set; the cursor is hidden but keeps its place.
    EXPECT_EQ(screen.topMargin, 0);
    EXPECT_EQ(screen.bottomMargin, 23);
    EXPECT_EQ(screen.fillCharacter, 0x20);
    EXPECT_EQ(textAttribute(), 0xE1);
    EXPECT_EQ(screen.colourNumber, 10);  // the popup chooses its own colour
    EXPECT_EQ(s.cursor(), (Cursor{7, 9}));
    EXPECT_FALSE(m.cursorDisplayed);
    // The popup scribbles over everything, the words behind row 24 included.
    fillPlanes(m, 0x0101);
    setColour(9);
    screen.fillCharacter = '#';
    moveCursorAbsolute(50, 3);
    endPopup();

    EXPECT_TRUE(m.characterPlane == characters);
    EXPECT_TRUE(m.attributePlane == attributes);
    EXPECT_EQ(screen.topMargin, 2);
    EXPECT_EQ(screen.bottomMargin, 20);
    EXPECT_EQ(screen.fillCharacter, '*');
    EXPECT_EQ(textAttribute(), 0xE5);
    EXPECT_EQ(screen.colourNumber, 10);
    EXPECT_EQ(s.cursor(), (Cursor{7, 9}));
    EXPECT_EQ(s.consoleCursor(), (Cursor{7, 9}));
    EXPECT_TRUE(m.cursorDisplayed);
    EXPECT_EQ(screen.cursorVisible, 1);
}

// endPopup returns to the visibility found by beginPopup, not to the latest one.
TEST(Popup, AHiddenCursorStaysHiddenEvenWhenThePopupShowedIt) {
    Scenario s;
    hideCursor();
    beginPopup();
    showCursor();  // a line-input field shows it for its own typing
    endPopup();
    EXPECT_EQ(screen.cursorVisible, 0);
    EXPECT_FALSE(s.machine().cursorDisplayed);
}

TEST(Popup, ACursorBelowTheRegionComesBackClampedIntoIt) {
    Scenario s;
    screen.topMargin = 5;
    screen.bottomMargin = 10;
    // An absolute move may leave the cursor outside the margins. Coming back goes through the
    // region clamp, so row 20 becomes 10 and column 12 is kept.
    moveCursorAbsolute(12, 20);
    beginPopup();
    endPopup();
    EXPECT_EQ(s.cursor(), (Cursor{12, 10}));
    EXPECT_EQ(s.consoleCursor(), (Cursor{12, 10}));
}

TEST(Popup, TheHostsHalfReceivedCharacterSurvivesThePopupsTexts) {
    Scenario s;
    eraseRectangle(0, 0, 79, 24);
    putTerminalByte(0x8A);  // lead byte of 漢; the trail is still on the line
    beginPopup();
    moveCursorAbsolute(10, 5);
    // 'O' is 0x4F, a valid Shift-JIS trail byte. Were the held 0x8A not set aside by beginPopup,
    // the two would join into one character and the O would be lost.
    putTerminalString("OK");
    EXPECT_EQ(s.row(5), std::string(10, ' ') + "OK");
    endPopup();
    // The lead byte and the host's cursor are both back, so the trail completes the character at
    // column 0 of row 0.
    putTerminalByte(0xBF);
    EXPECT_EQ(s.row(0), "漢");
}

// A blank screen with one row of old text, then host text, the terminal's
// frame colour, an erasure and text sent to below the region: what a reset
// display must draw as a fresh one does.
Planes drawnAfterwards(Scenario& s) {
    // A lead byte still held would swallow the A, and a stale attribute would colour both letters.
    putTerminalString("AB");
    setColour(frameColour);
    putTerminalString("C");
    setColour(textColour);
    // Ten cells take the current fill, so a leftover fill character would show here.
    eraseRectangle(0, 5, 9, 5);
    // Row 30 is clamped to the bottom margin: 23 after a reset, but 10 if the old margin survived.
    moveCursorInRegion(0, 30);
    putTerminalString("end\x8a\xbf");
    return planes(s);
}

void blankWithOldRow5(Scenario& s) {
    eraseRectangle(0, 0, 79, 24);
    // Written straight into the plane, cells 400 to 479, so the cursor and the writer's state stay
    // untouched.
    for (int c = 0; c < 80; ++c) s.machine().characterPlane[80 * 5 + c] = 'x';
}

TEST(ResetState, TheScreenDrawsAsAFreshOne) {
    Planes fresh;
    {
        Scenario s;
        blankWithOldRow5(s);
        fresh = drawnAfterwards(s);
    }
    Scenario s;
    // The same picture is laid before the state is disturbed, so any later difference comes from
    // what resetState left behind.
    blankWithOldRow5(s);
    screen.topMargin = 4;
    screen.bottomMargin = 10;
    moveCursorAbsolute(10, 10);
    textAttribute() = 0x05;
    attributeTable[frameColour] = 0;
    screen.fillCharacter = '.';
    putTerminalByte(0x8C);  // a lead byte whose trail never came
    resetState();
    Planes reset = drawnAfterwards(s);
    EXPECT_TRUE(reset == fresh);
    EXPECT_EQ(s.row(0), "ABC");
    EXPECT_EQ(s.attribute(0, 0), blankAttribute);
    EXPECT_EQ(s.attribute(2, 0), defaultAttributeTable[frameColour]);
    // The x cells from column 10 on survive: resetState restores the drawing state but does not
    // clear the screen.
    EXPECT_EQ(s.row(5), std::string(10, ' ') + std::string(70, 'x'));
    EXPECT_EQ(s.row(23), "end\x8a\xbf");
    EXPECT_EQ(s.cursor(), (Cursor{5, 23}));
}

}  // namespace
}  // namespace kombu::testing
