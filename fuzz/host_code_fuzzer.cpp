// A host of its own code (UTF-8, EUC-JP, ISO-2022-JP) on any port, both
// ways, with reads cut wherever the input says.  What the host sends reaches
// the terminal as whole Shift-JIS characters, within the converter's bound,
// with exactly the host's C0 controls in order (ESC aside: designations are
// taken off, 8-bit C1 controls come as ESC and their final; SO and SI aside
// on UTF-8).  What the
// terminal sends reaches the host as whole characters of its code: valid
// UTF-8 without C1 controls; EUC-JP without C1 bytes but SS2 before a
// katakana; ISO-2022-JP in 7 bits and back in ASCII after every byte sent.
//
// Input: byte 0 bits 0..1 the code (0 UTF-8, 1 EUC-JP, 2 and 3
// ISO-2022-JP), bit 2 ambiguous characters wide.  Then chunks, each a header
// byte and up to 63 bytes (its low six bits): bit 7 clear the host writes,
// bit 7 set the terminal writes, byte by byte.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "code_checks.h"
#include "machine/posix/line/encoding.h"

using namespace kombu::posix;
using kombu::fuzz::require;
namespace fz = kombu::fuzz;

namespace {

constexpr uint8_t ESC = 0x1B;

// A UTF-8 host's line drawing comes with SO and SI of the converter's own
// (the pty fuzzer checks that they leave the host's shift alone).
void controlsOf(std::string_view bytes, LineCode code, std::string& controls) {
    for (const char c : bytes) {
        const bool shift = c == 0x0E || c == 0x0F;
        if (static_cast<uint8_t>(c) < 0x20 && c != ESC && !(shift && code == LineCode::utf8)) controls.push_back(c);
    }
}

void checkTerminalText(std::string_view out) {
    for (std::size_t i = 0; i < out.size();) {
        const fz::LineUnit unit = fz::shiftJisUnit(out, i);
        require(unit.kind != fz::UnitKind::invalid, "the terminal gets whole Shift-JIS characters", out);
        i += unit.length;
    }
}

void checkHostBytes(std::string_view out, LineCode code) {
    if (code == LineCode::utf8) {
        for (std::size_t i = 0; i < out.size();) {
            char32_t character;
            const std::size_t length = fz::utf8Character(out, i, character);
            require(length != 0, "the host reads whole, valid UTF-8", out);
            require(character < 0x80 || character > 0x9F, "the host reads no C1 control as a character", out);
            i += length;
        }
        return;
    }
    if (code == LineCode::eucJp) {
        for (std::size_t i = 0; i < out.size();) {
            const uint8_t b = fz::byteAt(out, i);
            if (b < 0x80) {
                ++i;
            } else if (b == 0x8E) {
                require(i + 1 < out.size() && fz::halfWidthKanaByte(fz::byteAt(out, i + 1)),
                        "EUC-JP's SS2 comes with a katakana", out);
                i += 2;
            } else {
                require(fz::decKanjiByte(b) && i + 1 < out.size() && fz::decKanjiByte(fz::byteAt(out, i + 1)),
                        "the host reads whole EUC-JP pairs and no C1 byte", out);
                i += 2;
            }
        }
        return;
    }
    bool ascii = true;
    for (std::size_t i = 0; i < out.size(); ++i) {
        require(fz::byteAt(out, i) < 0x80, "ISO-2022-JP is 7-bit", out);
        if (out.substr(i).starts_with("\x1B$B") || out.substr(i).starts_with("\x1B(I")) ascii = false;
        if (out.substr(i).starts_with("\x1B(B")) ascii = true;
    }
    require(ascii, "each byte the terminal sends leaves ISO-2022-JP in ASCII", out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const LineCode code = (data[0] & 3) == 0   ? LineCode::utf8
                          : (data[0] & 3) == 1 ? LineCode::eucJp
                                               : LineCode::iso2022Jp;
    setAmbiguousWide((data[0] & 4) != 0);

    ToLineConverter fromUtf8(ToLineConverter::Widths::host);
    FromHostConverter fromHost;
    ToHostConverter toHost;
    std::string expected, shown;
    for (std::size_t at = 1; at < size;) {
        const uint8_t header = data[at++];
        const std::size_t length = std::min<std::size_t>(header & 0x3F, size - at);
        const uint8_t* chunk = data + at;
        at += length;
        if ((header & 0x80) == 0) {
            std::vector<uint8_t> buffer(FromHostConverter::outputBound(length));
            const std::size_t made = code == LineCode::utf8
                                         ? fromUtf8.convert(chunk, length, LineCode::shiftJis, buffer.data())
                                         : fromHost.convert(chunk, length, code, buffer.data());
            require(made <= FromHostConverter::outputBound(length), "the output stays within its bound");
            const std::string_view out(reinterpret_cast<const char*>(buffer.data()), made);
            checkTerminalText(out);
            controlsOf(std::string_view(reinterpret_cast<const char*>(chunk), length), code, expected);
            controlsOf(out, code, shown);
            require(shown == expected, "the terminal gets exactly the host's controls, in order", shown);
            continue;
        }
        for (std::size_t i = 0; i < length; ++i) {
            uint8_t buffer[ToHostConverter::mostPerByte];
            const std::size_t made = toHost.convert(chunk[i], code, buffer);
            require(made <= ToHostConverter::mostPerByte, "one byte sent stays within its bound");
            checkHostBytes(std::string_view(reinterpret_cast<const char*>(buffer), made), code);
        }
    }
    setAmbiguousWide(false);
    return 0;
}
