/*
 * Checks how escape, control and string sequences are read: which bytes belong to one, when it
 * acts, and what becomes of it when it is cut short, aborted or too long. Two parameterized suites
 * place the cursor, feed a case's bytes and compare row 10 and the interpreter's flags with what
 * the case expects. The single tests look further inside, at the sequence buffer, the byte reader
 * and the parameter scan. An empty line ends a sequence, so how the bytes are divided among feed
 * calls is part of what is tested.
 */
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
    // Text up to the last visible character: a row holding nothing but spaces is expected as an
    // empty string.
    std::string rowText;
    Cursor cursor;
};

// The test framework finds this overload by argument type and prints the case's name instead of
// the raw bytes of the struct.
void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.name; }

class Reading : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(Reading, TakesTheWholeSequenceAndNothingMore) {
    const ReadingCase& c = GetParam();
    Terminal t;
    // The cursor is set directly, so the bytes under test are the first the interpreter sees.
    t.at(7, 10).feed(c.bytes);
    EXPECT_EQ(t.row(10), c.rowText) << byteScript(c.bytes);
    EXPECT_EQ(t.cursor(), c.cursor) << byteScript(c.bytes);
    EXPECT_EQ(vt::state.inEscapeSequence, 0);
    EXPECT_EQ(vt::state.sequenceAborted, 0);
}

// Columns 0 to 6, left blank because the cursor starts at column 7.
const std::string pad(7, ' ');

