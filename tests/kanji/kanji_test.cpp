/*
 * Checks the conversions between Shift-JIS, JIS and DEC kanji, and the tables that swap ruled
 * lines between JIS row 8 and the PC-9801's own codes. Small helpers turn each two-output
 * conversion into a returned Pair, so results can be compared and chained. Fixed cases pin the
 * boundaries, then loops over all 94 by 94 JIS codes check the round trips.
 */
#include <gtest/gtest.h>

#include <set>

#include "kanji/kanji.h"

namespace kombu::kanji {
namespace {

struct Pair {
    uint16_t a, b;
    bool operator==(const Pair&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Pair& p) {
    // std::hex stays set on the stream, so numbers printed after a Pair come out in hex too.
    return os << std::hex << "(0x" << p.a << ", 0x" << p.b << ")";
}

Pair toJis(uint16_t lead, uint16_t trail) {
    // Zeroed first, so an output the conversion failed to write compares as 0 rather than as
    // garbage.
    Pair p{};
    sjisToJis(lead, trail, p.a, p.b);
    return p;
}
Pair toSjis(uint16_t j1, uint16_t j2) {
    Pair p{};
    jisToSjis(j1, j2, p.a, p.b);
    return p;
}
Pair toDec(uint16_t lead, uint16_t trail) {
    Pair p{};
    sjisToDecKanji(lead, trail, p.a, p.b);
    return p;
}
Pair fromDec(uint16_t first, uint16_t second) {
    Pair p{};
    decKanjiToSjis(first, second, p.a, p.b);
    return p;
}

TEST(ShiftJisAndJis, KnownCharactersConvertBothWays) {
    // Each row sits at a boundary of the arithmetic: trail 0x9F bumps the row,
    // 0x80 skips 0x7F, lead 0xE0 starts the upper block.
    struct Case {
        // One lead byte covers two JIS rows. Lead 0x81 with trail 0x9E ends row 0x21 at 0x7E; lead
        // 0x82 with trail 0xA0 falls in the second row of its pair, 0x24, at 0xA0 - 0x7E = 0x22.
        Pair sjis, jis;
    } cases[] = {
        {{0x88, 0x9F}, {0x30, 0x21}},                                // 亜
        {{0x82, 0xA0}, {0x24, 0x22}},                                // あ
        {{0xE0, 0x40}, {0x5F, 0x21}}, {{0x81, 0x40}, {0x21, 0x21}},  // ideographic space
        {{0x81, 0x7E}, {0x21, 0x5F}}, {{0x81, 0x80}, {0x21, 0x60}}, {{0x81, 0x9E}, {0x21, 0x7E}},
        {{0x9F, 0xFC}, {0x5E, 0x7E}}, {{0xEF, 0xFC}, {0x7E, 0x7E}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toJis(c.sjis.a, c.sjis.b), c.jis) << c.sjis;
        EXPECT_EQ(toSjis(c.jis.a, c.jis.b), c.sjis) << c.jis;
    }
}

TEST(ShiftJisAndJis, EveryJisCodeRoundTripsThroughShiftJis) {
    std::set<uint16_t> seen;
    for (uint16_t j1 = 0x21; j1 <= 0x7E; ++j1)
        for (uint16_t j2 = 0x21; j2 <= 0x7E; ++j2) {
            Pair s = toSjis(j1, j2);
            // The cast keeps just the low byte, so the upper limit also catches a lead that
            // overflowed. JIS row 0x7E ends at lead 0xEF.
            ASSERT_TRUE(isShiftJisLeadByte(uint8_t(s.a)) && s.a <= 0xEF) << Pair{j1, j2};
            ASSERT_TRUE((s.b >= 0x40 && s.b <= 0x7E) || (s.b >= 0x80 && s.b <= 0xFC)) << Pair{j1, j2};
            ASSERT_EQ(toJis(s.a, s.b), (Pair{j1, j2}));
            seen.insert(uint16_t(s.a * 256 + s.b));
        }
    EXPECT_EQ(seen.size(), 94u * 94u);
}

// Bit seven turns JIS 30 21 into B0 A1. PC-9801 86 A2 is JIS 2C 24 and would become AC A4, but
// goes out as A8 A1, the same code as JIS 84 9F.
TEST(DecKanji, SendsJisWithBitSevenAndPc98RuledLinesAsRowEight) {
    struct Case {
        Pair sjis, dec;
    } cases[] = {
        {{0x88, 0x9F}, {0xB0, 0xA1}},  // 亜
        {{0x86, 0xA2}, {0xA8, 0xA1}},  // PC-9801 light horizontal
        {{0x86, 0xE4}, {0xA8, 0xC0}},  // the last pair
        {{0x84, 0x9F}, {0xA8, 0xA1}},  // JIS row-8 light horizontal itself
    };
    for (const auto& c : cases) EXPECT_EQ(toDec(c.sjis.a, c.sjis.b), c.dec) << c.sjis;
}

// A second byte without bit seven is looked up among DEC's own codes, so B0 21 gives the geta mark
// and not 亜. A8 A0 is in no table and takes the plain arithmetic: 0x20 + 0x7E = 0x9E.
TEST(DecKanji, ReceivedRuledLinesBecomePc98Codes) {
    struct Case {
        Pair dec, sjis;
    } cases[] = {
        {{0xB0, 0xA1}, {0x88, 0x9F}},
        {{0xA8, 0xA1}, {0x86, 0xA2}},
        {{0xA8, 0xC0}, {0x86, 0xE4}},
        {{0xFE, 0x21}, {0x86, 0xBA}},  // ┘
        {{0xFE, 0x26}, {0x86, 0xA2}},  // ─
        {{0xFE, 0x2B}, {0x86, 0xA4}},  // │
        // DEC's own half past the line drawing has no glyph: the geta mark.
        {{0xFE, 0x2C}, {0x81, 0xAC}},
        {{0xB0, 0x21}, {0x81, 0xAC}},
        {{0xA8, 0xC1}, {0x84, 0xBF}},  // just past row 8's ruled lines
        {{0xA8, 0xA0}, {0x84, 0x9E}},  // just before them
    };
    for (const auto& c : cases) EXPECT_EQ(fromDec(c.dec.a, c.dec.b), c.sjis) << c.dec;
}

TEST(DecKanji, EveryCharacterComesBackExceptJisRowEightRuledLines) {
    for (uint16_t j1 = 0x21; j1 <= 0x7E; ++j1)
        for (uint16_t j2 = 0x21; j2 <= 0x7E; ++j2) {
            Pair s = toSjis(j1, j2);
            Pair back = toDec(s.a, s.b);
            back = fromDec(back.a, back.b);
            // Columns 0x21 to 0x40 are the 32 ruled lines; two local codes share each DEC code, so
            // one of them cannot come back.
            bool jisRuledLine = j1 == 0x28 && j2 <= 0x40;
            if (jisRuledLine) {
                // Shown as the PC-9801's own element.
                uint16_t local = ruledLinePairs[j2 - 0x21].local - 0x8080;
                EXPECT_EQ(back, toSjis(local >> 8, local & 0xFF)) << Pair{j1, j2};
            } else {
                ASSERT_EQ(back, s) << Pair{j1, j2};
            }
        }
}

TEST(RuledLineTables, LookupsMatchTheTablesAndLeaveOtherCodesAlone) {
    std::set<uint16_t> locals;
    for (size_t k = 0; k < ruledLinePairs.size(); ++k) {
        const auto& pair = ruledLinePairs[k];
        EXPECT_EQ(pair.jisRow8, 0xA8A1 + k);
        locals.insert(pair.local);
        EXPECT_EQ(toJisRuledLine(pair.local), pair.jisRow8);
        EXPECT_EQ(toLocalRuledLine(pair.jisRow8), pair.local);
    }
    // A repeated local code would make the lookup towards JIS ambiguous.
    EXPECT_EQ(locals.size(), ruledLinePairs.size());
    for (const auto& entry : decLineDrawingMap) {
        EXPECT_EQ(toLocalRuledLine(entry.decCode), entry.local);
        // Each DEC element must land on a code from the pairs table, or it could not be sent back
        // as a ruled line.
        EXPECT_TRUE(locals.count(entry.local));
    }
    // Neighbours of the table ranges, and 0xACA1 from the local codes' own row, must pass through
    // unchanged.
    for (uint16_t code : {0x0000, 0xA8A0, 0xA8C1, 0xFE20, 0xFE2C, 0xACA1, 0xFFFF}) {
        EXPECT_EQ(toJisRuledLine(code), code);
        EXPECT_EQ(toLocalRuledLine(code), code);
    }
}

}  // namespace
}  // namespace kombu::kanji
