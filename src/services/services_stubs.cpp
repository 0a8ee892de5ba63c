// Placeholder definitions so the tree links while this part is built.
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
void resetState() {}

}  // namespace kombu::services
