#include <gtest/gtest.h>

#include <string>

#include "support/scenario.h"

namespace kombu::testing {

TEST(InMemoryMachine, KeysArriveAsUnitsWithTheirShiftState) {
    Scenario s;
    s.key("\x1b" "A", SHIFT);
    auto& m = s.machine();
    EXPECT_EQ(platform::directConsoleInput(), 0x1B);
    EXPECT_EQ(platform::shiftKeyState(), SHIFT);
    EXPECT_EQ(platform::directConsoleInput(), 'A');
    EXPECT_EQ(platform::directConsoleInput(), 0);  // the end of the key
    EXPECT_EQ(platform::shiftKeyState(), 0);
    EXPECT_TRUE(m.keyQueue.empty());
}

// Failure messages read bytes back word by word, so each word must stand for
// exactly one byte: a space is SP, not a gap, and 8-bit bytes never look like text.
TEST(ByteScript, NamesEachByteInOneWord) {
    const struct {
        std::string bytes;
        std::string script;
    } cases[] = {
        {"\x1b[2@", "ESC [ 2 @"},
        {"a b", "a SP b"},
        {std::string("\0\r\n\x08\t\x0e\x0f\x18\x1a\x7f", 10), "NUL CR LF BS HT SO SI CAN SUB DEL"},
        {"\x11\x13", "XON XOFF"},
        {"\x90" "1;1Q\x9c", "DCS 1 ; 1 Q ST"},
        {"\x9b" "1~", "CSI 1 ~"},
        {"\x80\x9f", "PAD APC"},
        {"\xe0\xa0\xff", "0xE0 0xA0 0xFF"},
        {"0x41", "0 x 4 1"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(byteScript(c.bytes), c.script);
}

}  // namespace kombu::testing
