// Shift-JIS <-> JIS X 0208 <-> DEC Kanji, with the PC-9801's ruled lines.
#include "kanji/kanji.h"

namespace kombu::kanji {

// The PC-9801 shows ruled lines at its own codes in JIS row 0x2C; on the line
// they travel as the JIS row-8 elements.
// clang-format off
const std::array<CodePair, 32> ruledLinePairs{{
    {0xA8A1, 0xACA4}, {0xA8A2, 0xACA6}, {0xA8A3, 0xACB0}, {0xA8A4, 0xACB4},
    {0xA8A5, 0xACBC}, {0xA8A6, 0xACB8}, {0xA8A7, 0xACC0}, {0xA8A8, 0xACD0},
    {0xA8A9, 0xACC8}, {0xA8AA, 0xACD8}, {0xA8AB, 0xACE0}, {0xA8AC, 0xACA5},
    {0xA8AD, 0xACA7}, {0xA8AE, 0xACB3}, {0xA8AF, 0xACB7}, {0xA8B0, 0xACBF},
    {0xA8B1, 0xACBB}, {0xA8B2, 0xACC7}, {0xA8B3, 0xACD7}, {0xA8B4, 0xACCF},
    {0xA8B5, 0xACDF}, {0xA8B6, 0xACEF}, {0xA8B7, 0xACC4}, {0xA8B8, 0xACD3},
    {0xA8B9, 0xACCC}, {0xA8BA, 0xACDB}, {0xA8BB, 0xACE3}, {0xA8BC, 0xACC1},
    {0xA8BD, 0xACD4}, {0xA8BE, 0xACC9}, {0xA8BF, 0xACDC}, {0xA8C0, 0xACE6},
}};
// clang-format on

// DEC Kanji row 0x7E line drawing: received only, never sent.
// clang-format off
const std::array<DecLineDrawing, 11> decLineDrawingMap{{
    {0xFE21, 0xACBC}, {0xFE22, 0xACB4}, {0xFE23, 0xACB0}, {0xFE24, 0xACB8},
    {0xFE25, 0xACE0}, {0xFE26, 0xACA4}, {0xFE27, 0xACC0}, {0xFE28, 0xACC8},
    {0xFE29, 0xACD8}, {0xFE2A, 0xACD0}, {0xFE2B, 0xACA6},
}};
// clang-format on

void sjisToJis(uint16_t lead, uint16_t trail, uint16_t& j1, uint16_t& j2) {
    uint16_t row = lead <= 0x9F ? uint16_t(2 * lead - 0xE1) : uint16_t(2 * lead - 0x161);
    if (trail >= 0x9F) row = uint16_t(row + 1);
    uint16_t cell;
    if (trail < 0x7F)
        cell = uint16_t(trail - 0x1F);
    else if (trail < 0x9F)
        cell = uint16_t(trail - 0x20);
    else
        cell = uint16_t(trail - 0x7E);
    j1 = row;
    j2 = cell;
}

void jisToSjis(uint16_t j1, uint16_t j2, uint16_t& lead, uint16_t& trail) {
    uint16_t first = j1 < 0x5F ? uint16_t((j1 + 0xE1) / 2) : uint16_t((j1 + 0x161) / 2);
    uint16_t second;
    if (j1 & 1)
        second = j2 < 0x60 ? uint16_t(j2 + 0x1F) : uint16_t(j2 + 0x20);
    else
        second = uint16_t(j2 + 0x7E);
    lead = first;
    trail = second;
}

uint16_t toJisRuledLine(uint16_t code) {
    for (const CodePair& pair : ruledLinePairs)
        if (pair.local == code) return pair.jisRow8;
    return code;
}

uint16_t toLocalRuledLine(uint16_t code) {
    if (code >= 0xFE21 && code <= 0xFE2B) return decLineDrawingMap[code - 0xFE21].local;
    if (code >= 0xA8A1 && code <= 0xA8C0) return ruledLinePairs[code - 0xA8A1].local;
    return code;
}

void sjisToDecKanji(uint16_t lead, uint16_t trail, uint16_t& first, uint16_t& second) {
    uint16_t j1 = 0, j2 = 0;
    sjisToJis(lead, trail, j1, j2);
    uint16_t code = uint16_t((j1 & 0xFF) * 256 + j2 + 0x8080);
    code = toJisRuledLine(code);
    first = uint16_t(code / 256);
    second = uint16_t(code % 256);
}

void decKanjiToSjis(uint16_t first, uint16_t second, uint16_t& lead, uint16_t& trail) {
    // DEC's own half beyond the line drawing has no glyph here: the geta mark.
    constexpr uint16_t getaMark = 0xA2AE;
    uint16_t code = uint16_t(first * 256 + second);
    if (isDecOwnSecondByte(second) && !(code >= 0xFE21 && code <= 0xFE2B)) code = getaMark;
    code = toLocalRuledLine(code);
    uint16_t jis = uint16_t(code + 0x7F80);
    jisToSjis(uint16_t(jis / 256), uint16_t(jis % 256), lead, trail);
}

}  // namespace kombu::kanji
