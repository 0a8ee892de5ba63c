// A pty host speaks the user's locale, mostly UTF-8; the terminal speaks
// Shift-JIS or DEC Kanji on its line.  The conversion sits in between; it
// keeps a sequence cut at the end of a read for the next one, so nothing is
// lost.  Each character goes so that it takes on the PC-9801's screen the
// columns the child's locale gives it: a full-screen program's cursor then
// stands where the program thinks.  Runs of ASCII pass in one piece, and each
// other character's carriage is worked out once and then remembered.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

#include "core/control_codes.h"
#include "machine/posix/line/encoding.h"

namespace kombu::posix {
namespace {

constexpr char getaUtf8[] = "\xE3\x80\x93";  // 〓
constexpr uint8_t getaSjis[2] = {0x81, 0xAC};
constexpr uint8_t getaDec[2] = {0xA2, 0xAE};

// The PC-9801's ruled lines (Shift-JIS row 0x86) in the order of the JIS row-8
// elements 0x2821.. that Unicode knows.
// clang-format off
constexpr uint16_t pc98RuledLines[32] = {
    0x86A2, 0x86A4, 0x86AE, 0x86B2, 0x86BA, 0x86B6, 0x86BE, 0x86CE, 0x86C6, 0x86D6, 0x86DE,
    0x86A3, 0x86A5, 0x86B1, 0x86B5, 0x86BD, 0x86B9, 0x86C5, 0x86D5, 0x86CD, 0x86DD, 0x86ED,
    0x86C2, 0x86D1, 0x86CA, 0x86D9, 0x86E1, 0x86BF, 0x86D2, 0x86C7, 0x86DA, 0x86E4};
// clang-format on

// One iconv conversion, opened once per thread that uses it.
class Iconv {
public:
    Iconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Iconv() {
        if (handle_ != reinterpret_cast<iconv_t>(-1)) iconv_close(handle_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts the whole input or nothing; the output is appended.
    bool convert(const void* input, std::size_t size, std::string& out) {
        if (handle_ == reinterpret_cast<iconv_t>(-1)) return false;
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char buffer[16];
        char* in = const_cast<char*>(static_cast<const char*>(input));
        std::size_t inLeft = size;
        char* o = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(handle_, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) return false;
        // Some converters keep the last character back until flushed.
        if (iconv(handle_, nullptr, nullptr, &o, &outLeft) == static_cast<std::size_t>(-1)) return false;
        out.append(buffer, o);
        return o != buffer;
    }

private:
    iconv_t handle_;
};

Iconv& utf32ToCp932() {
    thread_local Iconv conversion("CP932", "UTF-32LE");
    return conversion;
}
Iconv& utf32ToEucJp() {
    thread_local Iconv conversion("EUC-JP", "UTF-32LE");
    return conversion;
}
Iconv& cp932ToUtf8() {
    thread_local Iconv conversion("UTF-8", "CP932");
    return conversion;
}
Iconv& eucJpToUtf8() {
    thread_local Iconv conversion("UTF-8", "EUC-JP");
    return conversion;
}

bool isSjisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isSjisTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
bool isDecByte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }

// The standard Shift_JIS <-> JIS X 0208 arithmetic.
void sjisToJis(uint8_t lead, uint8_t trail, uint8_t& j1, uint8_t& j2) {
    int row = lead <= 0x9F ? 2 * lead - 0xE1 : 2 * lead - 0x161;
    if (trail >= 0x9F) ++row;
    int cell = trail < 0x7F ? trail - 0x1F : trail < 0x9F ? trail - 0x20 : trail - 0x7E;
    j1 = static_cast<uint8_t>(row);
    j2 = static_cast<uint8_t>(cell);
}
void jisToSjis(uint8_t j1, uint8_t j2, uint8_t& lead, uint8_t& trail) {
    lead = static_cast<uint8_t>(j1 < 0x5F ? (j1 + 0xE1) / 2 : (j1 + 0x161) / 2);
    if (j1 & 1)
        trail = static_cast<uint8_t>(j2 < 0x60 ? j2 + 0x1F : j2 + 0x20);
    else
        trail = static_cast<uint8_t>(j2 + 0x7E);
}
bool isJisByte(uint8_t b) { return b >= 0x21 && b <= 0x7E; }

void appendGeta(LineCode code, std::string& out) {
    const uint8_t* geta = code == LineCode::decKanji ? getaDec : getaSjis;
    out.push_back(static_cast<char>(geta[0]));
    out.push_back(static_cast<char>(geta[1]));
}

// The bytes a character has in the line's code as a double-byte character
// (or the single byte CP932 gives it), the geta mark where it has none.
void convertCharacter(uint32_t cp, LineCode code, std::string& out) {
    std::string bytes;
    if (code == LineCode::shiftJis) {
        if (utf32ToCp932().convert(&cp, 4, bytes)) {
            bool single = bytes.size() == 1;
            bool pair = bytes.size() == 2 && isSjisLead(static_cast<uint8_t>(bytes[0]));
            if (single || pair) {
                out += bytes;
                return;
            }
        }
        // EUC-JP maps a few characters (the wave dash) that CP932 spells differently.
        bytes.clear();
        if (utf32ToEucJp().convert(&cp, 4, bytes) && bytes.size() == 2 && isDecByte(static_cast<uint8_t>(bytes[0])) &&
            isDecByte(static_cast<uint8_t>(bytes[1]))) {
            uint8_t lead, trail;
            jisToSjis(static_cast<uint8_t>(bytes[0]) - 0x80, static_cast<uint8_t>(bytes[1]) - 0x80, lead, trail);
            out.push_back(static_cast<char>(lead));
            out.push_back(static_cast<char>(trail));
            return;
        }
        appendGeta(code, out);
        return;
    }
    if (utf32ToEucJp().convert(&cp, 4, bytes)) {
        bool single = bytes.size() == 1 && static_cast<uint8_t>(bytes[0]) < 0x80;
        bool pair =
            bytes.size() == 2 && isDecByte(static_cast<uint8_t>(bytes[0])) && isDecByte(static_cast<uint8_t>(bytes[1]));
        if (single || pair) {
            out += bytes;
            return;
        }
    }
    // CP932 knows the NEC special characters (row 13) and the other spelling
    // of a few; its JIS X 0208 rows carry over to DEC Kanji.
    bytes.clear();
    if (utf32ToCp932().convert(&cp, 4, bytes) && bytes.size() == 2) {
        uint8_t j1, j2;
        sjisToJis(static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>(bytes[1]), j1, j2);
        if (isJisByte(j1) && isJisByte(j2)) {
            out.push_back(static_cast<char>(j1 + 0x80));
            out.push_back(static_cast<char>(j2 + 0x80));
            return;
        }
    }
    appendGeta(code, out);
}

// ---- One cell for a narrow character ----------------------------------------

// How one character goes on the line: bytes as they are, a special graphic
// (the byte 0x60..0x7E that SO selects), or nothing at all.
struct Carriage {
    enum Kind : uint8_t { unknown, bytes, graphic, nothing };
    Kind kind = unknown;
    uint8_t count = 0;  // bytes: 1 or 2
    uint8_t first = 0;
    uint8_t second = 0;

