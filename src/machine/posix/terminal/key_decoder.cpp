#include "machine/posix/terminal/key_decoder.h"

#include <iconv.h>
#include <ncursesw/curses.h>

#include <cstring>

#include "core/control_codes.h"
#include "machine/posix/terminal/pc98_glyphs.h"
#include "machine/posix/line/encoding.h"

namespace kombu::posix {
namespace {

Pc98Key functionKey(int index, uint8_t shift) {
    Pc98Key key;
    key.kind = Pc98Key::Kind::functionKey;
    key.index = static_cast<uint8_t>(index);
    key.shift = shift;
    return key;
}

Pc98Key editingKey(EditingKey which, uint8_t shift = 0) {
    Pc98Key key;
    key.kind = Pc98Key::Kind::editingKey;
    key.index = static_cast<uint8_t>(which);
    key.shift = shift;
    return key;
}

Pc98Key keypadKey(char character) {
    Pc98Key key;
    key.kind = Pc98Key::Kind::keypad;
    key.keypadCharacter = character;
    return key;
}

Pc98Key textKey(std::string bytes, uint8_t shift = 0) {
    Pc98Key key;
    key.kind = Pc98Key::Kind::text;
    key.text = std::move(bytes);
    key.shift = shift;
    return key;
}

// The PC keyboard's Home, End, Delete and Insert are the PC-9801 keys that
// send what a VT220's Find, Select, Remove and Insert Here send: f5, f6, f7
// and f9 (CTRL is dropped: CTRL+f5 is BREAK).  With SHIFT they stay the
// PC-9801's own: SHIFT+HOME/CLR and SHIFT+HELP the keypad's PF1 and PF2,
// SHIFT+INS the macro file, SHIFT+DEL CAN.
Pc98Key pcEditingKey(EditingKey which, uint8_t shift = 0) {
    if ((shift & shiftBit) == 0) {
        switch (which) {
        case EditingKey::homeClear: return functionKey(4, 0);  // Find
        case EditingKey::help: return functionKey(5, 0);       // Select
        case EditingKey::del: return functionKey(6, 0);        // Remove
        case EditingKey::insert: return functionKey(8, 0);     // Insert Here
        default: break;
        }
    }
    return editingKey(which, shift);
}

// F11 and F12, which the PC-9801 has not: the console gives them codes of
// their own after those of the function-key table (ESC U, ESC V).
Pc98Key f11Key() { return textKey("\x1bU"); }
Pc98Key f12Key() { return textKey("\x1bV"); }

// Keyboard BIOS groups of the keypad keys (INT 18h AH=04h).
struct GroupBit {
    uint8_t group;
    uint8_t bit;
};

GroupBit keypadGroupBit(char character) {
    switch (character) {
    case '-': return {8, 0x01};
    case '/': return {8, 0x02};
    case '7': return {8, 0x04};
    case '8': return {8, 0x08};
    case '9': return {8, 0x10};
    case '*': return {8, 0x20};
    case '4': return {8, 0x40};
    case '5': return {8, 0x80};
    case '6': return {9, 0x01};
    case '+': return {9, 0x02};
    case '1': return {9, 0x04};
    case '2': return {9, 0x08};
    case '3': return {9, 0x10};
    case '=': return {9, 0x20};
    case '0': return {9, 0x40};
    case ',': return {9, 0x80};
    case '.': return {10, 0x01};
    case '\r': return {9, 0x20};  // the keypad's Enter, where the PC-9801 has its =
    default: return {0, 0};
    }
}

std::string tableString(const uint8_t* start, int length) {
    std::string out;
    for (int i = 0; i < length && start[i] != 0; ++i) out.push_back(static_cast<char>(start[i]));
    return out;
}

}  // namespace

std::optional<Pc98Key> keyForCursesCode(int code, const KeyboardProfile& profile) {
    if (code >= KEY_F(1) && code <= KEY_F(10)) return functionKey(code - KEY_F(1), 0);
    int shifted = profile.shiftedFunctionBase;
    if (shifted == 13 && code == KEY_F(11)) return f11Key();
    if (shifted == 13 && code == KEY_F(12)) return f12Key();
    if (code >= KEY_F(shifted) && code <= KEY_F(shifted + 9)) return functionKey(10 + code - KEY_F(shifted), shiftBit);
    if (shifted == 13) {
        // xterm numbers CTRL+F1..F12 as F25..F36.
        if (code >= KEY_F(25) && code <= KEY_F(34)) return functionKey(code - KEY_F(25), ctrlBit);
    }
    if (code >= keypadCodeBase && code < keypadCodeBase + 17)
        return keypadKey(keypadCodeCharacters[code - keypadCodeBase]);
    switch (code) {
    case KEY_UP: return editingKey(EditingKey::up);
    case KEY_SR: return editingKey(EditingKey::up, shiftBit);
    case KEY_LEFT: return editingKey(EditingKey::left);
    case KEY_SLEFT: return editingKey(EditingKey::left, shiftBit);
    case KEY_RIGHT: return editingKey(EditingKey::right);
    case KEY_SRIGHT: return editingKey(EditingKey::right, shiftBit);
    case KEY_DOWN: return editingKey(EditingKey::down);
    case KEY_SF: return editingKey(EditingKey::down, shiftBit);
    case KEY_IC: return pcEditingKey(EditingKey::insert);
    case KEY_SIC: return editingKey(EditingKey::insert, shiftBit);
    case KEY_DC: return pcEditingKey(EditingKey::del);
    case KEY_SDC: return editingKey(EditingKey::del, shiftBit);
    case KEY_NPAGE: return editingKey(EditingKey::rollUp);
    case KEY_SNEXT: return editingKey(EditingKey::rollUp, shiftBit);
    case KEY_PPAGE: return editingKey(EditingKey::rollDown);
    case KEY_SPREVIOUS: return editingKey(EditingKey::rollDown, shiftBit);
    case KEY_HOME:
    case KEY_FIND: return pcEditingKey(EditingKey::homeClear);
    case KEY_SHOME: return editingKey(EditingKey::shiftHomeClear, shiftBit);
    case KEY_END:
    case KEY_SELECT: return pcEditingKey(EditingKey::help);
    case KEY_SEND: return editingKey(EditingKey::help, shiftBit);
    case KEY_BTAB: return textKey("\t", shiftBit);  // SHIFT+TAB
    case KEY_BACKSPACE: return textKey("\x08");
    // The keypad's Enter; the PC-9801 has its = there, which KP_Equal reaches.
    case KEY_ENTER: return keypadKey('\r');
    // Pause/Break, the PC-9801's STOP: a BREAK, as CTRL+f5 sends it.
    case KEY_BREAK: return functionKey(4, ctrlBit);
    case KEY_A1: return keypadKey('7');
    case KEY_A3: return keypadKey('9');
    case KEY_B2: return keypadKey('5');
    case KEY_C1: return keypadKey('1');
    case KEY_C3: return keypadKey('3');
    default: break;
    }
    if (code == keypadEnterCode) return keypadKey('\r');
    return std::nullopt;
}

std::optional<Pc98Key> keyForCharacter(char32_t character) {
    switch (character) {
    case controls::NUL: return textKey(" ", ctrlBit);  // CTRL+SPACE
    case controls::BS:
    case controls::DEL: return textKey("\x08");  // BACKSPACE is the PC-9801's BS
    case controls::HT: return textKey("\t");
    case controls::CR: return textKey("\r");
    case controls::ESC: return textKey("\x1B");
    default: break;
    }
    if (character < 0x20) return textKey(std::string(1, static_cast<char>(character)), ctrlBit);
    std::string bytes = toShiftJis(character);
    if (bytes.empty()) return std::nullopt;
    return textKey(std::move(bytes));
}

std::optional<Pc98Key> keyForSequence(std::string_view afterEscape) {
    if (afterEscape.size() < 2 || afterEscape.front() != '[') return std::nullopt;
    char final = afterEscape.back();
    std::string_view body = afterEscape.substr(1, afterEscape.size() - 2);
    int numbers[3] = {0, 0, 0};
    int count = 0;
    for (char c : body) {
        if (c == ';') {
            if (++count >= 3) return std::nullopt;
        } else if (c >= '0' && c <= '9') {
            numbers[count] = numbers[count] * 10 + (c - '0');
            if (numbers[count] > 0x10FFFF) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    ++count;
    auto heldKeys = [](int modifiers) {
        int held = modifiers > 0 ? modifiers - 1 : 0;
        return static_cast<uint8_t>(((held & 1) ? shiftBit : 0) | ((held & 4) ? ctrlBit : 0));
    };
    auto function = [](int index, uint8_t shift) {
        return functionKey((shift & shiftBit) ? index + 10 : index, shift);
    };
    auto editing = [](EditingKey which, uint8_t shift) {
        if (which == EditingKey::homeClear && (shift & shiftBit)) which = EditingKey::shiftHomeClear;
        return pcEditingKey(which, shift);
    };

    // xterm's modified cursor and function keys, "1;mA" .. "1;mS".
    if (count <= 2 && (numbers[0] == 1 || body.empty())) {
        uint8_t shift = heldKeys(count == 2 ? numbers[1] : 1);
        switch (final) {
        case 'A': return editing(EditingKey::up, shift);         // Up
        case 'B': return editing(EditingKey::down, shift);       // Down
        case 'C': return editing(EditingKey::right, shift);      // Right
        case 'D': return editing(EditingKey::left, shift);       // Left
        case 'H': return editing(EditingKey::homeClear, shift);  // Home
        case 'F': return editing(EditingKey::help, shift);       // End
        case 'P': return function(0, shift);                     // F1: f1
        case 'Q': return function(1, shift);                     // F2: f2
        case 'R': return function(2, shift);                     // F3: f3
        case 'S': return function(3, shift);                     // F4: f4
        case 'Z': return textKey("\t", shiftBit);                // SHIFT+TAB
        default: break;
        }
    }
    if (final == '~' && count <= 2) {
        uint8_t shift = heldKeys(count == 2 ? numbers[1] : 1);
        switch (numbers[0]) {
        case 1:                                                // Find, Home
        case 7: return editing(EditingKey::homeClear, shift);  // Home (rxvt)
        case 2: return editing(EditingKey::insert, shift);     // Insert
        case 3: return editing(EditingKey::del, shift);        // Delete
        case 4:                                                // Select, End
        case 8: return editing(EditingKey::help, shift);       // End (rxvt)
        case 5: return editing(EditingKey::rollDown, shift);   // Prior
        case 6: return editing(EditingKey::rollUp, shift);     // Next
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: return function(numbers[0] - 11, shift);  // F1..F5: f1..f5
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: return function(numbers[0] - 12, shift);  // F6..F10: f6..f10
        case 23: return f11Key();                          // F11
        case 24: return f12Key();                          // F12
        default: return std::nullopt;
        }
    }

    // Terminals that tell modified characters apart: "27;m;c~" and "c;mu".
    int character, modifiers;
    if (final == '~' && count == 3 && numbers[0] == 27) {
        modifiers = numbers[1];
        character = numbers[2];
    } else if (final == 'u' && count <= 2 && !body.empty()) {
        character = numbers[0];
        modifiers = count == 2 ? numbers[1] : 1;
    } else {
        return std::nullopt;
    }
    uint8_t shift = heldKeys(modifiers);
    if (character == controls::CR) return textKey("\r", shift);
    if (character == 0x20 && (shift & ctrlBit)) return textKey(" ", shift);
    if ((shift & ctrlBit) && ((character >= 'a' && character <= 'z') || (character >= '@' && character <= '_'))) {
        return textKey(std::string(1, static_cast<char>(character & 0x1F)), ctrlBit);
    }
    std::optional<Pc98Key> key = keyForCharacter(static_cast<char32_t>(character));
    // SHIFT of a printable character is not reported: the label line would flicker.
    if (key) key->shift |= shift & ctrlBit;
    return key;
}

std::optional<KeyUnit> unitFor(const Pc98Key& key, const uint8_t* table) {
    KeyUnit unit;
    unit.shift = key.shift;
    switch (key.kind) {
    case Pc98Key::Kind::functionKey: unit.bytes = tableString(table + 16 * key.index + 6, 10); break;
    case Pc98Key::Kind::editingKey: {
        unit.bytes = tableString(table + 320 + 6 * key.index, 6);
        auto which = static_cast<EditingKey>(key.index);
        // HOME/CLR and HELP sit on the keypad: group 7 bits 6 and 7.
        if (which == EditingKey::homeClear || which == EditingKey::shiftHomeClear) {
            unit.group = 7;
            unit.groupBits = 0x40;
        } else if (which == EditingKey::help) {
            unit.group = 7;
            unit.groupBits = 0x80;
        }
        break;
    }
    case Pc98Key::Kind::keypad: {
        unit.bytes = std::string(1, key.keypadCharacter);
        GroupBit held = keypadGroupBit(key.keypadCharacter);
        unit.group = held.group;
        unit.groupBits = held.bit;
        break;
    }
    case Pc98Key::Kind::text:
        unit.bytes = key.text;
        unit.doubleByteText = unit.bytes.size() == 2 && glyphs::isShiftJisLead(static_cast<uint8_t>(unit.bytes[0]));
        break;
    }
    if (unit.bytes.empty()) return std::nullopt;
    return unit;
}

std::string toShiftJis(char32_t character) {
    if (character < 0x80) return std::string(1, static_cast<char>(character));
    // Main thread only, like all of the keyboard side.
    static iconv_t toCp932 = iconv_open("CP932", "UTF-32LE");
    if (toCp932 == reinterpret_cast<iconv_t>(-1)) return {};
    char32_t in[1] = {character};
    char out[8];
    char* inPtr = reinterpret_cast<char*>(in);
    std::size_t inLeft = sizeof in;
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    iconv(toCp932, nullptr, nullptr, nullptr, nullptr);
    if (iconv(toCp932, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
        // Typed as a pty child's output is shown: a narrow character the
        // line has no place for goes as its one-cell stand-in (é as e).
        char standIn = childColumns(character) == 1 ? asciiStandIn(character) : 0;
        if (standIn != 0) return std::string(1, standIn);
        // Nothing typed or pasted vanishes: the geta mark goes, and the user hears why.
        if (childColumns(character) < 1) return {};  // a control, a combining mark
        noteSubstitutedCharacter();
        return "\x81\xAC";
    }
    std::size_t length = sizeof out - outLeft;
    if (length == 0 || length > 2) return {};
    // A lone byte from a character outside ASCII is half-width katakana (or
    // iconv's ¥ for the backslash code); two bytes are one double-byte character.
    return std::string(out, length);
}

}  // namespace kombu::posix

// ---------------------------------------------------------------------------
// The kitty keyboard protocol
// ---------------------------------------------------------------------------

namespace kombu::posix {
namespace {

// A report's parameters: up to three fields split by ';', each of sub-fields
// split by ':'; -1 where a sub-field is empty or missing.
struct ReportFields {
    static constexpr int fields = 3;
    static constexpr int subFields = 8;  // the text field may hold several characters
    int value[fields][subFields];
    int count[fields] = {0, 0, 0};
    int at(int field, int sub, int absent) const {
        return sub < count[field] && value[field][sub] >= 0 ? value[field][sub] : absent;
    }
};

std::optional<ReportFields> reportFields(std::string_view body) {
    ReportFields f;
    for (auto& field : f.value)
        for (int& v : field) v = -1;
    int field = 0, sub = 0;
    f.count[0] = body.empty() ? 0 : 1;
    for (char c : body) {
        if (c == ';') {
            if (++field >= ReportFields::fields) return std::nullopt;
            sub = 0;
            f.count[field] = 1;
        } else if (c == ':') {
            if (++sub >= ReportFields::subFields) return std::nullopt;
            f.count[field] = sub + 1;
        } else if (c >= '0' && c <= '9') {
            int& v = f.value[field][sub];
            v = (v < 0 ? 0 : v * 10) + (c - '0');
            if (v > 0x10FFFF) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return f;
}

// The protocol's numbers of the keys that are not characters.
constexpr int capsLockCode = 57358;
constexpr int pauseCode = 57362;
constexpr int keypadZeroCode = 57399;
constexpr int keypadBeginCode = 57427;
constexpr int leftShiftCode = 57441;
constexpr int leftControlCode = 57442;
constexpr int rightShiftCode = 57447;
constexpr int rightControlCode = 57448;

std::optional<Pc98Key> kittyKeypadKey(int code) {
    // KP_0..KP_9, KP_DECIMAL, KP_DIVIDE, KP_MULTIPLY, KP_SUBTRACT, KP_ADD,
    // KP_ENTER, KP_EQUAL (the PC-9801's =), KP_SEPARATOR.
    static constexpr char characters[] = "0123456789./*-+\r=,";
    if (code < keypadZeroCode) return std::nullopt;
    if (code - keypadZeroCode < static_cast<int>(sizeof characters - 1))
        return keypadKey(characters[code - keypadZeroCode]);
    // KP_LEFT .. KP_DELETE: the keypad without NUM LOCK, as the editing keys.
    static constexpr EditingKey editing[] = {
        EditingKey::left,   EditingKey::right,     EditingKey::up,   EditingKey::down,   EditingKey::rollDown,
        EditingKey::rollUp, EditingKey::homeClear, EditingKey::help, EditingKey::insert, EditingKey::del};
    int index = code - (keypadZeroCode + static_cast<int>(sizeof characters - 1));
    if (index >= 0 && index < static_cast<int>(std::size(editing))) return pcEditingKey(editing[index]);
    if (code == keypadBeginCode) return keypadKey('5');
    return std::nullopt;
}

}  // namespace

std::optional<int> kittyFlagsAnswer(std::string_view afterEscape) {
    if (afterEscape.size() < 4 || afterEscape.substr(0, 2) != "[?" || afterEscape.back() != 'u') return std::nullopt;
    int flags = 0;
    for (char c : afterEscape.substr(2, afterEscape.size() - 3)) {
        if (c < '0' || c > '9' || flags > 0xFFFF) return std::nullopt;
        flags = flags * 10 + (c - '0');
    }
    return flags;
}

std::optional<KittyKeyReport> kittyKeyReport(std::string_view afterEscape) {
    if (afterEscape.size() < 2 || afterEscape.front() != '[') return std::nullopt;
    char final = afterEscape.back();
    if (std::strchr("u~ABCDHFPQRS", final) == nullptr) return std::nullopt;
    std::optional<ReportFields> fields = reportFields(afterEscape.substr(1, afterEscape.size() - 2));
    if (!fields) return std::nullopt;
    KittyKeyReport report;
    report.keyCode = fields->at(0, 0, 1);
    int modifiers = fields->at(1, 0, 1);
    int event = fields->at(1, 1, 1);
    if (modifiers < 1 || event < 1 || event > 3) return std::nullopt;
    report.event = static_cast<KeyEvent>(event);
    int held = modifiers - 1;  // bit 0 SHIFT, 2 CTRL (the lock bits are not keys held)
    report.held = static_cast<uint8_t>(((held & 1) ? shiftBit : 0) | ((held & 4) ? ctrlBit : 0));
    if (report.event == KeyEvent::release) return report;

    if (final != 'u') {
        // The functional keys keep their legacy forms, the event aside.
        std::string legacy = "[";
        if (fields->count[0] > 0) legacy += std::to_string(report.keyCode);
        if (modifiers != 1) legacy += (fields->count[0] > 0 ? ";" : "1;") + std::to_string(modifiers);
        legacy.push_back(final);
        report.key = keyForSequence(legacy);
        return report;
    }

    int code = report.keyCode;
    if (code == pauseCode) {
        report.key = functionKey(4, ctrlBit);  // Pause/Break: a BREAK, as CTRL+f5
    } else if (code >= capsLockCode) {
        report.key = kittyKeypadKey(code);  // modifiers and locks alone type nothing
    } else if (code == controls::CR || code == controls::HT || code == controls::ESC) {
        report.key = textKey(std::string(1, static_cast<char>(code)), report.held);
    } else if (code == controls::DEL || code == controls::BS) {
        report.key = textKey("\x08", report.held);
    } else if ((report.held & ctrlBit) &&
               (code == ' ' || (code >= 'a' && code <= 'z') || (code >= '@' && code <= '_'))) {
        report.key =
            textKey(code == ' ' ? std::string(" ") : std::string(1, static_cast<char>(code & 0x1F)), report.held);
    } else {
        // The text the key types on the user's layout, else the key's own character.
        std::string text;
        for (int sub = 0; sub < fields->count[2]; ++sub) {
            int character = fields->at(2, sub, -1);
            if (character >= 0x20 && character != controls::DEL) text += toShiftJis(static_cast<char32_t>(character));
        }
        if (text.empty() && code >= 0x20) text = toShiftJis(static_cast<char32_t>(code));
        if (!text.empty()) report.key = textKey(std::move(text), report.held);
    }
    return report;
}

void HeldModifiers::take(const KittyKeyReport& report) {
    // A report of another key tells whether the modifier is held at all: a
    // release missed (the window lost its focus) is made good.
    auto follow = [&](uint8_t bothKeys, uint8_t leftKey, uint8_t modifier) {
        if (!(report.held & modifier))
            keys_ &= static_cast<uint8_t>(~bothKeys);
        else if (!(keys_ & bothKeys))
            keys_ |= leftKey;
    };
    uint8_t bit = 0;
    switch (report.keyCode) {
    case leftShiftCode: bit = 0x01; break;
    case rightShiftCode: bit = 0x02; break;
    case leftControlCode: bit = 0x04; break;
    case rightControlCode: bit = 0x08; break;
    default: break;
    }
    if (bit != 0) {
        if (report.event == KeyEvent::release)
            keys_ &= static_cast<uint8_t>(~bit);
        else
            keys_ |= bit;
        return;
    }
    follow(0x03, 0x01, shiftBit);
    follow(0x0C, 0x04, ctrlBit);
}

uint8_t HeldModifiers::bits() const {
    return static_cast<uint8_t>(((keys_ & 0x03) ? shiftBit : 0) | ((keys_ & 0x0C) ? ctrlBit : 0));
}

}  // namespace kombu::posix
