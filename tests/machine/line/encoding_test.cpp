#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "machine/posix/line/encoding.h"

using namespace kombu::posix;

namespace {

std::string toLine(const std::string& utf8, LineCode code) {
    ToLineConverter converter;
    std::string out;
    converter.convert(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), code, out);
    return out;
}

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

const ToLineCase toLineCases[] = {
    {"ASCII and controls", "A\r\n\x1B[m", "A\r\n\x1B[m", "A\r\n\x1B[m"},
    {"kanji", "漢", "\x8A\xBF", "\xB4\xC1"},
    {"half-width katakana: one byte, single-shifted in DEC Kanji", "ｱｶﾞ｡", "\xB1\xB6\xDE\xA1",
     "\x8E\xB1\x8E\xB6\x8E\xDE\x8E\xA1"},
    {"outside both codes: wide as the geta mark, narrow as a stand-in", "😀é", "\x81\xAC" "e", "\xA2\xAE" "e"},
    {"wave dash, either spelling", "〜～", "\x81\x60\x81\x60", "\xA1\xC1\xA1\xC1"},
    {"NEC special character", "㍉", "\x87\x5F", "\xAD\xC0"},
    {"ruled line as the special graphic", "─", "\x0Eq\x0F", "\x0Eq\x0F"},
    {"C1 control", "\xC2\x9B" "A", "\x1B[A", "\x9B" "A"},
    {"the child's SS2, which would take a pair's first byte", "\xC2\x8E漢", "\x1BN\x8A\xBF", "\x1BN\xB4\xC1"},
    {"bytes UTF-8 never uses", "\xFF\x80" "A", "\x81\xAC\x81\xAC" "A", "\xA2\xAE\xA2\xAE" "A"},
    {"sequence cut short", "\xE6\xBC" "A", "\x81\xAC" "A", "\xA2\xAE" "A"},
    {"overlong and surrogate", "\xC0\xAF\xED\xA0\x80", "\x81\xAC\x81\xAC\x81\xAC", "\xA2\xAE\xA2\xAE\xA2\xAE"},
    {"middle dot as the half-width one", "·•", "\xA5\xA5", "\x8E\xA5\x8E\xA5"},
    {"the PC-9801's lower block where it is a single byte", "▁", "\x80", "_"},
    {"no column, nothing on the line", "e\xCC\x81\xE2\x80\x8B" "k", "ek", "ek"},
};

TEST(EncodingToLine, EachCodeAndWhatItCannotCarry) {
    for (const auto& c : toLineCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(toLine(c.utf8, LineCode::shiftJis), c.shiftJis);
        EXPECT_EQ(toLine(c.utf8, LineCode::decKanji), c.decKanji);
    }
}

// A character the child counts as one column takes one cell: box drawing as
// the line drawing SO selects (heavy, double, rounded, dashed and half lines
// as the light form with the same arms), symbols as the terminal's own
// one-cell glyph or an ASCII look-alike, anything else as '?'.
TEST(EncodingToLine, NarrowCharactersTakeOneCell) {
    const struct {
        const char* utf8;
        const char* line;  // the same in both codes
    } cases[] = {
        {"┌──┐", "\x0Elqqk\x0F"},
        {"│a│", "\x0Ex\x0F" "a\x0Ex\x0F"},
        {"├┼┤┬┴└┘", "\x0Etnuwvmj\x0F"},
        {"┏━┓┃┗┛", "\x0Elqkxmj\x0F"},
        {"╔═╗║╚╝╠╬╣", "\x0Elqkxmjtnu\x0F"},
        {"╭─╮╰╯", "\x0Elqkmj\x0F"},
        {"┄┆╌╴╵╶╷", "\x0Eqxqqxqx\x0F"},
        {"╱╲╳", "/\\X"},
        {"CPU%▽MEM%", "CPU%vMEM%"},
        {"△▲▼►◄", "^^v><"},
        {"○◎◆♦", "\x0Egg``\x0F"},
        {"●★※", "***"},
        {"▒▄█", "\x0E" "aa\x0F#"},
        {"←↑→↓", "<^>v"},
        {"café naïve Ærø", "cafe naive Aro"},
        {"“quote” ‘x’ a—b …", "\"quote\" 'x' a-b ."},
        {"20°C ×3 ①", "20oC x3 1"},
        {"αβ Жя §", "?? ?? ?"},
        {"¥‾", "\\~"},
        {"│\xC2\xA0\xC2\xA0 x", "\x0Ex\x0F   x"},  // tree's no-break spaces
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(toLine(c.utf8, LineCode::shiftJis), c.line);
        EXPECT_EQ(toLine(c.utf8, LineCode::decKanji), c.line);
    }
}

