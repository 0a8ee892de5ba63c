// Writing characters at the cursor: single-byte cells, double-byte cells in
// the JIS form the text planes hold, held Shift-JIS lead bytes, autowrap with
// the wrap pending on the last column (as the VT100 family does: a row of
// exactly 80 characters and CR LF leave no empty row), insert mode, the
// scrolling region, and LF and CR.
#include <algorithm>

#include "core/control_codes.h"
#include "core/platform.h"
#include "display/display.h"
#include "display/screen_check.h"
#include "kanji/kanji.h"
#include "settings/settings.h"

namespace kombu::display {

namespace {

// Set for the length of a write with RowEnd::noWrap.
bool wrapHeldForWrite = false;

bool autoWrapOn() { return settings::terminal.autoWrap == 1 && !wrapHeldForWrite; }

bool insideRegion() { return screen.topMargin <= screen.cursorRow && screen.cursorRow <= screen.bottomMargin; }

// The cursor goes down one row; past the row limit it stays there, and only a
// cursor inside the scrolling region scrolls the region.
void nextLine(bool inside) {
    int16_t rowLimit = inside ? screen.bottomMargin : screen.bottomLine;
    ++screen.cursorRow;
    if (screen.cursorRow > rowLimit) {
        screen.cursorRow = rowLimit;
        if (inside) scrollRegionUp(screen.leftLimit, screen.topMargin, screen.rightLimit, screen.bottomMargin);
    }
}

// A Shift-JIS character in the two cells from 'column' of a row: the left
// word j2 in its high byte and j1 - 0x20 in its low one, the right half the
// same word with bit 7 of its high byte set.
void putDoubleCell(const CellAddress& cell, int16_t column, uint16_t code, uint16_t attribute) {
    uint16_t j1 = 0, j2 = 0;
    kanji::sjisToJis(code >> 8, code & 0xFF, j1, j2);
    const auto left = static_cast<uint16_t>(j2 * 256 + (j1 - 0x20));
    cell.character[column] = left;
    cell.attribute[column] = attribute;
    cell.character[column + 1] = static_cast<uint16_t>(left + 0x8000);
    cell.attribute[column + 1] = attribute;
}

// The cursor to the start of the next line, scrolling as the row allows.
void wrapToNextLine(bool inside) {
    screen.cursorColumn = screen.leftLimit;
    nextLine(inside);
}

// A character about to be written where the last one filled the row: the
// wrap that waited is carried out first.  With autowrap switched off since,
// the character overwrites the last column instead.
void takePendingWrap(bool inside) {
    if (screen.wrapPending == 0) return;
    screen.wrapPending = 0;
    if (autoWrapOn() && screen.cursorColumn == screen.rightLimit) wrapToNextLine(inside);
}

// The cursor placed where the writer left it, a pending wrap kept.
void placeKeepingWrap(int16_t absolute) {
    const int16_t wrapPending = screen.wrapPending;
    if (absolute != 0) {
        moveCursorAbsolute(screen.cursorColumn, screen.cursorRow);
    } else {
        clampCursor(1, screen.cursorColumn, screen.cursorRow);
    }
    screen.wrapPending = wrapPending;
}

// The cursor after a character that ended on the last column: there it
// stays, with autowrap the wrap pending.
void stopAtLastColumn() {
    screen.cursorColumn = screen.rightLimit;
    screen.wrapPending = autoWrapOn() ? 1 : 0;
}

void putSingleByte(uint8_t byte, bool inside) {
    takePendingWrap(inside);
    if (screen.insertMode == 1) insertBlankCell();  // IRM
    putCell(byte);
    if (screen.cursorColumn < screen.rightLimit) {
        ++screen.cursorColumn;
    } else {
        stopAtLastColumn();
    }
}

void putDoubleByte(uint8_t lead, uint8_t trail, bool inside) {
    takePendingWrap(inside);
    if (screen.cursorColumn >= screen.rightLimit) {
        // Both halves do not fit on this row.
        if (autoWrapOn()) {
            wrapToNextLine(inside);
        } else {
            screen.cursorColumn = screen.rightLimit - 1;
        }
    }
    if (screen.insertMode == 1) {  // IRM: room for both halves
        insertBlankCell();
        insertBlankCell();
    }
    putCell(static_cast<uint16_t>(lead * 256 + trail));
    screen.cursorColumn += 2;
    if (screen.cursorColumn > screen.rightLimit) {
        if (autoWrapOn()) {
            stopAtLastColumn();
        } else {
            screen.cursorColumn -= 2;  // on the left half of the character just written
        }
    }
}

// The steps putTerminalByte shares with the other writers for a byte that is
// not part of a double-byte character.
void putControlOrSingle(uint8_t byte, bool inside) {
    if (byte <= 0x1F) {
        lineFeedOrReturn(inside ? 0 : 1, byte);
    } else {
        putSingleByte(byte, inside);
    }
}

}  // namespace

void putCell(uint16_t code) {
    CellAddress cell = cellAddress(screen.cursorColumn, screen.cursorRow);
    uint16_t attribute = attributeTable[screen.colourNumber];
    if (code <= 0xFF) {
        *cell.character = code;
        *cell.attribute = attribute;
        return;
    }
    putDoubleCell(cell, 0, code, attribute);
}

void putTerminalByte(uint8_t byte) {
    bool inside = insideRegion();
    if (screen.pendingLeadByte != 0 && byte > 0x1F) {
        uint8_t lead = static_cast<uint8_t>(screen.pendingLeadByte);
        screen.pendingLeadByte = 0;
        putDoubleByte(lead, byte, inside);
    } else if (kanji::isShiftJisLeadByte(byte)) {
        screen.pendingLeadByte = byte;
    } else {
        // A held lead byte stays held across a control byte.
        putControlOrSingle(byte, inside);
    }
    placeKeepingWrap(1);
}

void putTextCharacter(uint16_t code) {
    const bool inside = insideRegion();
    if (code > 0xFF) {
        putDoubleByte(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), inside);
    } else {
        putSingleByte(static_cast<uint8_t>(code), inside);
    }
    // What moveCursorAbsolute does after each byte, but for telling the console.
    placeKeepingWrap(0);
}

