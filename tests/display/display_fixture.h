// Shared pieces of the display tests: a screen whose rows are told apart by
// their letters and their attributes.
#pragma once

#include <cstdint>

#include "support/scenario.h"

namespace kombu::testing {

constexpr uint16_t paintedAttribute = 0x45;  // red, reverse: never what a blank gets

// Row r is 80 times the letter 'A' + r in attribute paintedAttribute + r, so
// a moved row is known by its letter and its attribute.
inline void paintRows(Scenario& s) {
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c) {
            s.machine().characterPlane[80 * r + c] = static_cast<uint16_t>('A' + r);
            s.machine().attributePlane[80 * r + c] = static_cast<uint16_t>(paintedAttribute + r);
        }
    }
}

}  // namespace kombu::testing
