// The scenario helper: one terminal on the in-memory machine.  A test feeds
// host bytes, presses keys (with SHIFT, CTRL, the keypad flag), ticks vertical
// sync, runs the dispatcher or the main loop, then reads rows, cells,
// attributes, the cursor and the bytes sent to the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/memory/memory_machine.h"

namespace kombu::testing {

constexpr uint8_t SHIFT = 0x01;
constexpr uint8_t CTRL = 0x10;

struct Cursor {
    int column;
    int row;
    bool operator==(const Cursor&) const = default;
};

class Scenario {
public:
    // A fresh machine and every subsystem at its start values.
    Scenario();
    ~Scenario();

    // ---- Setting up ----
    // Opens the line with the current settings, as start-up does (no banner, no keys programmed).
    Scenario& openLine();
    // The full start-up of the program (keys programmed, banner, parameter file, line, ...).
    // programPath "" means a path without a dot: no parameter file.
    Scenario& startProgram(const char* programPath = "KOMBU");

    // ---- Driving ----
    Scenario& host(std::string_view bytes);  // the host sends these bytes
    Scenario& key(std::string_view bytes, uint8_t shift = 0, bool keypad = false);
    Scenario& key(uint16_t keyCode, uint8_t shift = 0, bool keypad = false);  // a KeyCode as the console delivers it
    Scenario& type(std::string_view text);                                    // each character as one key
    Scenario& vsync(int count = 1);
    // serviceReceive until no received byte waits (and at most 'limit' calls).
    Scenario& receive(int limit = 1000000);
    // Main-loop passes until no key and no received byte is waiting; returns
    // the loop's result (1 when the exit was confirmed).
    int16_t run(int passLimit = 100000);

    // ---- A host in time, counted in vertical-sync periods ----
    // The bytes arrive 'periods' after the previous scripted piece (after
    // now, when none is waiting).
    Scenario& hostAfter(uint64_t periods, std::string_view bytes);
    // Each byte on its own, 'periods' apart.
    Scenario& hostTrickles(std::string_view bytes, uint64_t periods = 1);
    // Main-loop passes until every scripted piece has arrived and nothing
    // waits; whenever the terminal has nothing to do, one period passes.
    Scenario& runUntilDelivered(int passLimit = 1000000);

    // ---- Reading ----
    // Row r as text: single-byte cells as their byte, double-byte cells as
    // the Shift-JIS pair (the right half adds nothing).  Trailing spaces (and never-written
    // cells) cut unless keepTrailing.
    std::string row(int r, bool keepTrailing = false) const;
    uint16_t cell(int column, int r) const;
    uint16_t attribute(int column, int r) const;
    Cursor cursor() const;         // the terminal's cursor (ScreenState)
    Cursor consoleCursor() const;  // where the console cursor was placed
    std::string sent();            // bytes sent since the last call
    std::string console();         // console output since the last call
    memory_machine::Machine& machine() const;
};

// Bytes as a script, for failure messages: "ESC [ 2 @".  Controls by their
// names (C0, DEL, C1 for 0x80..0x9F), a space as SP, other printable ASCII as
// itself, every other byte (Shift-JIS, 8-bit) in hex as 0xA0: each word stands
// for one byte.
std::string byteScript(std::string_view bytes);

}  // namespace kombu::testing
