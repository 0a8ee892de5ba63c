// What a telnet peer makes of the terminal's stream, strictly: every IAC
// starts a whole command (a doubled IAC is a data byte 0xFF; SB ... IAC SE
// a subnegotiation; SE only ends one), and the stream ends between two
// units.  The data is what the terminal typed, once the NUL after a CR is
// taken away (the terminal types no NUL of its own in these checks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace telnet_check {

struct Stream {
    std::string data;
    std::vector<std::string> commands;  // each command whole, from its IAC
    std::string fault;                  // empty when the stream parses
};

inline Stream parse(const std::string& bytes) {
    constexpr uint8_t IAC = 0xFF, SB = 0xFA, SE = 0xF0, WILL = 0xFB, DONT = 0xFE;
    Stream s;
    auto byteAt = [&](std::size_t i) { return static_cast<uint8_t>(bytes[i]); };
    std::size_t i = 0;
    bool afterCr = false;
    while (i < bytes.size() && s.fault.empty()) {
        const uint8_t b = byteAt(i);
        if (b != IAC) {
            if (!(afterCr && b == 0)) s.data.push_back(static_cast<char>(b));
            afterCr = b == '\r';
            ++i;
            continue;
        }
        afterCr = false;
        if (i + 1 >= bytes.size()) {
            s.fault = "the stream ends inside a command at byte " + std::to_string(i);
            break;
        }
        const uint8_t command = byteAt(i + 1);
        if (command == IAC) {
            s.data.push_back(static_cast<char>(IAC));
            i += 2;
        } else if (command >= WILL && command <= DONT) {
            if (i + 2 >= bytes.size()) {
                s.fault = "a negotiation cut off at byte " + std::to_string(i);
                break;
            }
            s.commands.push_back(bytes.substr(i, 3));
            i += 3;
        } else if (command == SB) {
            std::size_t j = i + 2;
            for (; j + 1 < bytes.size(); ++j) {
                if (byteAt(j) != IAC) continue;
                if (byteAt(j + 1) == SE) break;
                if (byteAt(j + 1) != IAC) {
                    s.fault = "IAC inside a subnegotiation at byte " + std::to_string(j);
                    break;
                }
                ++j;  // a doubled IAC inside it
            }
            if (!s.fault.empty()) break;
            if (j + 1 >= bytes.size()) {
                s.fault = "a subnegotiation not ended, from byte " + std::to_string(i);
                break;
            }
            s.commands.push_back(bytes.substr(i, j + 2 - i));
            i = j + 2;
        } else if (command == SE) {
            s.fault = "SE outside a subnegotiation at byte " + std::to_string(i);
        } else if (command > SE) {
            s.commands.push_back(bytes.substr(i, 2));  // NOP, BREAK, ...
            i += 2;
        } else {
            s.fault = "IAC before the data byte " + std::to_string(command) + " at byte " + std::to_string(i);
        }
    }
    return s;
}

}  // namespace telnet_check
