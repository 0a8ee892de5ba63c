// Copies a terminal source with every non-ASCII character written as the
// octal escapes of its Shift-JIS (CP932) bytes.  GCC builds the terminal with
// -fexec-charset=CP932; clang only knows UTF-8 there, so the fuzz build
// compiles these copies instead and the terminal keeps its real Shift-JIS
// texts (label widths, menu columns, the compile-time checks).  Octal escapes
// take at most three digits, so a following character never joins them, and
// a trail byte of 0x5C stays a byte instead of becoming a backslash.
// Characters with no Shift-JIS form (only found in comments) are kept as they are.
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: escape_texts INPUT OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "escape_texts: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    iconv_t toShiftJis = iconv_open("CP932", "UTF-8");
    if (toShiftJis == reinterpret_cast<iconv_t>(-1)) {
        std::cerr << "escape_texts: this system's iconv has no CP932\n";
        return 1;
    }
    std::string out;
    out.reserve(source.size() * 2);
    for (std::size_t i = 0; i < source.size();) {
        const auto lead = static_cast<unsigned char>(source[i]);
        if (lead < 0x80) {
            out.push_back(source[i++]);
            continue;
        }
        const std::size_t length = std::min(sequenceLength(lead), source.size() - i);
        std::string character = source.substr(i, length);
        char converted[8];
        char* inPointer = character.data();
        std::size_t inLeft = character.size();
        char* outPointer = converted;
        std::size_t outLeft = sizeof converted;
        iconv(toShiftJis, nullptr, nullptr, nullptr, nullptr);
        if (iconv(toShiftJis, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<std::size_t>(-1) ||
            inLeft != 0) {
            out += character;
        } else {
            for (char* p = converted; p != outPointer; ++p) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned char>(*p));
                out += escape;
            }
        }
        i += length;
    }
    iconv_close(toShiftJis);
    std::ofstream file(argv[2], std::ios::binary);
    file << out;
    return file ? 0 : 1;
}
