// Keys through the MS-DOS console: typed bytes by direct console input, the
// shift keys and the numeric keypad from the keyboard BIOS, and the console's
// function-key table programmed for the terminal's own ESC strings.
#include <cstring>

#include "core/control_codes.h"
#include "display/display.h"
#include "kanji/kanji.h"
#include "keyboard/keyboard.h"

namespace kombu::keyboard {
namespace {

using controls::ESC;
constexpr int labelledEntries = 20;
constexpr int labelledEntrySize = 16;
constexpr int labelBytes = 5;
constexpr int labelledStringOffset = 6;
constexpr int editingEntries = 11;
constexpr int editingEntrySize = 6;
constexpr int editingTableOffset = labelledEntries * labelledEntrySize;
constexpr uint8_t labelledEntryMark = 0xFE;

static_assert(editingTableOffset + editingEntries * editingEntrySize == platform::functionKeyTableSize);

// The byte after ESC for each key: f1..f10 and SHIFT+f1..f10 give ESC A..T,
// the editing keys ESC 0..9 and SHIFT+HOME/CLR ESC (.
constexpr char editingKeyBytes[editingEntries] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '('};

constexpr FunctionKeyTable buildDefaultTable() {
    FunctionKeyTable table{};
    for (int k = 0; k < labelledEntries; ++k) {
        int entry = k * labelledEntrySize;
        table[entry] = labelledEntryMark;
        for (int b = 1; b <= labelBytes; ++b) table[entry + b] = ' ';
        table[entry + labelledStringOffset] = ESC;
        table[entry + labelledStringOffset + 1] = static_cast<uint8_t>('A' + k);
    }
    for (int k = 0; k < editingEntries; ++k) {
        int entry = editingTableOffset + k * editingEntrySize;
        table[entry] = ESC;
        table[entry + 1] = static_cast<uint8_t>(editingKeyBytes[k]);
    }
    return table;
}

// A code that the console delivers as two bytes: an ESC string or a Shift-JIS pair.
bool takesSecondByte(uint8_t first) { return first == ESC || kanji::isShiftJisLeadByte(first); }

}  // namespace

const FunctionKeyTable defaultFunctionKeyTable = buildDefaultTable();

int16_t keypadKeyDown() {
    if (platform::keyGroupState(7) & 0xC0) return 1;   // HOME/CLR, HELP
    if (platform::keyGroupState(8) != 0) return 1;     // - / 7 8 9 * 4 5
    if (platform::keyGroupState(9) != 0) return 1;     // 6 + 1 2 3 = 0 ,
    if (platform::keyGroupState(10) & 0x01) return 1;  // .
    return 0;
}

KeyCode readKey(uint8_t* shift) {
    uint8_t first = platform::directConsoleInput();
    while (first == 0) {
        platform::waitForInterrupt();
        first = platform::directConsoleInput();
    }
    state.keyFromKeypad = keypadKeyDown();
    uint8_t shiftKeys = platform::shiftKeyState();
    KeyCode code = first;
    // The console delivers a key's string as one unit, so the second byte is
    // already there; a missing one reads as 0.
    if (takesSecondByte(first)) code = static_cast<KeyCode>(first << 8 | platform::directConsoleInput());
    *shift = shiftKeys;
    return code;
}

uint8_t pollKey(uint8_t* shift) {
    uint8_t first = platform::directConsoleInput();
    state.keyFromKeypad = keypadKeyDown();
    *shift = platform::shiftKeyState();
    return first;
}

KeyCode completeKey(uint8_t first, uint8_t* shift) {
    *shift = platform::shiftKeyState();
    if (!takesSecondByte(first)) return first;
    return static_cast<KeyCode>(first << 8 | platform::directConsoleInput());
}

void programFunctionKeys(const char* const* labels) {
    display::resetScreen();
    if (labels != nullptr) {
        for (int k = 0; k < labelledEntries; ++k) {
            uint8_t* label = state.functionKeyTable.data() + k * labelledEntrySize + 1;
            std::memset(label, 0, labelBytes);
            if (labels[k] == nullptr) continue;
            std::size_t length = std::strlen(labels[k]);
            std::memcpy(label, labels[k], length < labelBytes ? length : labelBytes);
        }
    }
    platform::writeConsole("\x1b[>3l\x1b[>1l");
    platform::readFunctionKeys(state.savedFunctionKeys.data());
    platform::installFunctionKeys(state.functionKeyTable.data());
    platform::commitFunctionKeys(0);
}

void restoreFunctionKeys() {
    platform::installFunctionKeys(state.savedFunctionKeys.data());
    platform::commitFunctionKeys(1);
}

void resetState() { state = KeyboardState{}; }

}  // namespace kombu::keyboard
