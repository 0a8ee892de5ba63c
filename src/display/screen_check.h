// The debug-build check every display operation ends with.
#pragma once

#include <cassert>

#include "display/display.h"

namespace kombu::display {

inline void checkScreenState() { assert(screenStateValid()); }

}  // namespace kombu::display