    static Carriage single(uint8_t b) { return {bytes, 1, b, 0}; }
    static Carriage pair(uint8_t a, uint8_t b) { return {bytes, 2, a, b}; }
    static Carriage special(uint8_t b) { return {graphic, 1, b, 0}; }
    uint32_t packed() const { return uint32_t{kind} << 24 | uint32_t{count} << 16 | uint32_t{first} << 8 | second; }
    static Carriage unpacked(uint32_t v) {
        return {static_cast<Kind>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                static_cast<uint8_t>(v)};
    }
};

using controls::SI;
using controls::SO;
using controls::SS2;
constexpr uint8_t halfWidthMiddleDot = 0xA5;  // ･
constexpr uint8_t lowerEighthBlock = 0x80;    // ▁, no lead byte in Shift-JIS

// A half-width katakana byte (0xA1..0xDF): itself in Shift-JIS; in DEC
// Kanji, where it would lead a pair, single-shifted from G2.
Carriage kana(uint8_t byte, LineCode code) {
    return code == LineCode::shiftJis ? Carriage::single(byte) : Carriage::pair(SS2, byte);
}

// U+2500..U+257F as the DEC line-drawing byte of the nearest light form with
// the same arms (j ┘ k ┐ l ┌ m └ n ┼ q ─ t ├ u ┤ v ┴ w ┬ x │): heavy, double,
// rounded and dashed lines become light ones, a half line the whole line.
// The diagonals have no graphic and stand in as ASCII.
constexpr std::string_view boxDrawingForms = "qqxxqqxxqqxxllll"    // ─━│┃┄┅┆┇┈┉┊┋┌┍┎┏
                                             "kkkkmmmmjjjjtttt"    // ┐┑┒┓└┕┖┗┘┙┚┛├┝┞┟
                                             "ttttuuuuuuuuwwww"    // ┠┡┢┣┤┥┦┧┨┩┪┫┬┭┮┯
                                             "wwwwvvvvvvvvnnnn"    // ┰┱┲┳┴┵┶┷┸┹┺┻┼┽┾┿
                                             "nnnnnnnnnnnnqqxx"    // ╀╁╂╃╄╅╆╇╈╉╊╋╌╍╎╏
                                             "qxlllkkkmmmjjjtt"    // ═║╒╓╔╕╖╗╘╙╚╛╜╝╞╟
                                             "tuuuwwwvvvnnnlkj"    // ╠╡╢╣╤╥╦╧╨╩╪╫╬╭╮╯
                                             "m/\\Xqxqxqxqxqxqx";  // ╰╱╲╳╴╵╶╷╸╹╺╻╼╽╾╿
static_assert(boxDrawingForms.size() == 0x80);

// Narrow symbols with a one-cell form: a special graphic ('`' ♦, 'a' the
// PC-9801's ▄ for the checkerboard, 'g' ○), the half-width middle dot, the
// PC-9801's ▁ (0x80, a single byte in Shift-JIS only), or an ASCII
// look-alike.  In code-point order.
struct OneCellForm {
    char32_t character;
    enum Kind : uint8_t { ascii, graphic, middleDot, lowerBlock } kind;
    char byte;
};
// clang-format off
constexpr OneCellForm oneCellForms[] = {
    {0x00A0, OneCellForm::ascii, ' '},    {0x00A1, OneCellForm::ascii, '!'},   // NBSP ¡
    {0x00A2, OneCellForm::ascii, 'c'},    {0x00A6, OneCellForm::ascii, '|'},   // ¢ ¦
    {0x00A8, OneCellForm::ascii, '"'},    {0x00AB, OneCellForm::ascii, '<'},   // ¨ «
    {0x00AD, OneCellForm::ascii, '-'},    {0x00B0, OneCellForm::ascii, 'o'},   // SHY °
    {0x00B2, OneCellForm::ascii, '2'},    {0x00B3, OneCellForm::ascii, '3'},   // ² ³
    {0x00B4, OneCellForm::ascii, '\''},   {0x00B5, OneCellForm::ascii, 'u'},   // ´ µ
    {0x00B7, OneCellForm::middleDot, 0},  {0x00B9, OneCellForm::ascii, '1'},   // · ¹
    {0x00BB, OneCellForm::ascii, '>'},    {0x00BF, OneCellForm::ascii, '?'},   // » ¿
    {0x00D7, OneCellForm::ascii, 'x'},    {0x00F7, OneCellForm::ascii, '/'},   // × ÷
    {0x2010, OneCellForm::ascii, '-'},    {0x2011, OneCellForm::ascii, '-'},   // ‐ ‑
    {0x2012, OneCellForm::ascii, '-'},    {0x2013, OneCellForm::ascii, '-'},   // ‒ –
    {0x2014, OneCellForm::ascii, '-'},    {0x2015, OneCellForm::ascii, '-'},   // — ―
    {0x2016, OneCellForm::ascii, '|'},    {0x2018, OneCellForm::ascii, '\''},  // ‖ ‘
    {0x2019, OneCellForm::ascii, '\''},   {0x201A, OneCellForm::ascii, ','},   // ’ ‚
    {0x201C, OneCellForm::ascii, '"'},    {0x201D, OneCellForm::ascii, '"'},   // “ ”
    {0x201E, OneCellForm::ascii, '"'},    {0x2020, OneCellForm::ascii, '+'},   // „ †
    {0x2022, OneCellForm::middleDot, 0},  {0x2025, OneCellForm::ascii, '.'},   // • ‥
    {0x2026, OneCellForm::ascii, '.'},    {0x2030, OneCellForm::ascii, '%'},   // … ‰
    {0x2032, OneCellForm::ascii, '\''},   {0x2033, OneCellForm::ascii, '"'},   // ′ ″
    {0x2039, OneCellForm::ascii, '<'},    {0x203A, OneCellForm::ascii, '>'},   // ‹ ›
    {0x203B, OneCellForm::ascii, '*'},    {0x2103, OneCellForm::ascii, 'C'},   // ※ ℃
    {0x2190, OneCellForm::ascii, '<'},    {0x2191, OneCellForm::ascii, '^'},   // ← ↑
    {0x2192, OneCellForm::ascii, '>'},    {0x2193, OneCellForm::ascii, 'v'},   // → ↓
    {0x21D2, OneCellForm::ascii, '>'},    {0x2212, OneCellForm::ascii, '-'},   // ⇒ −
    {0x2215, OneCellForm::ascii, '/'},    {0x2217, OneCellForm::ascii, '*'},   // ∕ ∗
    {0x2219, OneCellForm::middleDot, 0},  {0x2223, OneCellForm::ascii, '|'},   // ∙ ∣
    {0x2225, OneCellForm::ascii, '|'},    {0x2227, OneCellForm::ascii, '^'},   // ∥ ∧
    {0x2228, OneCellForm::ascii, 'v'},    {0x223C, OneCellForm::ascii, '~'},   // ∨ ∼
    {0x2252, OneCellForm::ascii, '='},    {0x2261, OneCellForm::ascii, '='},   // ≒ ≡
    {0x2264, OneCellForm::ascii, '<'},    {0x2265, OneCellForm::ascii, '>'},   // ≤ ≥
    {0x226A, OneCellForm::ascii, '<'},    {0x226B, OneCellForm::ascii, '>'},   // ≪ ≫
    {0x2581, OneCellForm::lowerBlock, '_'}, {0x2584, OneCellForm::graphic, 'a'},  // ▁ ▄
    {0x2588, OneCellForm::ascii, '#'},    {0x2591, OneCellForm::graphic, 'a'}, // █ ░
    {0x2592, OneCellForm::graphic, 'a'},  {0x2593, OneCellForm::graphic, 'a'}, // ▒ ▓
    {0x25A0, OneCellForm::ascii, '#'},    {0x25A1, OneCellForm::ascii, '#'},   // ■ □
    {0x25B2, OneCellForm::ascii, '^'},    {0x25B3, OneCellForm::ascii, '^'},   // ▲ △
    {0x25B4, OneCellForm::ascii, '^'},    {0x25B6, OneCellForm::ascii, '>'},   // ▴ ▶
    {0x25B7, OneCellForm::ascii, '>'},    {0x25B8, OneCellForm::ascii, '>'},   // ▷ ▸
    {0x25BA, OneCellForm::ascii, '>'},    {0x25BC, OneCellForm::ascii, 'v'},   // ► ▼
    {0x25BD, OneCellForm::ascii, 'v'},    {0x25BE, OneCellForm::ascii, 'v'},   // ▽ ▾
    {0x25C0, OneCellForm::ascii, '<'},    {0x25C1, OneCellForm::ascii, '<'},   // ◀ ◁
    {0x25C2, OneCellForm::ascii, '<'},    {0x25C4, OneCellForm::ascii, '<'},   // ◂ ◄
    {0x25C6, OneCellForm::graphic, '`'},  {0x25C7, OneCellForm::graphic, '`'}, // ◆ ◇
    {0x25CB, OneCellForm::graphic, 'g'},  {0x25CE, OneCellForm::graphic, 'g'}, // ○ ◎
    {0x25CF, OneCellForm::ascii, '*'},    {0x25EF, OneCellForm::graphic, 'g'}, // ● ◯
    {0x2605, OneCellForm::ascii, '*'},    {0x2606, OneCellForm::ascii, '*'},   // ★ ☆
    {0x2666, OneCellForm::graphic, '`'},  {0x266D, OneCellForm::ascii, 'b'},   // ♦ ♭
    {0x266F, OneCellForm::ascii, '#'},    {0xFFFD, OneCellForm::ascii, '?'},   // ♯ �
};
// clang-format on

// U+00C0..U+017F, the accented Latin letters, as their base letters.
constexpr std::string_view latinBaseLetters = "AAAAAAACEEEEIIIIDNOOOOO?OUUUUYPs"   // ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞß
                                              "aaaaaaaceeeeiiiidnooooo?ouuuuypy"   // àáâãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿ
                                              "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"   // ĀāĂăĄąĆćĈĉĊċČčĎďĐđĒēĔĕĖėĘęĚěĜĝĞğ
                                              "GgGgHhHhIiIiIiIiIiJjJjKkkLlLlLlL"   // ĠġĢģĤĥĦħĨĩĪīĬĭĮįİıĲĳĴĵĶķĸĹĺĻļĽľĿ
                                              "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSs"   // ŀŁłŃńŅņŇňŉŊŋŌōŎŏŐőŒœŔŕŖŗŘřŚśŜŝŞş
                                              "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";  // ŠšŢţŤťŦŧŨũŪūŬŭŮůŰűŲųŴŵŶŷŸŹźŻżŽžſ
static_assert(latinBaseLetters.size() == 0xC0);

const OneCellForm* oneCellForm(char32_t character) {
    const OneCellForm* begin = oneCellForms;
    const OneCellForm* end = begin + std::size(oneCellForms);
    const OneCellForm* at =
        std::lower_bound(begin, end, character, [](const OneCellForm& f, char32_t c) { return f.character < c; });
    return at != end && at->character == character ? at : nullptr;
}

// A character the child counts as one column, in one cell of the terminal.
Carriage oneCell(char32_t cp, LineCode code) {
    if (cp >= 0x2500 && cp <= 0x257F) {
        auto form = static_cast<uint8_t>(boxDrawingForms[cp - 0x2500]);
        return form >= 0x60 ? Carriage::special(form) : Carriage::single(form);
    }
    if (const OneCellForm* form = oneCellForm(cp)) {
        switch (form->kind) {
        case OneCellForm::graphic: return Carriage::special(static_cast<uint8_t>(form->byte));
        case OneCellForm::middleDot: return kana(halfWidthMiddleDot, code);
        case OneCellForm::lowerBlock:
            if (code == LineCode::shiftJis) return Carriage::single(lowerEighthBlock);
            break;
        case OneCellForm::ascii: break;
        }
        return Carriage::single(static_cast<uint8_t>(form->byte));
    }
    // A single byte of the line's own (¥ as 0x5C, ‾ as 0x7E, which the PC-9801 shows so).
    std::string bytes;
    convertCharacter(cp, code, bytes);
    if (bytes.size() == 1) return Carriage::single(static_cast<uint8_t>(bytes[0]));
    return Carriage::single(static_cast<uint8_t>(asciiStandIn(cp) != 0 ? asciiStandIn(cp) : '?'));
}

// A code point from U+00A0 up, as the child's (or the host's) width asks.
Carriage carriageOf(char32_t cp, LineCode code, bool hostWidths) {
    if (isHalfWidthKana(cp)) return kana(static_cast<uint8_t>(0xA1 + (cp - 0xFF61)), code);
    int columns = hostWidths ? hostColumns(cp) : childColumns(cp);
    if (columns == 0) return Carriage{Carriage::nothing};
    if (columns == 1) return oneCell(cp, code);
    // Two columns, or a width the locale does not know: the character as the line has it.
    std::string bytes;
    convertCharacter(cp, code, bytes);
    if (bytes.size() == 2) return Carriage::pair(static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>(bytes[1]));
    if (bytes.size() == 1) return Carriage::single(static_cast<uint8_t>(bytes[0]));
    return Carriage{Carriage::nothing};
}

// What carriageOf gave for each character of the Basic Multilingual Plane,
// per line code (Shift-JIS and DEC Kanji with the child's widths, Shift-JIS
// with a UTF-8 host's), packed; 0 while not yet asked.  Both threads that
// convert may fill it; they write the same value.
std::atomic<uint32_t> knownCarriages[3][0x10000];

Carriage knownCarriage(uint32_t cp, LineCode code, bool hostWidths) {
    if (cp > 0xFFFF) return carriageOf(cp, code, hostWidths);
    std::atomic<uint32_t>& known = knownCarriages[hostWidths ? 2 : (code == LineCode::decKanji ? 1 : 0)][cp];
    uint32_t packed = known.load(std::memory_order_relaxed);
    if (packed == 0) {
        packed = carriageOf(cp, code, hostWidths).packed();
        known.store(packed, std::memory_order_relaxed);
    }
    return Carriage::unpacked(packed);
}

std::atomic<bool> ambiguousWide{false};

// East Asian Width "A" (Unicode 15), without the private-use areas and the
// variation selectors.
struct CodeRange {
    char32_t first, last;
};
// clang-format off
constexpr CodeRange ambiguousRanges[] = {
    {0x00A1, 0x00A1}, {0x00A4, 0x00A4}, {0x00A7, 0x00A8}, {0x00AA, 0x00AA}, {0x00AD, 0x00AE}, {0x00B0, 0x00B4},
    {0x00B6, 0x00BA}, {0x00BC, 0x00BF}, {0x00C6, 0x00C6}, {0x00D0, 0x00D0}, {0x00D7, 0x00D8}, {0x00DE, 0x00E1},
    {0x00E6, 0x00E6}, {0x00E8, 0x00EA}, {0x00EC, 0x00ED}, {0x00F0, 0x00F0}, {0x00F2, 0x00F3}, {0x00F7, 0x00FA},
    {0x00FC, 0x00FC}, {0x00FE, 0x00FE}, {0x0101, 0x0101}, {0x0111, 0x0111}, {0x0113, 0x0113}, {0x011B, 0x011B},
    {0x0126, 0x0127}, {0x012B, 0x012B}, {0x0131, 0x0133}, {0x0138, 0x0138}, {0x013F, 0x0142}, {0x0144, 0x0144},
    {0x0148, 0x014B}, {0x014D, 0x014D}, {0x0152, 0x0153}, {0x0166, 0x0167}, {0x016B, 0x016B}, {0x01CE, 0x01CE},
    {0x01D0, 0x01D0}, {0x01D2, 0x01D2}, {0x01D4, 0x01D4}, {0x01D6, 0x01D6}, {0x01D8, 0x01D8}, {0x01DA, 0x01DA},
    {0x01DC, 0x01DC}, {0x0251, 0x0251}, {0x0261, 0x0261}, {0x02C4, 0x02C4}, {0x02C7, 0x02C7}, {0x02C9, 0x02CB},
    {0x02CD, 0x02CD}, {0x02D0, 0x02D0}, {0x02D8, 0x02DB}, {0x02DD, 0x02DD}, {0x02DF, 0x02DF}, {0x0300, 0x036F},
    {0x0391, 0x03A1}, {0x03A3, 0x03A9}, {0x03B1, 0x03C1}, {0x03C3, 0x03C9}, {0x0401, 0x0401}, {0x0410, 0x044F},
    {0x0451, 0x0451}, {0x2010, 0x2010}, {0x2013, 0x2016}, {0x2018, 0x2019}, {0x201C, 0x201D}, {0x2020, 0x2022},
    {0x2024, 0x2027}, {0x2030, 0x2030}, {0x2032, 0x2033}, {0x2035, 0x2035}, {0x203B, 0x203B}, {0x203E, 0x203E},
    {0x2074, 0x2074}, {0x207F, 0x207F}, {0x2081, 0x2084}, {0x20AC, 0x20AC}, {0x2103, 0x2103}, {0x2105, 0x2105},
    {0x2109, 0x2109}, {0x2113, 0x2113}, {0x2116, 0x2116}, {0x2121, 0x2122}, {0x2126, 0x2126}, {0x212B, 0x212B},
    {0x2153, 0x2154}, {0x215B, 0x215E}, {0x2160, 0x216B}, {0x2170, 0x2179}, {0x2189, 0x2189}, {0x2190, 0x2199},
    {0x21B8, 0x21B9}, {0x21D2, 0x21D2}, {0x21D4, 0x21D4}, {0x21E7, 0x21E7}, {0x2200, 0x2200}, {0x2202, 0x2203},
    {0x2207, 0x2208}, {0x220B, 0x220B}, {0x220F, 0x220F}, {0x2211, 0x2211}, {0x2215, 0x2215}, {0x221A, 0x221A},
    {0x221D, 0x2220}, {0x2223, 0x2223}, {0x2225, 0x2225}, {0x2227, 0x222C}, {0x222E, 0x222E}, {0x2234, 0x2237},
    {0x223C, 0x223D}, {0x2248, 0x2248}, {0x224C, 0x224C}, {0x2252, 0x2252}, {0x2260, 0x2261}, {0x2264, 0x2267},
    {0x226A, 0x226B}, {0x226E, 0x226F}, {0x2282, 0x2283}, {0x2286, 0x2287}, {0x2295, 0x2295}, {0x2299, 0x2299},
    {0x22A5, 0x22A5}, {0x22BF, 0x22BF}, {0x2312, 0x2312}, {0x2460, 0x24E9}, {0x24EB, 0x254B}, {0x2550, 0x2573},
    {0x2580, 0x258F}, {0x2592, 0x2595}, {0x25A0, 0x25A1}, {0x25A3, 0x25A9}, {0x25B2, 0x25B3}, {0x25B6, 0x25B7},
    {0x25BC, 0x25BD}, {0x25C0, 0x25C1}, {0x25C6, 0x25C8}, {0x25CB, 0x25CB}, {0x25CE, 0x25D1}, {0x25E2, 0x25E5},
    {0x25EF, 0x25EF}, {0x2605, 0x2606}, {0x2609, 0x2609}, {0x260E, 0x260F}, {0x261C, 0x261C}, {0x261E, 0x261E},
    {0x2640, 0x2640}, {0x2642, 0x2642}, {0x2660, 0x2661}, {0x2663, 0x2665}, {0x2667, 0x266A}, {0x266C, 0x266D},
    {0x266F, 0x266F}, {0x269E, 0x269F}, {0x26BF, 0x26BF}, {0x26C6, 0x26CD}, {0x26CF, 0x26D3}, {0x26D5, 0x26E1},
    {0x26E3, 0x26E3}, {0x26E8, 0x26E9}, {0x26EB, 0x26F1}, {0x26F4, 0x26F4}, {0x26F6, 0x26F9}, {0x26FB, 0x26FC},
    {0x26FE, 0x26FF}, {0x273D, 0x273D}, {0x2776, 0x277F}, {0x2B56, 0x2B59}, {0x3248, 0x324F}, {0xFFFD, 0xFFFD},
    {0x1F100, 0x1F10A}, {0x1F110, 0x1F12D}, {0x1F130, 0x1F169}, {0x1F170, 0x1F18D}, {0x1F18F, 0x1F190},
    {0x1F19B, 0x1F1AC},
};
// clang-format on

// The child's UTF-8 locale for widths.
locale_t childCtype() {
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            name = value;
            break;
        }
    }
    if (name != nullptr) {
        locale_t own = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
        if (own != static_cast<locale_t>(0) && std::strcmp(nl_langinfo_l(CODESET, own), "UTF-8") == 0) return own;
        if (own != static_cast<locale_t>(0)) freelocale(own);
    }
    return newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
}

}  // namespace

