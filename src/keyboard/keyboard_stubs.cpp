// Placeholder definitions so the tree links while this subsystem is built.
#include "keyboard/keyboard.h"
#include <type_traits>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace kombu::keyboard {

// Empty braces zero the whole table, so no entry holds an ESC string; the functions below likewise
// return zero and touch no shared state.
const FunctionKeyTable defaultFunctionKeyTable{};
// Returns code 0 at once instead of waiting for a key; *shift keeps the caller's value.
KeyCode readKey(uint8_t* shift) { return {}; }
uint8_t pollKey(uint8_t* shift) { return {}; }
KeyCode completeKey(uint8_t first, uint8_t* shift) { return {}; }
int16_t keypadKeyDown() { return {}; }
void programFunctionKeys(const char* const* labels) {}
void restoreFunctionKeys() {}
const std::array<std::array<char, 4>, 36> keypadSequenceTable{};
// These elements are null pointers, not empty strings.
const std::array<std::array<const char*, 4>, 3> cursorKeySequences{};
int16_t dispatchKey(KeyCode key) { return {}; }
void sendFunctionKey(KeyCode key) {}
void runServiceKey(KeyCode key) {}
void sendKeypadKey(KeyCode key) {}
void sendEditingKey(KeyCode key) {}
void resetState() {}

}  // namespace kombu::keyboard
