// Helpers for the tests of the local screens: a screen full of distinct
// cells, snapshots of both text planes, keys from Shift-JIS text, and a hook
// that looks at a screen while it waits for a key.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"
#include "kanji/kanji.h"
#include "keyboard/keyboard.h"
#include "support/scenario.h"

namespace kombu::testing {

struct Planes {
    std::array<uint16_t, platform::planeWords> characters;
    std::array<uint16_t, platform::planeWords> attributes;
    bool operator==(const Planes&) const = default;
};

// 'count' bytes of row r from 'column' on, trailing spaces kept.
inline std::string cells(const Scenario& s, int column, int r, int count) {
    return s.row(r, true).substr(column, count);
}

inline Planes planes(const Scenario& s) { return {s.machine().characterPlane, s.machine().attributePlane}; }

// Every word of both planes set, with attributes that differ from what the
// screens draw, so whatever a popup leaves behind shows.
inline void fillScreen(Scenario& s) {
    static constexpr uint16_t attributes[] = {0xE1, 0x41, 0xC3, 0xA1, 0x29};
    auto& m = s.machine();
    for (int i = 0; i < platform::planeWords; ++i) {
        m.characterPlane[i] = static_cast<uint16_t>(0x21 + i % 94);
        m.attributePlane[i] = attributes[i % 5];
    }
}

// One key per character of the text: single bytes as themselves, Shift-JIS
// pairs as lead << 8 | trail.
inline std::vector<uint16_t> keysOf(std::string_view text) {
    std::vector<uint16_t> keys;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<uint8_t>(text[i]);
        if (kanji::isShiftJisLeadByte(byte) && i + 1 < text.size()) {
            keys.push_back(static_cast<uint16_t>(byte << 8 | static_cast<uint8_t>(text[++i])));
        } else {
            keys.push_back(byte);
        }
    }
    return keys;
}

inline std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<uint16_t> repeated(uint16_t key, int count) { return std::vector<uint16_t>(count, key); }

inline void press(Scenario& s, const std::vector<uint16_t>& keys) {
    for (uint16_t key : keys) s.key(key);
}

// Each step runs when the screen waits for a key and none is queued: it looks
// at the screen and queues the next keys.
inline void atEachWait(Scenario& s, std::vector<std::function<void()>> steps) {
    auto stage = std::make_shared<std::size_t>(0);
    s.machine().onIdle = [steps = std::move(steps), stage]() {
        if (*stage >= steps.size()) return false;
        steps[(*stage)++]();
        return true;
    };
}

// The attributes the screens draw with: normal, frame, highlight.
constexpr uint16_t normalAttribute = 0xE1;
constexpr uint16_t frameAttribute = 0xA5;
constexpr uint16_t highlightAttribute = 0xC5;

// The keys the screens take, by their short names.
namespace key {
constexpr uint16_t ret = keyboard::keys::returnKey;
constexpr uint16_t esc = keyboard::keys::escape;
constexpr uint16_t up = keyboard::keys::up;
constexpr uint16_t left = keyboard::keys::left;
constexpr uint16_t right = keyboard::keys::right;
constexpr uint16_t down = keyboard::keys::down;
constexpr uint16_t del = keyboard::keys::del;
constexpr uint16_t bs = keyboard::keys::backspace;
constexpr uint16_t ctrlD = keyboard::keys::ctrlD;
constexpr uint16_t ctrlE = keyboard::keys::ctrlE;
constexpr uint16_t ctrlG = keyboard::keys::ctrlG;
constexpr uint16_t ctrlS = keyboard::keys::ctrlS;
constexpr uint16_t ctrlX = keyboard::keys::ctrlX;
constexpr uint16_t f1 = keyboard::keys::f1;
constexpr uint16_t homeClear = keyboard::keys::homeClear;
}  // namespace key

}  // namespace kombu::testing
