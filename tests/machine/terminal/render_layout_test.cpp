// How rows of the text planes are laid out in the user's terminal: styles
// from attribute words, double-byte pairs, filler cells and hidden cells.
#include <gtest/gtest.h>

#include <array>

#include "machine/posix/terminal/pc98_glyphs.h"
#include "machine/posix/terminal/renderer.h"

namespace {

using namespace kombu::posix;

struct StyleCase {
    uint16_t attribute;
    CellStyle style;
};

TEST(RenderLayout, AttributeBitsBecomeTerminalColoursAndStyles) {
    const StyleCase cases[] = {
        {0xE1, {7, false, false, false}},  // white
        {0x01, {0, false, false, false}},  // black
        {0x81, {2, false, false, false}},  // green
        {0x41, {1, false, false, false}},  // red
        {0x21, {4, false, false, false}},  // blue
        {0xA1, {6, false, false, false}},  // cyan
        {0xC1, {3, false, false, false}},  // yellow
        {0x61, {5, false, false, false}},  // magenta
        {0xE5, {7, true, false, false}},   // reverse
        {0xE9, {7, false, true, false}},   // underline
        {0xE3, {7, false, false, true}},   // blink
        {0xCF, {3, true, true, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(styleOf(c.attribute), c.style) << std::hex << c.attribute;
}

class RenderRow : public ::testing::Test {
protected:
    void SetUp() override {
        glyphs::useUtf8Locale();
        characters.fill(0x20);
        attributes.fill(0xE1);
    }
    // A double-byte character in JIS form at a column, as the terminal writes it.
    void putPair(int column, uint8_t j1, uint8_t j2, uint16_t attribute = 0xE1) {
        auto left = static_cast<uint16_t>(j2 * 256 + (j1 - 0x20));
        characters[column] = left;
        characters[column + 1] = static_cast<uint16_t>(left + 0x8000);
        attributes[column] = attributes[column + 1] = attribute;
    }
    ShownRow layout() { return layoutRow(characters.data(), attributes.data()); }

    std::array<uint16_t, 80> characters{};
    std::array<uint16_t, 80> attributes{};
};

TEST_F(RenderRow, KanjiPairIsOneWideGlyphWithTheLeftCellsStyle) {
    putPair(10, 0x30, 0x21, 0xC5);  // 亜, yellow reverse
    attributes[11] = 0xE1;
    ShownRow row = layout();
    EXPECT_EQ(row[10], (ShownCell{U'亜', CellKind::wideLeft, {3, true, false, false}}));
    EXPECT_EQ(row[11].kind, CellKind::wideRight);
    EXPECT_EQ(row[12], ShownCell{});
}

TEST_F(RenderRow, NarrowRuledLinesFillTheRightCellWithTheirRightArm) {
    putPair(0, 0x2C, 0x30);   // ┌ (86AE)
    putPair(2, 0x2C, 0x24);   // ─ (86A2)
    putPair(4, 0x2C, 0x34);   // ┐ (86B2)
    putPair(6, 0x2C, 0x25);   // ━ heavy
    putPair(8, 0x28, 0x21);   // ─ from JIS row 8 through the table of JIS X 0208
    putPair(10, 0x2B, 0x24);  // half-width ─ (8643): left cell only
    ShownRow row = layout();
    std::u32string shown;
    for (int column = 0; column < 12; ++column) {
        shown.push_back(row[column].glyph);
        EXPECT_EQ(row[column].kind, CellKind::narrow) << column;
    }
    EXPECT_EQ(shown, U"┌───┐ ━━─── ");
}

TEST_F(RenderRow, HiddenCellsAndLoneHalvesShowBlank) {
    characters[0] = 'A';
    attributes[0] = 0xE4;          // reverse but not shown
    putPair(2, 0x30, 0x21, 0xE0);  // a hidden pair
    putPair(5, 0x30, 0x21);
    characters[6] = 'x';     // the left half lost its partner
    characters[8] = 0xB021;  // a right half alone
    putPair(79 - 1, 0x30, 0x21);
    characters[79] = 0x3010;  // a left word in the last column, no room for its partner
    ShownRow row = layout();
    for (int column : {0, 2, 3, 5, 8, 79}) EXPECT_EQ(row[column], ShownCell{}) << column;
    EXPECT_EQ(row[6].glyph, U'x');
}

TEST_F(RenderRow, SingleByteGlyphsNeedingTwoColumnsShowTheStandIn) {
    characters[0] = 0xF1;  // 円 in the character ROM is one cell on the PC-9801
    characters[1] = 0xB1;  // half-width katakana stays one column
    ShownRow row = layout();
    EXPECT_EQ(row[0].glyph, glyphs::narrowStandIn);
    EXPECT_EQ(row[1].glyph, U'ｱ');
    EXPECT_EQ(row[1].kind, CellKind::narrow);
}

}  // namespace
