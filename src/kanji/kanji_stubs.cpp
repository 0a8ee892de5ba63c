// Placeholder definitions so the tree links while this subsystem is built.
#include "kanji/kanji.h"
#include <type_traits>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace kombu::kanji {

// Empty tables and do-nothing conversions that satisfy the linker in place of the working
// definitions of the same names.
const std::array<CodePair, 32> ruledLinePairs{};
const std::array<DecLineDrawing, 11> decLineDrawingMap{};
// Writes neither output, so the caller's variables keep the values they had.
void sjisToJis(uint16_t lead, uint16_t trail, uint16_t& j1, uint16_t& j2) {}
void jisToSjis(uint16_t j1, uint16_t j2, uint16_t& lead, uint16_t& trail) {}
// Gives 0 for every code, including those that are no ruled line.
uint16_t toJisRuledLine(uint16_t code) { return {}; }
uint16_t toLocalRuledLine(uint16_t code) { return {}; }
void sjisToDecKanji(uint16_t lead, uint16_t trail, uint16_t& first, uint16_t& second) {}
void decKanjiToSjis(uint16_t first, uint16_t second, uint16_t& lead, uint16_t& trail) {}

}  // namespace kombu::kanji