// The columns the terminal gives bytes of the line's code: SO and SI none,
// a single-shifted katakana one, a double-byte character two, any other byte one.
int terminalColumns(const std::string& bytes, LineCode code) {
    int columns = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<uint8_t>(bytes[i]);
        if (b == 0x0E || b == 0x0F) continue;
        bool lead = code == LineCode::shiftJis ? (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)
                                               : b == 0x8E || (b >= 0xA1 && b <= 0xFE);
        if (lead && i + 1 < bytes.size()) {
            columns += code == LineCode::decKanji && b == 0x8E ? 1 : 2;
            ++i;
        } else {
            ++columns;
        }
    }
    return columns;
}

std::string utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
        out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F))};
    } else {
        out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return out;
}

TEST(EncodingToLine, EveryCharacterTakesTheColumnsTheChildsLocaleGivesIt) {
    ASSERT_EQ(childColumns(U'漢'), 2) << "no UTF-8 locale to ask";
    int checked = 0;
    for (char32_t c = 0xA0; c < 0x20000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        int columns = childColumns(c);
        if (columns < 0) continue;
        for (LineCode code : {LineCode::shiftJis, LineCode::decKanji}) {
            std::string line = toLine(utf8Of(c), code);
            ASSERT_EQ(terminalColumns(line, code), columns)
                << std::hex << static_cast<uint32_t>(c) << (code == LineCode::shiftJis ? " Shift-JIS" : " DEC Kanji");
        }
        ++checked;
    }
    EXPECT_GT(checked, 50000);
}

// Between reads the terminal's shift is the child's own: the converter's
// graphics are shifted in only while the child has not done so itself.
TEST(EncodingToLine, TheChildsOwnShiftIsKeptAndTheConvertersEndsWithEachRead) {
    ToLineConverter converter;
    std::string out;
    auto read = [&](const std::string& utf8) {
        converter.convert(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), LineCode::shiftJis, out);
    };
    read("\x0Eq─\x0F─");
    EXPECT_EQ(out, "\x0Eqq\x0F\x0Eq\x0F");
    out.clear();
    read("\x0E");
    read("─x");
    read("é▽A\x0F");  // stand-ins among the child's graphics stay letters
    EXPECT_EQ(out, "\x0Eqx\x0F" "e\x0E\x0Fv\x0E" "A\x0F");
    out.clear();
    read("a\xE2");
    read("\x94\x80" "b");  // the rest of a ─ cut by the read
    EXPECT_EQ(out, "a\x0Eq\x0F" "b");
}

TEST(EncodingToLine, ReadsEndingInsideACharacterLoseNothing) {
    const std::string text = "a漢ｱ😀〜ｶﾞ─│b";
    for (LineCode code : {LineCode::shiftJis, LineCode::decKanji}) {
        ToLineConverter converter;
        std::string out;
        for (char c : text) {
            auto byte = static_cast<uint8_t>(c);
            converter.convert(&byte, 1, code, out);
        }
        std::string whole = toLine(text, code);
        // Cut reads may close and open the shift between the two lines.
        std::erase(whole, '\x0E'), std::erase(whole, '\x0F'), std::erase(out, '\x0E'), std::erase(out, '\x0F');
        EXPECT_EQ(out, whole);
    }
}

TEST(EncodingStandIn, TypedCharactersTheLineCannotCarry) {
    EXPECT_EQ(asciiStandIn(U'é'), 'e');
    EXPECT_EQ(asciiStandIn(U'’'), '\'');
    EXPECT_EQ(asciiStandIn(U'A'), 'A');
    EXPECT_EQ(asciiStandIn(U'α'), 0);
    EXPECT_EQ(asciiStandIn(U'○'), 0);  // a graphic, not an ASCII look-alike
}

