// What each character word of the text plane shows in the user's terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "machine/posix/terminal/pc98_glyphs.h"
#include "machine/posix/terminal/renderer.h"

namespace {

using namespace kombu::posix;

// Pads to four digits and grows for larger values; 16 characters hold any 32-bit value with its
// closing zero.
std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// C0 controls, DEL and the C1 range; 0xA0 is the first code past them that counts as printable.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

struct SingleByteCase {
    uint8_t code;
    char32_t shown;
};

TEST(RenderGlyphs, SingleByteCodesShowAsTheCharacterRom) {
    // Control codes show as Unicode's control pictures, 0x2400 plus the code: 0x1B gives U+241B.
    // DEL is U+2421, and 0x1C to 0x1F are arrows instead.
    const SingleByteCase cases[] = {
        {0x41, U'A'},      {0x5C, U'\\'},     {0x7E, U'~'}, {0x20, U' '}, {0x00, U'\u2400'}, {0x1B, U'\u241B'},
        {0x0A, U'\u240A'}, {0x7F, U'\u2421'}, {0x1C, U'→'}, {0x1D, U'←'}, {0x1E, U'↑'},      {0x1F, U'↓'},
        {0x80, U'▁'},      {0x87, U'█'},      {0x88, U'▏'}, {0x8E, U'▉'}, {0x8F, U'┼'},      {0x93, U'├'},
        {0x95, U'─'},      {0x96, U'│'},      {0x98, U'┌'}, {0x9B, U'┘'}, {0x9F, U'╯'},      {0xA0, U' '},
        {0xA1, U'｡'},      {0xB1, U'ｱ'},      {0xDF, U'ﾟ'}, {0xE0, U'═'}, {0xEA, U'♦'},      {0xF0, U'╳'},
        {0xF1, U'円'},     {0xF7, U'秒'},     {0xF8, U' '}, {0xFF, U' '},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(glyphs::singleByte(c.code), c.shown) << "code " << hex(c.code);
    }
}

struct DoubleByteCase {
    uint16_t jis;  // j1 * 256 + j2
    char32_t shown;
    const char* what;
};

TEST(RenderGlyphs, DoubleByteCodesShowJisX0208AndThePc9801Rows) {
    // Several ruled lines share a shape with another row, so 0x2821, 0x2C24 and 0x2B24 all show
    // U'─'. The glyph alone does not tell which code a cell held. Codes without a character give
    // the substitute, also when a byte lies outside the JIS range: 0x3020 is one below the first
    // cell, 0x3021.
    const DoubleByteCase cases[] = {
        {0x3021, U'亜', "first kanji"},
        {0x2422, U'あ', "hiragana"},
        {0x2121, U'\u3000', "ideographic space"},
        {0x2821, U'─', "JIS row 8 ruled line"},
        {0x2D21, U'①', "NEC row 13, circled one"},
        {0x2D35, U'Ⅰ', "NEC row 13, Roman one"},
        {0x2D40, U'㍉', "NEC row 13, milli"},
        {0x2C24, U'─', "PC-9801 light horizontal (86A2)"},
        {0x2C26, U'│', "PC-9801 light vertical (86A4)"},
        {0x2C30, U'┌', "PC-9801 light down and right (86AE)"},
        {0x2C63, U'┿', "PC-9801 vertical light, horizontal heavy (86E1)"},
        {0x2C6F, U'╋', "PC-9801 heavy cross (86ED)"},
        {0x2C28, U'┄', "rest of the row: triple dash"},
        {0x2C21, glyphs::substitute, "before the ruled lines"},
        {0x2C70, glyphs::substitute, "after the ruled lines"},
        {0x2B24, U'─', "half-width light horizontal (8643)"},
        {0x2B6F, U'╋', "half-width heavy cross (868F)"},
        {0x2F21, glyphs::substitute, "unassigned row"},
        {0x7F21, glyphs::substitute, "row byte out of range"},
        {0x3020, glyphs::substitute, "cell byte out of range"},
    };
    for (const auto& c : cases) {
        // The high byte is the JIS row and the low byte the cell: 0x3021 goes in as 0x30 and 0x21.
        EXPECT_EQ(glyphs::doubleByte(c.jis >> 8, c.jis & 0xFF), c.shown) << c.what << " " << hex(c.jis);
    }
}

// Every word, as a single-byte cell, as the left word of a complete pair
// and as a right half on its own, shows a printable character.
TEST(RenderGlyphs, NoCharacterWordEverShowsAsAControl) {
    glyphs::useUtf8Locale();
    uint16_t characters[80];
    uint16_t attributes[80];
    for (auto& a : attributes) a = 0xE1;
    for (auto& c : characters) c = 0x20;
    // The counter is wider than the word it tries: a uint16_t would wrap from 0xFFFF to 0 and the
    // loop would not end.
    for (unsigned word = 0; word <= 0xFFFF; ++word) {
        characters[0] = static_cast<uint16_t>(word);
        // The right half of a pair is its left word plus 0x8000, as 0x5F20 and 0xDF20. The cast
        // wraps for words from 0x8000 up, so for those column 0 holds the right half, with no left
        // word before it.
        characters[1] = static_cast<uint16_t>(word + 0x8000);
        ShownRow shown = layoutRow(characters, attributes);
        // Only these two columns change from word to word; the rest of the row stays blank.
        for (int column : {0, 1}) {
            // An ASSERT, so the first bad word ends the test instead of up to 65536 failures being
            // printed.
            ASSERT_FALSE(isControl(shown[column].glyph)) << "word " << hex(word) << " column " << column;
            ASSERT_NE(shown[column].glyph, U'\0') << "word " << hex(word);
        }
    }
}

}  // namespace
