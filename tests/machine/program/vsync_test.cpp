#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/platform.h"
#include "line_test_support.h"
#include "machine/posix/program/vsync.h"
#include "machine/posix/posix_machine.h"

using namespace kombu;

namespace {

std::atomic<int> ticks{0};

// As the terminal's handler does: count, re-arm, acknowledge.
void countingHandler() {
    ++ticks;
    platform::armVsync();
    platform::endOfInterrupt();
}

class Vsync : public ::testing::Test {
protected:
    void SetUp() override {
        savedVector_ = platform::readVsyncVector();
        savedMask_ = platform::readInterruptMask();
        ticks = 0;
    }
    void TearDown() override {
        platform::writeInterruptMask(savedMask_ | 0x04);
        platform::setVsyncVector(savedVector_);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));  // an interrupt under way ends
        platform::writeInterruptMask(savedMask_);
    }
    platform::InterruptHandler savedVector_ = nullptr;
    uint8_t savedMask_ = 0;
};

// Never faster than the display: each tick is a frame boundary of its own,
// whatever the load.  A loaded machine may keep the timer thread from
// running and so skip frames (the display keeps its own pace, and nothing
// that counts ticks is then cut short); the rate of about 56 a second is
// looked for in half-second windows until one that the machine lets the
// thread run through shows it, within a minute.
TEST_F(Vsync, ArmedAndUnmaskedItTicksAtTheDisplaysRate) {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration<double>(1.0 / posix::vsyncRate);
    platform::setVsyncVector(countingHandler);
    platform::writeInterruptMask(platform::readInterruptMask() & ~0x04);
    platform::armVsync();
    double bestPerSecond = 0;
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    while (bestPerSecond < 40 && Clock::now() < deadline) {
        int before = ticks;
        auto from = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        int counted = ticks - before;
        std::chrono::duration<double> elapsed = Clock::now() - from;  // the sleep may oversleep
        // A late tick moves the next frame past itself: k ticks span more than k - 2 frames.
        EXPECT_LT(counted, elapsed / period + 2) << "faster than the display";
        bestPerSecond = std::max(bestPerSecond, counted / elapsed.count());
    }
    EXPECT_GE(bestPerSecond, 40) << "the timer never kept the display's pace for half a second";
}

TEST_F(Vsync, NothingArrivesMaskedOrUnarmedOrWithInterruptsOff) {
    platform::setVsyncVector(countingHandler);
    platform::writeInterruptMask(platform::readInterruptMask() | 0x04);
    platform::armVsync();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ticks, 0);  // masked

    platform::disableInterrupts();
    platform::writeInterruptMask(platform::readInterruptMask() & ~0x04);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ticks, 0);  // held off
    platform::enableInterrupts();
    EXPECT_TRUE(line_test::eventually([] { return ticks > 0; }));

    // A handler that does not re-arm gets one interrupt.
    platform::setVsyncVector([] { ++ticks; });
    ticks = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));  // a re-arm under way is used up
    ticks = 0;
    platform::armVsync();
    EXPECT_TRUE(line_test::eventually([] { return ticks > 0; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // none comes after it
    EXPECT_EQ(ticks, 1);
}

TEST_F(Vsync, ADeliveredInterruptWakesAWaiter) {
    int descriptor = posix::vsyncWaitDescriptor();
    ASSERT_GE(descriptor, 0);
    uint64_t drained;
    while (read(descriptor, &drained, sizeof drained) > 0) {
    }
    platform::setVsyncVector([] {});
    platform::writeInterruptMask(platform::readInterruptMask() & ~0x04);
    platform::armVsync();
    pollfd waiting{descriptor, POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 1000), 1);
}

}  // namespace
