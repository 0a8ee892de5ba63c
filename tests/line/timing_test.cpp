#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/platform.h"
#include "line/line.h"
#include "support/scenario.h"

namespace kombu::testing {
namespace {

TEST(VerticalSync, HookTakesTheVectorAndUnhookGivesItBackRunning) {
    Scenario s;
    auto& m = s.machine();
    auto original = m.vsyncVector;
    line::hookVsync();
    EXPECT_EQ(m.vsyncVector, &line::vsyncTick);
    EXPECT_EQ(m.interruptMask & 0x04, 0);
    EXPECT_EQ(m.armWrites, 0);  // nothing armed until a wait starts
    line::unhookVsync();
    EXPECT_EQ(m.vsyncVector, original);
    EXPECT_EQ(m.interruptMask & 0x04, 0);
    EXPECT_TRUE(m.vsyncArmed);  // the previous owner receives vertical syncs again
}

TEST(VerticalSync, UnhookLeavesAMaskedVerticalSyncMasked) {
    Scenario s;
    s.machine().interruptMask = 0xFF;
    line::hookVsync();
    line::unhookVsync();
    EXPECT_EQ(s.machine().interruptMask & 0x04, 0x04);
    EXPECT_FALSE(s.machine().vsyncArmed);
}

TEST(VerticalSync, AWaitOf30EndsAtThe30thInterrupt) {
    Scenario s;
    line::hookVsync();
    line::state.tickWaitActive = 1;
    line::startTickWait(30);
    s.vsync(29);
    EXPECT_EQ(line::state.tickWaitActive, 1);
    s.vsync(1);
    EXPECT_EQ(line::state.tickWaitActive, 0);
    EXPECT_EQ(s.machine().armWrites, 30);  // once to start, 29 times by the handler
    EXPECT_EQ(s.machine().endOfInterrupts, 30);
    s.vsync(5);  // not re-armed: nothing more arrives
    EXPECT_EQ(s.machine().vsyncDelivered, 30);
}

// The send-string runner's timed wait and the reader's wait for a byte share
// the interrupt; neither shortens nor lengthens the other, whichever ends first.
TEST(VerticalSync, TheReadersWaitAndATimedWaitCountIndependently) {
    for (uint16_t sequencePeriods : {10, 45}) {
        SCOPED_TRACE(sequencePeriods);
        Scenario s;
        line::hookVsync();
        line::state.tickWaitActive = 1;
        line::startTickWait(30);
        s.vsync(5);
        line::startSequenceWait(sequencePeriods);
        for (int period = 6; period <= 50; ++period) {
            s.vsync(1);
            EXPECT_EQ(line::state.tickWaitActive, period < 30 ? 1 : 0) << period;
            EXPECT_EQ(line::state.sequenceWaitCountdown != 0, period < 5 + sequencePeriods) << period;
        }
        EXPECT_EQ(s.machine().vsyncDelivered, 5 + std::max<int>(25, sequencePeriods));
    }
}

// A countdown never wraps: a tick that finds a running wait at 0 (a wait
// of no periods, or a tick between the countdown and its flag) ends it
// instead of starting some 19 minutes of waiting.
TEST(VerticalSync, ACountdownAtZeroEndsTheWaitInsteadOfWrapping) {
    Scenario s;
    line::hookVsync();
    line::startTickWait(0);
    EXPECT_EQ(line::state.tickWaitActive, 0);
    EXPECT_EQ(s.machine().armWrites, 0);

    line::state.tickCountdown = 0;
    line::state.tickWaitActive = 1;
    platform::armVsync();
    s.vsync(1);
    EXPECT_EQ(line::state.tickWaitActive, 0);
    EXPECT_EQ(line::state.tickCountdown, 0);
    s.vsync(3);  // nothing re-armed
    EXPECT_EQ(s.machine().vsyncDelivered, 1);
}

// A wait that ended early leaves an interrupt armed; it counts nothing and
// arms no other.
TEST(VerticalSync, AnInterruptLeftArmedByAnEndedWaitCountsNothing) {
    Scenario s;
    line::hookVsync();
    line::startSequenceWait(20);
    line::stopSequenceWait();
    s.vsync(3);
    EXPECT_EQ(s.machine().vsyncDelivered, 1);
    EXPECT_EQ(line::state.tickCountdown, 0);
    EXPECT_FALSE(s.machine().vsyncArmed);
}

TEST(ReceivedTextWindow, KeepsTheLast80BytesInOrder) {
    Scenario s;
    std::string received;
    for (int i = 0; i < 100; ++i) received.push_back(static_cast<char>('!' + i % 90));
    for (char c : received) line::appendReceivedText(static_cast<uint8_t>(c));
    EXPECT_EQ(line::state.windowLength, 80);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line::state.receivedTextWindow.data())), received.substr(20));
    EXPECT_EQ(line::receivedTextContains(received.substr(90).c_str()), 0);       // ends with the very last byte
    EXPECT_EQ(line::receivedTextContains(received.substr(10, 20).c_str()), -1);  // slid out
}

TEST(ReceivedTextWindow, ZeroBytesAreNotKeptAndLongerTextsAreNotFound) {
    Scenario s;
    EXPECT_EQ(line::receivedTextContains("a"), -1);  // never cleared
    line::appendReceivedText('a');
    line::appendReceivedText(0);
    line::appendReceivedText('b');
    EXPECT_EQ(line::state.windowLength, 2);
    EXPECT_EQ(line::receivedTextContains("ab"), 0);
    EXPECT_EQ(line::receivedTextContains("abc"), -1);
    line::clearReceivedText();
    EXPECT_EQ(line::receivedTextContains("a"), -1);
}

TEST(ReceivedTextWindow, ReceiveByteFeedsItWhileWatchIsActive) {
    Scenario s;
    s.openLine();
    s.host("login:");
    uint8_t byte = 0;
    line::receiveByte(byte);  // not watched
    line::state.watchActive = 1;
    for (int i = 0; i < 5; ++i) line::receiveByte(byte);
    EXPECT_EQ(line::receivedTextContains("ogin:"), 0);
    EXPECT_EQ(line::receivedTextContains("login:"), -1);
}

}  // namespace
}  // namespace kombu::testing
