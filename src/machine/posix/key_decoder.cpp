/*
 * Turns terminal input into PC-9801 keys, and those keys into the bytes and keyboard group bits
 * they stand for. A curses code, a character or the text after an ESC each has its own entry
 * function that fills a Pc98Key, and unitFor then makes a KeyUnit from it. Function and editing
 * keys take their bytes from the caller's table, while keypad and text keys carry their own.
 * Sequences that report a character code fall back on keyForCharacter, which relies on toShiftJis.
 * An empty optional means the input gives no key.
 */
#include "machine/posix/key_decoder.h"

#include <iconv.h>
#include <ncursesw/curses.h>

#include <cstring>

#include "machine/posix/pc98_glyphs.h"

namespace kombu::posix {
namespace {

// Indexes 0 to 9 are the plain keys and 10 to 19 the same keys with SHIFT. CTRL alone keeps the
// plain index and shows only in the shift bits.
Pc98Key functionKey(int index, uint8_t shift) {
    Pc98Key key;
    key.kind = Pc98Key::Kind::functionKey;
    key.index = static_cast<uint8_t>(index);
    key.shift = shift;
    return key;
}

// The enumerator's value becomes the row number in unitFor's table, so the order of EditingKey is
// tied to the table's layout.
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

// Keyboard BIOS groups of the keypad keys (INT 18h AH=04h).
struct GroupBit {
    uint8_t group;
    uint8_t bit;
};

// The bits run on from one group to the next: '5' is the last bit of group 8 and '6' the first of
// group 9. A character not listed gives no bits at all.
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
    default: return {0, 0};
    }
}

// A field ends at its first zero byte or at its full length, so one that fills all its bytes needs
// no terminator.
std::string tableString(const uint8_t* start, int length) {
    std::string out;
    for (int i = 0; i < length && start[i] != 0; ++i) out.push_back(static_cast<char>(start[i]));
    return out;
}

}  // namespace

std::optional<Pc98Key> keyForCursesCode(int code, const KeyboardProfile& profile) {
    if (code >= KEY_F(1) && code <= KEY_F(10)) return functionKey(code - KEY_F(1), 0);
    int shifted = profile.shiftedFunctionBase;
    // With a base of 13, KEY_F(15) gives index 12, the third key with SHIFT. The plain range is
    // tested first and wins wherever the two overlap.
    if (code >= KEY_F(shifted) && code <= KEY_F(shifted + 9)) return functionKey(10 + code - KEY_F(shifted), shiftBit);
    if (shifted == 13) {
        // xterm numbers CTRL+F1..F12 as F25..F36.
        if (code >= KEY_F(25) && code <= KEY_F(34)) return functionKey(code - KEY_F(25), ctrlBit);
    }
    // The offset indexes keypadCodeCharacters directly, so that table must have an entry for each
    // of the 17 codes, in code order.
    if (code >= keypadCodeBase && code < keypadCodeBase + 17) return keypadKey(keypadCodeCharacters[code - keypadCodeBase]);
    switch (code) {
    case KEY_UP: return editingKey(EditingKey::up);
    // Curses has no code named for SHIFT with the up or down arrow; terminals report them as the
    // scroll codes KEY_SR and KEY_SF.
    case KEY_SR: return editingKey(EditingKey::up, shiftBit);
    case KEY_LEFT: return editingKey(EditingKey::left);
    case KEY_SLEFT: return editingKey(EditingKey::left, shiftBit);
    case KEY_RIGHT: return editingKey(EditingKey::right);
    case KEY_SRIGHT: return editingKey(EditingKey::right, shiftBit);
    case KEY_DOWN: return editingKey(EditingKey::down);
    case KEY_SF: return editingKey(EditingKey::down, shiftBit);
    case KEY_IC: return editingKey(EditingKey::insert);
    case KEY_SIC: return editingKey(EditingKey::insert, shiftBit);
    case KEY_DC: return editingKey(EditingKey::del);
    case KEY_SDC: return editingKey(EditingKey::del, shiftBit);
    // The names cross over: ROLL UP moves the text up, which shows the next page.
    case KEY_NPAGE: return editingKey(EditingKey::rollUp);
    case KEY_SNEXT: return editingKey(EditingKey::rollUp, shiftBit);
    case KEY_PPAGE: return editingKey(EditingKey::rollDown);
    case KEY_SPREVIOUS: return editingKey(EditingKey::rollDown, shiftBit);
    case KEY_HOME:
    case KEY_FIND: return editingKey(EditingKey::homeClear);
    // This shifted key has a table row of its own, where the other shifted editing keys share the
    // plain key's row.
    case KEY_SHOME: return editingKey(EditingKey::shiftHomeClear, shiftBit);
    case KEY_END:
    case KEY_SELECT: return editingKey(EditingKey::help);
    case KEY_SEND: return editingKey(EditingKey::help, shiftBit);
    case KEY_BACKSPACE: return textKey("\x08");
    // The PC-9801 keypad has '=' where others have Enter.
    case KEY_ENTER: return keypadKey('=');
    case KEY_A1: return keypadKey('7');
    case KEY_A3: return keypadKey('9');
    case KEY_B2: return keypadKey('5');
    case KEY_C1: return keypadKey('1');
    case KEY_C3: return keypadKey('3');
    default: break;
    }
    if (code == keypadEnterCode) return keypadKey('=');
    return std::nullopt;
}

