// The send-string runner: login string, send strings and macro lines are small
// scripts that type at the host, pause, wait for its prompts and call each
// other, while the line keeps being serviced.
#include <cstring>

#include "core/control_codes.h"
#include "core/core.h"
#include "core/platform.h"
#include "display/display.h"
#include "kanji/kanji.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "services/services.h"
#include "settings/settings.h"

namespace kombu::services {

namespace {

using controls::CR;
using controls::ESC;

// The receive services the main loop does when idle: 40, 80, 160 or 320.
void servicePacingBatch() { core::serviceReceives(core::receiveServicesPerPass()); }

void typeKey(uint16_t code) {
    sendStringRun.lastKey = code;
    keyboard::dispatchTypedKey(code);
}

int hexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Bytes of the character at p: 2 for a Shift-JIS pair, 1 otherwise, 0 at the end.
int characterLength(const uint8_t* p) {
    if (*p == 0) return 0;
    return kanji::isShiftJisLeadByte(*p) && p[1] != 0 ? 2 : 1;
}

// %hh: the value of the digits as far as they are hexadecimal (none gives 0).
uint8_t hexValue(const uint8_t* digits, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const int d = hexDigit(digits[i]);
        if (d < 0) break;
        value = value * 16 + d;
    }
    return static_cast<uint8_t>(value);
}

void sendOrType(uint8_t value) {
    if (value < 0x20) {
        line::sendByte(value);
    } else {
        typeKey(value);
    }
}

// Fills waitText from the text behind '['; returns the position of the closing
// bracket, or nullptr when the string ends first.  A wait text longer than the
// 80-byte window keeps its last 80 bytes (whole characters): that is the part
// that has just arrived when the host's prompt is complete.
const uint8_t* collectWaitText(const uint8_t* p) {
    uint8_t collected[macroLineBytes * 2];
    int16_t characterStart[macroLineBytes * 2];
    int16_t length = 0;
    int16_t characters = 0;
    while (*p != ']') {
        if (*p == 0) return nullptr;
        if (kanji::isShiftJisLeadByte(*p)) {
            if (p[1] == 0) return nullptr;
            uint16_t first = p[0];
            uint16_t second = p[1];
            // Received DEC Kanji is compared as it arrives.
            if (settings::terminal.decKanji == 1) kanji::sjisToDecKanji(p[0], p[1], first, second);
            if (length + 2 <= static_cast<int16_t>(sizeof collected)) {
                characterStart[characters++] = length;
                collected[length++] = static_cast<uint8_t>(first);
                collected[length++] = static_cast<uint8_t>(second);
            }
            p += 2;
        } else {
            if (length + 1 <= static_cast<int16_t>(sizeof collected)) {
                characterStart[characters++] = length;
                collected[length++] = *p;
            }
            ++p;
        }
    }
    int16_t from = 0;
    for (int16_t i = 0; i < characters && length - characterStart[i] > waitTextBytes - 1; ++i) {
        from = static_cast<int16_t>(i + 1 < characters ? characterStart[i + 1] : length);
    }
    std::array<char, waitTextBytes>& wait = sendStringRun.waitText;
    wait.fill(0);
    std::memcpy(wait.data(), collected + from, static_cast<std::size_t>(length - from));
    return p;
}

// 0 once the text has been received, 1 when the user stopped the wait with ESC.
int16_t waitForText() {
    for (;;) {
        uint8_t shift = 0;
        const uint8_t polled = keyboard::pollKey(&shift);
        // An ESC that starts a function or cursor key is not the ESC key.
        keyboard::KeyCode key = polled;
        if (polled == ESC) key = keyboard::completeKey(polled, &shift);
        if (polled != 0) sendStringRun.lastKey = key;
        servicePacingBatch();
        if (line::receivedTextContains(sendStringRun.waitText.data()) == 0) return 0;
        if (key == keyboard::keys::escape) return 1;
    }
}

// How a run ended: at its end (or by an ESC in a wait, which ends only that
// run), by the exit confirmed, or, for the runs it is nested in too, stopped
// by the user while the host was not reading, or by a failed line.
enum class RunEnd { finished, exitConfirmed, stopped, lineFailed };

// A run ends with the one that interrupted it, for its callers as well.
bool endsCallers(RunEnd end) { return end != RunEnd::finished; }

RunEnd runEndOf(int16_t waited) {
    switch (waited) {
    case sendStoppedByUser: return RunEnd::stopped;
    case sendExitConfirmed: return RunEnd::exitConfirmed;
    case sendLineFailed: return RunEnd::lineFailed;
    default: return RunEnd::finished;
    }
}

// Elements that put something on the line.
bool sendsToLine(uint8_t element) { return element != '*' && element != '@' && element != '['; }

RunEnd runString(const char* text);

// A slot filled to its last byte has no NUL of its own: it runs from a copy.
RunEnd runSlot(int slot) {
    char copy[settings::sendStringSlotSize + 1];
    std::memcpy(copy, settings::sendStrings[slot].data(), settings::sendStringSlotSize);
    copy[settings::sendStringSlotSize] = 0;
    return runString(copy);
}

RunEnd runNested(int slot) {
    if (sendStringRun.depth >= sendStringNestingLimit) return RunEnd::finished;
    return runSlot(slot);
}

// The slot of SendStringTable that text starts, or -1.
int slotOf(const char* text) {
    for (int slot = 0; slot < settings::sendStringSlots; ++slot) {
        if (text == settings::sendStrings[slot].data()) return slot;
    }
    return -1;
}

RunEnd runElements(const uint8_t* p) {
    for (;;) {
        if (*p == 0) return RunEnd::finished;
        servicePacingBatch();

        // The host's XOFF holds the string; only SHIFT+f6..f10 are taken meanwhile.
        if (core::hostHoldsTerminal() == 1) {
            core::serviceReceive();
            uint8_t shift = 0;
            const uint8_t polled = keyboard::pollKey(&shift);
            if (polled == ESC) {
                const keyboard::KeyCode key = keyboard::completeKey(polled, &shift);
                sendStringRun.lastKey = key;
                if (keyboard::takenWhileHeld(key) && keyboard::dispatchKey(key) != 0) {
                    sendStringRun.exitConfirmed = 1;
                    return RunEnd::exitConfirmed;
                }
            }
            continue;
        }

        line::finishTickWait();
        core::serviceReceive();
        if (sendsToLine(*p)) {
            const int16_t waited = waitUntilLineTakesKey();
            if (waited != sendGoesOn) {
                if (waited == sendExitConfirmed) sendStringRun.exitConfirmed = 1;
                return runEndOf(waited);
            }
        }

        switch (*p) {
        case '^': {  // ^A.._: a control character
            const uint8_t c = p[1];
            if (c == 0) return RunEnd::finished;
            // Anything but A.._ after ^ types nothing.
            if (c >= 0x41 && c <= 0x5F) typeKey(c & 0x1F);
            p += 1 + characterLength(p + 1);
            break;
        }
        case '%': {  // %hh: a byte in hexadecimal
            if (p[1] == 0) return RunEnd::finished;
            if (p[2] == 0) {
                sendOrType(hexValue(p + 1, 1));
                return RunEnd::finished;
            }
            sendOrType(hexValue(p + 1, 2));
            p += 3;
            break;
        }
        case '\'':               // CR, sent raw
            line::sendByte(CR);  // raw: no LF whatever sendCrLf says
            ++p;
            break;
        case '*':  // a pause of tickWaitPeriods
            line::startTickWait(tickWaitPeriods);
            ++p;
            break;
        case '@': {  // @1..@9: another send string
            const uint8_t c = p[1];
            if (c == 0) return RunEnd::finished;
            if (c >= '1' && c <= '9') {
                const RunEnd nested = runNested(c - '0');
                if (endsCallers(nested)) return nested;
            }
            p += 1 + characterLength(p + 1);
            break;
        }
        case '[': {  // [text]: wait until the host sends text
            const uint8_t* close = collectWaitText(p + 1);
            if (close == nullptr) {
                line::clearReceivedText();
                return RunEnd::finished;
            }
            // An empty wait waits for nothing and types nothing.
            if (close != p + 1 && waitForText() != 0) return RunEnd::finished;
            p = close + 1;
            break;
        }
        case '\\': {  // \c: the next character as it is
            const int length = characterLength(p + 1);
            if (length == 0) return RunEnd::finished;
            typeKey(length == 2 ? static_cast<uint16_t>(p[1] << 8 | p[2]) : p[1]);
            p += 1 + length;
            break;
        }
        default:
            if (kanji::isShiftJisLeadByte(*p)) {
                // A lead byte at the end has no character to type.
                if (p[1] == 0) return RunEnd::finished;
                typeKey(static_cast<uint16_t>(p[0] << 8 | p[1]));
                p += 2;
            } else {
                typeKey(*p);
                ++p;
            }
            break;
        }
    }
}

RunEnd runString(const char* text) {
    sendStringRun.waitText.fill(0);
    line::clearReceivedText();
    ++sendStringRun.depth;
    const RunEnd end = runElements(reinterpret_cast<const uint8_t*>(text));
    --sendStringRun.depth;
    return end;
}

}  // namespace