bool isHalfWidthKana(char32_t character) { return character >= 0xFF61 && character <= 0xFF9F; }

int childColumns(char32_t character) {
    // One for the process: both converting threads may use it at once.
    static const locale_t ctype = childCtype();
    if (ctype == static_cast<locale_t>(0)) return -1;
    locale_t previous = uselocale(ctype);
    int columns = ::wcwidth(static_cast<wchar_t>(character));
    uselocale(previous);
    return columns;
}

void setAmbiguousWide(bool wide) { ambiguousWide = wide; }

namespace {
std::atomic<unsigned> typedSubstitutions{0};
}  // namespace
void noteSubstitutedCharacter() { ++typedSubstitutions; }
unsigned takeTypedSubstitutions() { return typedSubstitutions.exchange(0); }

bool isEastAsianAmbiguous(char32_t character) {
    const CodeRange* end = std::end(ambiguousRanges);
    const CodeRange* at = std::lower_bound(std::begin(ambiguousRanges), end, character,
                                           [](const CodeRange& r, char32_t c) { return r.last < c; });
    return at != end && at->first <= character;
}

int hostColumns(char32_t character) {
    const int columns = childColumns(character);
    if (columns == 1 && ambiguousWide.load(std::memory_order_relaxed) && isEastAsianAmbiguous(character)) return 2;
    return columns;
}

