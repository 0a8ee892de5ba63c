// What every fuzz target shares: a fresh terminal on the in-memory machine
// with its text planes in exactly sized heap blocks, the screen-state check,
// a bound on the work one input may cause, and the reading of an input as
// host bytes, typed keys and NUL-separated parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "core/platform.h"
#include "display/display.h"
#include "machine/memory/memory_machine.h"

namespace kombu::fuzz {

namespace mm = memory_machine;

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check(bool condition, const char* what) {
    if (!condition) fail(what);
}

// The screen state's invariant, and the cursor never below the bottom line.
inline void checkScreen() {
    check(display::screenStateValid(), "screenStateValid()");
    check(display::screen.cursorRow <= display::screen.bottomLine, "cursor row <= bottom line");
}

// Thrown by the poll hook when an input has had its share of work; a run that
// waits for a prompt that never comes, or nests send strings deeply, ends so.
struct WorkBoundReached {};

// A fresh machine and program state.  The planes live in heap blocks of
// exactly planeWords words: any access past a plane is an address error.
inline void freshTerminal(uint64_t pollBudget) {
    static uint16_t* characterPlane = new uint16_t[platform::planeWords];
    static uint16_t* attributePlane = new uint16_t[platform::planeWords];
    for (int i = 0; i < platform::planeWords; ++i) characterPlane[i] = attributePlane[i] = 0;
    mm::reset();
    mm::Machine& m = mm::machine();
    m.recordEvents = false;  // nothing reads them; they would only grow
    m.externalCharacterPlane = characterPlane;
    m.externalAttributePlane = attributePlane;
    m.onPoll = [pollBudget, polls = uint64_t{0}]() mutable {
        if (++polls > pollBudget) throw WorkBoundReached{};
    };
    core::resetProgramState();
}

inline bool isShiftJisLead(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// Bytes as typed keys, one console unit each: ESC with the byte behind it (a
// function or editing key), a Shift-JIS pair, or a single byte.  0x80 before
// a key holds SHIFT for it, 0xA0 CTRL, 0xFD marks it a keypad key (none of
// them is a key of its own).
inline void typeKeys(std::string_view bytes) {
    uint8_t shift = 0;
    bool keypad = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        if (byte == 0x80) {
            shift |= 0x01;
            continue;
        }
        if (byte == 0xA0) {
            shift |= 0x10;
            continue;
        }
        if (byte == 0xFD) {
            keypad = true;
            continue;
        }
        std::size_t length = 1;
        if ((byte == 0x1B || isShiftJisLead(byte)) && i + 1 < bytes.size()) length = 2;
        mm::typeKey(bytes.substr(i, length), shift, keypad);
        i += length - 1;
        shift = 0;
        keypad = false;
    }
}

// Splits off the next part up to a NUL (or the end).
inline std::string_view takePart(std::string_view& rest) {
    const std::size_t end = rest.find('\0');
    std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return part;
}

inline std::string_view asView(const uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace kombu::fuzz
