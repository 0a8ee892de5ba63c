// Placeholder definitions so the tree links while this subsystem is built.
#include "display/display.h"
#include <type_traits>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace kombu::display {

CellAddress cellAddress(int16_t column, int16_t row) { return {}; }
void clampCursor(int16_t absolute, int16_t column, int16_t row) {}
void moveCursorAbsolute(int16_t column, int16_t row) {}
void moveCursorInRegion(int16_t column, int16_t row) {}
void showCursor() {}
void hideCursor() {}
void setColour(int16_t colourNumber) {}
void saveScreen() {}
void restoreScreen() {}
void saveScreenState() {}
void restoreScreenState() {}
void beginPopup() {}
void endPopup() {}
bool screenStateValid() { return {}; }
void scrollRegionUp(int16_t left, int16_t top, int16_t right, int16_t bottom) {}
void scrollRegionDown(int16_t left, int16_t top, int16_t right, int16_t bottom) {}
void eraseRectangle(int16_t left, int16_t top, int16_t right, int16_t bottom) {}
void hideRectangle(int16_t left, int16_t top, int16_t right, int16_t bottom) {}
void insertBlankCell() {}
void deleteCell() {}
void eraseLinePart(int16_t row, int16_t fromColumn, int16_t toColumn, uint16_t fill) {}
void eraseToLineEnd() {}
void eraseToLineStart() {}
void eraseWholeLine() {}
void eraseInLine(int16_t mode) {}
void eraseLineFrom(int16_t row, int16_t fromColumn) {}
void eraseInDisplay(int16_t mode) {}
void putCell(uint16_t code) {}
void putTerminalByte(uint8_t byte) {}
void putTerminalString(const char* text) {}
void putPlainByte(uint8_t code) {}
void putLocalByte(uint8_t byte) {}
void putLocalString(const char* text) {}
void lineFeedOrReturn(int16_t outsideRegion, uint8_t byte) {}
const KeyLabelSet normalKeyLabels{};
const KeyLabelSet shiftKeyLabels{};
const KeyLabelSet promptKeyLabels{};
const KeyLabelSet backScrollKeyLabels{};
const std::array<const char*, 20> functionKeyLabels{};
void showConsoleKeyLine() {}
void releaseBottomLine() {}
void resetScreen() {}
void drawKeyLabels(const KeyLabelSet& labels) {}
void showMessageAt(int16_t column, int16_t row, int16_t colourNumber, const char* text) {}
void resetState() {}

}  // namespace kombu::display
