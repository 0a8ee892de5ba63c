// A terminal with its line open and the default tab stops, fed by the host.
#pragma once

#include <string>
#include <string_view>

#include "core/core.h"
#include "display/display.h"
#include "settings/settings.h"
#include "support/scenario.h"
#include "vt/vt.h"

namespace kombu::testing {

struct Terminal : Scenario {
    Terminal() {
        core::initTabStops();
        display::eraseInDisplay(2);  // as start-up leaves it: spaces, not empty cells
        openLine();
    }
    // The host sends the bytes and the dispatcher takes all of them.
    Terminal& feed(std::string_view bytes) {
        host(bytes);
        receive();
        return *this;
    }
    // Puts the cursor somewhere without going through the interpreter.
    Terminal& at(int column, int row) {
        display::screen.cursorColumn = static_cast<int16_t>(column);
        display::screen.cursorRow = static_cast<int16_t>(row);
        return *this;
    }
    Terminal& margins(int top, int bottom) {
        display::screen.topMargin = static_cast<int16_t>(top);
        display::screen.bottomMargin = static_cast<int16_t>(bottom);
        return *this;
    }
    // Every row 0..23 gets its own letter, so scrolls and erasures show.
    Terminal& letterRows() {
        for (int r = 0; r < 24; ++r) {
            for (int c = 0; c < 80; ++c) {
                machine().characterPlane[80 * r + c] = static_cast<uint16_t>('a' + r);
                machine().attributePlane[80 * r + c] = 0xE1;
            }
        }
        return *this;
    }
};

// What the host sends first to own row 24: the status line active since
// start, or host-writable with the cursor back on the main display.
constexpr const char* hostOwnsRow24 = "\x1b[2$~";
constexpr const char* mainDisplay = "\x1b[2$~\x1b[0$}\x1b[2$~";

inline std::string letters(int row) { return std::string(80, static_cast<char>('a' + row)); }

}  // namespace kombu::testing