char asciiStandIn(char32_t character) {
    if (character >= 0x20 && character < 0x7F) return static_cast<char>(character);
    if (character >= 0xC0 && character <= 0x17F) {
        char letter = latinBaseLetters[character - 0xC0];
        if (letter != '?') return letter;
    }
    if (const OneCellForm* form = oneCellForm(character)) {
        if (form->kind == OneCellForm::ascii || form->kind == OneCellForm::lowerBlock) return form->byte;
    }
    if (character >= 0x2460 && character <= 0x2468) return static_cast<char>('1' + (character - 0x2460));  // ①..⑨
    return 0;
}

bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
    const char* name = nullptr;
    for (const char* candidate : {lcAll, lcCtype, lang}) {
        if (candidate && *candidate) {
            name = candidate;
            break;
        }
    }
    if (!name) return false;
    std::string lower;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != '-' && c != '_') lower.push_back(c);
    }
    return lower.find("utf8") != std::string::npos;
}

uint8_t* ToLineConverter::shiftOut(uint8_t* out) {
    if (!bridgeShifted_) return out;
    *out++ = SI;
    bridgeShifted_ = false;
    return out;
}

uint8_t* ToLineConverter::deliver(uint32_t codePoint, LineCode code, uint8_t* out) {
    if (codePoint < 0xA0) {
        out = shiftOut(out);
        if (codePoint < 0x80) {
            *out++ = static_cast<uint8_t>(codePoint);
        } else if (code == LineCode::decKanji && codePoint != SS2) {
            *out++ = static_cast<uint8_t>(
                codePoint);  // a C1 control: a byte of its own only where no pair can start with it
        } else {
            // In 7 bits; so is a DEC Kanji SS2, which would take the next pair's first byte for a katakana.
            *out++ = controls::ESC;
            *out++ = static_cast<uint8_t>(codePoint - 0x40);
        }
        return out;
    }
    Carriage carriage = knownCarriage(codePoint, code, widths_ == Widths::host);
    switch (carriage.kind) {
    case Carriage::graphic:
        if (!childShifted_ && !bridgeShifted_) {
            *out++ = SO;
            bridgeShifted_ = true;
        }
        *out++ = carriage.first;
        return out;
    case Carriage::bytes: {
        out = shiftOut(out);
        // A stand-in among the child's own graphics stays the letter it is.
        bool letterInGraphics = childShifted_ && carriage.count == 1 && carriage.first >= 0x60 && carriage.first < 0x7F;
        if (letterInGraphics) *out++ = SI;
        *out++ = carriage.first;
        if (carriage.count == 2) *out++ = carriage.second;
        if (letterInGraphics) *out++ = SO;
        return out;
    }
    case Carriage::nothing:
    case Carriage::unknown: return out;
    }
    return out;
}

