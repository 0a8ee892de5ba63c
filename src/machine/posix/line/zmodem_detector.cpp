// The hex header is "**", ZDLE, 'B', then type, four flag bytes and the
// CRC-16 of those five, each byte as two lower-case hex digits (lrzsz and
// most others; upper case is taken too).  Only the types 00 (ZRQINIT) and 01
// (ZRINIT) start a transfer, and only with a CRC that is right: text that
// happens to look like the start of a header starts nothing.
#include "machine/posix/line/zmodem_detector.h"

#include <cstring>

namespace kombu::posix {
namespace {

constexpr uint8_t ZDLE = 0x18;

// What each position of the header takes: a byte, or a class of bytes.
enum class Takes : uint8_t { byte, typeDigit, hexDigit };
struct Step {
    Takes takes;
    uint8_t byte;
};
constexpr Step headerSteps[] = {
    {Takes::byte, '*'},    {Takes::byte, '*'},   {Takes::byte, ZDLE},  {Takes::byte, 'B'},   {Takes::byte, '0'},
    {Takes::typeDigit, 0}, {Takes::hexDigit, 0}, {Takes::hexDigit, 0}, {Takes::hexDigit, 0}, {Takes::hexDigit, 0},
    {Takes::hexDigit, 0},  {Takes::hexDigit, 0}, {Takes::hexDigit, 0}, {Takes::hexDigit, 0}, {Takes::hexDigit, 0},
    {Takes::hexDigit, 0},  {Takes::hexDigit, 0}, {Takes::hexDigit, 0},
};
constexpr int headerLength = sizeof headerSteps / sizeof headerSteps[0];
constexpr int firstDigit = 4;

int hexValue(uint8_t byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

bool fits(const Step& step, uint8_t byte) {
    switch (step.takes) {
    case Takes::byte: return byte == step.byte;
    case Takes::typeDigit: return byte == '0' || byte == '1';
    case Takes::hexDigit: return hexValue(byte) >= 0;
    }
    return false;
}

// CRC-16/XMODEM, as ZMODEM's hex headers carry it.
uint16_t crc16(const uint8_t* bytes, int count) {
    uint16_t crc = 0;
    for (int i = 0; i < count; ++i) {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? static_cast<uint16_t>(crc << 1 ^ 0x1021) : crc << 1;
    }
    return crc;
}

ZmodemHeader judge(const uint8_t* digits) {
    uint8_t header[7];
    for (int i = 0; i < 7; ++i) header[i] = static_cast<uint8_t>(digits[2 * i] << 4 | digits[2 * i + 1]);
    if (crc16(header, 5) != (header[5] << 8 | header[6])) return ZmodemHeader::none;
    return header[0] == 0 ? ZmodemHeader::hostSends : ZmodemHeader::hostReceives;
}

}  // namespace

std::size_t ZmodemDetector::scan(const uint8_t* bytes, std::size_t size, ZmodemHeader& found) {
    found = ZmodemHeader::none;
    for (std::size_t i = 0; i < size; ++i) {
        if (position_ == 0) {
            // Outside a header only a '*' can begin one: ordinary text is passed over at once.
            const void* star = std::memchr(bytes + i, '*', size - i);
            if (star == nullptr) return size;
            i = static_cast<std::size_t>(static_cast<const uint8_t*>(star) - bytes);
        }
        const uint8_t byte = bytes[i];
        if (!fits(headerSteps[position_], byte)) {
            // A '*' may begin a header afresh; "***" still stands before ZDLE.
            if (byte == '*') {
                position_ = position_ == 2 ? 2 : 1;
            } else {
                position_ = 0;
            }
            continue;
        }
        if (position_ >= firstDigit) digits_[position_ - firstDigit] = static_cast<uint8_t>(hexValue(byte));
        if (++position_ < headerLength) continue;
        position_ = 0;
        found = judge(digits_);
        if (found != ZmodemHeader::none) return i + 1;
    }
    return size;
}

}  // namespace kombu::posix
