// The emulated MS-DOS console with no user's terminal behind it: key units
// read through direct console input, the function-key table, and the key
// line it draws on row 24.
#include <gtest/gtest.h>

#include <ncursesw/curses.h>

#include <array>
#include <cstring>
#include <string>

#include "core/platform.h"
#include "machine/posix/terminal/key_decoder.h"
#include "machine/posix/terminal/posix_screen.h"

namespace {

using namespace kombu;
using posix::Pc98Key;

// Both ends of the console are driven from here: keys go in through queueKey as the decoder would
// make them, and come out through directConsoleInput as an MS-DOS program reads them. The console
// is reached through free functions, so its state is shared by the tests and not held in the
// fixture.
class ConsoleDriver : public ::testing::Test {
protected:
    void SetUp() override { posix::detail::resetConsole(); }
    void TearDown() override { posix::detail::resetConsole(); }

    // ASSERT_TRUE returns from this helper only: a code without a key fails the test and queues
    // nothing, but the test's body goes on.
    static void typeCurses(int code) {
        std::optional<Pc98Key> key = posix::keyForCursesCode(code, posix::KeyboardProfile{});
        ASSERT_TRUE(key.has_value());
        posix::detail::queueKey(*key);
    }
    // The optional is dereferenced unchecked, so pass only characters that have a key.
    static void typeCharacter(char32_t character) { posix::detail::queueKey(*posix::keyForCharacter(character)); }

    // What direct console input gives until it reports nothing twice running.
    static std::string readAll() {
        std::string out;
        int zeros = 0;
        while (zeros < 2) {
            uint8_t byte = platform::directConsoleInput();
            out.push_back(byte == 0 ? '.' : static_cast<char>(byte));
            // A single zero ends a unit, two in a row mean that no key is waiting; any other byte
            // starts the count afresh. One key 'x' reads as "x..". A typed full stop would look
            // the same as an empty read.
            zeros = byte == 0 ? zeros + 1 : 0;
        }
        return out;
    }