void runSendString(const char* text) {
    if (text == nullptr) return;
    const bool outermost = sendStringRun.depth == 0;
    if (outermost) sendStringRun.exitConfirmed = 0;
    const int slot = slotOf(text);
    const RunEnd end = slot >= 0 ? runSlot(slot) : runString(text);
    if (!outermost) return;
    // What was not typed is not lost without a word.
    if (end == RunEnd::stopped) display::showSystemMessage("送信文字列の送信を中止しました");
    if (end == RunEnd::lineFailed) line::reportLineFailure();
}

int16_t sendStopKey() {
    uint8_t shift = 0;
    const uint8_t polled = keyboard::pollKey(&shift);
    if (polled == 0) return sendGoesOn;
    // The whole key is taken, so a typed character's second byte never
    // arrives later as a key of its own.
    const keyboard::KeyCode key = keyboard::completeKey(polled, &shift);
    if (polled != ESC) return sendGoesOn;
    if (key == keyboard::keys::escape) return sendStoppedByUser;
    if (key == keyboard::keys::shiftF10 &&
        settings::confirmExit(keyboard::exitQuestionLeft, keyboard::exitQuestionTop) == 0) {
        return sendExitConfirmed;
    }
    return sendGoesOn;
}

int16_t waitUntilLineTakesKey() {
    for (;;) {
        int16_t readiness = line::lineTakesKey();
        if (readiness == line::lineReady) return sendGoesOn;
        if (readiness == line::lineFailed) return sendLineFailed;
        servicePacingBatch();
        const int16_t stop = sendStopKey();
        if (stop != sendGoesOn) return stop;
        // Nothing to do until the host reads, sends or the user types.
        readiness = line::lineTakesKey();
        if (readiness == line::lineBusy && line::bytesWaiting() == 0) platform::waitForInterrupt();
    }
}

int16_t sendKeyPolled(uint16_t code) {
    servicePacingBatch();
    const int16_t waited = waitUntilLineTakesKey();
    if (waited == sendGoesOn) keyboard::dispatchTypedKey(code);
    return waited;
}

bool takeExitConfirmed() {
    if (sendStringRun.exitConfirmed == 0) return false;
    sendStringRun.exitConfirmed = 0;
    return true;
}

}  // namespace kombu::services
