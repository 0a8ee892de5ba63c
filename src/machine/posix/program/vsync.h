// The vertical-sync timer: the rate of the interrupts it delivers.
#pragma once

namespace kombu::posix {

// The PC-9801's 400-line display runs at about 56.4 Hz.
constexpr double vsyncRate = 56.42;

}  // namespace kombu::posix
