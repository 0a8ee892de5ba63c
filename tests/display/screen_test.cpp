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
    for (int i = 0; i < platform::planeWords; ++i) {
        m.characterPlane[i] = static_cast<uint16_t>(seed + i);
        m.attributePlane[i] = static_cast<uint16_t>(seed * 3 + i);
    }
}

TEST(CellAddress, FollowsTheEightyColumnRows) {
    Scenario s;
    const uint16_t* characters = s.machine().characterPlane.data();
    const uint16_t* attributes = s.machine().attributePlane.data();
    CellAddress last = cellAddress(79, 24);
    EXPECT_EQ(reinterpret_cast<const char*>(last.character) - reinterpret_cast<const char*>(characters), 3998);
    EXPECT_EQ(reinterpret_cast<const char*>(last.attribute) - reinterpret_cast<const char*>(attributes), 3998);
    EXPECT_EQ(cellAddress(0, 1).character - characters, 80);
}

struct ClampCase {
    const char* name;
    bool absolute;
    int16_t bottomLine, top, bottom;
    int16_t column, row;
    Cursor expected;
};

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
        EXPECT_EQ(s.consoleCursor(), c.expected);
    }
}

TEST(SetColour, IgnoresNumbersOutsideTheTable) {
    Scenario s;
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
    screen.topMargin = 2;
    screen.bottomMargin = 20;
    screen.fillCharacter = '*';
    textAttribute() = 0xE5;
    setColour(10);
    moveCursorAbsolute(7, 9);

    beginPopup();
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
    putTerminalString("OK");
    EXPECT_EQ(s.row(5), std::string(10, ' ') + "OK");
    endPopup();
    putTerminalByte(0xBF);
    EXPECT_EQ(s.row(0), "漢");
}

TEST(ResetState, PutsTheScreenStateAndColourTableBack) {
    Scenario s;
    moveCursorAbsolute(10, 10);
    textAttribute() = 0x05;
    attributeTable[9] = 0;
    screen.fillCharacter = '.';
    resetState();
    EXPECT_EQ(std::memcmp(&screen, &initialScreenState, sizeof screen), 0);
    EXPECT_TRUE(attributeTable == defaultAttributeTable);
}

}  // namespace
}  // namespace kombu::testing
