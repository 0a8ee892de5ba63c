/*
 * Checks the conversion between the UTF-8 of a child process and the two codes of the line,
 * Shift-JIS and DEC Kanji, in both directions. Both converters keep state between calls: one holds
 * unfinished characters and kana that may still take a sound mark, the other holds lead bytes and
 * a note about a typed character. The helpers therefore start a new converter for each string,
 * while tests about that state keep one converter over several calls. The widening of half-width
 * kana and the choice of the child's encoding by locale are tested apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "machine/posix/key_decoder.h"
#include "machine/posix/posix_line.h"

using namespace kombu::posix;

namespace {

// The flush matters for text ending in a kana such as ｶ, which in DEC Kanji would otherwise stay
// in the converter and be missing from the result.
std::string toLine(const std::string& utf8, LineCode code) {
    ToLineConverter converter;
    std::string out;
    converter.convert(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), code, out);
    converter.flush(code, out);
    return out;
}

// There is no flush in this direction, so a string ending in a lone lead byte would not show what
// became of it; the cases end on finished characters.
std::string fromLine(const std::string& bytes, LineCode code, bool utf8 = true) {
    FromLineConverter converter(utf8);
    std::string out;
    for (char c : bytes) converter.convert(static_cast<uint8_t>(c), code, out);
    return out;
}

struct ToLineCase {
    const char* what;
    std::string utf8;
    std::string shiftJis;
    std::string decKanji;
};

// What a code cannot carry becomes the geta mark, 0x81 0xAC or 0xA2 0xAE. Shift-JIS has single
// bytes for half-width kana, so ｶﾞ stays 0xB6 0xDE; DEC Kanji gets the one character ガ, 0xA5 0xAC.
// The C1 control 0x9B goes as ESC [ in Shift-JIS, where that byte also leads kanji, but unchanged
// in DEC Kanji.
const ToLineCase toLineCases[] = {
    {"ASCII and controls", "A\r\n\x1B[m", "A\r\n\x1B[m", "A\r\n\x1B[m"},
    {"kanji", "漢", "\x8A\xBF", "\xB4\xC1"},
    {"half-width katakana: full width in DEC Kanji", "ｱｶﾞﾊﾟｳﾞ｡ｰ", "\xB1\xB6\xDE\xCA\xDF\xB3\xDE\xA1\xB0",
     "\xA5\xA2\xA5\xAC\xA5\xD1\xA5\xF4\xA1\xA3\xA1\xBC"},
    {"a kana that waited for a mark, then ASCII", "ｶA", "\xB6" "A", "\xA5\xAB" "A"},
    {"a mark with no composed form", "ﾜﾞﾞ", "\xDC\xDE\xDE", "\xA5\xEF\xA1\xAB\xA1\xAB"},
    {"outside both codes", "😀é", "\x81\xAC\x81\xAC", "\xA2\xAE\xA2\xAE"},
    {"wave dash, either spelling", "〜～", "\x81\x60\x81\x60", "\xA1\xC1\xA1\xC1"},
    {"NEC special character", "①", "\x87\x40", "\xAD\xA1"},
    {"ruled line", "─", "\x84\x9F", "\xA8\xA1"},
    {"C1 control", "\xC2\x9B" "A", "\x1B[A", "\x9B" "A"},
    {"bytes UTF-8 never uses", "\xFF\x80" "A", "\x81\xAC\x81\xAC" "A", "\xA2\xAE\xA2\xAE" "A"},
    {"sequence cut short", "\xE6\xBC" "A", "\x81\xAC" "A", "\xA2\xAE" "A"},
    {"overlong and surrogate", "\xC0\xAF\xED\xA0\x80", "\x81\xAC\x81\xAC\x81\xAC", "\xA2\xAE\xA2\xAE\xA2\xAE"},
};

TEST(EncodingToLine, EachCodeAndWhatItCannotCarry) {
    for (const auto& c : toLineCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(toLine(c.utf8, LineCode::shiftJis), c.shiftJis);
        EXPECT_EQ(toLine(c.utf8, LineCode::decKanji), c.decKanji);
    }
}

TEST(EncodingToLine, ReadsEndingInsideACharacterLoseNothing) {
    const std::string text = "a漢ｱ😀〜ｶﾞb";
    for (LineCode code : {LineCode::shiftJis, LineCode::decKanji}) {
        ToLineConverter converter;
        std::string out;
        for (char c : text) {
            auto byte = static_cast<uint8_t>(c);
            converter.convert(&byte, 1, code, out);
        }
        converter.flush(code, out);
        EXPECT_EQ(out, toLine(text, code));
    }
}

TEST(EncodingToLine, AKanaAtTheEndOfAReadWaitsForItsMarkOrAFlush) {
    ToLineConverter converter;
    std::string out;
    const std::string first = "ｶ", second = "ﾞ!";
    converter.convert(reinterpret_cast<const uint8_t*>(first.data()), first.size(), LineCode::decKanji, out);
    EXPECT_EQ(out, "");
    // holding() is how a caller learns that output is still owed and that a flush is needed if no
    // more input comes.
    EXPECT_TRUE(converter.holding());
    converter.convert(reinterpret_cast<const uint8_t*>(second.data()), second.size(), LineCode::decKanji, out);
    EXPECT_EQ(out, "\xA5\xAC!");  // ガ
    out.clear();
    converter.convert(reinterpret_cast<const uint8_t*>(first.data()), first.size(), LineCode::decKanji, out);
    converter.flush(LineCode::decKanji, out);
    EXPECT_EQ(out, "\xA5\xAB");  // カ
    EXPECT_FALSE(converter.holding());
}

std::u32string widened(const std::u32string& typed) {
    KanaWidener widener;
    std::u32string out;
    // One character in can give none or several out: ｶ gives nothing until the next one arrives,
    // and an A after it then releases both カ and A. Hence the count.
    auto append = [&](KanaWidener::Output o) { out.append(o.characters, o.characters + o.count); };
    for (char32_t c : typed) append(widener.take(c));
    append(widener.flush());
    return out;
}

// Unicode has a composed ヷ for ﾜﾞ, but Shift-JIS does not, so the kana and its mark stay two
// characters. The last case ends in a kana, which only the flush brings out.
TEST(KanaWidening, KanaAndMarksBecomeFullWidthComposedWhereShiftJisHasTheCharacter) {
    const struct {
        std::u32string typed, widened;
    } cases[] = {
        {U"ｶﾀｶﾅ", U"カタカナ"},
        {U"ｶﾞｯｺｳ", U"ガッコウ"},
        {U"ﾊﾟﾊﾞﾊ", U"パバハ"},
        {U"ｳﾞｧ", U"ヴァ"},
        {U"ｱﾞﾜﾞｦﾟ", U"ア゛ワ゛ヲ゜"},
        {U"ﾞﾟ", U"゛゜"},
        {U"｡｢｣､･ｰ", U"。「」、・ー"},
        {U"ｶA漢ｷ", U"カA漢キ"},
    };
    for (const auto& c : cases) EXPECT_EQ(widened(c.typed), c.widened);
}

TEST(KanaWidening, EveryKanaHasItsOwnFullWidthFormAndTheMarksJoinTheRightOnes) {
    std::u32string voiced, semiVoiced, forms;
    for (char32_t kana = 0xFF61; kana <= 0xFF9F; ++kana) {
        char32_t full = fullWidthKana(kana);
        // Two bytes prove that the form is a full-width Shift-JIS character. The search below then
        // fails if two kana share one form.
        ASSERT_EQ(toShiftJis(full).size(), 2u) << std::hex << static_cast<uint32_t>(kana);
        EXPECT_EQ(forms.find(full), std::u32string::npos) << std::hex << static_cast<uint32_t>(kana);
        forms.push_back(full);
        // composedKana gives 0 where the mark does not join, so only real pairs are collected.
        if (char32_t c = composedKana(kana, 0xFF9E)) voiced.push_back(c);
        if (char32_t c = composedKana(kana, 0xFF9F)) semiVoiced.push_back(c);
    }
    // The order is that of the half-width codes, where ｳ comes before ｶ; this is why ヴ leads the
    // list.
    EXPECT_EQ(voiced, U"ヴガギグゲゴザジズゼゾダヂヅデドバビブベボ");
    EXPECT_EQ(semiVoiced, U"パピプペポ");
    EXPECT_EQ(static_cast<uint32_t>(fullWidthKana(U'ア')), 0u);
    EXPECT_EQ(static_cast<uint32_t>(composedKana(U'A', 0xFF9E)), 0u);
}

struct FromLineCase {
    const char* what;
    LineCode code;
    std::string line;
    std::string child;
};

// Bytes 0x9B and 0x8F are both C1 controls and Shift-JIS lead bytes, so the next byte decides:
// 0x8F P is the key PF1, 0x8F 0x5C the kanji 十. A control becomes ESC and the byte less 0x40, as
// 0x84 gives ESC D. In a broken pair only the lead byte turns into 〓; the CR after it is kept.
const FromLineCase fromLineCases[] = {
    {"Shift-JIS kanji", LineCode::shiftJis, "A\x8A\xBF", "A漢"},
    {"half-width katakana", LineCode::shiftJis, "\xB1", "ｱ"},
    {"PC-9801 ruled line", LineCode::shiftJis, "\x86\xA2", "─"},
    {"NEC special character", LineCode::shiftJis, "\x87\x40", "①"},
    {"broken pair", LineCode::shiftJis, "\x8A\r", "〓\r"},
    {"byte of no character", LineCode::shiftJis, "\xA0\xFD", "〓〓"},
    {"8-bit CSI of a cursor key", LineCode::shiftJis, "\x9B" "A", "\x1B[A"},
    {"8-bit CSI with parameters", LineCode::shiftJis, "\x9B" "28~", "\x1B[28~"},
    {"8-bit SS3 of PF1", LineCode::shiftJis, "\x8FP", "\x1BOP"},
    {"8-bit SS3 of the keypad", LineCode::shiftJis, "\x8Fu", "\x1BOu"},
    {"kanji led by 0x8F", LineCode::shiftJis, "\x8F\x5C", "十"},
    {"DEC Kanji", LineCode::decKanji, "\xB4\xC1", "漢"},
    {"JIS row-8 ruled line", LineCode::decKanji, "\xA8\xA1", "─"},
    {"NEC row in DEC form", LineCode::decKanji, "\xAD\xA1", "①"},
    {"every C1 control", LineCode::decKanji, "\x9B" "A\x8FP\x84", "\x1B[A\x1BOP\x1B" "D"},
    {"broken DEC pair", LineCode::decKanji, "\xB4\r", "〓\r"},
};

TEST(EncodingFromLine, CharactersAndControlsForAUtf8Child) {
    for (const auto& c : fromLineCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fromLine(c.line, c.code), c.child);
    }
}

TEST(EncodingFromLine, ATypedPairIsACharacterEvenWhereAKeyCouldEnd) {
    // 0x8F 0x74 is 春, and also SS3 t (keypad 4 in application mode).
    FromLineConverter converter(true);
    std::string out;
    converter.convert(0x8F, LineCode::shiftJis, out);
    converter.convert(0x74, LineCode::shiftJis, out);
    EXPECT_EQ(out, "\x1BOt");
    out.clear();
    // The note must come before the bytes it speaks for, since the converter decides as soon as
    // the second byte arrives.
    converter.noteTypedCharacter(0x8F, 0x74);
    converter.convert(0x8F, LineCode::shiftJis, out);
    converter.convert(0x74, LineCode::shiftJis, out);
    EXPECT_EQ(out, "春");
    out.clear();
    converter.convert(0x8F, LineCode::shiftJis, out);  // noted once, taken once
    converter.convert(0x74, LineCode::shiftJis, out);
    EXPECT_EQ(out, "\x1BOt");
    out.clear();
    converter.noteTypedCharacter(0x8F, 0x74);  // sent as something else (DEC Kanji): the note lapses
    // 0xBD 0xD5 is the same 春 in DEC Kanji. A note that outlived it would turn the next real
    // keypad key into a kanji.
    for (uint8_t b : {0xBD, 0xD5}) converter.convert(b, LineCode::decKanji, out);
    for (uint8_t b : {0x8F, 0x74}) converter.convert(b, LineCode::shiftJis, out);
    EXPECT_EQ(out, "春\x1BOt");
}

TEST(EncodingFromLine, AChildOutsideUtf8GetsTheLineBytesWithSevenBitControls) {
    // The kanji and the kana pass as they came; only the control 0x9B is rewritten, to ESC [.
    EXPECT_EQ(fromLine("\x8A\xBF\xB1\x9B" "A", LineCode::shiftJis, false), "\x8A\xBF\xB1\x1B[A");
    EXPECT_EQ(fromLine("\xB4\xC1\x8FP", LineCode::decKanji, false), "\xB4\xC1\x1BOP");
}

// Null arguments are passed over and an earlier one beats a later one: C.utf8 in second place wins
// over eucJP in third. Both spellings, UTF-8 and utf8, count.
TEST(EncodingLocale, TheChildsLocaleDecides) {
    EXPECT_TRUE(localeIsUtf8(nullptr, nullptr, "ja_JP.UTF-8"));
    EXPECT_TRUE(localeIsUtf8(nullptr, "C.utf8", "ja_JP.eucJP"));
    EXPECT_FALSE(localeIsUtf8("C", "C.UTF-8", "en_US.UTF-8"));  // LC_ALL wins
    EXPECT_FALSE(localeIsUtf8("", "", "ja_JP.SJIS"));
    EXPECT_FALSE(localeIsUtf8(nullptr, nullptr, nullptr));
}

}  // namespace
