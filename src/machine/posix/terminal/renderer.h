// How a row of the text planes looks in the user's terminal: pure functions
// from character and attribute words to shown cells, which the screen keeps
// as its shadow and compares to find what changed.
#pragma once

#include <array>
#include <cstdint>

#include "core/platform.h"

namespace kombu::posix {

// The eight terminal colours in curses order (black, red, green, yellow,
// blue, magenta, cyan, white).
struct CellStyle {
    uint8_t colour = 7;
    bool reverse = false;
    bool underline = false;
    bool blink = false;
    bool operator==(const CellStyle&) const = default;
};

// The PC-9801 attribute byte (green 0x80, red 0x40, blue 0x20, underline
// 0x08, reverse 0x04, blink 0x02) as a terminal style.  Bit 0 (shown) is
// left to the caller.
CellStyle styleOf(uint16_t attribute);
constexpr bool attributeShows(uint16_t attribute) { return (attribute & 0x01) != 0; }

enum class CellKind : uint8_t {
    narrow,     // one glyph in one column
    wideLeft,   // a two-column glyph starting here
    wideRight,  // covered by the wide glyph to its left
};

struct ShownCell {
    char32_t glyph = U' ';
    CellKind kind = CellKind::narrow;
    CellStyle style{};
    bool operator==(const ShownCell&) const = default;
};

using ShownRow = std::array<ShownCell, platform::screenColumns>;

// One row of cells: single-byte words as the ANK glyphs; a left half
// followed by its right half as one double-byte character (a wide glyph, or
// a narrow one and a filler); a half without its partner as a blank.
ShownRow layoutRow(const uint16_t* characters, const uint16_t* attributes);

}  // namespace kombu::posix
