// Placeholder definitions so the tree links while this subsystem is built.
#include "services/services.h"
#include <type_traits>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace kombu::services {

void recordBackScroll(uint8_t byte) {}
int16_t orderBackScrollLines() { return {}; }
void runBackScrollView() {}
void runDosShell() {}
void logByte(uint8_t byte) {}
void logOpen(const char* name) {}
void logClose() {}
int16_t isLogOpen() { return {}; }
void fileSend(const char* name) {}
void runMacroFile() {}
void runSendString(const char* text) {}
void sendKeyPolled(uint16_t code) {}
void editSendStrings(int16_t left, int16_t top) {}
int16_t selectSendString(int16_t left, int16_t top) { return {}; }
void resetState() {}

}  // namespace kombu::services
