#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "line/line.h"
#include "terminal_fixture.h"

namespace kombu::testing {
namespace {

// What is left on row 10 and where the cursor stands after the bytes, the
// cursor having started at column 7, row 10.
struct ReadingCase {
    const char* name;
    std::string bytes;
    std::string rowText;
    Cursor cursor;
};

void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.name; }

class Reading : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(Reading, TakesTheWholeSequenceAndNothingMore) {
    const ReadingCase& c = GetParam();
    Terminal t;
    t.at(7, 10).feed(c.bytes);
    EXPECT_EQ(t.row(10), c.rowText) << byteScript(c.bytes);
    EXPECT_EQ(t.cursor(), c.cursor) << byteScript(c.bytes);
    EXPECT_EQ(vt::state.inEscapeSequence, 0);
    EXPECT_EQ(vt::state.sequenceAborted, 0);
}

const std::string pad(7, ' ');

INSTANTIATE_TEST_SUITE_P(
    Escape, Reading,
    ::testing::Values(ReadingCase{"DesignationSwallowsItsSet", "\x1b(Bx", pad + "x", {8, 10}},
                      ReadingCase{"UnknownDesignationLeavesItsNextByte", "\x1b$Bx", pad + "Bx", {9, 10}},
                      ReadingCase{"LineSizeHasNoEffect", "\x1b#8x", pad + "x", {8, 10}},
                      ReadingCase{"SpaceIntroducerHasNoEffect", "\x1b Fx", pad + "x", {8, 10}},
                      ReadingCase{"StringTerminatorAloneIsSwallowed", "\x1b\\x", pad + "x", {8, 10}},
                      ReadingCase{"EscEscIsSwallowed", "\x1b\x1bx", pad + "x", {8, 10}},
                      ReadingCase{"ControlAfterEscIsNotExecuted", "\x1b\rx", pad + "x", {8, 10}},
                      ReadingCase{"SoftResetNeedsThePAfterTheBang", "\x1b!qx", pad + "x", {8, 10}},
                      // A sequence cut off by the end of the received data: what follows is text.
                      ReadingCase{"EscWithNothingBehind", "\x1b", "", {7, 10}},
                      ReadingCase{"CsiWithNothingBehind", "\x1b[", "", {7, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Control, Reading,
    ::testing::Values(ReadingCase{"GraveAccentIsNoFinalByte", "\x1b[5`A", "", {7, 5}},
                      ReadingCase{"ControlInsideIsCollectedNotExecuted", "\x1b[1\rA", "", {7, 9}},
                      ReadingCase{"EscInsideStartsNoNewSequence", "\x1b[2\x1b[A", "", {7, 8}},
                      ReadingCase{"NulRightAfterCsiCountsAsNoFirstByte", std::string("\x1b[\0" "3A", 5), "", {7, 7}},
                      ReadingCase{"EightBitCsi", "\x9b" "4A", "", {7, 6}},
                      ReadingCase{"SoftResetElsewhereIsNothingHere", "\x1b[!p", "", {7, 10}},
                      ReadingCase{"UnknownFinalIsNothing", "\x1b[5Yx", pad + "x", {8, 10}},
                      ReadingCase{"UnknownPrivateFinalIsNothing", "\x1b[?5Ax", pad + "x", {8, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

// CAN and SUB abandon a sequence wherever they arrive: nothing of it acts,
// SUB leaves its mark, and the bytes after it are ordinary data.
struct AbortCase {
    const char* name;
    std::string bytes;
    std::string rowText;
};

void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.name; }

class Abort : public ::testing::TestWithParam<AbortCase> {};

TEST_P(Abort, AbandonsTheSequenceWithoutEffect) {
    const AbortCase& c = GetParam();
    Terminal t;
    t.feed("\x1b[7m").at(7, 10);  // reverse text, to see that no reset happened
    t.feed(c.bytes);
    EXPECT_EQ(t.row(10), c.rowText) << byteScript(c.bytes);
    EXPECT_EQ(display::textAttribute(), 0xE5);
    EXPECT_EQ(display::screen.topMargin, 0);
    EXPECT_EQ(t.sent(), "");
    EXPECT_EQ(vt::state.inEscapeSequence, 0);
    EXPECT_EQ(vt::state.sequenceAborted, 0);
}

INSTANTIATE_TEST_SUITE_P(CanAndSub, Abort,
                         ::testing::Values(AbortCase{"CanInParameters", "\x1b[1;2\x18", ""},
                                           AbortCase{"SubInParametersShowsItsMark", "\x1b[1;2\x1a", pad + "\xe8"},
                                           AbortCase{"CanAfterCsiThenText", "\x1b[\x18" "H", pad + "H"},
                                           AbortCase{"CanBeforeTheResetsP", "\x1b!\x18p", pad + "p"},
                                           AbortCase{"SubAfterEsc", "\x1b\x1a", pad + "\xe8"},
                                           AbortCase{"CanInDesignation", "\x1b(\x18" "B", pad + "B"},
                                           AbortCase{"CanInPrivateSequence", "\x1b[?7\x18l", pad + "l"},
                                           AbortCase{"CanInScrollingRegion", "\x1b[5;10\x18r", pad + "r"},
                                           AbortCase{"SubInEightBitCsi", "\x9b" "5\x1a" "c", pad + "\xe8" "c"},
                                           AbortCase{"CanInReportRequest", "\x1b[\x18" "c", pad + "c"},
                                           AbortCase{"CanInIdentify", "\x1b\x18Z", pad + "Z"},
                                           AbortCase{"CanInDeviceControlString", "\x1bP0;8;1Q41\x18\x1b\\", ""},
                                           AbortCase{"SubInEightBitDeviceControlString", "\x90" "0;8;1Q4142\x1a\x9c",
                                                     pad + "\xe8"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Reader, OverLongSequenceHasNoEffectAndTheRestIsText) {
    Terminal t;
    t.feed("\x1b[" + std::string(300, '1') + "H");
    EXPECT_EQ(t.row(0), std::string(45, '1') + "H");
    EXPECT_EQ(std::strlen(vt::state.sequenceBuffer.data()), 255u);
    EXPECT_EQ(vt::state.sequenceBuffer[255], 0);
}

TEST(Reader, SequenceOfExactly255BytesStillActs) {
    Terminal t;
    t.at(0, 10).feed("\x1b[" + std::string(252, '0') + "05A");  // 254 parameter bytes and the final
    EXPECT_EQ(t.cursor(), (Cursor{0, 5}));
}

TEST(Reader, BufferKeepsTheLastSequence) {
    Terminal t;
    t.feed("\x1b[2J" "abc");
    EXPECT_STREQ(vt::state.sequenceBuffer.data(), "2J");
}

TEST(Reader, LineErrorOnASequenceByteIsClearedAndTheByteUsed) {
    Terminal t;
    t.host("A");
    t.machine().lineStatus = 0x08;  // parity
    EXPECT_EQ(vt::nextSequenceByte(), 'A');
    EXPECT_EQ(t.machine().lineStatus, 0);
    EXPECT_EQ(vt::nextSequenceByte(), -1);
}

TEST(Reader, BytesAfterACutSequenceAreText) {
    Terminal t;
    t.at(0, 10).feed("\x1b");
    t.feed("[A");
    t.feed("\x1b[3");
    t.feed("A");
    EXPECT_EQ(t.row(10), "[AA");
    EXPECT_EQ(t.cursor(), (Cursor{3, 10}));
}

struct ParameterCase {
    const char* buffer;
    int16_t value;
};

TEST(Reader, FirstParameterReadsLikeADecimalScan) {
    const ParameterCase cases[] = {
        {"5A", 5},  {"A", 0},          {";5A", 0},        {" 12A", 12},        {"-3A", -3},           {"+7A", 7},
        {"?5A", 0}, {">1c", 0},        {"7$}", 7},        {"-A", 0},           {"0012m", 12},         {"@", 0},
        {"~", 0},   {"32767A", 32767}, {"99999A", 32767}, {"-99999A", -32768}, {"4294967301A", 32767}};
    Terminal t;
    for (const ParameterCase& c : cases) {
        vt::state.sequenceBuffer.fill(0);
        std::strcpy(vt::state.sequenceBuffer.data(), c.buffer);
        EXPECT_EQ(vt::firstParameter('A'), c.value) << c.buffer;
    }
}

TEST(Reader, FinalBytes) {
    for (int b = 0; b < 256; ++b) {
        bool expected = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '@' || b == '}' || b == '~';
        EXPECT_EQ(vt::isFinalByte(static_cast<int16_t>(b)), expected) << b;
    }
    EXPECT_FALSE(vt::isFinalByte(-1));
}

TEST(Reader, EscapeControlsOfTheTable) {
    Terminal t;
    t.feed("\x1b=");
    EXPECT_EQ(settings::terminal.keypadApplication, 1);
    t.feed("\x1b>");
    EXPECT_EQ(settings::terminal.keypadApplication, 0);

    // ESC c and ESC ! p reset the screen state but do not erase.
    for (const char* reset : {"\x1b" "c", "\x1b!p"}) {
        t.feed("\x1b[5;10r\x1b[1mX\x1b[?25l").at(30, 12);
        t.feed(reset);
        EXPECT_EQ(t.cursor(), (Cursor{0, 0})) << reset;
        EXPECT_EQ(display::screen.topMargin, 0);
        EXPECT_EQ(display::screen.bottomMargin, 23);
        EXPECT_EQ(display::textAttribute(), 0xE1);
        EXPECT_EQ(display::screen.cursorVisible, 1);
        EXPECT_EQ(t.row(0), "X");
    }
}

}  // namespace
}  // namespace kombu::testing