void putTextBytes(const uint8_t* bytes, uint16_t count) {
    while (count > 0) {
        const int16_t column = screen.cursorColumn;
        const int16_t row = screen.cursorRow;
        // A cursor the clamp would move (row 24 given back under it), a wrap
        // that waits and insert mode take the byte's own way.
        if (row > screen.bottomLine || column < screen.leftLimit || column > screen.rightLimit ||
            screen.wrapPending != 0 || screen.insertMode != 0) {
            putTextCharacter(*bytes++);
            --count;
            continue;
        }
        const uint16_t attribute = attributeTable[screen.colourNumber];
        const CellAddress cell = cellAddress(column, row);
        const int16_t room = static_cast<int16_t>(screen.rightLimit - column + 1);
        if (!autoWrapOn() && count > room) {
            // Without autowrap what does not fit overwrites the last column:
            // the last byte is what stays there.
            for (int16_t i = 0; i + 1 < room; ++i) {
                cell.character[i] = bytes[i];
                cell.attribute[i] = attribute;
            }
            cell.character[room - 1] = bytes[count - 1];
            cell.attribute[room - 1] = attribute;
            screen.cursorColumn = screen.rightLimit;
            return;
        }
        const int16_t length = count < room ? static_cast<int16_t>(count) : room;
        for (int16_t i = 0; i < length; ++i) {
            cell.character[i] = bytes[i];
            cell.attribute[i] = attribute;
        }
        if (length == room) {
            stopAtLastColumn();
        } else {
            screen.cursorColumn = static_cast<int16_t>(column + length);
        }
        bytes += length;
        count = static_cast<uint16_t>(count - length);
    }
}

void putTextPairs(const uint16_t* codes, uint16_t count) {
    while (count > 0) {
        const int16_t row = screen.cursorRow;
        int16_t column = screen.cursorColumn;
        // A pair that does not fit (it wraps first), a cursor the clamp would
        // move, a wrap that waits and insert mode take the character's own way.
        if (row > screen.bottomLine || column < screen.leftLimit || column >= screen.rightLimit ||
            screen.wrapPending != 0 || screen.insertMode != 0) {
            putTextCharacter(*codes++);
            --count;
            continue;
        }
        const uint16_t attribute = attributeTable[screen.colourNumber];
        const CellAddress cell = cellAddress(0, row);
        while (count > 0 && column < screen.rightLimit) {
            putDoubleCell(cell, column, *codes, attribute);
            column = static_cast<int16_t>(column + 2);
            ++codes;
            --count;
        }
        screen.cursorColumn = column;
        if (column > screen.rightLimit) {
            // The last pair filled the row.
            if (autoWrapOn()) {
                stopAtLastColumn();
            } else {
                screen.cursorColumn = static_cast<int16_t>(column - 2);
            }
        }
    }
}

