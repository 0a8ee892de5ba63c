#include <gtest/gtest.h>

#include "support/scenario.h"

namespace kombu::testing {

TEST(InMemoryMachine, KeysArriveAsUnitsWithTheirShiftState) {
    Scenario s;
    s.key("\x1b" "A", SHIFT);
    auto& m = s.machine();
    EXPECT_EQ(platform::directConsoleInput(), 0x1B);
    EXPECT_EQ(platform::shiftKeyState(), SHIFT);
    EXPECT_EQ(platform::directConsoleInput(), 'A');
    EXPECT_EQ(platform::directConsoleInput(), 0);  // the end of the key
    EXPECT_EQ(platform::shiftKeyState(), 0);
    EXPECT_TRUE(m.keyQueue.empty());
}

}  // namespace kombu::testing
