// The one-line text field: any keys into lineInput with any starting text,
// also text that fills the caller's 80-byte buffer without a NUL.  The buffer
// is an exactly sized heap block, so a read or write past it is caught; what
// comes back always ends within it; the screen state stays valid.
//
// Input: byte 0 allowUpDown (bit 0), byte 1 the column (0..79), byte 2 the
// row (0..23), byte 3 maxLen (0..100), byte 4 the starting text's length
// (0..80; 80 leaves no NUL), then the starting text, then the keys (see
// typeKeys).  A RET after the keys ends the edit.
#include <algorithm>
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "keyboard/keyboard.h"
#include "settings/settings.h"

using namespace kombu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr std::size_t bufferSize = 80;
    if (size < 5) return 0;
    fuzz::freshTerminal(100000);
    const int16_t allowUpDown = data[0] & 1;
    const auto column = static_cast<int16_t>(data[1] % 80);
    const auto row = static_cast<int16_t>(data[2] % 24);
    const auto maxLen = static_cast<int16_t>(data[3] % 101);
    const std::size_t textLength = std::min<std::size_t>({data[4] % 81u, bufferSize, size - 5});

    const std::unique_ptr<char[]> text(new char[bufferSize]);
    std::memset(text.get(), 0, bufferSize);
    std::memcpy(text.get(), data + 5, textLength);
    fuzz::typeKeys(fuzz::asView(data + 5 + textLength, size - 5 - textLength));
    fuzz::mm::typeKey("\r");

    try {
        const uint16_t key = settings::lineInput(allowUpDown, column, row, maxLen, text.get());
        fuzz::check(key == keyboard::keys::returnKey || key == keyboard::keys::escape ||
                        (allowUpDown == 1 && (key == keyboard::keys::up || key == keyboard::keys::down)),
                    "lineInput ends with RET, ESC, or up/down when allowed");
        // ESC hands nothing back: the caller's text stays as it was.
        if (key != keyboard::keys::escape)
            fuzz::check(std::memchr(text.get(), 0, bufferSize) != nullptr, "the text ends within its buffer");
    } catch (const fuzz::mm::ScriptExhausted&) {
    } catch (const fuzz::WorkBoundReached&) {
    }
    fuzz::checkScreen();
    return 0;
}
