// The machine's turn.  The terminal, like any PC-9801 program, runs until it
// polls the keyboard or waits for an interrupt; there the machine takes in
// what happened (signals, typed keys), draws what changed on the user's
// terminal, and, with nothing to do anywhere, sleeps until the next event: a
// key, a received byte, a vertical sync, room to send, the terminal or a
// signal.  A second screen needs only its own drawing and keys below these.
#include "core/platform.h"
#include "machine/posix/posix_machine.h"
#include "machine/posix/terminal/posix_screen.h"

namespace kombu::posix::detail {
namespace {

void takeEvents() {
    serviceSignals();
    readTypedKeys();
}

// Nothing in hand: draw as an idle terminal does, then sleep.
void idleUntilNextEvent() {
    drawChanges(true);
    waitForNextEvent();
    takeEvents();
}

}  // namespace

void turnBeforeKeyPoll() {
    takeEvents();
    // A poll between two bytes sent (a file, a send string) looks and goes on.
    const bool sending = sentSinceKeyPoll();
    if (keyWaiting()) return;
    if (platform::rs232ReceiveCount() == 0 && !sending) {
        idleUntilNextEvent();
    } else {
        drawChanges(false);
    }
}

}  // namespace kombu::posix::detail

// ---------------------------------------------------------------------------
// The platform's waits
// ---------------------------------------------------------------------------

namespace kombu::platform {

using namespace posix::detail;

void waitForInterrupt() {
    takeEvents();
    if (keyWaiting()) return;
    idleUntilNextEvent();
}

void waitForReceiveOrVsync() {
    // Typed keys are taken into the queue, so the user's terminal does not
    // keep the wait awake; they wait there until the sequence is read.
    takeEvents();
    if (rs232ReceiveCount() != 0) return;
    drawChanges(false);
    waitForNextEvent();
    serviceSignals();
}

void waitForSendRoom() {
    takeEvents();
    drawChanges(false);
    // Received bytes wait in the buffer: only room, a vertical sync, a key
    // or a signal ends this wait.
    waitForNextEvent();
    serviceSignals();
}

}  // namespace kombu::platform
