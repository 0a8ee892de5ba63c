// What a key typed on the user's terminal becomes on the PC-9801 console:
// pure functions from curses key codes, characters and escape sequences to
// the console's unit of bytes for that key, with its shift state and the
// key-group bits it holds down while it is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform.h"

namespace kombu::posix {

constexpr uint8_t shiftBit = 0x01;
constexpr uint8_t ctrlBit = 0x10;

// The bytes of one typed key, read one by one through direct console input.
struct KeyUnit {
    std::string bytes;
    uint8_t shift = 0;  // keyboard BIOS shift state while it is read
    uint8_t group = 0;  // keyboard BIOS key group of a held keypad key (0: none)
    uint8_t groupBits = 0;
    bool doubleByteText = false;  // a typed double-byte character (lead, trail)
    bool operator==(const KeyUnit&) const = default;
};

// The console's editing keys, in the order of the function-key table.
enum class EditingKey : uint8_t {
    rollUp,
    rollDown,
    insert,
    del,
    up,
    left,
    right,
    down,
    homeClear,
    help,
    shiftHomeClear,
};

// A key of the PC-9801 keyboard.
struct Pc98Key {
    enum class Kind : uint8_t { functionKey, editingKey, keypad, text };
    Kind kind = Kind::text;
    uint8_t index = 0;         // function key 0..19 (10..19 are SHIFT+f1..f10), or the EditingKey
    char keypadCharacter = 0;  // for a keypad key: one of "0123456789.,-/*+=", or '\r' for its Enter
    std::string text;          // for text: the bytes
    uint8_t shift = 0;
};

// How the user's terminal numbers its shifted function keys: xterm and its
// kin report SHIFT+F1 as F13, rxvt and the Linux console as F11.
struct KeyboardProfile {
    int shiftedFunctionBase = 13;
};

// Curses codes of our own for the application keypad's SS3 sequences,
// which terminfo mostly leaves undefined.
constexpr int keypadCodeBase = 0x7000;  // above KEY_MAX, below curses' extended codes
inline constexpr char keypadCodeCharacters[] = "0123456789.,-/*+=";
// SS3 final byte of each keypad character above (xterm's * + / =), and the keypad Enter.
inline constexpr char keypadSs3Finals[] = "pqrstuvwxynlmojkXM";
static_assert(sizeof keypadSs3Finals == sizeof keypadCodeCharacters + 1);
constexpr int keypadEnterCode = keypadCodeBase + 17;

// A special key as curses reports it (get_wch with KEY_CODE_YES).
std::optional<Pc98Key> keyForCursesCode(int code, const KeyboardProfile& profile);
// A character typed (get_wch with OK), in Unicode.
std::optional<Pc98Key> keyForCharacter(char32_t character);
// An escape sequence curses did not know, without its ESC: xterm's modified
// cursor, editing and function keys ("[1;2A", "[15;2~"), and the forms
// "[27;m;c~" and "[c;mu" of terminals that tell SHIFT+RETURN and CTRL+SPACE
// apart.  Anything else is nothing.
std::optional<Pc98Key> keyForSequence(std::string_view afterEscape);

// ---- The kitty keyboard protocol ----
// A terminal that speaks it answers the query "\e[?u" with "\e[?<flags>u";
// KOMBU then asks for every key as an escape code with its press, repeat and
// release and the text it types, and so learns of SHIFT and CTRL alone.
constexpr const char* kittyQuery = "\x1b[?u";
constexpr int kittyFlags = 1 | 2 | 8 | 16;  // disambiguate, event types, all keys, associated text
constexpr const char* kittyPush = "\x1b[>27u";
constexpr const char* kittyPop = "\x1b[<u";
static_assert(kittyFlags == 27);

// The flags of the answer "[?<flags>u" (without its ESC); nothing for anything else.
std::optional<int> kittyFlagsAnswer(std::string_view afterEscape);

enum class KeyEvent : uint8_t { press = 1, repeat = 2, release = 3 };

struct KittyKeyReport {
    std::optional<Pc98Key> key;  // what a press or repeat types; nothing for a release
    int keyCode = 0;             // the protocol's number of the key
    KeyEvent event = KeyEvent::press;
    uint8_t held = 0;  // shiftBit and ctrlBit of the report's modifiers
};
// A key report, "[code[:alternates][;modifiers[:event][;text]]u" or one of
// the functional keys' forms "[1;modifiers[:event]A" and "[n;modifiers[:event]~"
// (without its ESC); nothing when it is not one.
std::optional<KittyKeyReport> kittyKeyReport(std::string_view afterEscape);

// SHIFT and CTRL held, followed through the reports: the keys themselves
// (left and right apart) and the modifiers every other report carries.
class HeldModifiers {
public:
    void take(const KittyKeyReport& report);
    uint8_t bits() const;  // shiftBit, ctrlBit

private:
    uint8_t keys_ = 0;  // bit per modifier key held: left SHIFT, right SHIFT, left CTRL, right CTRL
};

// The console's unit for the key through the installed function-key table;
// nothing when the table gives that key no string.
std::optional<KeyUnit> unitFor(const Pc98Key& key, const uint8_t* functionKeyTable);

// A character as Shift-JIS: one byte (ASCII, half-width katakana) or two,
// empty when Shift-JIS lacks it.
std::string toShiftJis(char32_t character);

}  // namespace kombu::posix
