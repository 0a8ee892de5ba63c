// Placeholder definitions so the tree links while this part is built.
#include "core/core.h"
#include <type_traits>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace kombu::core {

const std::array<uint8_t, 32> specialGraphicsMap{};
void serviceReceive() {}
void dispatchC0(uint8_t byte) {}
void dispatchC1(uint8_t byte) {}
uint8_t mapSpecialGraphic(uint8_t byte) { return {}; }
void showXoffIndicator() {}
void setFlowThresholds() {}

}  // namespace kombu::core
