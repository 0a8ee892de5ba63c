/*
 * Feeds input to the in-memory machine, lets the program work on it, and reads the result back. A
 * Scenario has no fields: everything it touches lives in the machine and in the program's own
 * globals. Host bytes and keys wait in the machine until receive, run or runUntilDelivered lets
 * the program take them, so rows and cursor are read after one of these. The setting and driving
 * calls return the object for chaining, except run, which ends a chain with the loop's result.
 */
#include "support/scenario.h"

#include <cstdio>

#include "core/core.h"
#include "display/display.h"
#include "kanji/kanji.h"
#include "line/line.h"

namespace kombu::testing {

namespace mm = memory_machine;

// Because the state is global, this wipes whatever an earlier test left behind. A second Scenario
// made within one test would wipe the first one's state too.
Scenario::Scenario() {
    mm::reset();
    core::resetProgramState();
}

Scenario::~Scenario() = default;

Scenario& Scenario::openLine() {
    line::openLine();
    return *this;
}

Scenario& Scenario::startProgram(const char* programPath) {
    core::startUp(programPath);
    return *this;
}

Scenario& Scenario::host(std::string_view bytes) {
    mm::hostSends(bytes);
    return *this;
}

Scenario& Scenario::key(std::string_view bytes, uint8_t shift, bool keypad) {
    mm::typeKey(bytes, shift, keypad);
    return *this;
}

Scenario& Scenario::key(uint16_t keyCode, uint8_t shift, bool keypad) {
    std::string bytes;
    // The high byte goes first and only if there is one: 0x1B41 becomes ESC then 'A', 0x0041
    // becomes 'A' alone, and 0 becomes a single zero byte.
    if (keyCode > 0xFF) bytes.push_back(static_cast<char>(keyCode >> 8));
    // 0x1B00 is the ESC key with nothing behind it.
    if (keyCode <= 0xFF || (keyCode & 0xFF) != 0) bytes.push_back(static_cast<char>(keyCode & 0xFF));
    mm::typeKey(bytes, shift, keypad);
    return *this;
}

Scenario& Scenario::type(std::string_view text) {
    mm::typeText(text);
    return *this;
}

Scenario& Scenario::vsync(int count) {
    for (int i = 0; i < count; ++i) mm::deliverVsync();
    return *this;
}

Scenario& Scenario::receive(int limit) {
    // The limit ends the loop even if the count of waiting bytes never falls to zero.
    for (int i = 0; i < limit && line::bytesWaiting() != 0; ++i) core::serviceReceive();
    return *this;
}

int16_t Scenario::run(int passLimit) {
    // The pass comes before the check, so one pass runs even with no input waiting. A result of 0
    // means either that the input ran out or that passLimit was reached.
    for (int i = 0; i < passLimit; ++i) {
        if (core::mainLoopPass() != 0) return 1;
        if (!mm::inputPending()) return 0;
    }
    return 0;
}

Scenario& Scenario::hostAfter(uint64_t periods, std::string_view bytes) {
    mm::hostSendsAfter(periods, bytes);
    return *this;
}

Scenario& Scenario::hostTrickles(std::string_view bytes, uint64_t periods) {
    mm::hostTrickles(bytes, periods);
    return *this;
}

Scenario& Scenario::runUntilDelivered(int passLimit) {
    for (int i = 0; i < passLimit; ++i) {
        // The loop's result is dropped here, so a confirmed exit does not end the wait. Time moves
        // on only once the waiting input is used up, and whatever a frame brings is handled by the
        // next pass.
        core::mainLoopPass();
        if (mm::inputPending()) continue;
        if (!mm::deliveriesPending()) break;
        mm::passFrame();
    }
    return *this;
}

std::string Scenario::row(int r, bool keepTrailing) const {
    std::string text;
    for (int c = 0; c < 80; ++c) {
        uint16_t word = mm::characterWord(c, r);
        // A word up to 0xFF is one byte. Above that, bit 15 marks a right half, which is skipped
        // because its left half has already given both bytes.
        if (word <= 0xFF) {
            text.push_back(static_cast<char>(word));
        } else if ((word & 0x8000) == 0) {
            // Left half: j2 * 256 + (j1 - 0x20).
            uint16_t lead = 0, trail = 0;
            // The word 0x4114 gives 0x34 and 0x41, which is the pair 0x8A 0xBF in Shift-JIS.
            kanji::jisToSjis((word & 0xFF) + 0x20, word >> 8, lead, trail);
            text.push_back(static_cast<char>(lead));
            text.push_back(static_cast<char>(trail));
        }
    }
    // A blank row thus compares equal to "". A zero cell before the last visible character stays
    // in the text as a zero byte.
    if (!keepTrailing) {
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    }
    return text;
}

uint16_t Scenario::cell(int column, int r) const { return mm::characterWord(column, r); }
uint16_t Scenario::attribute(int column, int r) const { return mm::attributeWord(column, r); }

Cursor Scenario::cursor() const { return {display::screen.cursorColumn, display::screen.cursorRow}; }

Cursor Scenario::consoleCursor() const { return {mm::machine().consoleCursorColumn, mm::machine().consoleCursorRow}; }

std::string Scenario::sent() { return mm::takeSent(); }
std::string Scenario::console() { return mm::takeConsoleOutput(); }
mm::Machine& Scenario::machine() const { return mm::machine(); }

namespace {

// The ASCII names of C0; 0x11 and 0x13 by their part in flow control.
constexpr const char* c0Names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",   "HT",  "LF",
                                     "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "XON", "DC2", "XOFF", "DC4", "NAK",
                                     "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",   "US"};

// The C1 names of 0x80..0x9F.
constexpr const char* c1Names[32] = {"PAD", "HOP", "BPH", "NBH",  "IND", "NEL", "SSA", "ESA", "HTS", "HTJ", "VTS",
                                     "PLD", "PLU", "RI",  "SS2",  "SS3", "DCS", "PU1", "PU2", "STS", "CCH", "MW",
                                     "SPA", "EPA", "SOS", "SGCI", "SCI", "CSI", "ST",  "OSC", "PM",  "APC"};

}  // namespace

std::string byteScript(std::string_view bytes) {
    std::string out;
    // Room for "0x", two digits and the closing zero.
    char hex[5];
    // Unsigned, so that bytes from 0x80 up stay positive for the comparisons and the table index:
    // 0x9B picks entry 0x1B, "CSI".
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        if (b < 0x20) {
            out += c0Names[b];
        } else if (b == ' ') {
            out += "SP";
        } else if (b < 0x7F) {
            out += static_cast<char>(b);
        } else if (b == 0x7F) {
            out += "DEL";
        } else if (b < 0xA0) {
            out += c1Names[b - 0x80];
        } else {
            std::snprintf(hex, sizeof hex, "0x%02X", b);
            out += hex;
        }
    }
    return out;
}

}  // namespace kombu::testing
