// Placeholder definitions so the tree links while this part is built.
#include "services/services.h"
#include <type_traits>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace kombu::services {

void editSendStrings(int16_t left, int16_t top) {}
int16_t selectSendString(int16_t left, int16_t top) { return {}; }

}  // namespace kombu::services
