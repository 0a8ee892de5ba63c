// Placeholder definitions so the tree links while this part is built.
#include "settings/settings.h"
#include <type_traits>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace kombu::settings {

// The header's extern declaration gives these const arrays external linkage; the empty braces zero
// each item, so titles are empty, optionCount is 0 and optionValues is null.
const std::array<MenuItem, commItemCount> commMenuItems{};
const std::array<MenuItem, featureItemCount> featureMenuItems{};
uint16_t runMenu(const char* title, int16_t left, int16_t top, int16_t width, int16_t itemCount, const MenuItem* items, int16_t* choices) { return {}; }
void openCommSettingsScreen() {}
void openFeatureSettingsScreen() {}
// The empty braces return 0, the value that means a confirmed exit, without reading a key.
int16_t confirmExit(int16_t left, int16_t top) { return {}; }
void drawFrame(int16_t left, int16_t top, int16_t right, int16_t bottom) {}
// Returns 0 and leaves text as it was.
uint16_t lineInput(int16_t allowUpDown, int16_t column, int16_t row, int16_t maxLen, char* text) { return {}; }
uint16_t promptLine(int16_t row, const char* title, char* text) { return {}; }

}  // namespace kombu::settings
