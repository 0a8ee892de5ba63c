// The user's terminal's keys as the real machine decodes them: curses key
// codes, typed characters (UTF-8; half-width kana stay single bytes, and a
// character Shift-JIS lacks goes as its one-cell ASCII stand-in or not at
// all), escape sequences curses did not know and the
// kitty keyboard protocol's key reports, each to a PC-9801 key and through a function-key table to the console's unit.
// The table is an exactly sized heap block, so a read past any entry is an
// address error.  Every key is checked for its ranges, every unit for its
// bytes: the table's string for its slot, the keypad's own character, and
// for text one control the decoder means to give or one Shift-JIS character
// (a kitty report's text: Shift-JIS characters).  A report's release types
// nothing, and the modifiers followed through the reports are SHIFT and CTRL.
//
// Input: byte 0 bit 0 the rxvt numbering of shifted function keys (F11 for
// SHIFT+F1, else xterm's F13), bit 1 a function-key table from the input
// (else the terminal's default one), bit 2 unused; with bit 1 the
// next 386 bytes are the table.  Then events, by a byte modulo 5:
//   0  a curses key code, the next two bytes (high, low)
//   1  typed text: a length byte (1..16), then that many bytes of UTF-8
//   2  an escape sequence without its ESC: a length byte (0..33), then the bytes
//   3  a typed character, the next three bytes as one code point (any value)
//   4  a kitty report or flags answer without its ESC: a length byte (0..33), then the bytes
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "code_checks.h"
#include "core/platform.h"
#include "keyboard/keyboard.h"
#include "machine/posix/terminal/key_decoder.h"
#include "machine/posix/terminal/pc98_glyphs.h"
#include "machine/posix/line/encoding.h"

using namespace kombu;
using namespace kombu::posix;
using fuzz::require;

namespace {

constexpr std::size_t tableSize = platform::functionKeyTableSize;

// Where a key came from decides what its text may be.
enum class Origin { cursesCode, character, sequence, kittyReport };

bool printableShiftJis(std::string_view bytes) {
    if (bytes.size() == 1) {
        const uint8_t b = fuzz::byteAt(bytes, 0);
        return (b >= 0x20 && b <= 0x7E) || fuzz::halfWidthKanaByte(b);
    }
    return bytes.size() == 2 && fuzz::sjisLead(fuzz::byteAt(bytes, 0)) && fuzz::sjisTrail(fuzz::byteAt(bytes, 1));
}

// Whole Shift-JIS characters, one or more, none of them a control.
bool printableShiftJisText(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = i + 1 < bytes.size() && fuzz::sjisLead(fuzz::byteAt(bytes, i)) ? 2 : 1;
        if (!printableShiftJis(bytes.substr(i, length))) return false;
        i += length;
    }
    return !bytes.empty();
}

bool singleControl(std::string_view bytes) { return bytes.size() == 1 && fuzz::byteAt(bytes, 0) < 0x20; }

// A table slot's string as the console gives it: up to 'length' bytes, to the first NUL.
std::string_view slotString(const uint8_t* slot, std::size_t length) {
    const auto* start = reinterpret_cast<const char*>(slot);
    return {start, static_cast<std::size_t>(std::find(start, start + length, '\0') - start)};
}

void checkText(const Pc98Key& key, Origin origin, char32_t character) {
    const std::string_view text = key.text;
    require(!text.empty(), "a text key has bytes");
    // Any Shift-JIS pair may be typed, also on a DEC Kanji line: a pair past
    // the 94 JIS rows (IBM extension, user-defined) is the terminal's key
    // translation's to send as its NEC twin or as the geta mark.
    if (origin == Origin::character) {
        if (character < 0x20 || character == 0x7F) {
            // CTRL+SPACE arrives as NUL and goes as SPACE with CTRL held.
            require(singleControl(text) || (character == 0 && text == " "), "a typed control gives one control byte",
                    text);
        } else if (character < 0x80) {
            require(text.size() == 1 && fuzz::byteAt(text, 0) == character, "ASCII goes as itself", text);
        } else {
            require(printableShiftJis(text), "a typed character gives one Shift-JIS character", text);
        }
        if (isHalfWidthKana(character))
            require(text.size() == 1 && fuzz::byteAt(text, 0) == 0xA1 + (character - 0xFF61),
                    "a half-width kana goes as its single byte", text);
        return;
    }
    // F11 and F12 have the console's codes after the function-key table's.
    const bool afterTable = text == "\x1bU" || text == "\x1bV";
    if (origin == Origin::kittyReport) {
        require(singleControl(text) || printableShiftJisText(text) || afterTable,
                "a report's text is one control, Shift-JIS characters or a code after the table", text);
        return;
    }
    require(singleControl(text) || printableShiftJis(text) || afterTable,
            "a key's text is one control, one Shift-JIS character or a code after the table", text);
}

