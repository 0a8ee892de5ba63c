// Placeholder definitions so the tree links while this subsystem is built.
#include "display/display.h"
#include <type_traits>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace kombu::display {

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

}  // namespace kombu::display