std::optional<Pc98Key> keyForCharacter(char32_t character) {
    switch (character) {
    case 0x00: return textKey(" ", ctrlBit);  // CTRL+SPACE
    case 0x08:
    // Terminals differ in which of the two codes Backspace sends, so both become BS, as
    // KEY_BACKSPACE does.
    case 0x7F: return textKey("\x08");
    case 0x09: return textKey("\t");
    case 0x0D: return textKey("\r");
    case 0x1B: return textKey("\x1B");
    default: break;
    }
    if (character < 0x20) return textKey(std::string(1, static_cast<char>(character)), ctrlBit);
    // A character that has no Shift-JIS form gives no key.
    std::string bytes = toShiftJis(character);
    if (bytes.empty()) return std::nullopt;
    return textKey(std::move(bytes));
}

// Takes the text after ESC, such as "[1;5A", where the final is 'A' and the body "1;5". The size
// check keeps the subtraction for the body from wrapping.
std::optional<Pc98Key> keyForSequence(std::string_view afterEscape) {
    if (afterEscape.size() < 2 || afterEscape.front() != '[') return std::nullopt;
    char final = afterEscape.back();
    std::string_view body = afterEscape.substr(1, afterEscape.size() - 2);
    int numbers[3] = {0, 0, 0};
    int count = 0;
    for (char c : body) {
        if (c == ';') {
            // Here count is the index of the current number, so a third semicolon would step past
            // the array.
            if (++count >= 3) return std::nullopt;
        } else if (c >= '0' && c <= '9') {
            numbers[count] = numbers[count] * 10 + (c - '0');
            // Stopping at the highest Unicode code point also keeps the next multiplication by ten
            // within an int.
            if (numbers[count] > 0x10FFFF) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // From here count is the number of fields; an empty body counts as one field holding 0.
    ++count;
    auto heldKeys = [](int modifiers) {
        // The reported modifier is one more than a bit mask: 6 becomes 5, which is SHIFT (1) and
        // CTRL (4). Bit 2, ALT, is dropped, and 0 or 1 means nothing is held.
        int held = modifiers > 0 ? modifiers - 1 : 0;
        return static_cast<uint8_t>(((held & 1) ? shiftBit : 0) | ((held & 4) ? ctrlBit : 0));
    };
    auto function = [](int index, uint8_t shift) {
        return functionKey((shift & shiftBit) ? index + 10 : index, shift);
    };
    auto editing = [](EditingKey which, uint8_t shift) {
        if (which == EditingKey::homeClear && (shift & shiftBit)) which = EditingKey::shiftHomeClear;
        return editingKey(which, shift);
    };

    // xterm's modified cursor and function keys, "1;mA" .. "1;mS".
    if (count <= 2 && (numbers[0] == 1 || body.empty())) {
        // A bare "[A" has one field and so no modifier, while "[1;5C" is CTRL with the right
        // arrow. A final not listed here goes on to the tests below, which "[1~" needs.
        uint8_t shift = heldKeys(count == 2 ? numbers[1] : 1);
        switch (final) {
        case 'A': return editing(EditingKey::up, shift);
        case 'B': return editing(EditingKey::down, shift);
        case 'C': return editing(EditingKey::right, shift);
        case 'D': return editing(EditingKey::left, shift);
        case 'H': return editing(EditingKey::homeClear, shift);
        case 'F': return editing(EditingKey::help, shift);
        case 'P': return function(0, shift);
        case 'Q': return function(1, shift);
        case 'R': return function(2, shift);
        case 'S': return function(3, shift);
        default: break;
        }
    }
    if (final == '~' && count <= 2) {
        uint8_t shift = heldKeys(count == 2 ? numbers[1] : 1);
        switch (numbers[0]) {
        case 1:
        case 7: return editing(EditingKey::homeClear, shift);
        case 2: return editing(EditingKey::insert, shift);
        case 3: return editing(EditingKey::del, shift);
        case 4:
        case 8: return editing(EditingKey::help, shift);
        case 5: return editing(EditingKey::rollDown, shift);
        case 6: return editing(EditingKey::rollUp, shift);
        case 11: case 12: case 13: case 14: case 15: return function(numbers[0] - 11, shift);
        // The numbering skips 16, so the offset grows by one: 15 gives index 4 and 17 gives index
        // 5.
        case 17: case 18: case 19: case 20: case 21: return function(numbers[0] - 12, shift);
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
    // Enter returns early to keep its SHIFT, which the path through keyForCharacter would drop.
    if (character == 0x0D) return textKey("\r", shift);
    if (character == 0x20 && (shift & ctrlBit)) return textKey(" ", shift);
    // CTRL keeps the low five bits: 'c' (0x63) becomes 0x03. '@' becomes a zero byte, which the
    // length-counted string still holds as one byte.
    if ((shift & ctrlBit) && ((character >= 'a' && character <= 'z') || (character >= '@' && character <= '_'))) {
        return textKey(std::string(1, static_cast<char>(character & 0x1F)), ctrlBit);
    }
    // What is left includes CTRL with a digit: "[49;5u" gives the text "1" with ctrlBit added.
    std::optional<Pc98Key> key = keyForCharacter(static_cast<char32_t>(character));
    // SHIFT of a printable character is not reported: the label line would flicker.
    if (key) key->shift |= shift & ctrlBit;
    return key;
}

// The table must cover twenty function key rows of 16 bytes, then the editing key rows of 6 bytes
// from offset 320.
std::optional<KeyUnit> unitFor(const Pc98Key& key, const uint8_t* table) {
    KeyUnit unit;
    unit.shift = key.shift;
    switch (key.kind) {
    case Pc98Key::Kind::functionKey:
        // The key's bytes start 6 into its row and take at most 10, so index 12 reads from offset
        // 198.
        unit.bytes = tableString(table + 16 * key.index + 6, 10);
        break;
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
        // Length alone does not decide; the first byte must also be a Shift-JIS lead byte.
        unit.doubleByteText = unit.bytes.size() == 2 && glyphs::isShiftJisLead(static_cast<uint8_t>(unit.bytes[0]));
        break;
    }
    // A key whose table entry is blank sends nothing and yields no unit.
    if (unit.bytes.empty()) return std::nullopt;
    return unit;
}

// Gives one or two bytes, or an empty string when there is no conversion. ASCII passes straight
// through and works even without iconv.
std::string toShiftJis(char32_t character) {
    if (character < 0x80) return std::string(1, static_cast<char>(character));
    // Main thread only, like all of the keyboard side.
    static iconv_t toCp932 = iconv_open("CP932", "UTF-32LE");
    // The open is tried once and its failure is kept, so every later character outside ASCII gives
    // an empty string too.
    if (toCp932 == reinterpret_cast<iconv_t>(-1)) return {};
    char32_t in[1] = {character};
    char out[8];
    char* inPtr = reinterpret_cast<char*>(in);
    std::size_t inLeft = sizeof in;
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    // The descriptor is shared by all calls, so it is put back to its initial state before each
    // character.
    iconv(toCp932, nullptr, nullptr, nullptr, nullptr);
    if (iconv(toCp932, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return {};
    std::size_t length = sizeof out - outLeft;
    if (length == 0 || length > 2) return {};
    // A lone byte from a character outside ASCII is half-width katakana (or
    // iconv's ¥ for the backslash code); two bytes are one double-byte character.
    return std::string(out, length);
}

}  // namespace kombu::posix
