// The emulated MS-DOS console of the PC-9801: text video memory, the console
// cursor, the function-key table with its key line on row 24, console
// output, and direct console input of the keys the user typed (the queue
// terminal/events.cpp fills).
#include <array>
#include <cstring>
#include <deque>
#include <string>

#include "core/control_codes.h"
#include "core/platform.h"
#include "machine/posix/terminal/pc98_glyphs.h"
#include "machine/posix/posix_machine.h"
#include "machine/posix/terminal/posix_screen.h"
#include "machine/posix/terminal/renderer.h"

namespace kombu::posix {
namespace {

using platform::functionKeyTableSize;
using platform::planeWords;
using platform::screenColumns;

using FunctionKeyTable = std::array<uint8_t, functionKeyTableSize>;

constexpr uint16_t blankAttribute = 0xE1;
constexpr uint16_t labelAttribute = 0xE5;  // white, reverse
constexpr int keyLineRow = 24;

// The console's own definitions, in force until a program installs others
// and again when it gives the table back.
FunctionKeyTable consoleDefaults() {
    FunctionKeyTable table{};
    struct Definition {
        const char* label;
        const char* string;
    };
    constexpr Definition keys[20] = {
        {"C1   ", "\x1bS"},    {"CU   ", "\x1bT"},    {"CA   ", "\x1bU"},  {"S1   ", "\x1bV"}, {"SU   ", "\x1bW"},
        {"VOID ", "\x1b" "E"}, {"NWL  ", "\x1bJ"},    {"INS  ", "\x1bP"},  {"REP  ", "\x1bQ"}, {"^Z   ", "\x1a"},
        {"dir a", "dir a:\r"}, {"dir b", "dir b:\r"}, {"copy ", "copy "},  {"del  ", "del "},  {"ren  ", "ren "},
        {"type ", "type "},    {"date ", "date\r"},   {"time ", "time\r"}, {"cls  ", "cls\r"}, {"ver  ", "ver\r"},
    };
    for (int k = 0; k < 20; ++k) {
        uint8_t* entry = table.data() + 16 * k;
        entry[0] = 0xFE;
        std::memcpy(entry + 1, keys[k].label, 5);
        std::memcpy(entry + 6, keys[k].string, std::strlen(keys[k].string));
    }
    // ROLL UP, ROLL DOWN, INS, DEL, up, left, right, down, HOME/CLR, HELP, SHIFT+HOME/CLR:
    // the console's cursor controls (0x1E home, 0x1A clear).
    constexpr const char* editing[11] = {"", "", "\x1bP", "\x7f", "\x0b", "\x08", "\x0c", "\x0a", "\x1e", "", "\x1a"};
    for (int k = 0; k < 11; ++k) std::memcpy(table.data() + 320 + 6 * k, editing[k], std::strlen(editing[k]));
    return table;
}

struct Console {
    std::array<uint16_t, planeWords> characters{};
    std::array<uint16_t, planeWords> attributes{};
    int16_t cursorColumn = 0;
    int16_t cursorRow = 0;
    bool cursorOn = true;
    bool reversed = false;

    FunctionKeyTable functionKeys = consoleDefaults();
    bool keyLineShown = true;  // the console owns row 24 and shows its key line there

    std::string pendingSequence;  // an ESC sequence being written to the console

    std::deque<KeyUnit> keys;
    bool unitInProgress = false;  // the front unit's first byte has been read
    std::size_t unitOffset = 0;

    Console() {
        characters.fill(0x20);
        attributes.fill(blankAttribute);
        drawKeyLine();
    }

    void drawKeyLine() {
        drawKeyLineInto(characters.data() + keyLineRow * screenColumns, attributes.data() + keyLineRow * screenColumns);
    }

    // The console's function-key line: the first ten labels in reverse at
    // the PC-9801's places, the rest of row 24 blank.
    void drawKeyLineInto(uint16_t* rowCharacters, uint16_t* rowAttributes) const {
        for (int column = 0; column < screenColumns; ++column) {
            rowCharacters[column] = 0x20;
            rowAttributes[column] = blankAttribute;
        }
        for (int k = 0; k < 10; ++k) {
            int column = k < 5 ? 4 + 7 * k : 42 + 7 * (k - 5);
            const uint8_t* label = functionKeys.data() + 16 * k + 1;
            rowCharacters[column] = 0x20;
            rowAttributes[column] = labelAttribute;
            for (int i = 0; i < 5; ++i) {
                int cell = column + 1 + i;
                uint8_t byte = label[i];
                rowAttributes[cell] = labelAttribute;
                if (glyphs::isShiftJisLead(byte) && i + 1 < 5) {
                    uint8_t j1, j2;
                    glyphs::shiftJisToJis(byte, label[i + 1], j1, j2);
                    auto left = static_cast<uint16_t>(j2 * 256 + (j1 - 0x20));
                    rowCharacters[cell] = left;
                    rowCharacters[cell + 1] = static_cast<uint16_t>(left + 0x8000);
                    rowAttributes[cell + 1] = labelAttribute;
                    ++i;
                } else if (byte < 0x20 || glyphs::isShiftJisLead(byte)) {
                    rowCharacters[cell] = 0x20;  // padding, or half a character cut off
                } else {
                    rowCharacters[cell] = byte;
                }
            }
        }
    }

    void consoleSequence(const std::string& sequence) {
        if (sequence == "\x1b[>1h") {
            keyLineShown = false;  // row 24 is the program's now
        } else if (sequence == "\x1b[>1l") {
            keyLineShown = true;
            drawKeyLine();
        }
        // "\e[>3l" (25-line mode) is the only mode this screen has.
    }

