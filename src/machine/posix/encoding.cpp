// A pty host speaks the user's locale, mostly UTF-8; the terminal speaks
// Shift-JIS or DEC Kanji on its line.  The conversion sits in between; it
// keeps a sequence cut at the end of a read for the next one, so nothing is
// lost.  Runs of ASCII pass in one piece, and each other character's bytes
// are asked of iconv once and then remembered.
#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "machine/posix/posix_line.h"

namespace kombu::posix {
namespace {

constexpr char getaUtf8[] = "\xE3\x80\x93";  // 〓
constexpr uint8_t getaSjis[2] = {0x81, 0xAC};
constexpr uint8_t getaDec[2] = {0xA2, 0xAE};

// The PC-9801's ruled lines (Shift-JIS row 0x86) in the order of the JIS row-8
// elements 0x2821.. that Unicode knows.
constexpr uint16_t pc98RuledLines[32] = {
    0x86A2, 0x86A4, 0x86AE, 0x86B2, 0x86BA, 0x86B6, 0x86BE, 0x86CE, 0x86C6, 0x86D6, 0x86DE,
    0x86A3, 0x86A5, 0x86B1, 0x86B5, 0x86BD, 0x86B9, 0x86C5, 0x86D5, 0x86CD, 0x86DD, 0x86ED,
    0x86C2, 0x86D1, 0x86CA, 0x86D9, 0x86E1, 0x86BF, 0x86D2, 0x86C7, 0x86DA, 0x86E4};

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
        if (iconv(handle_, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
            return false;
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

// A code point that is neither ASCII nor a C1 control, in the line's code.
void convertCharacter(uint32_t cp, LineCode code, std::string& out) {
    if (isHalfWidthKana(cp)) {
        // Single bytes in Shift-JIS; DEC Kanji takes the full-width form.
        if (code == LineCode::shiftJis)
            out.push_back(static_cast<char>(0xA1 + (cp - 0xFF61)));
        else
            convertCharacter(fullWidthKana(cp), code, out);
        return;
    }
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
        if (utf32ToEucJp().convert(&cp, 4, bytes) && bytes.size() == 2 &&
            isDecByte(static_cast<uint8_t>(bytes[0])) && isDecByte(static_cast<uint8_t>(bytes[1]))) {
            uint8_t lead, trail;
            jisToSjis(static_cast<uint8_t>(bytes[0]) - 0x80, static_cast<uint8_t>(bytes[1]) - 0x80, lead, trail);
            out.push_back(static_cast<char>(lead));
            out.push_back(static_cast<char>(trail));
            return;
        }
        appendGeta(code, out);
        return;
    }
    if (utf32ToEucJp().convert(&cp, 4, bytes) && bytes.size() == 2 && isDecByte(static_cast<uint8_t>(bytes[0])) &&
        isDecByte(static_cast<uint8_t>(bytes[1]))) {
        out += bytes;
        return;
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

// What convertCharacter gave for each character of the Basic Multilingual
// Plane, per line code: a pair as lead * 256 + trail, a single byte as
// itself, 0 while not yet asked.  Both threads that convert may fill it; they
// write the same value.
std::atomic<uint16_t> knownCharacters[2][0x10000];

void appendCharacter(uint32_t cp, LineCode code, std::string& out) {
    if (cp > 0xFFFF) {
        convertCharacter(cp, code, out);
        return;
    }
    std::atomic<uint16_t>& known = knownCharacters[code == LineCode::decKanji ? 1 : 0][cp];
    uint16_t bytes = known.load(std::memory_order_relaxed);
    if (bytes == 0) {
        std::string converted;
        convertCharacter(cp, code, converted);
        if (converted.size() == 1 && converted[0] != 0) {
            bytes = static_cast<uint8_t>(converted[0]);
        } else if (converted.size() == 2 && static_cast<uint8_t>(converted[0]) != 0) {
            bytes = static_cast<uint16_t>(static_cast<uint8_t>(converted[0]) << 8 | static_cast<uint8_t>(converted[1]));
        } else {
            out += converted;  // no shape the table holds
            return;
        }
        known.store(bytes, std::memory_order_relaxed);
    }
    if (bytes > 0xFF) out.push_back(static_cast<char>(bytes >> 8));
    out.push_back(static_cast<char>(bytes & 0xFF));
}

void appendCodePoint(uint32_t cp, LineCode code, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0xA0) {
        // A C1 control: a byte of its own only where no pair can start with it.
        if (code == LineCode::decKanji) {
            out.push_back(static_cast<char>(cp));
        } else {
            out.push_back('\x1B');
            out.push_back(static_cast<char>(cp - 0x40));
        }
    } else {
        appendCharacter(cp, code, out);
    }
}

// U+FF61..U+FF9F in full width: punctuation, katakana, and the spacing marks ゛ ゜.
constexpr char16_t fullWidthForms[63] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};

constexpr char32_t voicedMark = 0xFF9E;
constexpr char32_t semiVoicedMark = 0xFF9F;

}  // namespace

bool isHalfWidthKana(char32_t character) { return character >= 0xFF61 && character <= 0xFF9F; }

char32_t fullWidthKana(char32_t halfWidth) {
    return isHalfWidthKana(halfWidth) ? fullWidthForms[halfWidth - 0xFF61] : 0;
}

char32_t composedKana(char32_t halfWidth, char32_t mark) {
    char32_t base = fullWidthKana(halfWidth);
    bool haRow = base >= 0x30CF && base <= 0x30DB && (base - 0x30CF) % 3 == 0;  // ハ ヒ フ ヘ ホ
    if (mark == voicedMark) {
        bool kaToChi = base >= 0x30AB && base <= 0x30C1 && (base - 0x30AB) % 2 == 0;
        bool tsuToTo = base >= 0x30C4 && base <= 0x30C8 && (base - 0x30C4) % 2 == 0;
        if (kaToChi || tsuToTo || haRow) return base + 1;
        if (base == 0x30A6) return 0x30F4;  // ヴ; ヷ and ヺ are not in Shift-JIS
    } else if (mark == semiVoicedMark && haRow) {
        return base + 2;
    }
    return 0;
}

KanaWidener::Output KanaWidener::take(char32_t character) {
    Output out;
    if (held_ != 0) {
        char32_t composed = composedKana(held_, character);
        char32_t held = held_;
        held_ = 0;
        if (composed != 0) {
            out.characters[out.count++] = composed;
            return out;
        }
        out.characters[out.count++] = fullWidthKana(held);
    }
    if (!isHalfWidthKana(character)) {
        out.characters[out.count++] = character;
    } else if (character == voicedMark || character == semiVoicedMark) {
        out.characters[out.count++] = fullWidthKana(character);  // a mark with nothing to join
    } else {
        held_ = character;
    }
    return out;
}

KanaWidener::Output KanaWidener::flush() {
    Output out;
    if (held_ != 0) out.characters[out.count++] = fullWidthKana(held_);
    held_ = 0;
    return out;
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

void ToLineConverter::deliver(uint32_t codePoint, LineCode code, std::string& out) {
    if (code == LineCode::shiftJis) {
        flush(code, out);  // held while the line was still in DEC Kanji
        appendCodePoint(codePoint, code, out);
        return;
    }
    KanaWidener::Output widened = kana_.take(codePoint);
    for (int k = 0; k < widened.count; ++k) appendCodePoint(widened.characters[k], code, out);
}

void ToLineConverter::deliverGeta(LineCode code, std::string& out) {
    flush(code, out);
    appendGeta(code, out);
}

void ToLineConverter::flush(LineCode code, std::string& out) {
    KanaWidener::Output widened = kana_.flush();
    for (int k = 0; k < widened.count; ++k) appendCodePoint(widened.characters[k], code, out);
}

void ToLineConverter::convert(const uint8_t* data, std::size_t size, LineCode code, std::string& out) {
    for (std::size_t i = 0; i < size;) {
        uint8_t b = data[i];
        if (b < 0x80 && needed_ == 0 && !kana_.holding()) {
            // A run of ASCII is the same bytes on the line.
            std::size_t end = i + 1;
            while (end < size && data[end] < 0x80) ++end;
            out.append(reinterpret_cast<const char*>(data + i), end - i);
            i = end;
            seen_ = 0;
            continue;
        }
        if (needed_ > 0) {
            if ((b & 0xC0) == 0x80) {
                pending_ = (pending_ << 6) | (b & 0x3F);
                ++seen_;
                ++i;
                if (--needed_ == 0) {
                    bool valid = pending_ >= minimum_ && pending_ <= 0x10FFFF &&
                                 !(pending_ >= 0xD800 && pending_ <= 0xDFFF);
                    if (valid)
                        deliver(pending_, code, out);
                    else
                        deliverGeta(code, out);
                }
                continue;
            }
            // The sequence broke off: it stands for one unknown character, and
            // this byte starts afresh.
            needed_ = 0;
            deliverGeta(code, out);
            continue;
        }
        ++i;
        if (b < 0x80) {
            deliver(b, code, out);
        } else if (b >= 0xC2 && b <= 0xDF) {
            pending_ = b & 0x1F, needed_ = 1, minimum_ = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            pending_ = b & 0x0F, needed_ = 2, minimum_ = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            pending_ = b & 0x07, needed_ = 3, minimum_ = 0x10000;
        } else {
            deliverGeta(code, out);  // a stray continuation byte or one UTF-8 never uses
        }
        seen_ = needed_ > 0 ? 1 : 0;
    }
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
            if (utf8_) out += getaUtf8; else out.push_back(static_cast<char>(lead));
        } else if (lead == 0x9B || lead == 0x8F) {
            // The final bytes the keys' sequences end with: CSI A..D, SS3 A..D,
            // M, P..S, l..n, p..y.
            bool keyFinal = (byte >= 'A' && byte <= 'D') ||
                            (lead == 0x8F && (byte == 'M' || (byte >= 'P' && byte <= 'S') ||
                                              (byte >= 'l' && byte <= 'n') || (byte >= 'p' && byte <= 'y')));
            if (isSjisTrail(byte) && (typed || !keyFinal)) {
                character(lead, byte, code, out);
                return;
            }
            out.push_back('\x1B');
            out.push_back(lead == 0x9B ? '[' : 'O');
        } else {
            if (isSjisTrail(byte)) {
                character(lead, byte, code, out);
                return;
            }
            if (utf8_) out += getaUtf8; else out.push_back(static_cast<char>(lead));
        }
        // The byte after a broken pair is taken on its own.
    }
    if (byte < 0x80) {
        out.push_back(static_cast<char>(byte));
        return;
    }
    if (code == LineCode::decKanji) {
        if (byte <= 0x9F) {
            out.push_back('\x1B');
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

}  // namespace kombu::posix
