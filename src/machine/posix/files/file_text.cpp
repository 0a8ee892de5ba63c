#include "machine/posix/files/file_text.h"
#include "machine/posix/line/encoding.h"

#include <iconv.h>

#include <array>
#include <cstring>

#include "core/control_codes.h"
#include "machine/posix/terminal/pc98_glyphs.h"

namespace kombu::posix {
namespace {

constexpr uint8_t getaSjis[2] = {0x81, 0xAC};

using controls::SI;
using controls::SO;
// The line's SO and SI select the DEC special graphics; a UTF-8 terminal
// reached by `cat` selects them with these designations of G0.
constexpr char graphicsDesignation[] = "\x1B(0";
constexpr char asciiDesignation[] = "\x1B(B";

bool isLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
bool isHalfWidthKanaByte(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }

constexpr int leadCount = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);
constexpr int trailCount = 0xFC - 0x40 + 1;

int leadIndex(uint8_t lead) { return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + (0x9F - 0x81 + 1); }

// Every Shift-JIS pair's character, asked of iconv once: 0 for a pair that is
// no character, or only one of the user-defined area's private code points.
const std::array<char32_t, leadCount * trailCount>& pairCharacters() {
    static const auto table = [] {
        std::array<char32_t, leadCount * trailCount> characters{};
        iconv_t conversion = iconv_open("UTF-32LE", "CP932");
        if (conversion == reinterpret_cast<iconv_t>(-1)) return characters;
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!isLead(static_cast<uint8_t>(lead))) continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (!isTrail(static_cast<uint8_t>(trail))) continue;
                char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                uint8_t result[8];
                char* in = pair;
                std::size_t inLeft = 2;
                char* out = reinterpret_cast<char*>(result);
                std::size_t outLeft = sizeof result;
                iconv(conversion, nullptr, nullptr, nullptr, nullptr);
                if (iconv(conversion, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) continue;
                if (sizeof result - outLeft != 4) continue;
                char32_t c = result[0] | result[1] << 8 | result[2] << 16 | char32_t(result[3]) << 24;
                if (c >= 0xE000 && c <= 0xF8FF) continue;
                if (c == 0) continue;
                characters[leadIndex(static_cast<uint8_t>(lead)) * trailCount + (trail - 0x40)] = c;
            }
        }
        iconv_close(conversion);
        // What CP932 lacks but the screen shows: the PC-9801's own ruled
        // lines and half-width graphics (rows 0x2B, 0x2C), JIS X 0208 codes
        // beyond CP932.
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!isLead(static_cast<uint8_t>(lead))) continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (!isTrail(static_cast<uint8_t>(trail))) continue;
                char32_t& c = characters[leadIndex(static_cast<uint8_t>(lead)) * trailCount + (trail - 0x40)];
                if (c != 0) continue;
                uint8_t j1, j2;
                glyphs::shiftJisToJis(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail), j1, j2);
                const char32_t shown = glyphs::doubleByte(j1, j2);
                if (shown != glyphs::substitute) c = shown;
            }
        }
        return characters;
    }();
    return table;
}

std::size_t putUtf8(char32_t c, uint8_t* out) {
    if (c < 0x80) {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | c >> 6);
        out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | c >> 12);
        out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<uint8_t>(0xF0 | c >> 18);
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 4;
}

// The UTF-8 sequence's length from its first byte, 0 for a byte that starts none.
int sequenceLength(uint8_t first) {
    if (first >= 0xC2 && first <= 0xDF) return 2;
    if (first >= 0xE0 && first <= 0xEF) return 3;
    if (first >= 0xF0 && first <= 0xF4) return 4;
    return 0;
}

// Whether 'byte' may stand at position 'index' (1..) after 'first': no
// overlong forms, no surrogates, nothing beyond U+10FFFF.
bool continues(uint8_t first, int index, uint8_t byte) {
    if ((byte & 0xC0) != 0x80) return false;
    if (index != 1) return true;
    switch (first) {
    case 0xE0: return byte >= 0xA0;  // not an overlong three-byte form
    case 0xED: return byte <= 0x9F;  // not a surrogate
    case 0xF0: return byte >= 0x90;  // not an overlong four-byte form
    case 0xF4: return byte <= 0x8F;  // not beyond U+10FFFF
    default: return true;
    }
}

}  // namespace

