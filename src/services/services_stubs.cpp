// Placeholder definitions so the tree links while this part is built.
#include "services/services.h"
#include <type_traits>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace kombu::services {

void runDosShell() {}
void fileSend(const char* name) {}
void runMacroFile() {}
void runSendString(const char* text) {}
void sendKeyPolled(uint16_t code) {}

}  // namespace kombu::services
