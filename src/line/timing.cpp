// Timed waits counted in vertical-sync periods, and the window of recently
// received text that the send-string runner waits on.
#include <cstring>

#include "core/platform.h"
#include "line/line.h"

namespace kombu::line {
namespace {

constexpr uint8_t vsyncMaskBit = 0x04;  // IR2 on the master 8259
constexpr int16_t windowCapacity = 80;

}  // namespace

void hookVsync() {
    savedVsyncVector = platform::readVsyncVector();
    platform::disableInterrupts();
    platform::setVsyncVector(vsyncTick);
    savedPicMask = platform::readInterruptMask();
    platform::writeInterruptMask(static_cast<uint8_t>(savedPicMask & ~vsyncMaskBit));
    vsyncHooked = 1;
    platform::enableInterrupts();
}

void unhookVsync() {
    platform::disableInterrupts();
    platform::writeInterruptMask(static_cast<uint8_t>(platform::readInterruptMask() | vsyncMaskBit));
    platform::setVsyncVector(savedVsyncVector);
    vsyncHooked = 0;
    sequenceWaitCountdown = 0;
    platform::enableInterrupts();
    // Vertical sync was running for the previous owner: give it back running.
    if ((savedPicMask & vsyncMaskBit) == 0) {
        platform::writeInterruptMask(static_cast<uint8_t>(platform::readInterruptMask() & ~vsyncMaskBit));
        platform::armVsync();
    }
}

void startTickWait(uint16_t periods) {
    tickCountdown = periods;
    platform::armVsync();
}

// The countdown is set with interrupts held off, so the handler never
// decrements a value that is being replaced.
void startSequenceWait(uint16_t periods) {
    platform::disableInterrupts();
    sequenceWaitCountdown = periods;
    platform::enableInterrupts();
    platform::armVsync();
}

void stopSequenceWait() {
    platform::disableInterrupts();
    sequenceWaitCountdown = 0;
    platform::enableInterrupts();
}

// Two waits share the interrupt: the runner's timed wait and the reader's
// wait for a byte.  Each counts only while it runs, and the next interrupt
// is armed while either still runs, so an interrupt left armed by a wait
// that ended early counts nothing.
void vsyncTick() {
    bool again = false;
    if (tickWaitActive != 0) {
        uint16_t left = static_cast<uint16_t>(tickCountdown - 1);
        tickCountdown = left;
        if (left == 0) {
            tickWaitActive = 0;
        } else {
            again = true;
        }
    }
    uint16_t sequenceLeft = sequenceWaitCountdown;
    if (sequenceLeft != 0) {
        --sequenceLeft;
        sequenceWaitCountdown = sequenceLeft;
        if (sequenceLeft != 0) again = true;
    }
    if (again) platform::armVsync();
    platform::endOfInterrupt();
}

void watchReceivedText(bool on) { watchActive = on ? 1 : 0; }

void clearReceivedText() {
    windowLength = 0;
    receivedTextWindow.fill(0);
}

void appendReceivedText(uint8_t byte) {
    if (windowLength == -1) clearReceivedText();
    if (byte == 0) return;
    if (windowLength < windowCapacity) {
        receivedTextWindow[static_cast<std::size_t>(windowLength)] = byte;
        ++windowLength;
    } else {
        std::memmove(receivedTextWindow.data(), receivedTextWindow.data() + 1, windowCapacity - 1);
        receivedTextWindow[windowCapacity - 1] = byte;
    }
}

int16_t receivedTextContains(const char* text) {
    auto length = static_cast<int16_t>(std::strlen(text));
    if (windowLength <= 0 || length > windowLength) return -1;
    for (int16_t i = 0; i + length <= windowLength; ++i) {
        if (std::memcmp(receivedTextWindow.data() + i, text, static_cast<std::size_t>(length)) == 0) return 0;
    }
    return -1;
}

void resetState() {
    receiveBuffer.fill(0);
    captureLeadByte = 0;
    captureSingleShift = 0;
    tickCountdown = 0;
    tickWaitActive = 0;
    savedVsyncVector = nullptr;
    savedPicMask = 0;
    sequenceWaitCountdown = 0;
    vsyncHooked = 0;
    hostPaused = 0;
    receivedTextWindow.fill(0);
    windowLength = -1;
    watchActive = 0;
    lineFailureReported = 0;
}

}  // namespace kombu::line
