// The renderer: any contents of the two text planes through layoutRow, row
// by row, each row's words in exactly sized heap blocks.  What the user's
// terminal is given must hold no control character (C0, DEL, C1, nor a
// surrogate or a value beyond Unicode), must fill exactly 80 columns as
// wcwidth counts them in the UTF-8 locale the screen runs in (a narrow cell
// one column, a wide glyph two, its right cell right after it), and a wide
// glyph only ever stands for a complete double-byte pair of the plane.
//
// Input: the character plane's 2000 words, then the attribute plane's, each
// word low byte first.  Words a short input leaves out are a space (0x0020)
// and the plain shown attribute (0x00E1).
#include <langinfo.h>

#include <cstring>
#include <cwchar>
#include <memory>

#include "code_checks.h"
#include "core/platform.h"
#include "machine/posix/terminal/pc98_glyphs.h"
#include "machine/posix/terminal/renderer.h"

using namespace kombu;
using namespace kombu::posix;
using fuzz::require;

namespace {

constexpr int columns = platform::screenColumns;
constexpr int rows = 25;
constexpr std::size_t planeBytes = 2 * columns * rows;

bool controlOrNoCharacter(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF;
}

bool completePair(const uint16_t* characters, int column) {
    const uint16_t word = characters[column];
    return (word >> 8) != 0 && (word & 0x8000) == 0 && column + 1 < columns &&
           characters[column + 1] == static_cast<uint16_t>(word + 0x8000);
}

void checkRow(const ShownRow& row, const uint16_t* characters, const uint16_t* attributes) {
    int width = 0;
    for (int column = 0; column < columns; ++column) {
        const ShownCell& cell = row[column];
        require(!controlOrNoCharacter(cell.glyph), "no control character is shown");
        require(cell.style.colour < 8, "one of the eight colours");
        const int cellWidth = ::wcwidth(static_cast<wchar_t>(cell.glyph));
        switch (cell.kind) {
        case CellKind::narrow:
            require(cellWidth == 1, "a narrow cell's glyph takes one column");
            width += 1;
            break;
        case CellKind::wideLeft:
            require(cellWidth == 2, "a wide cell's glyph takes two columns");
            require(column + 1 < columns && row[column + 1].kind == CellKind::wideRight,
                    "a wide glyph's right cell follows it");
            require(row[column + 1].style == cell.style, "both cells of a wide glyph have its style");
            require(completePair(characters, column) && attributeShows(attributes[column]),
                    "a wide glyph stands for a complete, shown double-byte pair");
            width += 2;
            ++column;
            break;
        case CellKind::wideRight: fuzz::failCheck("a right cell without its wide glyph");
        }
    }
    require(width == columns, "a row fills exactly 80 columns");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    glyphs::useUtf8Locale();
    // wcwidth answers for UTF-8 only in a UTF-8 locale, as the screen has it.
    require(std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0, "a UTF-8 locale to count columns in");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::unique_ptr<uint16_t[]> characters(new uint16_t[columns]);
    const std::unique_ptr<uint16_t[]> attributes(new uint16_t[columns]);
    auto word = [&](std::size_t index, uint16_t absent) -> uint16_t {
        const std::size_t at = 2 * index;
        if (at + 1 >= size) return absent;
        return static_cast<uint16_t>(data[at + 1] << 8 | data[at]);
    };
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            characters[c] = word(r * columns + c, 0x0020);
            attributes[c] = word(planeBytes / 2 + r * columns + c, 0x00E1);
        }
        checkRow(layoutRow(characters.get(), attributes.get()), characters.get(), attributes.get());
    }
    return 0;
}
