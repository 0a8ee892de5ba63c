// The screen model: cell addresses in the text planes, the cursor and its
// clamping, the colour number, the hardware cursor, and the one pair of save
// areas that lets a popup take the whole screen and give it back unchanged.
#include <cassert>
#include <cstring>

#include "core/platform.h"
#include "display/display.h"
#include "display/screen_check.h"

namespace kombu::display {

namespace {

// Both planes from offset 0: the 25 rows and the words behind them.
struct ScreenCopy {
    std::array<uint16_t, platform::planeWords> characters;
    std::array<uint16_t, platform::planeWords> attributes;
};

// The state fields a popup may change. There is a single instance, so one beginPopup must be
// matched by endPopup before the next, or the first save is overwritten.
struct PopupSave {
    int16_t bottomLine;
    int16_t cursorColumn;
    int16_t cursorRow;
    int16_t rightLimit;
    int16_t leftLimit;
    int16_t bottomMargin;
    int16_t topMargin;
    int16_t colourNumber;
    uint16_t fillCharacter;
    uint16_t textAttribute;
    int16_t cursorVisible;
    // The host's half-received double-byte character: the popup's own texts
    // must not complete it, and it completes when the host sends the rest.
    uint16_t hostLeadByte;
    int16_t wrapPending;
    int16_t insertMode;
};

ScreenCopy screenCopy{};
PopupSave popupSave{};

// Both bounds are inclusive: with 0 and 79, a value of 90 gives 79 and -3 gives 0.
int16_t clampTo(int16_t value, int16_t low, int16_t high) {
    if (low > value) return low;
    if (value > high) return high;
    return value;
}

}  // namespace

// The margins compare strictly, so a scrolling region has at least two rows, while the left and
// right limits may meet in a single column. The colour number must be a usable index into
// attributeTable.
bool screenStateValid() {
    const ScreenState& s = screen;
    return 0 <= s.leftLimit && s.leftLimit <= s.rightLimit && s.rightLimit < platform::screenColumns &&
           s.leftLimit <= s.cursorColumn && s.cursorColumn <= s.rightLimit && 0 <= s.cursorRow &&
           s.cursorRow < platform::screenRows && 0 <= s.bottomLine && s.bottomLine < platform::screenRows &&
           0 <= s.topMargin && s.topMargin < s.bottomMargin && s.bottomMargin < platform::screenRows &&
           0 <= s.colourNumber && s.colourNumber < static_cast<int16_t>(attributeTable.size());
}

// The same word offset serves both planes, so a character and its attribute share an index.
// Nothing is range-checked here: column and row are zero-based and the caller keeps them on the
// screen.
CellAddress cellAddress(int16_t column, int16_t row) {
    int offset = platform::screenColumns * row + column;
    return {platform::characterPlane() + offset, platform::attributePlane() + offset};
}

// Changes the model only; the hardware cursor is placed by the two move functions. With margins 5
// and 10 and bottomLine 23, row 20 stays 20 when absolute is nonzero and becomes 10 when it is
// zero.
void clampCursor(int16_t absolute, int16_t column, int16_t row) {
    // Any explicit move cancels a pending wrap, even one that ends on the same cell.
    screen.wrapPending = 0;
    screen.cursorColumn = clampTo(column, screen.leftLimit, screen.rightLimit);
    if (absolute != 0) {
        screen.cursorRow = clampTo(row, 0, screen.bottomLine);
    } else {
        screen.cursorRow = clampTo(row, screen.topMargin, screen.bottomMargin);
    }
    checkScreenState();
}

void moveCursorAbsolute(int16_t column, int16_t row) {
    clampCursor(1, column, row);
    // Takes the clamped position from the model, not the arguments, so the hardware cursor and the
    // model agree.
    platform::placeConsoleCursor(screen.cursorColumn, screen.cursorRow);
    assert(screen.cursorRow <= screen.bottomLine);
    checkScreenState();
}

void moveCursorInRegion(int16_t column, int16_t row) {
    clampCursor(0, column, row);
    platform::placeConsoleCursor(screen.cursorColumn, screen.cursorRow);
    assert(screen.topMargin <= screen.cursorRow && screen.cursorRow <= screen.bottomMargin);
    checkScreenState();
}

void showCursor() {
    platform::cursorDisplayOn();
    screen.cursorVisible = 1;
    checkScreenState();
}

void hideCursor() {
    platform::cursorDisplayOff();
    screen.cursorVisible = 0;
    checkScreenState();
}

// A number outside attributeTable is ignored and the previous colour stays. Only the number is
// stored; textAttribute() is not touched.
void setColour(int16_t colourNumber) {
    if (colourNumber >= 0 && colourNumber < static_cast<int16_t>(attributeTable.size())) {
        screen.colourNumber = colourNumber;
    }
    checkScreenState();
}

void setScreenReversed(int16_t reversed) {
    screen.screenReversed = reversed != 0 ? 1 : 0;
    platform::showTextReversed(static_cast<uint8_t>(screen.screenReversed));
}

// Copies whole planes, planeWords words each, so the words behind the visible rows are kept as
// well.
void saveScreen() {
    std::memcpy(screenCopy.characters.data(), platform::characterPlane(), sizeof screenCopy.characters);
    std::memcpy(screenCopy.attributes.data(), platform::attributePlane(), sizeof screenCopy.attributes);
}

void restoreScreen() {
    std::memcpy(platform::characterPlane(), screenCopy.characters.data(), sizeof screenCopy.characters);
    std::memcpy(platform::attributePlane(), screenCopy.attributes.data(), sizeof screenCopy.attributes);
}

// Leaves out cursorVisible and the pending lead byte, which beginPopup saves itself.
void saveScreenState() {
    popupSave.bottomLine = screen.bottomLine;
    popupSave.cursorColumn = screen.cursorColumn;
    popupSave.cursorRow = screen.cursorRow;
    popupSave.rightLimit = screen.rightLimit;
    popupSave.leftLimit = screen.leftLimit;
    popupSave.bottomMargin = screen.bottomMargin;
    popupSave.topMargin = screen.topMargin;
    popupSave.colourNumber = screen.colourNumber;
    popupSave.fillCharacter = screen.fillCharacter;
    popupSave.textAttribute = textAttribute();
    popupSave.wrapPending = screen.wrapPending;
    popupSave.insertMode = screen.insertMode;
}

// wrapPending is not put back here, because the cursor move that follows in endPopup would clear
// it again. The check comes last, since the fields may contradict each other while only some are
// restored.
void restoreScreenState() {
    screen.bottomLine = popupSave.bottomLine;
    screen.cursorColumn = popupSave.cursorColumn;
    screen.cursorRow = popupSave.cursorRow;
    screen.rightLimit = popupSave.rightLimit;
    screen.leftLimit = popupSave.leftLimit;
    screen.bottomMargin = popupSave.bottomMargin;
    screen.topMargin = popupSave.topMargin;
    screen.colourNumber = popupSave.colourNumber;
    screen.fillCharacter = popupSave.fillCharacter;
    textAttribute() = popupSave.textAttribute;
    screen.insertMode = popupSave.insertMode;
    checkScreenState();
}

// Both saves come before any change, so what is stored is the host's state and not the popup's.
void beginPopup() {
    saveScreen();
    saveScreenState();
    screen.topMargin = 0;
    // Rows count from 0, so the region covers the first 24 rows and leaves the last of the 25
    // outside it.
    screen.bottomMargin = 23;
    screen.fillCharacter = 0x20;
    textAttribute() = blankAttribute;
    // Must be read before hideCursor below sets it to 0.
    popupSave.cursorVisible = screen.cursorVisible;
    popupSave.hostLeadByte = screen.pendingLeadByte;
    screen.pendingLeadByte = 0;
    // The terminal's own screens are drawn as they are, whatever the host chose.
    screen.insertMode = 0;
    // Goes straight to the platform, so screen.screenReversed still holds the host's choice for
    // endPopup to apply again.
    platform::showTextReversed(0);
    hideCursor();
    popupShown = 1;
}

void endPopup() {
    popupShown = 0;
    restoreScreen();
    restoreScreenState();
    screen.pendingLeadByte = popupSave.hostLeadByte;
    moveCursorInRegion(screen.cursorColumn, screen.cursorRow);
    // Has to follow moveCursorInRegion, whose clamping resets the flag to 0.
    screen.wrapPending = popupSave.wrapPending;
    platform::showTextReversed(static_cast<uint8_t>(screen.screenReversed));
    // A popup that showed the cursor for its own input must not leave shown a
    // cursor the host had hidden.
    if (popupSave.cursorVisible == 1) {
        showCursor();
    } else {
        hideCursor();
    }
}

// Resets the variables only: no platform call is made, so the text planes and the hardware cursor
// stay as they are.
void resetState() {
    screen = initialScreenState;
    attributeTable = defaultAttributeTable;
    screenCopy = ScreenCopy{};
    popupSave = PopupSave{};
    systemMessage = SystemMessage{};
    alternateScreen = AlternateScreen{};
    popupShown = 0;
}

}  // namespace kombu::display