    void write(const char* text) {
        for (const char* p = text; *p != 0; ++p) {
            char c = *p;
            if (!pendingSequence.empty()) {
                pendingSequence.push_back(c);
                bool final = pendingSequence.size() > 2 && c >= 0x40 && c <= 0x7E;
                if (final || pendingSequence.size() > 16) {
                    if (final) consoleSequence(pendingSequence);
                    pendingSequence.clear();
                }
                if (pendingSequence.size() == 2 && c != '[') pendingSequence.clear();
            } else if (c == static_cast<char>(controls::ESC)) {
                pendingSequence.push_back(c);
            } else if (c == static_cast<char>(controls::BEL)) {
                detail::ringBell();
            }
            // Anything else the console would print; the program writes none.
        }
    }
};

// A namespace-level object, so that the services the terminal calls for
// every byte (the cursor, the planes) need no guard of a local static.
Console theConsole;

inline Console& console() { return theConsole; }

}  // namespace

namespace detail {

ConsoleView consoleView() {
    Console& c = console();
    return {c.characters.data(), c.attributes.data(), c.cursorColumn, c.cursorRow, c.cursorOn, c.reversed};
}

bool bottomRowQuiet() {
    const Console& c = console();
    const uint16_t* rowCharacters = c.characters.data() + keyLineRow * screenColumns;
    const uint16_t* rowAttributes = c.attributes.data() + keyLineRow * screenColumns;
    if (c.keyLineShown) {
        std::array<uint16_t, screenColumns> keyCharacters{};
        std::array<uint16_t, screenColumns> keyAttributes{};
        c.drawKeyLineInto(keyCharacters.data(), keyAttributes.data());
        return std::memcmp(rowCharacters, keyCharacters.data(), sizeof keyCharacters) == 0 &&
               std::memcmp(rowAttributes, keyAttributes.data(), sizeof keyAttributes) == 0;
    }
    for (int column = 0; column < screenColumns; ++column) {
        const bool blank = rowCharacters[column] == 0x20 || rowCharacters[column] == 0;
        // Reverse or underline show even on a blank.
        if (!blank || (attributeShows(rowAttributes[column]) && (rowAttributes[column] & 0x0C) != 0)) return false;
    }
    return true;
}

void queueKey(const Pc98Key& key) {
    std::optional<KeyUnit> unit = unitFor(key, console().functionKeys.data());
    // A paste far larger than the program takes in is cut rather than held without end.
    if (unit && console().keys.size() < 65536) console().keys.push_back(std::move(*unit));
}

bool keyWaiting() { return !console().keys.empty(); }

void resetConsole() { console() = Console{}; }

}  // namespace detail
}  // namespace kombu::posix

// ---------------------------------------------------------------------------
// The platform services of the screen, console and keyboard
// ---------------------------------------------------------------------------

namespace kombu::platform {

using posix::console;

uint16_t* characterPlane() { return console().characters.data(); }
uint16_t* attributePlane() { return console().attributes.data(); }

void placeConsoleCursor(int16_t column, int16_t row) {
    console().cursorColumn = column;
    console().cursorRow = row;
}

void cursorDisplayOn() { console().cursorOn = true; }
void cursorDisplayOff() { console().cursorOn = false; }
void showTextReversed(uint8_t reversed) { console().reversed = reversed != 0; }

uint8_t shiftKeyState() {
    auto& c = console();
    if (c.unitInProgress) return c.keys.front().shift;
    return posix::detail::heldShiftKeys();
}

uint8_t keyGroupState(uint8_t group) {
    auto& c = console();
    if (c.unitInProgress && c.keys.front().group == group) return c.keys.front().groupBits;
    return 0;
}

// The console input only takes keys from its queue; the machine has had its
// turn (signals, typed keys, a draw, perhaps a wait) just before.
uint8_t directConsoleInput() {
    auto& c = console();
    if (c.unitInProgress) {
        posix::KeyUnit& unit = c.keys.front();
        if (c.unitOffset < unit.bytes.size()) return static_cast<uint8_t>(unit.bytes[c.unitOffset++]);
        // The unit is used up: one empty read ends it, so a key's second
        // byte is never taken from the next key.
        c.keys.pop_front();
        c.unitInProgress = false;
        c.unitOffset = 0;
        return 0;
    }
    posix::detail::turnBeforeKeyPoll();
    if (c.keys.empty()) return 0;
    c.unitInProgress = true;
    c.unitOffset = 1;
    const posix::KeyUnit& unit = c.keys.front();
    if (unit.doubleByteText) {
        posix::noteTypedCharacter(static_cast<uint8_t>(unit.bytes[0]), static_cast<uint8_t>(unit.bytes[1]));
    }
    return static_cast<uint8_t>(unit.bytes[0]);
}

void readFunctionKeys(uint8_t* table) { std::memcpy(table, console().functionKeys.data(), functionKeyTableSize); }

void installFunctionKeys(const uint8_t* table) {
    std::memcpy(console().functionKeys.data(), table, functionKeyTableSize);
}

void commitFunctionKeys(uint16_t ax) {
    (void)ax;  // 0 after installing, 1 after restoring: the console redraws its line either way
    if (console().keyLineShown) console().drawKeyLine();
}

void writeConsole(const char* text) {
    if (text != nullptr) console().write(text);
}

}  // namespace kombu::platform