uint8_t* ToLineConverter::deliverGeta(LineCode code, uint8_t* out) {
    out = shiftOut(out);
    const uint8_t* geta = code == LineCode::decKanji ? getaDec : getaSjis;
    *out++ = geta[0];
    *out++ = geta[1];
    return out;
}

void ToLineConverter::convert(const uint8_t* data, std::size_t size, LineCode code, std::string& out) {
    const std::size_t before = out.size();
    out.resize(before + outputBound(size));
    const std::size_t made = convert(data, size, code, reinterpret_cast<uint8_t*>(out.data() + before));
    out.resize(before + made);
}

std::size_t ToLineConverter::convert(const uint8_t* data, std::size_t size, LineCode code, uint8_t* const start) {
    uint8_t* out = start;
    for (std::size_t i = 0; i < size;) {
        uint8_t b = data[i];
        if (b < 0x80 && needed_ == 0) {
            // A run of ASCII is the same bytes on the line; the child's own SO
            // and SI in it say what its letters are.
            out = shiftOut(out);
            std::size_t end = i;
            for (; end < size && data[end] < 0x80; ++end) {
                if (data[end] == SO)
                    childShifted_ = true;
                else if (data[end] == SI)
                    childShifted_ = false;
            }
            std::memcpy(out, data + i, end - i);
            out += end - i;
            i = end;
            continue;
        }
        if (needed_ > 0) {
            if ((b & 0xC0) == 0x80) {
                pending_ = (pending_ << 6) | (b & 0x3F);
                ++i;
                if (--needed_ == 0) {
                    bool valid =
                        pending_ >= minimum_ && pending_ <= 0x10FFFF && !(pending_ >= 0xD800 && pending_ <= 0xDFFF);
                    out = valid ? deliver(pending_, code, out) : deliverGeta(code, out);
                }
                continue;
            }
            // The sequence broke off: it stands for one unknown character, and
            // this byte starts afresh.
            needed_ = 0;
            out = deliverGeta(code, out);
            continue;
        }
        // A whole three-byte character (Kanji, kana, most symbols) at once.
        if (b >= 0xE0 && b <= 0xEF && i + 2 < size && (data[i + 1] & 0xC0) == 0x80 && (data[i + 2] & 0xC0) == 0x80) {
            const uint32_t codePoint =
                uint32_t{b & 0x0Fu} << 12 | uint32_t{data[i + 1] & 0x3Fu} << 6 | (data[i + 2] & 0x3Fu);
            i += 3;
            if (codePoint >= 0x800 && !(codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
                out = deliver(codePoint, code, out);
            } else {
                out = deliverGeta(code, out);
            }
            continue;
        }
        ++i;
        if (b >= 0xC2 && b <= 0xDF) {
            pending_ = b & 0x1F, needed_ = 1, minimum_ = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            pending_ = b & 0x0F, needed_ = 2, minimum_ = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            pending_ = b & 0x07, needed_ = 3, minimum_ = 0x10000;
        } else {
            out = deliverGeta(code, out);  // a stray continuation byte or one UTF-8 never uses
        }
    }
    out = shiftOut(out);
    return static_cast<std::size_t>(out - start);
}

std::string lineCharacterToUtf8(LineCode code, uint8_t first, int second) {
    std::string out;
    if (second < 0) {
        if (first < 0x80) {
            out.push_back(static_cast<char>(first));
        } else if (code == LineCode::shiftJis && first >= 0xA1 && first <= 0xDF) {
            uint32_t cp = 0xFF61 + (first - 0xA1);  // half-width katakana
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out = getaUtf8;
        }
        return out;
    }
    auto trail = static_cast<uint8_t>(second);
    // Both codes end up as Shift-JIS, where the PC-9801's own ruled lines live.
    uint8_t lead = first;
    if (code == LineCode::decKanji) {
        if (!isDecByte(first) || !isDecByte(trail)) return getaUtf8;
        jisToSjis(first - 0x80, trail - 0x80, lead, trail);
    } else if (!isSjisLead(first) || !isSjisTrail(trail)) {
        return getaUtf8;
    }
    uint16_t sjis = static_cast<uint16_t>(lead << 8 | trail);
    for (int k = 0; k < 32; ++k) {
        if (pc98RuledLines[k] == sjis) {
            const char row8[2] = {'\xA8', static_cast<char>(0xA1 + k)};
            if (eucJpToUtf8().convert(row8, 2, out)) return out;
        }
    }
    const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    if (cp932ToUtf8().convert(pair, 2, out)) return out;
    uint8_t j1, j2;
    sjisToJis(lead, trail, j1, j2);
    if (isJisByte(j1) && isJisByte(j2)) {
        const char euc[2] = {static_cast<char>(j1 + 0x80), static_cast<char>(j2 + 0x80)};
        out.clear();
        if (eucJpToUtf8().convert(euc, 2, out)) return out;
    }
    return getaUtf8;
}

void FromLineConverter::character(uint8_t lead, uint8_t trail, LineCode code, std::string& out) {
    if (utf8_) {
        out += lineCharacterToUtf8(code, lead, trail);
    } else {
        out.push_back(static_cast<char>(lead));
        out.push_back(static_cast<char>(trail));
    }
}

void FromLineConverter::convert(uint8_t byte, LineCode code, std::string& out) {
    if (singleShifted_) {
        singleShifted_ = false;
        if (code == LineCode::decKanji && byte >= 0xA1 && byte <= 0xDF) {
            // A half-width katakana: in UTF-8, or as EUC-JP has it.
            if (utf8_) {
                out += lineCharacterToUtf8(LineCode::shiftJis, byte, -1);
            } else {
                out.push_back(static_cast<char>(SS2));
                out.push_back(static_cast<char>(byte));
            }
            return;
        }
        out += "\x1BN";  // a lone SS2, in 7 bits as every other C1 control
    }
    if (lead_ >= 0) {
        auto lead = static_cast<uint8_t>(lead_);
        lead_ = -1;
        // A typed character is the next pair sent, or none.
        bool typed = lead == typedLead_ && byte == typedTrail_;
        typedLead_ = typedTrail_ = -1;
        if (code == LineCode::decKanji) {
            if (isDecByte(byte)) {
                character(lead, byte, code, out);
                return;
            }
            if (utf8_)
                out += getaUtf8;
            else
                out.push_back(static_cast<char>(lead));
        } else if (lead == controls::CSI || lead == controls::SS3) {
            // The final bytes the keys' sequences end with: CSI A..D, SS3 A..D,
            // M, P..S, l..n, p..y.
            bool keyFinal = (byte >= 'A' && byte <= 'D') ||
                            (lead == controls::SS3 && (byte == 'M' || (byte >= 'P' && byte <= 'S') ||
                                                       (byte >= 'l' && byte <= 'n') || (byte >= 'p' && byte <= 'y')));
            if (isSjisTrail(byte) && (typed || !keyFinal)) {
                character(lead, byte, code, out);
                return;
            }
            out.push_back(static_cast<char>(controls::ESC));
            out.push_back(lead == controls::CSI ? '[' : 'O');
        } else {
            if (isSjisTrail(byte)) {
                character(lead, byte, code, out);
                return;
            }
            if (utf8_)
                out += getaUtf8;
            else
                out.push_back(static_cast<char>(lead));
        }
        // The byte after a broken pair is taken on its own.
    }
    if (byte < 0x80) {
        out.push_back(static_cast<char>(byte));
        return;
    }
    if (code == LineCode::decKanji) {
        if (byte == SS2) {
            singleShifted_ = true;
        } else if (byte <= 0x9F) {
            out.push_back(static_cast<char>(controls::ESC));
            out.push_back(static_cast<char>(byte - 0x40));
        } else if (isDecByte(byte)) {
            lead_ = byte;
        } else if (utf8_) {
            out += getaUtf8;
        } else {
            out.push_back(static_cast<char>(byte));
        }
        return;
    }
    if (isSjisLead(byte)) {
        lead_ = byte;
    } else if (utf8_) {
        out += lineCharacterToUtf8(code, byte, -1);
    } else {
        out.push_back(static_cast<char>(byte));
    }
}

// ---- EUC-JP and ISO-2022-JP hosts ----

namespace {

// A JIS X 0208 pair (EUC-JP form, both bytes 0xA1..0xFE) as the terminal
// shows it: the row-8 ruled lines at the PC-9801's own codes.
uint8_t* jisPairToSjis(uint8_t first, uint8_t second, uint8_t* out) {
    const unsigned code = unsigned{first} << 8 | second;
    if (code >= 0xA8A1 && code <= 0xA8C0) {
        const uint16_t local = pc98RuledLines[code - 0xA8A1];
        *out++ = static_cast<uint8_t>(local >> 8);
        *out++ = static_cast<uint8_t>(local);
        return out;
    }
    uint8_t lead, trail;
    jisToSjis(first - 0x80, second - 0x80, lead, trail);
    *out++ = lead;
    *out++ = trail;
    return out;
}

uint8_t* putGeta(uint8_t* out) {
    *out++ = getaSjis[0];
    *out++ = getaSjis[1];
    return out;
}

using controls::ESC;
constexpr uint8_t SS3 = 0x8F;

// The one code point of a UTF-8 string of one character, 0 when it is none.
char32_t onlyCodePoint(const std::string& utf8) {
    if (utf8.empty()) return 0;
    const auto b = static_cast<uint8_t>(utf8[0]);
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (static_cast<int>(utf8.size()) != length) return 0;
    char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < length; ++k) cp = cp << 6 | (static_cast<uint8_t>(utf8[k]) & 0x3F);
    return cp;
}

}  // namespace

