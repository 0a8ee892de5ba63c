// Helpers for the tests of the real machine's line: drive the RS-232C BIOS
// calls and wait, bounded, for what the far end does.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "core/platform.h"

namespace line_test {

// The terminal's usual initialisation: 9600 bps 8N1, XON/XOFF, 4 KB buffer.
inline kombu::platform::Rs232Initialisation initialisation(uint16_t bufferLength = 0x1014, uint8_t modeByte = 0x4E) {
    return {0x00, 0x07, modeByte, 0x37, 0x02, 0x1E, bufferLength, nullptr};
}

// Takes received bytes until 'wanted' has arrived or two seconds pass.
inline std::string receiveUntil(const std::string& wanted, std::string sofar = {}) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (sofar.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        kombu::platform::Rs232Received r = kombu::platform::rs232Receive();
        if (r.result == 0)
            sofar.push_back(static_cast<char>(r.byte));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return sofar;
}

inline uint8_t sendText(const std::string& text) {
    for (char c : text) {
        uint8_t result = kombu::platform::rs232Send(static_cast<uint8_t>(c));
        if (result != 0) return result;
    }
    return 0;
}

template <typename Condition>
bool eventually(Condition condition, int milliseconds = 2000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace line_test
