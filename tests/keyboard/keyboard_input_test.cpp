/*
 * Checks how console input becomes key codes, and how the console's function-key table is replaced
 * and given back. The two halves depend on each other: the table makes f1 deliver ESC A, and the
 * reader joins those two bytes into one code. readKey() waits for a key, while pollKey() returns
 * at once with a first byte that completeKey() finishes. programFunctionKeys() saves the console's
 * table before installing its own, and restoreFunctionKeys() puts the saved one back, so the two
 * are called in pairs. The shift and keypad flags and the saved table live in the shared
 * keyboard::state.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "display/display.h"
#include "keyboard/keyboard.h"
#include "support/scenario.h"

namespace kombu::testing {
namespace {

using keyboard::KeyCode;

struct ReadCase {
    const char* name;
    std::string bytes;  // what the console delivers for the key
    uint8_t shift;
    bool keypad;
    KeyCode code;
};

// Both 5 keys give 35H and differ only in the keypad flag. A two-byte character is joined with its
// first byte high, so 8AH and BFH give 8ABFH.
const ReadCase readCases[] = {
    {"f1", "\x1b" "A", 0, false, keyboard::keys::f1},
    {"shift f10", "\x1b" "T", SHIFT, false, keyboard::keys::shiftF10},
    {"escape alone", "\x1b", 0, false, keyboard::keys::escape},
    {"kanji", "漢", 0, false, 0x8ABF},
    {"keypad 5", "5", 0, true, 0x35},
    {"main 5", "5", 0, false, 0x35},
    {"ctrl space", " ", CTRL, false, 0x20},
};

TEST(KeyboardInput, ReadKeyAndPollGiveOneCodePerKey) {
    for (const auto& c : readCases) {
        SCOPED_TRACE(c.name);
        {
            Scenario s;
            s.key(c.bytes, c.shift, c.keypad);
            // 0xFF is a value no case expects, so a readKey() that leaves the variable unwritten
            // fails the check.
            uint8_t shift = 0xFF;
            EXPECT_EQ(keyboard::readKey(&shift), c.code);
            EXPECT_EQ(shift, c.shift);
            EXPECT_EQ(keyboard::state.keyFromKeypad, c.keypad ? 1 : 0);
        }
        {
            Scenario s;
            s.key(c.bytes, c.shift, c.keypad);
            uint8_t first = keyboard::pollKey(&keyboard::state.shiftState);
            EXPECT_EQ(first, c.bytes.empty() ? 0 : static_cast<uint8_t>(c.bytes[0]));
            EXPECT_EQ(keyboard::state.keyFromKeypad, c.keypad ? 1 : 0);
            // For f1 the poll gave only 1BH; completeKey() fetches the A that belongs to it and
            // returns the f1 code. A single-byte key comes back unchanged.
            EXPECT_EQ(keyboard::completeKey(first, &keyboard::state.shiftState), c.code);
            EXPECT_EQ(keyboard::state.shiftState, c.shift);
        }
    }
}

TEST(KeyboardInput, SecondByteIsNeverTakenFromTheNextKey) {
    Scenario s;
    // The same two bytes as f1, 1BH and 41H, but from two keys. Joining them would turn a quickly
    // typed ESC and A into f1.
    s.key("\x1b").key("A");
    uint8_t shift = 0;
    EXPECT_EQ(keyboard::readKey(&shift), keyboard::keys::escape);
    EXPECT_EQ(keyboard::readKey(&shift), 'A');
}

TEST(KeyboardInput, PollNeverWaitsAndStillReadsTheShiftKeys) {
    Scenario s;
    s.machine().heldShift = SHIFT;
    // 0 means that no key is waiting; the shift state is still stored, and the keypad flag reads
    // 0.
    EXPECT_EQ(keyboard::pollKey(&keyboard::state.shiftState), 0);
    EXPECT_EQ(keyboard::state.shiftState, SHIFT);
    EXPECT_EQ(keyboard::state.keyFromKeypad, 0);
}

TEST(KeyboardInput, ReadKeyHaltsWhileNothingIsTyped) {
    Scenario s;
    uint8_t shift = 0;
    // With nothing typed and no onIdle the machine throws at the halt, so the wait shows up as an
    // exception instead of hanging the test.
    EXPECT_THROW(keyboard::readKey(&shift), memory_machine::ScriptExhausted);
    // A key arriving during the halt is read.
    s.machine().onIdle = [] {
        memory_machine::typeKey("x");
        return true;
    };
    EXPECT_EQ(keyboard::readKey(&shift), 'x');
}

// An entry has 16 bytes: FEH, five of label, then the string the key sends from byte 6 on. k runs
// from 0 for f1 to 19 for SHIFT+f10.
const uint8_t* entry(const keyboard::FunctionKeyTable& table, int k) { return table.data() + 16 * k; }
// The 11 editing keys follow the 20 function keys, at 20 * 16 = 320, with six bytes each and no
// label.
const uint8_t* editingEntry(const keyboard::FunctionKeyTable& table, int k) { return table.data() + 320 + 6 * k; }

// Programmed without labels, the console's keys send the terminal's ESC
// strings: f1..f10 and SHIFT+f1..f10 ESC A..ESC T, the editing keys ESC 0..ESC (.
TEST(FunctionKeys, TheConsolesKeysSendTheTerminalsEscStrings) {
    Scenario s;
    keyboard::programFunctionKeys(nullptr);
    const auto& table = s.machine().consoleFunctionKeys;
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(entry(table, k)[0], 0xFE);
        EXPECT_EQ(std::memcmp(entry(table, k) + 1, "     ", 5), 0);
        EXPECT_EQ(entry(table, k)[6], 0x1B);
        EXPECT_EQ(entry(table, k)[7], 'A' + k);
        for (int b = 8; b < 16; ++b) EXPECT_EQ(entry(table, k)[b], 0);
    }
    const char editing[] = "0123456789(";
    for (int k = 0; k < 11; ++k) {
        SCOPED_TRACE(k);
        const uint8_t expected[6] = {0x1B, static_cast<uint8_t>(editing[k]), 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(editingEntry(table, k), expected, 6), 0);
    }
}

TEST(FunctionKeys, ProgrammingSavesTheConsolesOwnAndRestoringGivesThemBack) {
    Scenario s;
    auto& m = s.machine();
    // A copy, because programming overwrites the machine's table.
    const auto consoleOwn = m.consoleOwnFunctionKeys;
    // Neither value is the one expected after the reset (3 and 0), so the checks below cannot pass
    // by leftovers.
    display::screen.colourNumber = 9;
    display::screen.cursorRow = 7;

    keyboard::programFunctionKeys(display::functionKeyLabels.data());

    // The screen reset gives row 24 to the console, then the console gets its 25-line mode.
    EXPECT_EQ(s.console(), "\x1b[>1l\x1b[>3l\x1b[>1l");
    EXPECT_EQ(keyboard::state.savedFunctionKeys, consoleOwn);
    EXPECT_EQ(std::memcmp(entry(m.consoleFunctionKeys, 0) + 1, "PF1  ", 5), 0);
    // Labels are counted in bytes: S takes one and each Kanji two, which fills the five exactly.
    EXPECT_EQ(std::memcmp(entry(m.consoleFunctionKeys, 15) + 1, "S設定", 5), 0);
    EXPECT_EQ(std::memcmp(entry(m.consoleFunctionKeys, 19) + 1, "終了 ", 5), 0);
    EXPECT_EQ(entry(m.consoleFunctionKeys, 19)[7], 'T');
    EXPECT_EQ(m.commits, (std::vector<uint16_t>{0}));
    // The read has to come directly before the install; afterwards the console's own definitions
    // would be gone.
    EXPECT_EQ(memory_machine::eventIndex("readFunctionKeys"), memory_machine::eventIndex("installFunctionKeys") - 1);
    // The screen model starts again.
    EXPECT_EQ(display::screen.colourNumber, 3);
    EXPECT_EQ(display::screen.cursorRow, 0);

    keyboard::restoreFunctionKeys();
    EXPECT_EQ(m.consoleFunctionKeys, consoleOwn);
    EXPECT_EQ(m.commits, (std::vector<uint16_t>{0, 1}));
}

TEST(FunctionKeys, LabelsAreCutAtFiveBytesAndPaddedWithZeros) {
    Scenario s;
    const char* labels[20] = {"LONGLABEL", "AB"};
    // The initialiser leaves entries 2 to 19 null, so they get a label of exactly five bytes.
    for (int k = 2; k < 20; ++k) labels[k] = "12345";
    keyboard::programFunctionKeys(labels);
    const auto& installed = s.machine().consoleFunctionKeys;
    EXPECT_EQ(std::memcmp(entry(installed, 0) + 1, "LONGL", 5), 0);
    // Six bytes are compared so that the check reaches byte 6: the padding must stop at the
    // label's end and leave the ESC of the string alone.
    const uint8_t shortLabel[6] = {'A', 'B', 0, 0, 0, 0x1B};
    EXPECT_EQ(std::memcmp(entry(installed, 1) + 1, shortLabel, 6), 0);

    // Without labels the table keeps the ones it has.
    keyboard::restoreFunctionKeys();
    keyboard::programFunctionKeys(nullptr);
    EXPECT_EQ(std::memcmp(entry(s.machine().consoleFunctionKeys, 0) + 1, "LONGL", 5), 0);
}

// The shell gives the console its keys back and programs them again after:
// what the user changed in between is what exit restores.
TEST(FunctionKeys, ReprogrammingSavesTheUsersChangedDefinitions) {
    Scenario s;
    auto& m = s.machine();
    keyboard::programFunctionKeys(display::functionKeyLabels.data());
    keyboard::restoreFunctionKeys();
    // Byte 6 is the first byte of the string f1 sends, so this stands for a key the user
    // redefined.
    m.consoleFunctionKeys[6] = 'Z';
    const auto changed = m.consoleFunctionKeys;
    // This second call must save the table afresh; keeping the first copy would lose the Z on the
    // restore.
    keyboard::programFunctionKeys(display::functionKeyLabels.data());
    keyboard::restoreFunctionKeys();
    EXPECT_EQ(m.consoleFunctionKeys, changed);
}

}  // namespace
}  // namespace kombu::testing