struct FromLineCase {
    const char* what;
    LineCode code;
    std::string line;
    std::string child;
};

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
    {"single-shifted katakana", LineCode::decKanji, "\x8E\xB1\x8E\xDF", "ｱﾟ"},
    {"a lone SS2", LineCode::decKanji, "\x8E" "A", "\x1BN" "A"},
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
    for (uint8_t b : {0xBD, 0xD5}) converter.convert(b, LineCode::decKanji, out);
    for (uint8_t b : {0x8F, 0x74}) converter.convert(b, LineCode::shiftJis, out);
    EXPECT_EQ(out, "春\x1BOt");
}

TEST(EncodingFromLine, AChildOutsideUtf8GetsTheLineBytesWithSevenBitControls) {
    EXPECT_EQ(fromLine("\x8A\xBF\xB1\x9B" "A", LineCode::shiftJis, false), "\x8A\xBF\xB1\x1B[A");
    EXPECT_EQ(fromLine("\xB4\xC1\x8FP", LineCode::decKanji, false), "\xB4\xC1\x1BOP");
    EXPECT_EQ(fromLine("\x8E\xB1", LineCode::decKanji, false), "\x8E\xB1");  // as EUC-JP has it
}

TEST(EncodingLocale, TheChildsLocaleDecides) {
    EXPECT_TRUE(localeIsUtf8(nullptr, nullptr, "ja_JP.UTF-8"));
    EXPECT_TRUE(localeIsUtf8(nullptr, "C.utf8", "ja_JP.eucJP"));
    EXPECT_FALSE(localeIsUtf8("C", "C.UTF-8", "en_US.UTF-8"));  // LC_ALL wins
    EXPECT_FALSE(localeIsUtf8("", "", "ja_JP.SJIS"));
    EXPECT_FALSE(localeIsUtf8(nullptr, nullptr, nullptr));
}

// ---- Hosts of their own code on any port ----

// What the terminal reads (Shift-JIS) for what a host sent, whole and cut at
// every byte between two arrivals: the cut never shows.
std::string fromHost(const std::string& bytes, LineCode code, std::size_t cut = std::string::npos) {
    std::string out;
    auto take = [&](auto& converter, std::size_t from, std::size_t to) {
        std::vector<uint8_t> buffer(FromHostConverter::outputBound(to - from));
        auto* in = reinterpret_cast<const uint8_t*>(bytes.data()) + from;
        std::size_t made = 0;
        if constexpr (std::is_same_v<std::decay_t<decltype(converter)>, ToLineConverter>)
            made = converter.convert(in, to - from, LineCode::shiftJis, buffer.data());
        else
            made = converter.convert(in, to - from, code, buffer.data());
        out.append(reinterpret_cast<const char*>(buffer.data()), made);
    };
    const std::size_t at = std::min(cut, bytes.size());
    if (code == LineCode::utf8) {
        ToLineConverter converter(ToLineConverter::Widths::host);
        take(converter, 0, at);
        take(converter, at, bytes.size());
    } else {
        FromHostConverter converter;
        take(converter, 0, at);
        take(converter, at, bytes.size());
    }
    return out;
}

struct HostCase {
    const char* what;
    std::string host;
    std::string terminal;
};

// SI and SO at once change nothing: a UTF-8 read ends with the line drawing
// shifted out, the next takes it up again.
std::string withoutIdleShifts(std::string text) {
    for (std::size_t at; (at = text.find("\x0F\x0E")) != std::string::npos;) text.erase(at, 2);
    return text;
}

void expectEveryCut(const HostCase& c, LineCode code) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fromHost(c.host, code), c.terminal);
    for (std::size_t cut = 0; cut <= c.host.size(); ++cut) {
        ASSERT_EQ(withoutIdleShifts(fromHost(c.host, code, cut)), c.terminal) << "cut after " << cut;
    }
}

const HostCase utf8HostCases[] = {
    // systemd's status: the bullet has no one-cell form, so its stand-in keeps the column.
    {"systemctl", "\xE2\x97\x8F nginx.service", "* nginx.service"},
    {"tree", "\xE2\x94\x94\xE2\x94\x80 a", "\x0Emq\x0F a"},
    {"japanese file names", "日本語.txt ｶﾅ", "\x93\xFA\x96\x7B\x8C\xEA.txt \xB6\xC5"},
    {"0x80..0x9F are parts of characters", "\xE3\x82\x9B\xC2\x9B" "A", "\x81\x4A\x1B[A"},
    {"invalid: one mark each, the next byte as itself", "\xE6\x97" "A\xFF\x1B[m", "\x81\xAC" "A\x81\xAC\x1B[m"},
    {"outside Shift-JIS, wide", "\xF0\x9F\x98\x80|", "\x81\xAC|"},
};

