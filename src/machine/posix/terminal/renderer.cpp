/*
 * Turns one row of character and attribute words into cells for the screen to compare and draw.
 * layoutRow walks the row left to right, picks glyphs by code and width, and takes each style from
 * styleOf. No state is kept between calls, so equal input gives equal rows.
 */
#include "machine/posix/terminal/renderer.h"

#include "machine/posix/terminal/pc98_glyphs.h"

namespace kombu::posix {

// Each colour bit moves separately: 0xC0 (green and red) gives 2 + 1 = 3, yellow.
CellStyle styleOf(uint16_t attribute) {
    CellStyle style;
    // GRB on the PC-9801, BGR in curses' numbering.
    style.colour =
        static_cast<uint8_t>(((attribute >> 6) & 1) | (((attribute >> 7) & 1) << 1) | (((attribute >> 5) & 1) << 2));
    style.reverse = (attribute & 0x04) != 0;
    style.underline = (attribute & 0x08) != 0;
    style.blink = (attribute & 0x02) != 0;
    return style;
}

namespace {

ShownCell blankCell() { return ShownCell{}; }

// A hidden cell loses its reverse and underline too, not just its glyph.
ShownCell cellWith(char32_t glyph, uint16_t attribute) {
    if (!attributeShows(attribute)) return blankCell();
    return ShownCell{glyph, CellKind::narrow, styleOf(attribute)};
}

}  // namespace

ShownRow layoutRow(const uint16_t* characters, const uint16_t* attributes) {
    ShownRow row;
    for (int column = 0; column < platform::screenColumns; ++column) {
        uint16_t word = characters[column];
        uint16_t attribute = attributes[column];
        if ((word >> 8) == 0) {
            char32_t glyph = glyphs::singleByte(static_cast<uint8_t>(word));
            if (glyphs::columnsOf(glyph) != 1) glyph = glyphs::narrowStandIn;
            row[column] = cellWith(glyph, attribute);
            continue;
        }
        // The column test comes first, so a left half in the last column reads nothing past the
        // row. Word 0x2110 needs 0xA110 after it.
        bool pairComplete = (word & 0x8000) == 0 && column + 1 < platform::screenColumns &&
                            characters[column + 1] == static_cast<uint16_t>(word + 0x8000);
        if (!pairComplete) {
            row[column] = blankCell();
            continue;
        }
        // Left word: j2 in the high byte, j1 - 0x20 in the low byte.
        auto j1 = static_cast<uint8_t>((word & 0xFF) + 0x20);
        auto j2 = static_cast<uint8_t>(word >> 8);
        char32_t glyph = glyphs::doubleByte(j1, j2);
        // The left half's attribute decides for both cells; the right half's is not consulted.
        if (!attributeShows(attribute)) {
            row[column] = row[column + 1] = blankCell();
        } else if (glyphs::columnsOf(glyph) == 2) {
            CellStyle style = styleOf(attribute);
            row[column] = ShownCell{glyph, CellKind::wideLeft, style};
            row[column + 1] = ShownCell{U' ', CellKind::wideRight, style};
        } else {
            char32_t filler = glyphs::halfWidthRow(j1) ? U' ' : glyphs::rightCellFiller(glyph);
            row[column] = cellWith(glyph, attribute);
            row[column + 1] = cellWith(filler, attribute);
        }
        // Steps over the right half, which would otherwise count as unpaired and blank the cell
        // just filled.
        ++column;
    }
    return row;
}

}  // namespace kombu::posix
