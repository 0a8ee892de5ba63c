// The user's text files on this machine are in the locale's character set
// (UTF-8); the terminal reads and writes Shift-JIS, as on the PC-9801.  These
// converters stand at the file boundary: the log's Shift-JIS goes out as
// UTF-8 (a pair as the character the screen shows for it, the PC-9801's own
// ruled lines included; SO and SI as the designations that select the same
// line drawing on a UTF-8 terminal), a file to send or a macro file comes in
// as Shift-JIS.  What is not a character in the set it comes from (a lone
// lead byte, escape sequences' 8-bit bytes, a broken UTF-8 sequence, the
// user-defined rows) passes unchanged.  They use fixed buffers only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kombu::posix {

// Shift-JIS to UTF-8.  A lead byte at the end of one piece waits for the next.
class ShiftJisToUtf8 {
public:
    // 'out' must hold outputBound(size) bytes.
    static constexpr std::size_t outputBound(std::size_t size) { return 3 * size + 1; }
    std::size_t convert(const uint8_t* data, std::size_t size, uint8_t* out);
    // Nothing more comes: a lead byte still waiting is given out unchanged.
    std::size_t finish(uint8_t* out);

private:
    std::size_t character(uint8_t byte, uint8_t* out);
    int lead_ = -1;
};

// UTF-8 to Shift-JIS.  A sequence cut at the end of one piece waits for the
// next; a character Shift-JIS does not have becomes the geta mark 〓.
class Utf8ToShiftJis {
public:
    static constexpr std::size_t outputBound(std::size_t size) { return 2 * size + 8; }
    std::size_t convert(const uint8_t* data, std::size_t size, uint8_t* out);
    // Nothing more comes: the bytes of a sequence cut short go out unchanged.
    std::size_t finish(uint8_t* out);

private:
    std::size_t pendingUnchanged(uint8_t* out);
    std::size_t character(char32_t codePoint, uint8_t* out);
    uint8_t pending_[4] = {};
    int count_ = 0;   // bytes of the sequence gathered so far
    int needed_ = 0;  // its whole length
    char32_t codePoint_ = 0;
};

}  // namespace kombu::posix
