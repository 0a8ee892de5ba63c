// Timed waits counted in vertical-sync periods, and the window of recently
// received text that the send-string runner waits on.
#include <cstring>
#include <memory>

#include "core/platform.h"
#include "line/line.h"

namespace kombu::line {
namespace {

constexpr uint8_t vsyncMaskBit = 0x04;  // IR2 on the master 8259
constexpr int16_t windowCapacity = 80;

}  // namespace

void hookVsync() {
    state.savedVsyncVector = platform::readVsyncVector();
    platform::disableInterrupts();
    platform::setVsyncVector(vsyncTick);
    state.savedPicMask = platform::readInterruptMask();
    platform::writeInterruptMask(static_cast<uint8_t>(state.savedPicMask & ~vsyncMaskBit));
    state.vsyncHooked = 1;
    platform::enableInterrupts();
}

void unhookVsync() {
    platform::disableInterrupts();
    platform::writeInterruptMask(static_cast<uint8_t>(platform::readInterruptMask() | vsyncMaskBit));
    platform::setVsyncVector(state.savedVsyncVector);
    state.vsyncHooked = 0;
    state.sequenceWaitCountdown = 0;
    platform::enableInterrupts();
    // Vertical sync was running for the previous owner: give it back running.
    if ((state.savedPicMask & vsyncMaskBit) == 0) {
        platform::writeInterruptMask(static_cast<uint8_t>(platform::readInterruptMask() & ~vsyncMaskBit));
        platform::armVsync();
    }
}

// As for the sequence wait: the countdown and its flag are set with
// interrupts held off, so no tick sees the one without the other.  A wait of
// no periods is over at once.
void startTickWait(uint16_t periods) {
    platform::disableInterrupts();
    state.tickCountdown = periods;
    state.tickWaitActive = periods != 0 ? 1 : 0;
    platform::enableInterrupts();
    if (periods != 0) platform::armVsync();
}

void finishTickWait() {
    while (state.tickWaitActive != 0) platform::waitForInterrupt();
}

// The countdown is set with interrupts held off, so the handler never
// decrements a value that is being replaced.
void startSequenceWait(uint16_t periods) {
    platform::disableInterrupts();
    state.sequenceWaitCountdown = periods;
    platform::enableInterrupts();
    platform::armVsync();
}

void stopSequenceWait() {
    platform::disableInterrupts();
    state.sequenceWaitCountdown = 0;
    platform::enableInterrupts();
}

// Two waits share the interrupt: the runner's timed wait and the reader's
// wait for a byte.  Each counts only while it runs, and the next interrupt
// is armed while either still runs, so an interrupt left armed by a wait
// that ended early counts nothing.
void vsyncTick() {
    bool again = false;
    if (state.tickWaitActive != 0) {
        // A countdown already at 0 ends the wait rather than wrapping to 65535.
        uint16_t left = state.tickCountdown != 0 ? static_cast<uint16_t>(state.tickCountdown - 1) : 0;
        state.tickCountdown = left;
        if (left == 0) {
            state.tickWaitActive = 0;
        } else {
            again = true;
        }
    }
    uint16_t sequenceLeft = state.sequenceWaitCountdown;
    if (sequenceLeft != 0) {
        --sequenceLeft;
        state.sequenceWaitCountdown = sequenceLeft;
        if (sequenceLeft != 0) again = true;
    }
    if (again) platform::armVsync();
    platform::endOfInterrupt();
}

void watchReceivedText(bool on) { state.watchActive = on ? 1 : 0; }

void clearReceivedText() {
    state.windowLength = 0;
    state.receivedTextWindow.fill(0);
}

void appendReceivedText(uint8_t byte) {
    if (state.windowLength == -1) clearReceivedText();
    if (byte == 0) return;
    if (state.windowLength < windowCapacity) {
        state.receivedTextWindow[static_cast<std::size_t>(state.windowLength)] = byte;
        ++state.windowLength;
    } else {
        std::memmove(state.receivedTextWindow.data(), state.receivedTextWindow.data() + 1, windowCapacity - 1);
        state.receivedTextWindow[windowCapacity - 1] = byte;
    }
}

int16_t receivedTextContains(const char* text) {
    auto length = static_cast<int16_t>(std::strlen(text));
    if (state.windowLength <= 0 || length > state.windowLength) return -1;
    for (int16_t i = 0; i + length <= state.windowLength; ++i) {
        if (std::memcmp(state.receivedTextWindow.data() + i, text, static_cast<std::size_t>(length)) == 0) return 0;
    }
    return -1;
}

void resetState() {
    std::destroy_at(&state);
    std::construct_at(&state);
}

}  // namespace kombu::line
