// Placeholder definitions so the tree links while this part of the real machine is built.
#include "core/platform.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace kombu::platform {
namespace {
InterruptHandler vector = nullptr;
}  // namespace
void rs232ClearWorkAreaFlags() {}
uint8_t rs232Initialise(const Rs232Initialisation& request) { return 1; }
uint8_t rs232Send(uint8_t byte) { return 1; }
Rs232Received rs232Receive() { return {3, 0, 0}; }
void rs232Command(uint8_t command) {}
Rs232Status rs232Status() { return {0, 0}; }
uint16_t rs232ReceiveCount() { return 0; }
InterruptHandler readVsyncVector() { return vector; }
void setVsyncVector(InterruptHandler handler) { vector = handler; }
uint8_t readInterruptMask() { return 0; }
void writeInterruptMask(uint8_t mask) {}
void endOfInterrupt() {}
void armVsync() {}
void disableInterrupts() {}
void enableInterrupts() {}
int runChildProgram(const char* program, const char* const* arguments) { return -1; }
}  // namespace kombu::platform