// The trailing x or OK shows where the sequence ended, since a byte too many or too few changes
// the row. With ESC CR x y the CR acts at once, x still completes the escape, and y lands in
// column 0. Inside an OSC string the CR is swallowed instead. BEL ends an OSC but not an SOS
// string, where only the terminator does. In ESC ] 0;t ESC [ C K the new sequence moves the cursor
// from 7 to 8 before K prints.
INSTANTIATE_TEST_SUITE_P(
    Escape, Reading,
    ::testing::Values(ReadingCase{"DesignationSwallowsItsSet", "\x1b(Bx", pad + "x", {8, 10}},
                      ReadingCase{"MultiByteDesignationIsTakenWhole", "\x1b$Bx", pad + "x", {8, 10}},
                      ReadingCase{"TwoIntermediatesAreTakenWhole", "\x1b(%5x", pad + "x", {8, 10}},
                      ReadingCase{"LineSizeHasNoEffect", "\x1b#3x", pad + "x", {8, 10}},
                      ReadingCase{"SpaceIntroducerHasNoEffect", "\x1b Fx", pad + "x", {8, 10}},
                      ReadingCase{"StringTerminatorAloneIsSwallowed", "\x1b\\x", pad + "x", {8, 10}},
                      ReadingCase{"EscBeginsAnew", "\x1b\x1b[Cx", pad + " x", {9, 10}},
                      ReadingCase{"ControlAfterEscIsCarriedOut", "\x1b\rxy", "y", {1, 10}},
                      ReadingCase{"OscTakenToBel", "\x1b]0;title\aOK", pad + "OK", {9, 10}},
                      ReadingCase{"OscTakenToSt", "\x1b]2;a\rb\x1b\\OK", pad + "OK", {9, 10}},
                      ReadingCase{
                          "ApcPmAndSosTakenToSt", "\x1b_a\x1b\\\x1b^b\x1b\\\x1bXc\aZ\x1b\\OK", pad + "OK", {9, 10}},
                      ReadingCase{"EscInAStringBeginsAnew", "\x1b]0;t\x1b[CK", pad + " K", {9, 10}},
                      ReadingCase{"SoftResetNeedsThePAfterTheBang", "\x1b!qx", pad + "x", {8, 10}},
                      // A sequence cut off by the end of the received data: what follows is text.
                      ReadingCase{"EscWithNothingBehind", "\x1b", "", {7, 10}},
                      ReadingCase{"CsiWithNothingBehind", "\x1b[", "", {7, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

// A control inside a sequence acts first and the sequence then goes on: CSI 2 BS C goes back to
// column 6, then right 2 to 8. ESC drops what was collected, so CSI 2 ESC [ A moves up one row,
// not two. The NUL case gives its length of 5 because a plain C string would stop at the NUL. CSI
// ! p only has to leave row and cursor alone here; its effect on shifts and attributes is tested
// in vt220_test.cpp.
INSTANTIATE_TEST_SUITE_P(
    Control, Reading,
    ::testing::Values(ReadingCase{"GraveAccentIsAFinalByte", "\x1b[5`XYZ", pad + "XYZ", {10, 10}},
                      ReadingCase{"BraceIsAFinalByte", "\x1b[5{XYZ", pad + "XYZ", {10, 10}},
                      ReadingCase{"ControlInsideIsCarriedOutWhereItStands", "\x1b[1\rA", "", {0, 9}},
                      ReadingCase{"BackSpaceInsideIsCarriedOut", "\x1b[2\bC", "", {8, 10}},
                      ReadingCase{"DelInsideIsIgnored", "\x1b[2\x7f" "C", "", {9, 10}},
                      ReadingCase{"EscInsideBeginsAnew", "\x1b[2\x1b[A", "", {7, 9}},
                      ReadingCase{"ParameterAfterIntermediateIsNobodys", "\x1b[2!3Cx", pad + "x", {8, 10}},
                      ReadingCase{"UnknownIntermediateIsNothing", "\x1b[2 @x", pad + "x", {8, 10}},
                      ReadingCase{"MarkedSequenceIsNoSgr", "\x1b[>4;2mx", pad + "x", {8, 10}},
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
    // The cursor is placed after the attribute sequence, so each case starts at column 7 whatever
    // was fed before.
    t.feed("\x1b[7m").at(7, 10);  // reverse text, to see that no reset happened
    t.feed(c.bytes);
    EXPECT_EQ(t.row(10), c.rowText) << byteScript(c.bytes);
    // 0xE5 is the reverse attribute set above. A reset would leave 0xE1, the value the reset test
    // below expects.
    EXPECT_EQ(display::textAttribute(), 0xE5);
    // Rows count from 0, so a region of 5;10 that took effect would leave 4 here.
    EXPECT_EQ(display::screen.topMargin, 0);
    // Aborted report and identify requests must not send an answer to the host.
    EXPECT_EQ(t.sent(), "");
    EXPECT_EQ(vt::state.inEscapeSequence, 0);
    EXPECT_EQ(vt::state.sequenceAborted, 0);
}

// Where a byte follows the CAN or SUB it is the one that would have completed the sequence, and it
// must print as text. The string terminators after an aborted device control string are the
// exception: standing alone, they leave nothing on the row. The mark of SUB, 0xE8, takes one cell,
// so the c after it lands in column 8.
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

// The 300 digits and the H make 301 bytes. The buffer keeps the first 255 with a NUL at index 255,
// and the rest is read and dropped up to the H, so that only x prints and the cursor does not
// jump.
TEST(Reader, OverLongSequenceIsTakenToItsFinalByteWithoutEffect) {
    Terminal t;
    t.at(5, 5).feed("\x1b[" + std::string(300, '1') + "Hx");
    EXPECT_EQ(t.row(5), "     x");
    EXPECT_EQ(std::strlen(vt::state.sequenceBuffer.data()), 255u);
    EXPECT_EQ(vt::state.sequenceBuffer[255], 0);
}

// The limit counts the bytes after the introducer, final byte included: 252 + 2 + 1 = 255. The
// value is 5 despite the leading zeros, so the cursor goes from row 10 to row 5.
TEST(Reader, SequenceOfExactly255BytesStillActs) {
    Terminal t;
    t.at(0, 10).feed("\x1b[" + std::string(252, '0') + "05A");  // 254 parameter bytes and the final
    EXPECT_EQ(t.cursor(), (Cursor{0, 5}));
}

// The buffer holds parameters and final byte without the introducer, and printing text afterwards
// does not touch it.
TEST(Reader, BufferKeepsTheLastSequence) {
    Terminal t;
    t.feed("\x1b[2J" "abc");
    EXPECT_STREQ(vt::state.sequenceBuffer.data(), "2J");
}

// The byte is queued but not dispatched, so the reader can be called directly. It returns -1 once
// nothing is waiting.
TEST(Reader, LineErrorOnASequenceByteIsClearedAndTheByteUsed) {
    Terminal t;
    t.host("A");
    t.machine().lineStatus = 0x08;  // parity
    EXPECT_EQ(vt::nextSequenceByte(), 'A');
    EXPECT_EQ(t.machine().lineStatus, 0);
    EXPECT_EQ(vt::nextSequenceByte(), -1);
}

// Each feed drains the line, so the lone ESC and the CSI 3 are given up before the next bytes
// come. Then [ and A print in columns 0 and 1, and the last A in column 2.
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

// Only digits at the very start count: a blank, sign or marker gives 0, where atoi would skip the
// blank and take the sign. Large values stop at 32767. 4294967301 is 2^32 + 5, so arithmetic that
// wrapped at 32 bits would give 5.
TEST(Reader, FirstParameterReadsLikeADecimalScan) {
    const ParameterCase cases[] = {{"5A", 5},  {"A", 0},          {";5A", 0},        {" 12A", 0},
                                   {"-3A", 0}, {"+7A", 0},        {"?5A", 0},        {">1c", 0},
                                   {"7$}", 7}, {"-A", 0},         {"0012m", 12},     {"@", 0},
                                   {"~", 0},   {"32767A", 32767}, {"99999A", 32767}, {"4294967301A", 32767}};
    Terminal t;
    for (const ParameterCase& c : cases) {
        // Clears what a longer case left behind, as strcpy writes only up to its own NUL.
        vt::state.sequenceBuffer.fill(0);
        std::strcpy(vt::state.sequenceBuffer.data(), c.buffer);
        EXPECT_EQ(vt::firstParameter('A'), c.value) << c.buffer;
    }
}

// The whole byte range is tried, so DEL (0x7F) and the eight-bit codes are shown not to end a
// sequence. The same holds for -1, which the byte reader returns when no data is waiting.
TEST(Reader, FinalBytes) {
    for (int b = 0; b < 256; ++b) {
        bool expected = b >= 0x40 && b <= 0x7E;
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

    // ESC c and ESC ! p reset the terminal and clear the screen.
    for (const char* reset : {"\x1b" "c", "\x1b!p"}) {
        // Moves each state checked below away from its reset value, and does so again for the
        // second reset, so neither pass can succeed on leftovers.
        t.feed("\x1b[5;10r\x1b[1mX\x1b[?25l\x1b[4h\x1b[?7l").at(30, 12);
        t.feed(reset);
        EXPECT_EQ(t.cursor(), (Cursor{0, 0})) << reset;
        EXPECT_EQ(display::screen.topMargin, 0);
        EXPECT_EQ(display::screen.bottomMargin, 23);
        EXPECT_EQ(display::textAttribute(), 0xE1);
        EXPECT_EQ(display::screen.cursorVisible, 1);
        EXPECT_EQ(display::screen.insertMode, 0);
        EXPECT_EQ(settings::terminal.autoWrap, 1);
        EXPECT_EQ(t.row(0), "");
    }
}

}  // namespace
}  // namespace kombu::testing