void checkKeyAndUnit(const std::optional<Pc98Key>& key, Origin origin, char32_t character, const uint8_t* table) {
    if (!key) return;
    require((key->shift & ~(shiftBit | ctrlBit)) == 0, "only SHIFT and CTRL are held");
    std::string_view expected;
    switch (key->kind) {
    case Pc98Key::Kind::functionKey:
        require(key->index < 20, "function key 0..19");
        expected = slotString(table + 16 * key->index + 6, 10);
        break;
    case Pc98Key::Kind::editingKey:
        require(key->index <= static_cast<uint8_t>(EditingKey::shiftHomeClear), "an editing key of the table");
        expected = slotString(table + 320 + 6 * key->index, 6);
        break;
    case Pc98Key::Kind::keypad:
        // The PC-9801's keypad characters, or RETURN from the keypad's Enter.
        require(key->keypadCharacter == '\r' ||
                    (key->keypadCharacter != 0 && std::strchr(keypadCodeCharacters, key->keypadCharacter) != nullptr),
                "a keypad key is one of the PC-9801's keypad characters or its Enter");
        expected = std::string_view(&key->keypadCharacter, 1);
        break;
    case Pc98Key::Kind::text:
        checkText(*key, origin, character);
        expected = key->text;
        break;
    }

    const std::optional<KeyUnit> unit = unitFor(*key, table);
    require(unit.has_value() == !expected.empty(), "a unit exactly when the key has a string");
    if (!unit) return;
    require(unit->bytes == expected, "the unit's bytes are the key's string", unit->bytes);
    require(unit->shift == key->shift, "the unit keeps the key's shift state");
    const bool pair = unit->bytes.size() == 2 && fuzz::sjisLead(fuzz::byteAt(unit->bytes, 0));
    require(unit->doubleByteText == (key->kind == Pc98Key::Kind::text && pair),
            "double-byte text exactly for a typed lead and trail", unit->bytes);
    if (key->kind == Pc98Key::Kind::keypad) {
        require(unit->group >= 8 && unit->group <= 10 && unit->groupBits != 0 &&
                    (unit->groupBits & (unit->groupBits - 1)) == 0,
                "a keypad key holds one bit of keyboard group 8..10");
    } else if (unit->group != 0) {
        require(unit->group == 7 && (unit->groupBits == 0x40 || unit->groupBits == 0x80),
                "HOME/CLR and HELP hold group 7 bit 6 or 7");
    }
}

struct Decoder {
    KeyboardProfile profile;
    HeldModifiers kittyHeld;
    const uint8_t* table = nullptr;

    void kittyReport(std::string_view sequence) {
        if (const std::optional<int> flags = kittyFlagsAnswer(sequence))
            require(*flags >= 0, "the terminal's flags are a number");
        const std::optional<KittyKeyReport> report = kittyKeyReport(sequence);
        if (!report) return;
        require((report->held & ~(shiftBit | ctrlBit)) == 0, "a report holds only SHIFT and CTRL");
        if (report->event == KeyEvent::release) require(!report->key.has_value(), "a release types nothing");
        kittyHeld.take(*report);
        require((kittyHeld.bits() & ~(shiftBit | ctrlBit)) == 0, "the held modifiers are SHIFT and CTRL");
        checkKeyAndUnit(report->key, Origin::kittyReport, 0, table);
    }

    void typeCharacter(char32_t character) {
        checkKeyAndUnit(keyForCharacter(character), Origin::character, character, table);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static uint8_t* const table = new uint8_t[tableSize];
    const uint8_t flags = data[0];
    std::size_t at = 1;
    if (flags & 2) {
        const std::size_t taken = std::min(tableSize, size - at);
        std::memset(table, 0, tableSize);
        std::memcpy(table, data + at, taken);
        at += taken;
    } else {
        std::memcpy(table, keyboard::defaultFunctionKeyTable.data(), tableSize);
    }

    Decoder decoder;
    decoder.profile.shiftedFunctionBase = (flags & 1) ? 11 : 13;
    decoder.table = table;

    auto remaining = [&] { return size - at; };
    while (at < size) {
        const uint8_t op = data[at++] % 5;
        if (op == 0) {
            if (remaining() < 2) break;
            const int code = data[at] << 8 | data[at + 1];
            at += 2;
            checkKeyAndUnit(keyForCursesCode(code, decoder.profile), Origin::cursesCode, 0, table);
        } else if (op == 1) {
            if (remaining() < 1) break;
            const std::size_t length = std::min<std::size_t>(data[at] % 16 + 1, remaining() - 1);
            const std::string_view text(reinterpret_cast<const char*>(data + at + 1), length);
            at += 1 + length;
            // The user's terminal's locale hands curses whole characters; other bytes never arrive.
            for (std::size_t i = 0; i < text.size();) {
                char32_t character;
                const std::size_t taken = fuzz::utf8Character(text, i, character);
                if (taken == 0) {
                    ++i;
                    continue;
                }
                decoder.typeCharacter(character);
                i += taken;
            }
        } else if (op == 2) {
            if (remaining() < 1) break;
            const std::size_t length = std::min<std::size_t>(data[at] % 34, remaining() - 1);
            const std::string_view sequence(reinterpret_cast<const char*>(data + at + 1), length);
            at += 1 + length;
            checkKeyAndUnit(keyForSequence(sequence), Origin::sequence, 0, table);
        } else if (op == 4) {
            if (remaining() < 1) break;
            const std::size_t length = std::min<std::size_t>(data[at] % 34, remaining() - 1);
            const std::string_view sequence(reinterpret_cast<const char*>(data + at + 1), length);
            at += 1 + length;
            decoder.kittyReport(sequence);
        } else {
            if (remaining() < 3) break;
            const char32_t character = static_cast<char32_t>(data[at] << 16 | data[at + 1] << 8 | data[at + 2]);
            at += 3;
            decoder.typeCharacter(character);
        }
    }
    return 0;
}