std::size_t ShiftJisToUtf8::character(uint8_t byte, uint8_t* out) {
    if (isLead(byte)) {
        lead_ = byte;
        return 0;
    }
    if (isHalfWidthKanaByte(byte)) return putUtf8(0xFF61 + (byte - 0xA1), out);
    if (byte == SO || byte == SI) {
        const char* designation = byte == SO ? graphicsDesignation : asciiDesignation;
        std::memcpy(out, designation, 3);
        return 3;
    }
    out[0] = byte;  // ASCII, and the bytes that start no character
    return 1;
}

std::size_t ShiftJisToUtf8::convert(const uint8_t* data, std::size_t size, uint8_t* out) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        if (lead_ < 0) {
            written += character(byte, out + written);
            continue;
        }
        const auto lead = static_cast<uint8_t>(lead_);
        lead_ = -1;
        if (!isTrail(byte)) {
            out[written++] = lead;  // a broken pair: the lead alone, the byte afresh
            written += character(byte, out + written);
            continue;
        }
        const char32_t c = pairCharacters()[leadIndex(lead) * trailCount + (byte - 0x40)];
        if (c != 0) {
            written += putUtf8(c, out + written);
        } else {
            out[written++] = lead;
            out[written++] = byte;
        }
    }
    return written;
}

std::size_t ShiftJisToUtf8::finish(uint8_t* out) {
    if (lead_ < 0) return 0;
    out[0] = static_cast<uint8_t>(lead_);
    lead_ = -1;
    return 1;
}

std::size_t Utf8ToShiftJis::character(char32_t c, uint8_t* out) {
    if (c < 0x80) {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    if (c >= 0xFF61 && c <= 0xFF9F) {
        out[0] = static_cast<uint8_t>(0xA1 + (c - 0xFF61));
        return 1;
    }
    static iconv_t conversion = iconv_open("CP932", "UTF-32LE");
    if (conversion != reinterpret_cast<iconv_t>(-1)) {
        char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8 & 0xFF), static_cast<char>(c >> 16 & 0xFF),
                      static_cast<char>(c >> 24)};
        char* input = in;
        std::size_t inLeft = sizeof in;
        char result[4];
        char* o = result;
        std::size_t outLeft = sizeof result;
        iconv(conversion, nullptr, nullptr, nullptr, nullptr);
        if (iconv(conversion, &input, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1) && o != result) {
            const auto length = static_cast<std::size_t>(o - result);
            std::memcpy(out, result, length);
            return length;
        }
    }
    // Told as the mark goes to the host, as for a character typed so.
    noteSubstitutedCharacter();
    std::memcpy(out, getaSjis, sizeof getaSjis);
    return sizeof getaSjis;
}

std::size_t Utf8ToShiftJis::pendingUnchanged(uint8_t* out) {
    const auto count = static_cast<std::size_t>(count_);
    std::memcpy(out, pending_, count);
    count_ = 0;
    needed_ = 0;
    return count;
}

std::size_t Utf8ToShiftJis::convert(const uint8_t* data, std::size_t size, uint8_t* out) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        if (count_ > 0) {
            if (continues(pending_[0], count_, byte)) {
                pending_[count_++] = byte;
                codePoint_ = codePoint_ << 6 | (byte & 0x3F);
                if (count_ == needed_) {
                    count_ = 0;
                    written += character(codePoint_, out + written);
                }
                continue;
            }
            written += pendingUnchanged(out + written);  // a broken sequence; the byte starts afresh
        }
        const int length = sequenceLength(byte);
        if (byte < 0x80 || length == 0) {
            out[written++] = byte;  // ASCII, or a byte that starts no sequence
            continue;
        }
        pending_[0] = byte;
        count_ = 1;
        needed_ = length;
        codePoint_ = byte & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    }
    return written;
}

std::size_t Utf8ToShiftJis::finish(uint8_t* out) { return pendingUnchanged(out); }

}  // namespace kombu::posix
