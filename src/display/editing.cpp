// Editing many cells at once: one-row scrolls inside a rectangle, blanking and
// hiding, inserting and deleting one cell, and the erase controls.  Each row's
// run moves with one block move per plane; nothing here moves the cursor.
#include <cstring>

#include "core/platform.h"
#include "display/display.h"
#include "display/screen_check.h"
#include "services/services.h"

namespace kombu::display {

namespace {

int wordIndex(int16_t column, int16_t row) { return platform::screenColumns * row + column; }

// Moves 'count' cells from (fromColumn, fromRow) to (toColumn, toRow) in both planes.
void moveCells(int16_t toColumn, int16_t toRow, int16_t fromColumn, int16_t fromRow, int count) {
    if (count <= 0) return;
    std::size_t bytes = static_cast<std::size_t>(count) * sizeof(uint16_t);
    int to = wordIndex(toColumn, toRow);
    int from = wordIndex(fromColumn, fromRow);
    std::memmove(platform::characterPlane() + to, platform::characterPlane() + from, bytes);
    std::memmove(platform::attributePlane() + to, platform::attributePlane() + from, bytes);
}

void blankCell(int16_t column, int16_t row, uint16_t fill) {
    CellAddress cell = cellAddress(column, row);
    *cell.character = fill;
    *cell.attribute = blankAttribute;
}

// Rows of the full width lie one after the other in each plane: they move
// as one block per plane.
bool fullWidth(int16_t left, int16_t right) { return left == 0 && right == platform::screenColumns - 1; }

// The cells from 'fromColumn' to 'toColumn' of a row blanked with 'fill'.
void blankRowPart(int16_t row, int16_t fromColumn, int16_t toColumn, uint16_t fill) {
    if (fromColumn > toColumn) return;
    const CellAddress cell = cellAddress(fromColumn, row);
    for (int i = 0; i <= toColumn - fromColumn; ++i) {
        cell.character[i] = fill;
        cell.attribute[i] = blankAttribute;
    }
}

}  // namespace

void scrollRegionUp(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    int count = right - left + 1;
    // A whole row leaving the top of the host's screen goes to the back
    // scroll; a program's alternate screen and the terminal's own screens keep
    // theirs.
    if (top == 0 && fullWidth(left, right) && alternateScreen.active == 0 && popupShown == 0) {
        services::recordScrolledRow(platform::characterPlane(), platform::attributePlane());
    }
    if (fullWidth(left, right)) {
        if (top < bottom) moveCells(0, top, 0, top + 1, count * (bottom - top));
    } else {
        for (int16_t row = top; row < bottom; ++row) moveCells(left, row, left, row + 1, count);
    }
    eraseLinePart(bottom, left, right, screen.fillCharacter);
}

void scrollRegionUpBy(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t rows) {
    const int16_t height = static_cast<int16_t>(bottom - top + 1);
    if (rows <= 1 || rows > height || !fullWidth(left, right)) {
        // A region of part of the width, or one that every row leaves: row by row.
        for (int16_t i = 0; i < rows; ++i) scrollRegionUp(left, top, right, bottom);
        return;
    }
    // The rows leave the top in their order, each as it is now.
    if (top == 0 && alternateScreen.active == 0 && popupShown == 0) {
        for (int16_t row = 0; row < rows; ++row) {
            services::recordScrolledRow(platform::characterPlane() + wordIndex(0, row),
                                        platform::attributePlane() + wordIndex(0, row));
        }
    }
    moveCells(0, top, 0, static_cast<int16_t>(top + rows), platform::screenColumns * (height - rows));
    for (int16_t row = static_cast<int16_t>(bottom - rows + 1); row <= bottom; ++row) {
        eraseLinePart(row, left, right, screen.fillCharacter);
    }
}

void scrollRegionDown(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    int count = right - left + 1;
    if (fullWidth(left, right)) {
        if (top < bottom) moveCells(0, top + 1, 0, top, count * (bottom - top));
    } else {
        for (int16_t row = bottom; row > top; --row) moveCells(left, row, left, row - 1, count);
    }
    eraseLinePart(top, left, right, screen.fillCharacter);
}

void eraseRectangle(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    for (int16_t row = top; row <= bottom; ++row) blankRowPart(row, left, right, screen.fillCharacter);
    checkScreenState();
}

void hideRectangle(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    for (int16_t row = top; row <= bottom; ++row) {
        for (int16_t column = left; column <= right; ++column) *cellAddress(column, row).attribute &= ~uint16_t{1};
    }
    checkScreenState();
}

void insertBlankCell() {
    int count = screen.rightLimit - screen.cursorColumn;
    moveCells(screen.cursorColumn + 1, screen.cursorRow, screen.cursorColumn, screen.cursorRow, count);
    blankCell(screen.cursorColumn, screen.cursorRow, screen.fillCharacter);
    checkScreenState();
}

void deleteCell() {
    int count = screen.rightLimit - screen.cursorColumn;
    moveCells(screen.cursorColumn, screen.cursorRow, screen.cursorColumn + 1, screen.cursorRow, count);
    blankCell(screen.rightLimit, screen.cursorRow, screen.fillCharacter);
    checkScreenState();
}

void eraseLinePart(int16_t row, int16_t fromColumn, int16_t toColumn, uint16_t fill) {
    blankRowPart(row, fromColumn, toColumn, fill);
    checkScreenState();
}

void eraseToLineEnd() { eraseLinePart(screen.cursorRow, screen.cursorColumn, screen.rightLimit, screen.fillCharacter); }

void eraseToLineStart() {
    eraseLinePart(screen.cursorRow, screen.leftLimit, screen.cursorColumn, screen.fillCharacter);
}

void eraseWholeLine() { eraseLinePart(screen.cursorRow, screen.leftLimit, screen.rightLimit, screen.fillCharacter); }

void eraseInLine(int16_t mode) {
    switch (mode) {
    case 0: eraseToLineEnd(); break;    // EL 0
    case 1: eraseToLineStart(); break;  // EL 1
    case 2: eraseWholeLine(); break;    // EL 2
    default: break;
    }
    checkScreenState();
}

void eraseLineFrom(int16_t row, int16_t fromColumn) { eraseLinePart(row, fromColumn, screen.rightLimit, 0x20); }

// The cursor's own row is blanked with spaces; whole rows take the fill character.
void eraseInDisplay(int16_t mode) {
    switch (mode) {
    case 0:  // ED 0: from the cursor to the end
        eraseLinePart(screen.cursorRow, screen.cursorColumn, screen.rightLimit, 0x20);
        if (screen.cursorRow < screen.bottomLine) eraseRectangle(0, screen.cursorRow + 1, 79, screen.bottomLine);
        break;
    case 1:  // ED 1: from the start to the cursor
        if (screen.cursorRow > 0) eraseRectangle(0, 0, 79, screen.cursorRow - 1);
        eraseLinePart(screen.cursorRow, 0, screen.cursorColumn, 0x20);
        break;
    case 2:  // ED 2: all of it
        eraseRectangle(0, 0, 79, screen.bottomLine);
        break;
    default: break;
    }
    checkScreenState();
}

void fillWithAlignmentPattern() {
    for (int16_t row = 0; row <= screen.bottomLine; ++row) {
        for (int16_t column = 0; column < platform::screenColumns; ++column) blankCell(column, row, 'E');
    }
    checkScreenState();
}

}  // namespace kombu::display
