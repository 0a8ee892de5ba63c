// Serial settings from the BIOS's speed code and the 8251 mode byte, and
// the marks a tty gives received errors.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kombu::posix {

struct SerialLine {
    uint8_t speedCode = 7;       // the BIOS's speed code
    uint32_t bitsPerSecond = 0;  // the board's rate; 0: the speed code's
    uint8_t modeByte = 0x4E;     // the 8251 mode instruction
    bool xonXoff = true;
    bool rtsCts = false;
};

// Fills 't' (raw mode, speed, size, parity, stop bits, flow control) and
// returns true; false for a speed or mode byte the port cannot take.
bool serialTermios(const SerialLine& line, termios& t);

// Takes the bytes a tty delivers with PARMRK and gives the data bytes and the
// 8251 error bits (0x08 parity, 0x20 framing) their marks stood for.  Keeps
// the state of a mark split across reads.
class ParmrkFilter {
public:
    explicit ParmrkFilter(bool parityEnabled = false) : parityEnabled_(parityEnabled) {}
    void setParityEnabled(bool enabled) { parityEnabled_ = enabled; }
    uint8_t filter(const uint8_t* data, std::size_t size, std::string& out);

private:
    bool parityEnabled_;
    int marked_ = 0;  // bytes of a 0xFF mark seen so far
};

}  // namespace kombu::posix
