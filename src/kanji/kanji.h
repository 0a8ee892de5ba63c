// Character codes: Shift-JIS, JIS X 0208 and DEC Kanji, and the PC-9801's own
// ruled-line codes.  Pure functions over constant tables.
#pragma once

#include <array>
#include <cstdint>

namespace kombu::kanji {

struct CodePair {
    uint16_t jisRow8;  // JIS row-8 ruled-line element, DEC form
    uint16_t local;    // the PC-9801 code for the same element, DEC form
};
struct DecLineDrawing {
    uint16_t decCode;  // DEC Kanji row 0x7E code
    uint16_t local;    // PC-9801 code shown for it, DEC form
};

extern const std::array<CodePair, 32> ruledLinePairs;
extern const std::array<DecLineDrawing, 11> decLineDrawingMap;

void sjisToJis(uint16_t lead, uint16_t trail, uint16_t& j1, uint16_t& j2);
void jisToSjis(uint16_t j1, uint16_t j2, uint16_t& lead, uint16_t& trail);
uint16_t toJisRuledLine(uint16_t code);
uint16_t toLocalRuledLine(uint16_t code);
void sjisToDecKanji(uint16_t lead, uint16_t trail, uint16_t& first, uint16_t& second);
void decKanjiToSjis(uint16_t first, uint16_t second, uint16_t& lead, uint16_t& trail);

// A Shift-JIS code of the IBM extension rows (0xFA40..0xFC4B, which lie past
// the 94 JIS rows and so cannot be sent in DEC Kanji) as the code of the same
// character in the NEC-selected rows; any other code unchanged.
uint16_t necSelectedForm(uint16_t code);

// 0x81..0x9F and 0xE0..0xFC begin a double-byte Shift-JIS character.
constexpr bool isShiftJisLeadByte(uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Either byte of a DEC Kanji pair: a JIS X 0208 byte (0x21..0x7E) with bit 7
// set.  The receiving side holds 0xA0..0xFE as a first byte; a second byte
// 0xA1..0xFE, or 0x21..0x7E (DEC's own half of the code, where row 0x7E has
// the line drawing), makes a character with it.
constexpr bool isDecKanjiByte(uint16_t byte) { return byte >= 0xA1 && byte <= 0xFE; }
constexpr bool isDecOwnSecondByte(uint16_t byte) { return byte >= 0x21 && byte <= 0x7E; }
constexpr bool isDecKanjiPair(uint16_t first, uint16_t second) {
    return isDecKanjiByte(first) && (isDecKanjiByte(second) || isDecOwnSecondByte(second));
}

// A DEC Kanji first byte and the byte after it as the one Shift-JIS character
// the screen, the back scroll and the log take: lead byte high, trail low;
// 0 when the two are no pair.
inline uint16_t decKanjiPairAsShiftJis(uint16_t first, uint16_t second) {
    if (!isDecKanjiPair(first, second)) return 0;
    uint16_t lead = 0, trail = 0;
    decKanjiToSjis(first, second, lead, trail);
    return static_cast<uint16_t>(lead << 8 | trail);
}

}  // namespace kombu::kanji