std::size_t FromHostConverter::convert(const uint8_t* data, std::size_t size, LineCode code, uint8_t* const start) {
    uint8_t* out = start;
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        // Plain ASCII outside any pair or sequence, the most common byte.
        if (b >= 0x20 && b < 0x7F && first_ < 0 && shift_ == 0 && escape_ == 0 && passing_ == Passing::none &&
            set_ == Set::ascii) {
            *out++ = b;
            continue;
        }
        out = code == LineCode::iso2022Jp ? iso2022Jp(b, out) : eucJp(b, out);
    }
    return static_cast<std::size_t>(out - start);
}

uint8_t* FromHostConverter::eucJp(uint8_t b, uint8_t* out) {
    const bool second = b >= 0xA1 && b <= 0xFE;
    if (shift_ == 2) {
        shift_ = 0;
        // SS2 and a half-width katakana: the Shift-JIS single byte.
        if (b >= 0xA1 && b <= 0xDF) {
            *out++ = b;
            return out;
        }
        out = putGeta(out);
    } else if (shift_ == 3) {
        // SS3 and a JIS X 0212 pair: a character the screen has no glyph for.
        if (second && first_ < 0) {
            first_ = b;
            return out;
        }
        shift_ = 0;
        const bool whole = second && first_ >= 0;
        first_ = -1;
        out = putGeta(out);
        if (whole) return out;
    } else if (first_ >= 0) {
        const auto first = static_cast<uint8_t>(first_);
        first_ = -1;
        if (second) return jisPairToSjis(first, b, out);
        out = putGeta(out);  // a first byte without its partner; this byte is what it is
    }
    if (b < 0x80) {
        *out++ = b;
    } else if (b == SS2) {
        shift_ = 2;
    } else if (b == SS3) {
        shift_ = 3;
    } else if (b <= 0x9F) {
        // A C1 control, as the terminal reads it on a Shift-JIS line.
        *out++ = ESC;
        *out++ = static_cast<uint8_t>(b - 0x40);
    } else if (second) {
        first_ = b;
    } else {
        out = putGeta(out);  // 0xA0 and 0xFF are no part of EUC-JP
    }
    return out;
}

