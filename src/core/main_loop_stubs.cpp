// Placeholder definitions so the tree links while this part is built.
#include "core/core.h"
#include <type_traits>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace kombu::core {

int runTerminal(const char* programPath) { return {}; }
uint8_t startUp(const char* programPath) { return {}; }
int16_t mainLoopPass() { return {}; }
void shutDown() {}
void showBanner() {}
void initTabStops() {}
void resetState() {}

}  // namespace kombu::core