void placeCursorAfterText() { placeKeepingWrap(1); }

void putTerminalString(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) putTerminalByte(static_cast<uint8_t>(*p));
}

void putTerminalByte(uint8_t byte, RowEnd rowEnd) {
    wrapHeldForWrite = rowEnd == RowEnd::noWrap;
    putTerminalByte(byte);
    wrapHeldForWrite = false;
}

void putTerminalString(const char* text, RowEnd rowEnd) {
    wrapHeldForWrite = rowEnd == RowEnd::noWrap;
    putTerminalString(text);
    wrapHeldForWrite = false;
}

void putPlainByte(uint8_t code) {
    putSingleByte(code, insideRegion());
    placeKeepingWrap(1);
}

void lineFeedOrReturn(int16_t outsideRegion, uint8_t byte) {
    if (byte == controls::LF) {
        if (outsideRegion == 0) {
            ++screen.cursorRow;
            if (screen.cursorRow > screen.bottomMargin) {
                screen.cursorRow = screen.bottomMargin;
                scrollRegionUp(screen.leftLimit, screen.topMargin, screen.rightLimit, screen.bottomMargin);
            }
            moveCursorInRegion(screen.cursorColumn, screen.cursorRow);
        } else {
            screen.cursorRow = std::min<int16_t>(screen.cursorRow + 1, screen.bottomLine);
            moveCursorAbsolute(screen.cursorColumn, screen.cursorRow);
        }
    } else if (byte == controls::CR) {
        if (outsideRegion == 0) {
            moveCursorInRegion(screen.leftLimit, screen.cursorRow);
        } else {
            moveCursorAbsolute(screen.leftLimit, screen.cursorRow);
        }
    }
    checkScreenState();
}

bool lineFeedAtBottom() { return insideRegion() && screen.cursorRow == screen.bottomMargin; }

void lineFeedsAtBottom(uint16_t count) {
    const int16_t height = static_cast<int16_t>(screen.bottomMargin - screen.topMargin + 1);
    while (count > 0) {
        const int16_t rows = count < height ? static_cast<int16_t>(count) : height;
        scrollRegionUpBy(screen.leftLimit, screen.topMargin, screen.rightLimit, screen.bottomMargin, rows);
        count = static_cast<uint16_t>(count - rows);
    }
    // Where each of them would leave it, as putTerminalByte places it.
    moveCursorInRegion(screen.cursorColumn, screen.cursorRow);
    checkScreenState();
    placeKeepingWrap(1);
}

void backspace() {
    // At the left limit the cursor stays: a host that moves up itself (no
    // reverse wrap in its terminal description) would otherwise go two rows.
    moveCursorAbsolute(static_cast<int16_t>(std::max<int>(screen.cursorColumn - 1, screen.leftLimit)),
                       screen.cursorRow);
}

void horizontalTab() {
    const int16_t column = screen.cursorColumn;
    const uint8_t stop = column >= 0 && column < settings::tabStopCount ? settings::tabStops[column] : 0xFF;
    // No stop before the right limit: the tab goes to the right limit, as on a VT220.
    moveCursorAbsolute(stop == 0xFF || stop > screen.rightLimit ? screen.rightLimit : stop, screen.cursorRow);
}

// The back-scroll view's writer: no autowrap setting, no scrolling, and
// control bytes shown as the screen's glyphs for them.
void putLocalByte(uint8_t byte) {
    if (screen.localLeadByte != 0) {
        putCell(static_cast<uint16_t>(screen.localLeadByte * 256 + byte));
        screen.localLeadByte = 0;
        screen.cursorColumn += 2;
    } else if (kanji::isShiftJisLeadByte(byte)) {
        screen.localLeadByte = byte;
        moveCursorAbsolute(screen.cursorColumn, screen.cursorRow);
        return;
    } else {
        putCell(byte);
        ++screen.cursorColumn;
    }
    if (screen.cursorColumn > screen.rightLimit) {
        screen.cursorColumn = 0;
        screen.cursorRow = std::min<int16_t>(screen.cursorRow + 1, screen.bottomMargin);
    }
    moveCursorAbsolute(screen.cursorColumn, screen.cursorRow);
}

void putLocalString(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) putLocalByte(static_cast<uint8_t>(*p));
}

}  // namespace kombu::display