    // Rows count from 0 and have 80 words, so column 5 is word 24 * 80 + 5 = 1925 of the plane.
    static uint16_t character(int column) { return platform::characterPlane()[24 * 80 + column]; }
    static uint16_t attribute(int column) { return platform::attributePlane()[24 * 80 + column]; }
};

TEST_F(ConsoleDriver, EachKeyIsOneUnitEndedByOneEmptyRead) {
    std::array<uint8_t, platform::functionKeyTableSize> table{};
    platform::readFunctionKeys(table.data());
    // The string of f1 starts at byte 6 of its 16-byte entry; the zero at byte 8 ends it, whatever
    // the table read back held after it.
    table[6] = 0x1B;
    table[7] = 'A';
    table[8] = 0;
    platform::installFunctionKeys(table.data());
    typeCurses(KEY_F(1));
    typeCharacter(U'漢');
    typeCharacter(U'x');
    // The two bytes of 漢 come with no empty read between them. The literal is split before the A
    // because \x1bA would be read as one longer hex escape.
    EXPECT_EQ(readAll(), "\x1b" "A.\x8A\xBF.x..");
}

TEST_F(ConsoleDriver, ShiftAndKeypadStateLastWhileTheKeyIsRead) {
    std::array<uint8_t, platform::functionKeyTableSize> table{};
    // The editing keys follow the 20 function-key entries (20 * 16 = 320) with 6 bytes each; up is
    // entry 4, at byte 344.
    std::memcpy(&table[320 + 6 * 4], "\x1b" "4", 2);  // up
    platform::installFunctionKeys(table.data());
    typeCurses(KEY_SR);                            // SHIFT+up
    typeCurses(posix::keypadCodeBase + 5);         // keypad 5
    EXPECT_NE(platform::directConsoleInput(), 0);  // ESC of the up key
    EXPECT_EQ(platform::shiftKeyState(), 0x01);
    // Keypad 5 is queued already, yet its bit stays off until its own unit is read: the state goes
    // with the reading, not with the queue.
    EXPECT_EQ(platform::keyGroupState(8), 0);
    EXPECT_NE(platform::directConsoleInput(), 0);
    EXPECT_EQ(platform::shiftKeyState(), 0x01);
    EXPECT_EQ(platform::directConsoleInput(), 0);  // end of the unit
    EXPECT_EQ(platform::shiftKeyState(), 0);
    EXPECT_EQ(platform::directConsoleInput(), '5');
    EXPECT_EQ(platform::shiftKeyState(), 0);
    EXPECT_EQ(platform::keyGroupState(8), 0x80);
    EXPECT_EQ(platform::keyGroupState(9), 0);
    EXPECT_EQ(platform::directConsoleInput(), 0);
    EXPECT_EQ(platform::keyGroupState(8), 0);
}

TEST_F(ConsoleDriver, GivenBackTableMakesTheKeysTheConsolesOwnAgain) {
    std::array<uint8_t, platform::functionKeyTableSize> own{};
    platform::readFunctionKeys(own.data());
    EXPECT_EQ(own[0], 0xFE);
    std::array<uint8_t, platform::functionKeyTableSize> terminal = own;
    // All ten bytes are cleared first; two bytes copied over a longer string would leave its tail
    // behind them.
    std::memset(&terminal[6], 0, 10);
    std::memcpy(&terminal[6], "\x1b" "A", 2);
    platform::installFunctionKeys(terminal.data());
    platform::commitFunctionKeys(0);
    typeCurses(KEY_F(1));
    std::string programmed = readAll();

    platform::installFunctionKeys(own.data());
    platform::commitFunctionKeys(1);
    typeCurses(KEY_F(1));
    std::string restored = readAll();

    EXPECT_EQ(programmed, "\x1b" "A..");
    // The expected text is what the console's own table holds for f1, up to its first zero, so the
    // test does not fix that string itself.
    EXPECT_EQ(restored, std::string(reinterpret_cast<const char*>(&own[6])) + "..");
    EXPECT_NE(restored, programmed);
}

TEST_F(ConsoleDriver, KeyLineShowsTheInstalledLabelsWhileTheConsoleOwnsRow24) {
    std::array<uint8_t, platform::functionKeyTableSize> table{};
    platform::readFunctionKeys(table.data());
    std::memcpy(&table[1], "PF1  ", 5);
    std::memcpy(&table[16 * 5 + 1], "S\x90\xDD\x92\xE8", 5);  // "S設定"
    std::memcpy(&table[16 * 9 + 1], "ab\0\0\x8A", 5);         // padding, and a character cut after its lead byte
    platform::installFunctionKeys(table.data());
    platform::writeConsole("\x1b[>3l\x1b[>1l");
    platform::commitFunctionKeys(0);

    EXPECT_EQ(character(4), ' ');
    EXPECT_EQ(attribute(4), 0xE5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(character(5 + i), static_cast<uint16_t>("PF1  "[i]));
        EXPECT_EQ(attribute(5 + i), 0xE5);
    }
    // f6 at column 42: 'S', then 設 (JIS 0x405F) as a left and a right half.
    EXPECT_EQ(character(43), 'S');
    // The cell byte less 0x20 goes low and the row byte high: 0x40 - 0x20 = 0x20 and 0x5F give
    // 0x5F20. The right half is the same word plus 0x8000.
    EXPECT_EQ(character(44), 0x5F20);
    EXPECT_EQ(character(45), 0xDF20);
    // f10 at column 70.
    EXPECT_EQ(character(71), 'a');
    EXPECT_EQ(character(72), 'b');
    EXPECT_EQ(character(73), ' ');
    EXPECT_EQ(character(75), ' ');
    EXPECT_EQ(attribute(75), 0xE5);
    // f6 at 42 and f10 at 70 are four keys apart, so a key takes 7 columns: six with 0xE5 and a
    // plain one after them. These columns lie outside the six.
    for (int column : {0, 3, 10, 38, 41, 76, 79}) {
        EXPECT_EQ(character(column), ' ') << column;
        EXPECT_EQ(attribute(column), 0xE1) << column;
    }
}

TEST_F(ConsoleDriver, RowTwentyFourIsLeftAloneWhileTheProgramOwnsIt) {
    platform::writeConsole("\x1b[>1h");
    // A marker where the first letter of f1's label would go, so a redraw by the commit would wipe
    // it out.
    platform::characterPlane()[24 * 80 + 5] = 'Z';
    platform::commitFunctionKeys(0);
    EXPECT_EQ(character(5), 'Z');
    // Split across writes, the sequence still counts; other bytes are ignored.
    platform::writeConsole("text\x1b[>");
    platform::writeConsole("1l");
    // No commit follows the sequence: handing the row back must draw the key line by itself.
    EXPECT_NE(character(5), 'Z');
    EXPECT_EQ(attribute(5), 0xE5);
}

}  // namespace