TEST(HostCodeUtf8, ReceivedTextTakesTheHostsColumnsCutAnywhere) {
    setAmbiguousWide(false);
    for (const auto& c : utf8HostCases) expectEveryCut(c, LineCode::utf8);
}

// Ambiguous characters are narrow as on Linux; --ambiguous wide makes them
// the double-byte characters Shift-JIS has for them.  The setting is read
// for each character the first time it is met, so each case has one of its own.
TEST(HostCodeUtf8, AmbiguousCharactersAreNarrowUnlessTheHostCountsThemWide) {
    EXPECT_TRUE(isEastAsianAmbiguous(U'α'));
    EXPECT_TRUE(isEastAsianAmbiguous(U'─'));
    EXPECT_FALSE(isEastAsianAmbiguous(U'a'));
    EXPECT_FALSE(isEastAsianAmbiguous(U'漢'));
    setAmbiguousWide(false);
    EXPECT_EQ(hostColumns(U'α'), 1);
    EXPECT_EQ(fromHost("\xCE\xB1" "b", LineCode::utf8), "?b");  // α: no one-cell form
    setAmbiguousWide(true);
    EXPECT_EQ(hostColumns(U'α'), 2);
    EXPECT_EQ(hostColumns(U'a'), 1);
    EXPECT_EQ(hostColumns(U'漢'), 2);
    EXPECT_EQ(fromHost("\xCE\xB2" "b\xE2\x97\x8B", LineCode::utf8), "\x83\xC0" "b\x81\x9B");  // β ○ as pairs
    setAmbiguousWide(false);
}

const HostCase eucJpCases[] = {
    {"kanji and ASCII", "\xC6\xFC\xCB\xDC ls -d", "\x93\xFA\x96\x7B ls -d"},
    {"SS2 katakana", "\x8E\xB6\x8E\xC5", "\xB6\xC5"},
    {"SS3 JIS X 0212: one mark", "\x8F\xB0\xA1x", "\x81\xACx"},
    {"row-8 ruled lines at the PC-9801's codes", "\xA8\xA1\xA8\xA2", "\x86\xA2\x86\xA4"},
    {"C1 control in 7 bits", "\x9B" "2J\x84", "\x1B[2J\x1B" "D"},
    {"a first byte without its partner", "\xC6" "A\xC6\r\n", "\x81\xAC" "A\x81\xAC\r\n"},
    {"bytes outside EUC-JP", "\xA0\xFF" "z", "\x81\xAC\x81\xAC" "z"},
    {"SS2 without katakana", "\x8E" "A\x8E\xE0\xA1", "\x81\xAC" "A\x81\xAC\xE0\x9F"},
};

TEST(HostCodeEucJp, ReceivedTextAsShiftJisCutAnywhere) {
    for (const auto& c : eucJpCases) expectEveryCut(c, LineCode::eucJp);
}

const HostCase iso2022JpCases[] = {
    {"kanji between designations", "a\x1B$B\x46\x7C\x4B\x5C\x1B(Bb", "a\x93\xFA\x96\x7B" "b"},
    {"the older JIS C 6226 and the long form", "\x1B$@\x30\x21\x1B$(B\x30\x21\x1B(J~", "\x88\x9F\x88\x9F~"},
    {"half-width katakana", "\x1B(I\x36\x45\x1B(B.", "\xB6\xC5."},
    {"controls and sequences inside kanji", "\x1B$B\x30\x21\r\n\x1B[1m\x30\x21\x1B(B", "\x88\x9F\r\n\x1B[1m\x88\x9F"},
    {"the terminal's own designations pass", "\x1B(0q\x1B(B", "\x1B(0q"},
    {"an unknown set: one mark", "\x1B$(Dx", "\x81\xACx"},
    {"a pair cut by a control", "\x1B$B\x30\n\x1B(B", "\x81\xAC\n"},
    {"8-bit bytes: one mark each", "\xB1\xE6" "a", "\x81\xAC\x81\xAC" "a"},
    {"a string's ST", "\x1BP1$r\x1B\\\x1B$B\x30\x21", "\x1BP1$r\x1B\\\x88\x9F"},
};

