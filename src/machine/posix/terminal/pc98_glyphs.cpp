// The glyph tables.  Entries marked "best known" in the comments come from
// published tables of the NEC graphic set and are not certain: correct them
// here, nowhere else.
#include "machine/posix/terminal/pc98_glyphs.h"

#include <iconv.h>
#include <langinfo.h>

#include <array>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <string_view>

namespace kombu::posix::glyphs {
namespace {

// ---- Single-byte codes ----------------------------------------------------

constexpr std::array<char32_t, 256> makeSingleByteTable() {
    std::array<char32_t, 256> table{};
    // The controls show as pictures of themselves; the PC-9801 draws arrows at 1C..1F.
    for (int code = 0x00; code <= 0x1F; ++code) table[code] = U'\u2400' + code;
    table[0x1C] = U'\u2192';  // →
    table[0x1D] = U'\u2190';  // ←
    table[0x1E] = U'\u2191';  // ↑
    table[0x1F] = U'\u2193';  // ↓
    for (int code = 0x20; code <= 0x7E; ++code) table[code] = static_cast<char32_t>(code);
    table[0x7F] = U'\u2421';  // ␡
    // Lower blocks, then left blocks (best known).
    constexpr char32_t blocks[] = U"▁▂▃▄▅▆▇█▏▎▍▌▋▊▉";
    for (int k = 0; k < 15; ++k) table[0x80 + k] = blocks[k];
    constexpr char32_t lines[] = U"┼┴┬┤├▔─│▕┌┐└┘╭╮╰╯";  // 0x8F..0x9F; 0x94, 0x97, 0x9C..0x9F best known
    for (int k = 0; k < 17; ++k) table[0x8F + k] = lines[k];
    table[0xA0] = U' ';
    for (int code = 0xA1; code <= 0xDF; ++code) table[code] = U'\uFF61' + (code - 0xA1);  // half-width katakana
    // 0xE0..0xF7 best known, except the diamond at 0xEA.
    constexpr char32_t graphics[] = U"═╞╪╡◢◣◥◤♠♥♦♣●○╱╲╳円年月日時分秒";
    for (int k = 0; k < 24; ++k) table[0xE0 + k] = graphics[k];
    for (int code = 0xF8; code <= 0xFF; ++code) table[code] = U' ';
    return table;
}

constexpr std::array<char32_t, 256> singleByteTable = makeSingleByteTable();

// ---- Box drawing ------------------------------------------------------------

// The PC-9801's ruled-line row (0x2C, and its half-width copy in row 0x2B)
// holds, from cell 0x24 on, the 76 elements U+2500..U+254B in Unicode's order.
constexpr uint8_t firstRuledLineCell = 0x24;
constexpr int ruledLineCount = 76;
constexpr char32_t firstRuledLine = U'\u2500';

// The right arm of each element U+2500..U+254B: L light, H heavy, D the
// element itself (dashed lines), - none.
constexpr std::string_view rightArms = "LH--DD--DD--"   // ─ ━ │ ┃ ┄ ┅ ┆ ┇ ┈ ┉ ┊ ┋
                                       "LHLH----"       // ┌ ┍ ┎ ┏ ┐ ┑ ┒ ┓
                                       "LHLH----"       // └ ┕ ┖ ┗ ┘ ┙ ┚ ┛
                                       "LHLLLHHH"       // ├ ┝ ┞ ┟ ┠ ┡ ┢ ┣
                                       "--------"       // ┤ .. ┫
                                       "LLHHLLHH"       // ┬ ┭ ┮ ┯ ┰ ┱ ┲ ┳
                                       "LLHHLLHH"       // ┴ ┵ ┶ ┷ ┸ ┹ ┺ ┻
                                       "LLHH"           // ┼ ┽ ┾ ┿
                                       "LLLLHLHHHLHH";  // ╀ ╁ ╂ ╃ ╄ ╅ ╆ ╇ ╈ ╉ ╊ ╋
static_assert(rightArms.size() == ruledLineCount);

// ---- JIS X 0208 through iconv -----------------------------------------------

constexpr int jisCells = 94;

bool showable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    if (c >= 0xD800 && c < 0xF900) return false;  // surrogates and the private use area
    if (c > 0x10FFFF) return false;
    return true;
}

// One conversion of a byte string to a single code point, 0 when it fails.
char32_t convertOne(iconv_t converter, const char* bytes, std::size_t length) {
    char32_t out[2] = {0, 0};
    char* in = const_cast<char*>(bytes);
    std::size_t inLeft = length;
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return 0;
    if (inLeft != 0 || outLeft != sizeof out - sizeof(char32_t)) return 0;
    return out[0];
}

struct JisTable {
    std::array<char32_t, jisCells * jisCells> glyph{};

    JisTable() {
        // CP932 knows JIS X 0208 and the NEC rows; EUC-JP stands in where it is missing.
        iconv_t fromCp932 = iconv_open("UTF-32LE", "CP932");
        iconv_t fromEuc = iconv_open("UTF-32LE", "EUC-JP");
        for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
            for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
                char32_t c = 0;
                if (fromCp932 != reinterpret_cast<iconv_t>(-1)) {
                    uint8_t lead, trail;
                    jisToShiftJis(static_cast<uint8_t>(j1), static_cast<uint8_t>(j2), lead, trail);
                    const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                    c = convertOne(fromCp932, bytes, 2);
                }
                if (c == 0 && fromEuc != reinterpret_cast<iconv_t>(-1)) {
                    const char bytes[2] = {static_cast<char>(j1 | 0x80), static_cast<char>(j2 | 0x80)};
                    c = convertOne(fromEuc, bytes, 2);
                }
                glyph[(j1 - 0x21) * jisCells + (j2 - 0x21)] = showable(c) ? c : substitute;
            }
        }
        if (fromCp932 != reinterpret_cast<iconv_t>(-1)) iconv_close(fromCp932);
        if (fromEuc != reinterpret_cast<iconv_t>(-1)) iconv_close(fromEuc);
    }
};

const JisTable& jisTable() {
    static const JisTable table;
    return table;
}

}  // namespace

char32_t singleByte(uint8_t code) { return singleByteTable[code]; }

char32_t doubleByte(uint8_t j1, uint8_t j2) {
    if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) return substitute;
    if (j1 == 0x2B || j1 == 0x2C) {
        int index = j2 - firstRuledLineCell;
        if (index < 0 || index >= ruledLineCount) return substitute;
        return firstRuledLine + static_cast<char32_t>(index);
    }
    return jisTable().glyph[(j1 - 0x21) * jisCells + (j2 - 0x21)];
}

char32_t rightCellFiller(char32_t glyph) {
    if (glyph < firstRuledLine || glyph >= firstRuledLine + ruledLineCount) return U' ';
    switch (rightArms[glyph - firstRuledLine]) {
    case 'L': return U'\u2500';
    case 'H': return U'\u2501';
    case 'D': return glyph;
    default: return U' ';
    }
}

int columnsOf(char32_t glyph) {
    int width = ::wcwidth(static_cast<wchar_t>(glyph));
    return width == 2 ? 2 : 1;
}

void useUtf8Locale() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0) return;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (std::setlocale(LC_CTYPE, name) != nullptr) return;
    }
}

}  // namespace kombu::posix::glyphs
