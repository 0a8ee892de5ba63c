// The terminal's own text over the host's: labels, messages, the XOFF
// indicator, the echo of sent bytes, the host's status text.  The host's
// text goes on afterwards as if nothing had been written: its cursor, colour
// and limits are given back, and a Shift-JIS lead byte it left pending is
// held aside, so our text cannot complete it and the host's next byte does.
#include "display/display.h"

namespace kombu::display {

HostPlace beginOwnText() {
    const HostPlace place{.cursorColumn = screen.cursorColumn,
                          .cursorRow = screen.cursorRow,
                          .cursorVisible = screen.cursorVisible,
                          .bottomLine = screen.bottomLine,
                          .bottomMargin = screen.bottomMargin,
                          .colourNumber = screen.colourNumber,
                          .textAttribute = textAttribute(),
                          .leadByte = screen.pendingLeadByte,
                          .wrapPending = screen.wrapPending,
                          .insertMode = screen.insertMode};
    screen.pendingLeadByte = 0;
    screen.insertMode = 0;  // our text goes over the host's, never into it
    screen.bottomLine = ownTextLastRow;
    hideCursor();
    return place;
}

void endOwnText(const HostPlace& place) {
    screen.pendingLeadByte = place.leadByte;
    textAttribute() = place.textAttribute;
    setColour(place.colourNumber);
    screen.bottomMargin = place.bottomMargin;
    screen.bottomLine = place.bottomLine;
    moveCursorAbsolute(place.cursorColumn, place.cursorRow);
    screen.wrapPending = place.wrapPending;
    screen.insertMode = place.insertMode;
    if (place.cursorVisible == 1) showCursor();
}

void showMessageAt(int16_t column, int16_t row, int16_t colourNumber, const char* text) {
    const HostPlace place = beginOwnText();
    moveCursorAbsolute(column, row);
    setColour(colourNumber);
    putTerminalString(text);
    endOwnText(place);
}

void putOwnText(const char* text) {
    const uint16_t hostLeadByte = screen.pendingLeadByte;
    screen.pendingLeadByte = 0;
    putTerminalString(text);
    screen.pendingLeadByte = hostLeadByte;
}

void putOwnText(int16_t colourNumber, const char* text) {
    const int16_t colour = screen.colourNumber;
    setColour(colourNumber);
    putOwnText(text);
    setColour(colour);
}

bool leadBytePending() { return screen.pendingLeadByte != 0; }

}  // namespace kombu::display
