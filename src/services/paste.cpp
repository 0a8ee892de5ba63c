// Pasted text: sent as typed, but waited for rather than refused when the
// line is slow, and bracketed when the host asked for it.
#include "core/core.h"
#include "core/platform.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "services/services.h"

namespace kombu::services {

namespace {

// The rest of the paste waits as keys, which would end a wait for any
// interrupt at once: a received byte or the next vertical sync ends this one.
void waitForLineOrFrame() {
    if (line::state.vsyncHooked == 0) {
        platform::waitForInterrupt();
        return;
    }
    platform::armVsync();
    platform::waitForReceiveOrVsync();
}

// Until the line takes a key and the host does not hold the terminal,
// serving the line meanwhile; false when the line has failed.
bool lineTakesPaste() {
    for (;;) {
        const int16_t readiness = line::lineTakesKey();
        if (readiness == line::lineFailed) return false;
        if (readiness == line::lineReady && core::hostHoldsTerminal() == 0) return true;
        core::serviceReceives(core::receiveServicesPerPass());
        if (line::bytesWaiting() == 0) waitForLineOrFrame();
    }
}

// The next key of the paste, the line served while none is there yet.
keyboard::KeyCode nextPastedKey() {
    for (;;) {
        uint8_t shift = 0;
        const uint8_t first = keyboard::pollKey(&shift);
        if (first != 0) return keyboard::completeKey(first, &shift);
        core::serviceReceives(core::receiveServicesPerPass());
        if (line::bytesWaiting() == 0) platform::waitForInterrupt();
    }
}

}  // namespace

void sendPaste() {
    const bool bracketed = keyboard::state.bracketedPaste == 1;
    bool lineGoes = !bracketed || lineTakesPaste();
    if (bracketed && lineGoes) line::sendString("\x9b" "200~");
    keyboard::KeyCode after = 0;
    for (;;) {
        const keyboard::KeyCode key = nextPastedKey();
        if (key == keyboard::keys::pasteEnd) break;
        // Pasted text brings no function or editing key: one is the user's,
        // after a paste whose end never came.
        if ((key & 0xFF00) == keyboard::keys::escape && key != keyboard::keys::pasteStart) {
            after = key;
            break;
        }
        // A line that has failed takes nothing more: the rest is read and dropped.
        if (lineGoes) lineGoes = lineTakesPaste();
        if (lineGoes && key != keyboard::keys::pasteStart) keyboard::dispatchTypedKey(key);
    }
    if (bracketed && lineGoes && lineTakesPaste()) line::sendString("\x9b" "201~");
    if (after != 0 && keyboard::dispatchKey(after) != 0) sendStringRun.exitConfirmed = 1;
}

}  // namespace kombu::services