TEST(HostCodeIso2022Jp, DesignationsSwitchWhatFollowsCutAnywhere) {
    for (const auto& c : iso2022JpCases) expectEveryCut(c, LineCode::iso2022Jp);
}

// What the terminal sends (Shift-JIS) as each host takes it, and how many
// characters went as the geta mark.
std::string toHost(const std::string& bytes, LineCode code, unsigned* substitutions = nullptr) {
    ToHostConverter converter;
    std::string out;
    for (char c : bytes) {
        uint8_t buffer[ToHostConverter::mostPerByte];
        const std::size_t made = converter.convert(static_cast<uint8_t>(c), code, buffer);
        EXPECT_LE(made, ToHostConverter::mostPerByte);
        out.append(reinterpret_cast<const char*>(buffer), made);
    }
    const unsigned taken = converter.takeSubstitutions();
    if (substitutions != nullptr) *substitutions = taken;
    return out;
}

struct SendCase {
    const char* what;
    std::string terminal;
    std::string utf8, eucJp, iso2022Jp;
    unsigned substituted;  // in EUC-JP and ISO-2022-JP; UTF-8 carries all but a broken pair
};

const SendCase sendCases[] = {
    {"typed kanji", "\x93\xFA\x96\x7B", "日本", "\xC6\xFC\xCB\xDC", "\x1B$B\x46\x7C\x1B(B\x1B$B\x4B\x5C\x1B(B", 0},
    {"ASCII and controls", "ls\r\x1B[A", "ls\r\x1B[A", "ls\r\x1B[A", "ls\r\x1B[A", 0},
    {"half-width katakana", "\xB1", "ｱ", "\x8E\xB1", "\x1B(I\x31\x1B(B", 0},
    {"the PC-9801's ruled line", "\x86\xA2", "─", "\xA8\xA1", "\x1B$B\x28\x21\x1B(B", 0},
    {"an IBM-row twin as its JIS X 0208 form", "\xFA\x54", "￢", "\xA2\xCC", "\x1B$B\x22\x4C\x1B(B", 0},
    {"an IBM-row kanji JIS X 0208 has not", "\xFB\xFC", "髙", "\xA2\xAE", "\x1B$B\x22\x2E\x1B(B", 1},
    {"a NEC special character EUC-JP has not", "\x87\x40", "①", "\xA2\xAE", "\x1B$B\x22\x2E\x1B(B", 1},
};

TEST(HostCodeSending, TypedTextReachesEachHostInItsCode) {
    for (const auto& c : sendCases) {
        SCOPED_TRACE(c.what);
        unsigned substituted = 0;
        EXPECT_EQ(toHost(c.terminal, LineCode::utf8, &substituted), c.utf8);
        EXPECT_EQ(substituted, 0u);
        EXPECT_EQ(toHost(c.terminal, LineCode::eucJp, &substituted), c.eucJp);
        EXPECT_EQ(substituted, c.substituted);
        EXPECT_EQ(toHost(c.terminal, LineCode::iso2022Jp, &substituted), c.iso2022Jp);
        EXPECT_EQ(substituted, c.substituted);
    }
}

TEST(HostCodeSending, ABrokenPairGoesAsOneMarkAndTheByteAfterAsItself) {
    unsigned substituted = 0;
    EXPECT_EQ(toHost("\x93\r\xFF", LineCode::utf8, &substituted), "〓\r〓");
    EXPECT_EQ(substituted, 2u);
    // The most one byte can make: a stray lead byte and a byte no code has, each a wrapped mark.
    EXPECT_EQ(toHost("\x93\xFF", LineCode::iso2022Jp, &substituted), "\x1B$B\x22\x2E\x1B(B\x1B$B\x22\x2E\x1B(B");
    EXPECT_EQ(substituted, 2u);
    EXPECT_EQ(toHost("\x81\xAC", LineCode::eucJp, &substituted), "\xA2\xAE");  // a typed 〓 is no substitution
    EXPECT_EQ(substituted, 0u);
}

}  // namespace
