// Placeholder definitions so the tree links while this part of the real machine is built.
#include "core/platform.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace kombu::platform {
namespace {
uint16_t characters[planeWords];
uint16_t attributes[planeWords];
}  // namespace
uint16_t* characterPlane() { return characters; }
uint16_t* attributePlane() { return attributes; }
void placeConsoleCursor(int16_t column, int16_t row) {}
void cursorDisplayOn() {}
void cursorDisplayOff() {}
uint8_t shiftKeyState() { return 0; }
uint8_t keyGroupState(uint8_t group) { return 0; }
uint8_t directConsoleInput() { return 0; }
void readFunctionKeys(uint8_t* table) {}
void installFunctionKeys(const uint8_t* table) {}
void commitFunctionKeys(uint16_t ax) {}
void writeConsole(const char* text) {}
void waitForInterrupt() {}
}  // namespace kombu::platform
