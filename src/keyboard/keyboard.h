// Keyboard: keys come through the MS-DOS console as bytes; the function and
// editing keys are programmed to give ESC strings of the terminal's own, and
// this subsystem turns what the console delivers into one KeyCode per key.
// dispatchKey then decides what a key means: bytes and VT220 sequences for the
// host, or one of the terminal's local services.
#pragma once

#include <array>
#include <cstdint>

#include "core/platform.h"

namespace kombu::keyboard {

// A plain byte; 0x1B00 | byte for an ESC-prefixed key (0x1B00 the ESC key
// alone); lead << 8 | trail for a typed Shift-JIS character.
using KeyCode = uint16_t;

namespace keys {
constexpr KeyCode escape = 0x1B00;
constexpr KeyCode rollUp = 0x1B30;
constexpr KeyCode rollDown = 0x1B31;
constexpr KeyCode insert = 0x1B32;
constexpr KeyCode del = 0x1B33;
constexpr KeyCode up = 0x1B34;
constexpr KeyCode left = 0x1B35;
constexpr KeyCode right = 0x1B36;
constexpr KeyCode down = 0x1B37;
constexpr KeyCode homeClear = 0x1B38;
constexpr KeyCode help = 0x1B39;
constexpr KeyCode shiftHomeClear = 0x1B28;
constexpr KeyCode f1 = 0x1B41;  // f1..f10: 0x1B41..0x1B4A
constexpr KeyCode f2 = 0x1B42;
constexpr KeyCode f3 = 0x1B43;
constexpr KeyCode f4 = 0x1B44;
constexpr KeyCode f5 = 0x1B45;  // with CTRL: BREAK, the VT220's F5
constexpr KeyCode f6 = 0x1B46;
constexpr KeyCode f7 = 0x1B47;
constexpr KeyCode f8 = 0x1B48;
constexpr KeyCode f9 = 0x1B49;
constexpr KeyCode f10 = 0x1B4A;
constexpr KeyCode shiftF1 = 0x1B4B;  // SHIFT+f1..f10: 0x1B4B..0x1B54
constexpr KeyCode shiftF2 = 0x1B4C;
constexpr KeyCode shiftF3 = 0x1B4D;
constexpr KeyCode shiftF4 = 0x1B4E;
constexpr KeyCode shiftF5 = 0x1B4F;
constexpr KeyCode shiftF6 = 0x1B50;
constexpr KeyCode shiftF7 = 0x1B51;
constexpr KeyCode shiftF8 = 0x1B52;
constexpr KeyCode shiftF9 = 0x1B53;
constexpr KeyCode shiftF10 = 0x1B54;
// Keys a keyboard of today has beyond the PC-9801's, given codes after the
// function-key table's: the VT220's F11 and F12.
constexpr KeyCode f11 = 0x1B55;
constexpr KeyCode f12 = 0x1B56;
// Text the user pastes comes between these two.
constexpr KeyCode pasteStart = 0x1B57;
constexpr KeyCode pasteEnd = 0x1B58;
constexpr KeyCode returnKey = 0x0D;
// Control keys the local screens take as moves and edits.
constexpr KeyCode ctrlC = 0x03;
constexpr KeyCode ctrlD = 0x04;
constexpr KeyCode ctrlE = 0x05;
constexpr KeyCode ctrlG = 0x07;
constexpr KeyCode backspace = 0x08;
constexpr KeyCode ctrlR = 0x12;
constexpr KeyCode ctrlS = 0x13;
constexpr KeyCode ctrlX = 0x18;
}  // namespace keys

constexpr uint8_t shiftBit = 0x01;
constexpr uint8_t ctrlBit = 0x10;

using FunctionKeyTable = std::array<uint8_t, platform::functionKeyTableSize>;
// 20 labelled entries of 16 bytes (f1..f10, SHIFT+f1..f10), then 11 editing-key
// entries of 6 bytes (ROLL UP, ROLL DOWN, INS, DEL, up, left, right, down,
// HOME/CLR, HELP, SHIFT+HOME/CLR).
extern const FunctionKeyTable defaultFunctionKeyTable;

// The keyboard's state; its initialisers are the values at program start.
struct KeyboardState {
    uint8_t shiftState = 0;  // refreshed at every key poll
    int16_t keyFromKeypad = 0;
    FunctionKeyTable functionKeyTable = defaultFunctionKeyTable;
    FunctionKeyTable savedFunctionKeys{};
    // The host asked for pasted text between CSI 200 ~ and CSI 201 ~
    // (CSI ? 2004 h), so that it can tell it from typing.
    int16_t bracketedPaste = 0;
};
inline KeyboardState state{};

KeyCode readKey(uint8_t* shift);  // waits for a key
uint8_t pollKey(uint8_t* shift);  // first byte of a waiting key, 0 when none
KeyCode completeKey(uint8_t first, uint8_t* shift);
int16_t keypadKeyDown();
// labels: the 20 labels (f1..f10, SHIFT+f1..f10), or nullptr to keep the table's.
void programFunctionKeys(const char* const* labels);
void restoreFunctionKeys();

// ---------------------------------------------------------------------------
// Key translation
// ---------------------------------------------------------------------------

inline constexpr char keypadCharacters[] = "0123456789.,-/*+=";
extern const std::array<std::array<char, 4>, 36> keypadSequenceTable;
// Rows: 8-bit CSI, 8-bit SS3, 7-bit CSI; columns: up, down, right, left.
extern const std::array<std::array<const char*, 4>, 3> cursorKeySequences;

// Where the exit question of SHIFT+f10 stands.
constexpr int16_t exitQuestionLeft = 28;
constexpr int16_t exitQuestionTop = 7;

// 1 when the user has confirmed the exit, 0 otherwise.  A key for the host
// goes whole or not at all: when the line cannot take it, the user is told.
int16_t dispatchKey(KeyCode key);
// A character of a send string or a file, dispatched as the plain key: a
// SHIFT still held from the key that started the run must not turn its CR
// into the keypad Enter, nor a digit into a keypad sequence.
int16_t dispatchTypedKey(KeyCode key);
// The keys the terminal takes while the host holds it (the host's XOFF, a
// low CTS): SHIFT+f6..f10, the settings screens and the exit.
constexpr bool takenWhileHeld(KeyCode key) { return key >= keys::shiftF6 && key <= keys::shiftF10; }
void sendFunctionKey(KeyCode key);
void runServiceKey(KeyCode key);
void sendKeypadKey(KeyCode key);
void sendEditingKey(KeyCode key);

void resetState();

}  // namespace kombu::keyboard