uint8_t* FromHostConverter::iso2022Jp(uint8_t b, uint8_t* out) {
    if (passing_ != Passing::none) {
        // The rest of a sequence the terminal reads: unchanged, up to its end.
        // An 8-bit byte is no part of one, and is taken as itself.
        if ((b == ESC && passing_ == Passing::string) || b >= 0x80) {
            passing_ = Passing::none;  // the string's ST or the next sequence begins
        } else {
            *out++ = b;
            const bool final = passing_ == Passing::controlSequence ? (b >= 0x40 && b <= 0x7E)
                               : passing_ == Passing::toFinal       ? (b >= 0x30 && b <= 0x7E)
                                                                    : b == controls::BEL;
            if (final || b == controls::CAN || b == controls::SUB) passing_ = Passing::none;
            return out;
        }
    }
    if (escape_ == 1) {
        // The byte after ESC: a designation of ISO-2022-JP's to come, or a
        // sequence of the terminal's own, which goes through as it is.
        if (b == '$' || b == '(') {
            escapeBytes_[0] = b;
            escape_ = 2;
            return out;
        }
        *out++ = ESC;
        if (b == ESC) return out;  // the first ESC was alone
        escape_ = 0;
        if (b >= 0x80) return iso2022Jp(b, out);  // no part of a sequence
        *out++ = b;
        if (b == '[') {
            passing_ = Passing::controlSequence;
        } else if (b == ']' || b == 'P') {
            passing_ = Passing::string;
        } else if (b >= 0x20 && b <= 0x2F) {
            passing_ = Passing::toFinal;
        }
        return out;
    }
    if (escape_ >= 2) {
        if (b < 0x20 || b >= 0x80) {
            // A designation cut short; the byte is what it is.
            escape_ = 0;
            return iso2022Jp(b, putGeta(out));
        }
        if (escapeBytes_[0] == '$' && escape_ == 2 && b == '(') {
            escape_ = 3;  // ESC $ ( F, the long form
            return out;
        }
        const uint8_t intermediate = escapeBytes_[0];
        escape_ = 0;
        if (intermediate == '$') {
            // ESC $ B, ESC $ @, ESC $ ( B: JIS X 0208; any other a set the screen has not.
            if (b == 'B' || b == '@') {
                set_ = Set::kanji;
                return out;
            }
            return putGeta(out);
        }
        if (b == 'B' || b == 'J') {
            set_ = Set::ascii;  // ASCII, or JIS X 0201 Roman, which the PC-9801 shows alike
        } else if (b == 'I') {
            set_ = Set::kana;
        } else {
            // Another G0 designation (the DEC line drawing): the terminal's.
            *out++ = ESC;
            *out++ = '(';
            *out++ = b;
        }
        return out;
    }
    if (b == ESC) {
        if (first_ >= 0) {
            first_ = -1;
            out = putGeta(out);
        }
        escape_ = 1;
        return out;
    }
    if (b < 0x21 || b == 0x7F) {
        // Controls and the space are what they are in every set.
        if (first_ >= 0) {
            first_ = -1;
            out = putGeta(out);
        }
        *out++ = b;
        return out;
    }
    if (b >= 0x80) {
        if (first_ >= 0) {
            first_ = -1;
            out = putGeta(out);
        }
        return putGeta(out);  // ISO-2022-JP is a 7-bit code
    }
    switch (set_) {
    case Set::ascii: *out++ = b; return out;
    case Set::kana:
        if (b <= 0x5F) {
            *out++ = static_cast<uint8_t>(b + 0x80);
            return out;
        }
        return putGeta(out);
    case Set::kanji:
        if (first_ < 0) {
            first_ = b;
            return out;
        }
        const auto first = static_cast<uint8_t>(first_);
        first_ = -1;
        return jisPairToSjis(static_cast<uint8_t>(first + 0x80), static_cast<uint8_t>(b + 0x80), out);
    }
    return out;
}

