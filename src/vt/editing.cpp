// Cursor movement, erasing, editing, index and line controls, the scrolling
// region, save / restore and tab stops.  Parameters come from sequenceBuffer;
// the cursor operations clamp, so only counts and margins are checked here.
#include <algorithm>

#include "display/display.h"
#include "settings/settings.h"
#include "vt/vt.h"

namespace kombu::vt {
namespace {

using display::screen;

constexpr uint8_t noTabStop = 0xFF;

int16_t cursorCount() {
    int16_t n = firstParameter(0);
    return n == 0 ? int16_t{1} : n;
}

// ICH, DCH, IL, DL and ECH take 0 or less as 1.
int16_t editCount() {
    int16_t n = firstParameter(0);
    return n <= 0 ? int16_t{1} : n;
}

bool bufferIs(const char* text) {
    const char* p = state.sequenceBuffer.data();
    while (*text != 0 && *p == *text) {
        ++p;
        ++text;
    }
    return *text == 0 && *p == 0;
}

void moveTo(int32_t column, int32_t row) { display::moveCursorAbsolute(saturate(column), saturate(row)); }

// CUP and HVP: in origin mode the rows count from the top margin and the
// cursor stays inside the region.
void moveToAddressed(int32_t column, int32_t row) {
    if (screen.originMode == 1) {
        display::moveCursorInRegion(saturate(column), saturate(row + screen.topMargin));
    } else {
        moveTo(column, row);
    }
}

// Erasing and editing at the cursor take a pending wrap away, as on a VT220.
void dropPendingWrap() { screen.wrapPending = 0; }

// The lines IL and DL move: the count asked for, at most the rows from the
// cursor's to the bottom margin.
int32_t linesToMove(int16_t row) {
    int32_t rows = std::max<int32_t>(screen.bottomMargin - row + 1, 1);
    return std::min<int32_t>(editCount(), rows);
}

}  // namespace

void cursorUp() {
    int16_t n = cursorCount();
    int32_t row = screen.cursorRow;
    if (n > 0) {
        int32_t stop = row >= screen.topMargin ? screen.topMargin : 0;
        row = std::max<int32_t>(row - n, stop);
    }
    moveTo(screen.cursorColumn, row);
}

void cursorDown() {
    int16_t n = cursorCount();
    int32_t row = screen.cursorRow;
    if (n > 0) {
        int32_t stop = row <= screen.bottomMargin ? screen.bottomMargin : screen.bottomLine;
        row = std::min<int32_t>(row + n, stop);
    }
    moveTo(screen.cursorColumn, row);
}

void cursorForward() {
    int16_t n = cursorCount();
    int32_t column = screen.cursorColumn;
    if (n > 0) column = std::min<int32_t>(column + n, screen.rightLimit);
    moveTo(column, screen.cursorRow);
}

void cursorBackward() {
    int16_t n = cursorCount();
    int32_t column = screen.cursorColumn;
    if (n > 0) column = std::max<int32_t>(column - n, screen.leftLimit);
    moveTo(column, screen.cursorRow);
}

void cursorPosition(int16_t finalByte) {
    const char homeOnly[2] = {static_cast<char>(finalByte), 0};
    const char semicolonHome[3] = {';', static_cast<char>(finalByte), 0};
    if (bufferIs(homeOnly) || bufferIs(semicolonHome)) {
        moveToAddressed(0, 0);
        return;
    }
    const char* text = state.sequenceBuffer.data();
    int16_t line = 0;
    int16_t column = 0;
    if (*text == ';') {
        ++text;
        readDecimal(text, column);
        moveToAddressed(column - 1, 0);
        return;
    }
    // A parameter of 0 is its default, 1.
    if (!readDecimal(text, line)) {
        moveToAddressed(0, 0);
    } else if (*text != ';' || (++text, !readDecimal(text, column))) {
        moveToAddressed(0, line - 1);
    } else {
        moveToAddressed(column - 1, line - 1);
    }
}

// CSI J and CSI ? J alike; the display ignores modes other than 0..2.
void eraseDisplay() {
    dropPendingWrap();
    display::eraseInDisplay(firstParameter('J'));
}

void eraseLine() {
    dropPendingWrap();
    display::eraseInLine(firstParameter('K'));
}

void insertCharacters() {
    dropPendingWrap();
    // Past the cells up to rightLimit further shifts change nothing.
    int32_t cells = screen.rightLimit - screen.cursorColumn + 1;
    int32_t n = std::min<int32_t>(editCount(), std::max<int32_t>(cells, 1));
    for (int32_t i = 0; i < n; ++i) display::insertBlankCell();
}

void deleteCharacters() {
    dropPendingWrap();
    int32_t cells = screen.rightLimit - screen.cursorColumn + 1;
    int32_t n = std::min<int32_t>(editCount(), std::max<int32_t>(cells, 1));
    for (int32_t i = 0; i < n; ++i) display::deleteCell();
}

void eraseCharacters() {
    dropPendingWrap();
    int32_t last = std::min<int32_t>(screen.cursorColumn + editCount() - 1, screen.rightLimit);
    display::eraseLinePart(screen.cursorRow, screen.cursorColumn, static_cast<int16_t>(last), screen.fillCharacter);
}

void insertLines() {
    int16_t row = screen.cursorRow;
    int32_t n = linesToMove(row);
    for (int32_t i = 0; i < n; ++i) {
        display::scrollRegionDown(screen.leftLimit, row, screen.rightLimit, screen.bottomMargin);
    }
    display::moveCursorInRegion(screen.leftLimit, row);
}

void deleteLines() {
    int16_t row = screen.cursorRow;
    int32_t n = linesToMove(row);
    for (int32_t i = 0; i < n; ++i) {
        display::scrollRegionUp(screen.leftLimit, row, screen.rightLimit, screen.bottomMargin);
    }
}

void index() {
    int16_t row = static_cast<int16_t>(screen.cursorRow + 1);
    if (row > screen.bottomMargin) {
        row = screen.bottomMargin;
        display::scrollRegionUp(screen.leftLimit, screen.topMargin, screen.rightLimit, screen.bottomMargin);
    }
    display::moveCursorInRegion(screen.cursorColumn, row);
}

void reverseIndex() {
    int16_t row = screen.cursorRow;
    if (row < screen.topMargin) {
        moveTo(screen.cursorColumn, row - 1);
        return;
    }
    --row;
    if (row < screen.topMargin) {
        row = screen.topMargin;
        display::scrollRegionDown(screen.leftLimit, screen.topMargin, screen.rightLimit, screen.bottomMargin);
    }
    display::moveCursorInRegion(screen.cursorColumn, row);
}

// Written as if received, so the line feed scrolls at the bottom margin.
void nextLine() { display::putTerminalString("\n\r"); }

void setTabStop() {
    auto& stops = settings::tabStops;
    int16_t c = screen.cursorColumn;
    if (c <= 0 || c >= settings::tabStopCount) return;
    if (stops[c] == noTabStop) {
        for (int x = c - 1; x >= 0; --x) {
            if (stops[x] == noTabStop) stops[x] = static_cast<uint8_t>(c);
        }
        return;
    }
    uint8_t next = stops[c];
    for (int x = c - 1; x >= 0 && stops[x] == next; --x) stops[x] = static_cast<uint8_t>(c);
}

void clearTabStop() {
    auto& stops = settings::tabStops;
    int16_t n = firstParameter('g');
    if (n == 3) {  // TBC 3: all stops; TBC 0 below: the one at the cursor
        stops.fill(noTabStop);
        return;
    }
    if (n != 0) return;
    int16_t c = screen.cursorColumn;
    if (c <= 0 || c >= settings::tabStopCount || stops[c - 1] != c) return;
    uint8_t next = stops[c];
    for (int x = c - 1; x >= 0 && stops[x] == c; --x) stops[x] = next;
}

void setScrollingRegion() {
    // A region left open at the bottom ends above the status line: while the
    // host owns row 24 the default is row 24, not the status line's 25.
    int32_t defaultBottom = std::min(screen.bottomLine + 1, 24);
    int16_t top = 0;
    int16_t bottom = 0;
    const char* text = state.sequenceBuffer.data();
    if (bufferIs("r") || bufferIs(";r")) {
        top = 1;
        bottom = saturate(defaultBottom);
    } else if (*text == ';') {
        ++text;
        top = 1;
        readDecimal(text, bottom);
    } else if (!readDecimal(text, top)) {
        top = 1;
        bottom = saturate(defaultBottom);
    } else if (*text != ';' || (++text, !readDecimal(text, bottom))) {
        bottom = saturate(defaultBottom);
    }
    // Row 24 never joins the region.
    if (1 <= top && top < bottom && bottom <= 24) {
        screen.topMargin = static_cast<int16_t>(top - 1);
        screen.bottomMargin = static_cast<int16_t>(bottom - 1);
    }
    moveToAddressed(0, 0);  // home: in origin mode the region's first row
}

void saveCursor() {
    screen.savedCursorColumn = screen.cursorColumn;
    screen.savedCursorRow = screen.cursorRow;
    screen.savedTextAttribute = display::textAttribute();
    state.savedGraphicSets = core::state.graphicSets;
    state.savedInvokedSet = core::state.invokedSet;
    state.savedSingleShiftSet = core::state.singleShiftSet;
    state.savedOriginMode = screen.originMode;
    state.savedWrapPending = screen.wrapPending;
}

void restoreCursor() {
    screen.cursorRow = screen.savedCursorRow;
    display::textAttribute() = screen.savedTextAttribute;
    screen.cursorColumn = screen.savedCursorColumn;
    display::moveCursorAbsolute(screen.savedCursorColumn, screen.savedCursorRow);
    for (int16_t set = 0; set < 4; ++set) {
        core::designateGraphicSet(set, state.savedGraphicSets[static_cast<std::size_t>(set)]);
    }
    core::invokeGraphicSet(state.savedInvokedSet);
    core::state.singleShiftSet = state.savedSingleShiftSet;
    screen.originMode = state.savedOriginMode;
    // The wrap waits again only where it waited: on the last column.
    screen.wrapPending = screen.cursorColumn == screen.rightLimit ? state.savedWrapPending : int16_t{0};
}

void alignmentPattern() {
    display::fillWithAlignmentPattern();
    screen.topMargin = 0;
    screen.bottomMargin = static_cast<int16_t>(std::min<int>(screen.bottomLine, 23));
    display::moveCursorAbsolute(0, 0);
}

}  // namespace kombu::vt
