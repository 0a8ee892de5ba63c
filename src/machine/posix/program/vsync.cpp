// The CRT's vertical-sync interrupt, played by a timer thread at the
// PC-9801's frame rate.  It is delivered only while armed (port 64h), unmasked
// (bit 2 of the 8259's mask) and hooked, as on the machine; holding
// interrupts off holds the timer thread off.
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/platform.h"
#include "machine/posix/program/vsync.h"
#include "machine/posix/posix_machine.h"

namespace kombu::posix {
namespace {

// True on the thread that has interrupts held off (or is delivering one), so
// a second disable does not wait for itself, as CLI twice does not.
thread_local bool interruptsHeld = false;

struct Vsync {
    Vsync() : wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Vsync() {
        if (interruptsHeld) {
            interruptsHeld = false;
            interruptLock.unlock();
        }
        {
            std::lock_guard lock(stateMutex);
            stop = true;
        }
        armedChanged.notify_all();
        if (timer.joinable()) timer.join();
        close(wakeFd);
    }

    std::mutex interruptLock;  // held while interrupts are off
    std::mutex stateMutex;
    std::condition_variable armedChanged;
    bool stop = false;
    std::once_flag started;
    std::thread timer;

    std::atomic<platform::InterruptHandler> vector{nullptr};
    std::atomic<uint8_t> mask{0xFB};  // vertical sync unmasked, as the system leaves it
    std::atomic<bool> armed{false};
    int wakeFd;
};

Vsync& vsync() {
    static Vsync theVsync;
    return theVsync;
}

void timerLoop(Vsync& v) {
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / vsyncRate));
    const auto start = clock::now();
    long long frame = 0;
    for (;;) {
        {
            std::unique_lock lock(v.stateMutex);
            v.armedChanged.wait(lock, [&] { return v.stop || v.armed.load(); });
            if (v.stop) return;
        }
        // The next frame boundary: the display keeps its own pace whoever waits.
        long long now = (clock::now() - start) / period;
        frame = now + 1 > frame + 1 ? now + 1 : frame + 1;
        {
            std::unique_lock lock(v.stateMutex);
            if (v.armedChanged.wait_until(lock, start + frame * period, [&] { return v.stop; })) return;
        }
        std::lock_guard held(v.interruptLock);
        interruptsHeld = true;
        platform::InterruptHandler handler = v.vector;
        if (v.armed && !(v.mask & 0x04) && handler) {
            v.armed = false;
            handler();
            uint64_t one = 1;
            (void)!write(v.wakeFd, &one, sizeof one);
        }
        interruptsHeld = false;
    }
}

void startTimer() {
    Vsync& v = vsync();
    std::call_once(v.started, [&] { v.timer = threadWithoutSignals(timerLoop, std::ref(v)); });
}

}  // namespace

int vsyncWaitDescriptor() { return vsync().wakeFd; }

}  // namespace kombu::posix

namespace kombu::platform {

InterruptHandler readVsyncVector() { return posix::vsync().vector; }
void setVsyncVector(InterruptHandler handler) { posix::vsync().vector = handler; }
uint8_t readInterruptMask() { return posix::vsync().mask; }
void writeInterruptMask(uint8_t mask) { posix::vsync().mask = mask; }
void endOfInterrupt() {}

void armVsync() {
    auto& v = posix::vsync();
    posix::startTimer();
    {
        std::lock_guard lock(v.stateMutex);
        v.armed = true;
    }
    v.armedChanged.notify_all();
}

void disableInterrupts() {
    if (posix::interruptsHeld) return;
    posix::vsync().interruptLock.lock();
    posix::interruptsHeld = true;
}

void enableInterrupts() {
    if (!posix::interruptsHeld) return;
    posix::interruptsHeld = false;
    posix::vsync().interruptLock.unlock();
}

}  // namespace kombu::platform
