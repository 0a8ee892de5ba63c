// What the real machine's targets share: the one check that stops a run, and
// small independent readers of the three codes the machine speaks (Shift-JIS
// and DEC Kanji on the line, UTF-8 to the user's terminal and a pty child),
// written from the codes' rules rather than from the converters' code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kombu::fuzz {

[[noreturn]] inline void failCheck(const char* what, std::string_view bytes = {}) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    if (!bytes.empty()) {
        std::fprintf(stderr, "  bytes:");
        for (std::size_t i = 0; i < bytes.size() && i < 64; ++i)
            std::fprintf(stderr, " %02X", static_cast<uint8_t>(bytes[i]));
        std::fprintf(stderr, "%s\n", bytes.size() > 64 ? " ..." : "");
    }
    std::abort();
}

inline void require(bool condition, const char* what, std::string_view bytes = {}) {
    if (!condition) failCheck(what, bytes);
}

inline uint8_t byteAt(std::string_view bytes, std::size_t i) { return static_cast<uint8_t>(bytes[i]); }

constexpr bool sjisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool sjisTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
constexpr bool halfWidthKanaByte(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }
constexpr bool decKanjiByte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }

// One unit of a byte stream in a line's code.  A glyph is a single byte of
// the PC-9801's own outside ASCII and the kana: 0x80, its ▁, which the pty
// bridge gives for U+2581 in Shift-JIS.
enum class UnitKind { ascii, c1, kana, glyph, pair, invalid };
struct LineUnit {
    UnitKind kind;
    std::size_t length;
};

// The unit at 'i' in Shift-JIS: an ASCII byte (controls included), a
// half-width kana, the glyph 0x80, or a lead with its trail; anything else is invalid,
// a lead at the very end too.
inline LineUnit shiftJisUnit(std::string_view bytes, std::size_t i) {
    const uint8_t b = byteAt(bytes, i);
    if (b < 0x80) return {UnitKind::ascii, 1};
    if (halfWidthKanaByte(b)) return {UnitKind::kana, 1};
    if (b == 0x80) return {UnitKind::glyph, 1};
    if (sjisLead(b) && i + 1 < bytes.size() && sjisTrail(byteAt(bytes, i + 1))) return {UnitKind::pair, 2};
    return {UnitKind::invalid, 1};
}

// The unit at 'i' in DEC Kanji: ASCII, a single-shifted katakana, an 8-bit C1 control, or a pair of
// bytes 0xA1..0xFE; a lone 0xA1..0xFE, 0xA0 or 0xFF is invalid.
inline LineUnit decKanjiUnit(std::string_view bytes, std::size_t i) {
    const uint8_t b = byteAt(bytes, i);
    if (b < 0x80) return {UnitKind::ascii, 1};
    // SS2 and a katakana byte: one half-width katakana.
    if (b == 0x8E && i + 1 < bytes.size() && halfWidthKanaByte(byteAt(bytes, i + 1))) return {UnitKind::kana, 2};
    if (b <= 0x9F) return {UnitKind::c1, 1};
    if (decKanjiByte(b) && i + 1 < bytes.size() && decKanjiByte(byteAt(bytes, i + 1))) return {UnitKind::pair, 2};
    return {UnitKind::invalid, 1};
}

// Strict UTF-8: the shortest form only, no surrogates, nothing above
// U+10FFFF.  Returns the sequence's length at 'i' and its code point, or 0
// when the bytes there are not one whole character.
inline std::size_t utf8Character(std::string_view bytes, std::size_t i, char32_t& codePoint) {
    const uint8_t b = byteAt(bytes, i);
    std::size_t length;
    char32_t minimum;
    if (b < 0x80) {
        codePoint = b;
        return 1;
    } else if (b >= 0xC0 && b <= 0xDF) {
        length = 2, minimum = 0x80, codePoint = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, minimum = 0x800, codePoint = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF7) {
        length = 4, minimum = 0x10000, codePoint = b & 0x07;
    } else {
        return 0;
    }
    if (i + length > bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const uint8_t c = byteAt(bytes, i + k);
        if ((c & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (c & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

}  // namespace kombu::fuzz
