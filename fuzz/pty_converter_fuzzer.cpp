// A pty host's code conversion, both ways, with reads and writes cut wherever
// the input says.  The child's UTF-8 goes to the terminal in the line's code:
// every read's output is whole characters of that code (a DEC Kanji pair, a
// single-shifted katakana or a Shift-JIS lead never ends a read alone), and
// the controls in it other than SO and SI are exactly the child's, in order:
// its C0 controls and DEL, and each C1 control it wrote in UTF-8 as the raw
// byte in DEC Kanji (SS2 excepted) or as ESC and its 7-bit final (printable
// ASCII is not followed: the converter writes one-cell stand-ins).  SO and
// SI may be added around the converter's line drawing, but after every read
// the terminal's shift is the child's own.  The terminal's bytes go to the
// child: as UTF-8 for a UTF-8 locale, every write whole characters with no
// C1 control among them (CSI and SS3 become ESC [ and ESC O); as the line's
// own DEC Kanji bytes, no byte 0x80..0x9F but SS2 before a katakana.
//
// Input: byte 0 bit 0 the child's locale speaks UTF-8, bit 1 the line is DEC
// Kanji for what the terminal sends, bit 2 the line's code may change between
// the terminal's writes (then only the UTF-8 is checked).  Then chunks, each
// a header byte and up to 31 bytes (its low five bits):
//   bit 7 clear: the child writes; bit 6 the line is DEC Kanji for this read
//                (bit 5 unused)
//   bit 7 set:   the terminal writes, byte by byte; bit 6 the line's code for
//                it when it may change, bit 5 its first two bytes were typed
//                as one double-byte character
#include <algorithm>
#include <string>
#include <string_view>

#include "code_checks.h"
#include "machine/posix/line/encoding.h"

using namespace kombu::posix;
using kombu::fuzz::require;
namespace fz = kombu::fuzz;

namespace {

bool asciiControl(uint8_t b) { return b < 0x20 || b == 0x7F; }
bool shiftControl(uint8_t b) { return b == 0x0E || b == 0x0F; }

// The controls of a read's output, after checking that it is whole units of
// the line's code; the shift the last SO or SI left.
void takeLineOutput(std::string_view out, LineCode code, std::string& controls, bool& shifted) {
    for (std::size_t i = 0; i < out.size();) {
        const fz::LineUnit unit = code == LineCode::shiftJis ? fz::shiftJisUnit(out, i) : fz::decKanjiUnit(out, i);
        require(unit.kind != fz::UnitKind::invalid,
                code == LineCode::shiftJis ? "the terminal gets whole Shift-JIS characters"
                                           : "the terminal gets whole DEC Kanji characters",
                out);
        const uint8_t b = fz::byteAt(out, i);
        if (unit.kind == fz::UnitKind::ascii && shiftControl(b))
            shifted = b == 0x0E;
        else if ((unit.kind == fz::UnitKind::ascii && asciiControl(b)) || unit.kind == fz::UnitKind::c1)
            controls.push_back(out[i]);
        i += unit.length;
    }
}

struct ChildToTerminal {
    ToLineConverter converter;
    uint8_t previous = 0;  // the child's byte before, over all reads
    std::string expected;  // the controls the child has written, but SO and SI
    std::string shown;     // the controls the terminal got, but SO and SI
    bool childShifted = false;
    bool terminalShifted = false;

    void read(std::string_view bytes, LineCode code) {
        for (const char c : bytes) {
            const auto b = static_cast<uint8_t>(c);
            if (shiftControl(b)) {
                childShifted = b == 0x0E;
            } else if (asciiControl(b)) {
                expected.push_back(c);
            } else if (b >= 0x80 && b <= 0x9F && previous == 0xC2) {
                // C2 never continues a sequence, so it always starts one: U+0080..U+009F.
                if (code == LineCode::decKanji && b != 0x8E) {
                    expected.push_back(c);
                } else {
                    expected.push_back('\x1B');  // and its final, 0x40..0x5F
                }
            }
            previous = b;
        }
        std::string out;
        converter.convert(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), code, out);
        takeLineOutput(out, code, shown, terminalShifted);
        require(shown == expected, "the terminal gets exactly the child's controls, in order", shown);
        require(terminalShifted == childShifted, "after a read the terminal's shift is the child's own", out);
    }
};

void checkChildUtf8(std::string_view out) {
    for (std::size_t i = 0; i < out.size();) {
        char32_t character;
        const std::size_t length = fz::utf8Character(out, i, character);
        require(length != 0, "the child reads whole, valid UTF-8", out);
        require(character < 0x80 || character > 0x9F, "the child reads no C1 control as a character", out);
        i += length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool utf8 = data[0] & 1;
    const LineCode sendCode = (data[0] & 2) ? LineCode::decKanji : LineCode::shiftJis;
    const bool codeChanges = (data[0] & 4) != 0;

    ChildToTerminal toTerminal;
    FromLineConverter toChild(utf8);
    for (std::size_t at = 1; at < size;) {
        const uint8_t header = data[at++];
        const std::size_t length = std::min<std::size_t>(header & 0x1F, size - at);
        const std::string_view chunk(reinterpret_cast<const char*>(data + at), length);
        at += length;
        const LineCode chunkCode = (header & 0x40) ? LineCode::decKanji : LineCode::shiftJis;
        if ((header & 0x80) == 0) {
            toTerminal.read(chunk, chunkCode);
            continue;
        }
        const LineCode code = codeChanges ? chunkCode : sendCode;
        if ((header & 0x20) && chunk.size() >= 2)
            toChild.noteTypedCharacter(fz::byteAt(chunk, 0), fz::byteAt(chunk, 1));
        for (const char c : chunk) {
            std::string out;
            toChild.convert(static_cast<uint8_t>(c), code, out);
            if (utf8) {
                checkChildUtf8(out);
            } else if (!codeChanges && code == LineCode::decKanji) {
                for (std::size_t i = 0; i < out.size(); ++i) {
                    const uint8_t o = fz::byteAt(out, i);
                    const bool katakanaShift =
                        o == 0x8E && i + 1 < out.size() && fz::halfWidthKanaByte(fz::byteAt(out, i + 1));
                    require(o < 0x80 || o > 0x9F || katakanaShift,
                            "no C1 byte but SS2 before a katakana reaches the child in DEC Kanji", out);
                    if (katakanaShift) ++i;
                }
            }
        }
    }
    return 0;
}
