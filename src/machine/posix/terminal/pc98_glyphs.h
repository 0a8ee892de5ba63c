// What the PC-9801 shows for each character word of the text plane, as
// Unicode for the user's terminal.  Every answer is a printable character:
// no byte from the host ever reaches the user's terminal as a control.
#pragma once

#include <cstdint>

namespace kombu::posix::glyphs {

// Shown for a code that has no Unicode form.
constexpr char32_t substitute = U'\u3013';  // 〓
// Shown in one cell for a single-byte code whose picture needs two columns.
constexpr char32_t narrowStandIn = U'\uFFFD';

// The picture of a single-byte code 0x00..0xFF (the ANK character ROM).
char32_t singleByte(uint8_t code);

// The picture of the double-byte character with JIS row byte j1 and cell
// byte j2 (0x21..0x7E each): JIS X 0208, the NEC special characters of row
// 13, the ruled lines of row 0x2C and the half-width graphic characters of
// row 0x2B.  substitute for anything else.
char32_t doubleByte(uint8_t j1, uint8_t j2);

// Row 0x2B holds half-width graphic characters in two-byte form: they take
// the left cell of their pair only.
constexpr bool halfWidthRow(uint8_t j1) { return j1 == 0x2B; }

// What fills the right cell when a double-byte character's picture is only
// one column wide: the right arm of a box-drawing element, so ruled lines
// stay joined, or a space.
char32_t rightCellFiller(char32_t glyph);

// Columns the user's terminal gives a character (1 or 2), as curses counts them.
int columnsOf(char32_t glyph);

// The standard Shift_JIS transformation, JIS X 0208 (j1, j2) to (lead, trail).
constexpr void jisToShiftJis(uint8_t j1, uint8_t j2, uint8_t& lead, uint8_t& trail) {
    lead = static_cast<uint8_t>(j1 < 0x5F ? (j1 + 0xE1) / 2 : (j1 + 0x161) / 2);
    if (j1 & 1) {
        trail = static_cast<uint8_t>(j2 < 0x60 ? j2 + 0x1F : j2 + 0x20);
    } else {
        trail = static_cast<uint8_t>(j2 + 0x7E);
    }
}

// And back: (lead, trail) to the JIS pair.
constexpr void shiftJisToJis(uint8_t lead, uint8_t trail, uint8_t& j1, uint8_t& j2) {
    int row = lead <= 0x9F ? 2 * lead - 0xE1 : 2 * lead - 0x161;
    if (trail >= 0x9F) ++row;
    j1 = static_cast<uint8_t>(row);
    j2 = static_cast<uint8_t>(trail < 0x7F ? trail - 0x1F : trail < 0x9F ? trail - 0x20 : trail - 0x7E);
}

constexpr bool isShiftJisLead(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// Makes the process's character type UTF-8 (the user's terminal is spoken to
// in UTF-8) when the environment's locale is not.
void useUtf8Locale();

}  // namespace kombu::posix::glyphs