std::size_t ToHostConverter::geta(LineCode code, uint8_t* out) {
    ++substitutions_;
    switch (code) {
    case LineCode::utf8: std::memcpy(out, getaUtf8, 3); return 3;
    case LineCode::iso2022Jp: std::memcpy(out, "\x1B$B\x22\x2E\x1B(B", 8); return 8;
    default: std::memcpy(out, getaDec, 2); return 2;  // EUC-JP has DEC Kanji's pairs
    }
}

std::size_t ToHostConverter::kana(uint8_t byte, LineCode code, uint8_t* out) {
    switch (code) {
    case LineCode::utf8: {
        const uint32_t cp = 0xFF61 + (byte - 0xA1u);
        out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 3;
    }
    case LineCode::iso2022Jp:
        std::memcpy(out, "\x1B(I", 3);
        out[3] = static_cast<uint8_t>(byte - 0x80);
        std::memcpy(out + 4, "\x1B(B", 3);
        return 7;
    default:
        out[0] = SS2;
        out[1] = byte;
        return 2;
    }
}

std::size_t ToHostConverter::character(uint8_t lead, uint8_t trail, LineCode code, uint8_t* out) {
    const bool isGeta = lead == getaSjis[0] && trail == getaSjis[1];
    if (code == LineCode::utf8) {
        const std::string utf8 = lineCharacterToUtf8(LineCode::shiftJis, lead, trail);
        if (utf8 == getaUtf8 && !isGeta) return geta(code, out);
        std::memcpy(out, utf8.data(), utf8.size());
        return utf8.size();
    }
    // EUC-JP and ISO-2022-JP carry JIS X 0208: the PC-9801's ruled lines go as
    // the row-8 elements, the NEC and IBM rows as the same character there.
    uint8_t pair[2] = {0, 0};
    bool carried = false;
    const uint16_t sjis = static_cast<uint16_t>(lead << 8 | trail);
    for (int k = 0; k < 32 && !carried; ++k) {
        if (pc98RuledLines[k] == sjis) {
            pair[0] = 0xA8;
            pair[1] = static_cast<uint8_t>(0xA1 + k);
            carried = true;
        }
    }
    // A pair of the JIS X 0208 rows (not the NEC rows 9..15 nor the user's).
    auto jisRows = [&pair](uint8_t l, uint8_t t) {
        uint8_t j1, j2;
        sjisToJis(l, t, j1, j2);
        if (!isSjisLead(l) || !isSjisTrail(t) || !isJisByte(j2)) return false;
        if (!((j1 >= 0x21 && j1 <= 0x28) || (j1 >= 0x30 && j1 <= 0x74))) return false;
        pair[0] = static_cast<uint8_t>(j1 + 0x80);
        pair[1] = static_cast<uint8_t>(j2 + 0x80);
        return true;
    };
    if (!carried) carried = jisRows(lead, trail);
    if (char32_t cp = 0;
        !carried && (cp = onlyCodePoint(lineCharacterToUtf8(LineCode::shiftJis, lead, trail))) >= 0x80) {
        // A twin of the NEC or IBM rows as the character's own code, or as EUC-JP spells it.
        std::string bytes;
        if (utf32ToCp932().convert(&cp, 4, bytes) && bytes.size() == 2)
            carried = jisRows(static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>(bytes[1]));
        bytes.clear();
        if (!carried && utf32ToEucJp().convert(&cp, 4, bytes) && bytes.size() == 2 &&
            isDecByte(static_cast<uint8_t>(bytes[0])) && isDecByte(static_cast<uint8_t>(bytes[1]))) {
            pair[0] = static_cast<uint8_t>(bytes[0]);
            pair[1] = static_cast<uint8_t>(bytes[1]);
            carried = true;
        }
    }
    if (!carried) return geta(code, out);
    if (code == LineCode::eucJp) {
        out[0] = pair[0];
        out[1] = pair[1];
        return 2;
    }
    std::memcpy(out, "\x1B$B", 3);
    out[3] = static_cast<uint8_t>(pair[0] - 0x80);
    out[4] = static_cast<uint8_t>(pair[1] - 0x80);
    std::memcpy(out + 5, "\x1B(B", 3);
    return 8;
}

std::size_t ToHostConverter::convert(uint8_t byte, LineCode code, uint8_t* out) {
    if (lead_ >= 0) {
        const auto lead = static_cast<uint8_t>(lead_);
        lead_ = -1;
        if (isSjisTrail(byte)) return character(lead, byte, code, out);
        // A lead byte without its trail; this byte is what it is.
        const std::size_t made = geta(code, out);
        return made + convert(byte, code, out + made);
    }
    if (byte < 0x80) {
        out[0] = byte;
        return 1;
    }
    if (isSjisLead(byte)) {
        lead_ = byte;
        return 0;
    }
    if (byte >= 0xA1 && byte <= 0xDF) return kana(byte, code, out);
    return geta(code, out);  // 0x80, 0xA0, 0xFD..0xFF: no character of Shift-JIS
}

}  // namespace kombu::posix
