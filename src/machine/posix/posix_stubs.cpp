// Placeholder definitions so the tree links while the real machine is built.
#include "core/platform.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace kombu::platform {
namespace {
// Gives platform calls inert bodies: the two planes are plain memory that callers can fill and
// read back, the vsync vector is remembered between calls, and the rest do nothing or return a
// fixed value.
uint16_t characters[planeWords];
uint16_t attributes[planeWords];
InterruptHandler vector = nullptr;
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
void rs232ClearWorkAreaFlags() {}
uint8_t rs232Initialise(const Rs232Initialisation& request) { return 1; }
uint8_t rs232Send(uint8_t byte) { return 1; }
Rs232Received rs232Receive() { return {3, 0, 0}; }
void rs232Command(uint8_t command) {}
Rs232Status rs232Status() { return {0, 0}; }
uint16_t rs232ReceiveCount() { return 0; }
InterruptHandler readVsyncVector() { return vector; }
// The handler is kept just so that readVsyncVector can hand it back, null until the first call
// here; nothing in these definitions calls it.
void setVsyncVector(InterruptHandler handler) { vector = handler; }
uint8_t readInterruptMask() { return 0; }
void writeInterruptMask(uint8_t mask) {}
void endOfInterrupt() {}
void armVsync() {}
void disableInterrupts() {}
void enableInterrupts() {}
void waitForInterrupt() {}
// No process is started; -1 cannot be mistaken for an exit status, which lies between 0 and 255.
int runChildProgram(const char* program, const char* const* arguments) { return -1; }
}  // namespace kombu::platform
