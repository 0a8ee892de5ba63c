#include <gtest/gtest.h>

#include <string>

#include "line/line.h"
#include "services/services_fixture.h"
#include "services/services.h"
#include "vt/terminal_fixture.h"

namespace kombu::testing {
namespace {

using display::screen;
using settings::terminal;

// A C0 control received with the cursor somewhere, under one setting.
struct ControlCase {
    const char* name;
    int16_t settings::TerminalSettings::* setting;  // turned on for the case, or nullptr
    std::string bytes;
    Cursor from;
    Cursor to;
};

TEST(Controls, MoveTheCursorAsTabled) {
    const ControlCase cases[] = {
        {"BackSpace", nullptr, "\b", {5, 3}, {4, 3}},
        {"BackSpaceStaysAtTheLeftLimit", nullptr, "\b", {0, 5}, {0, 5}},
        {"BackSpaceAtHome", nullptr, "\b", {0, 0}, {0, 0}},
        {"TabToNextStop", nullptr, "\t", {3, 2}, {8, 2}},
        {"TabOnAStop", nullptr, "\t", {8, 2}, {16, 2}},
        {"TabPastTheLastStopGoesToTheRightLimit", nullptr, "\t", {75, 2}, {79, 2}},
        {"LineFeed", nullptr, "\n", {5, 3}, {5, 4}},
        {"VerticalTabFeedsALine", nullptr, "\v", {5, 3}, {5, 4}},
        {"LineFeedInNewLineMode", &settings::TerminalSettings::newLine, "\n", {5, 3}, {0, 4}},
        {"VerticalTabInNewLineMode", &settings::TerminalSettings::newLine, "\v", {5, 3}, {0, 4}},
        {"CarriageReturn", nullptr, "\r", {5, 3}, {0, 3}},
        {"CarriageReturnWithLineFeed", &settings::TerminalSettings::receiveCrLf, "\r", {5, 3}, {0, 4}},
        {"FormFeedAsLineFeedKeepsTheColumn", &settings::TerminalSettings::formFeedAsLineFeed, "\f", {5, 3}, {5, 4}},
        {"IgnoredControls", nullptr, std::string("\x00\x01\x06\x10\x12\x14\x18\x19\x1c\x1f\x7f", 11), {5, 3}, {5, 3}},
    };
    for (const ControlCase& c : cases) {
        Terminal t;
        if (c.setting != nullptr) terminal.*c.setting = 1;
        t.letterRows().at(c.from.column, c.from.row).feed(c.bytes);
        EXPECT_EQ(t.cursor(), c.to) << c.name;
        EXPECT_EQ(t.row(c.from.row), letters(c.from.row)) << c.name;  // nothing written
    }
}

TEST(Controls, FormFeedClearsAndHomesUnlessItFeedsALine) {
    Terminal t;
    t.letterRows().at(5, 3).feed("\f");
    for (int r = 0; r < 24; ++r) EXPECT_EQ(t.row(r), "") << r;
    EXPECT_EQ(t.cursor(), (Cursor{0, 0}));

    Terminal u;
    terminal.formFeedAsLineFeed = 1;
    terminal.newLine = 1;  // no carriage return even so
    u.letterRows().at(5, 23).feed("\f");
    EXPECT_EQ(u.cursor(), (Cursor{5, 23}));
    EXPECT_EQ(u.row(22), letters(23));  // fed a line at the bottom: the region scrolled
}

TEST(Controls, TabAfterAllStopsClearedGoesToTheRightLimit) {
    Terminal t;
    t.feed("\x1b[3g").at(3, 2).feed("\t");
    EXPECT_EQ(t.cursor(), (Cursor{79, 2}));
}

TEST(Controls, BellSubAndCan) {
    Terminal t;
    t.console();
    t.feed("\a");
    EXPECT_EQ(t.console(), "\a");
    t.feed("a\x1a" "b\x18" "c");
    EXPECT_EQ(t.row(0), "a\xe9" "bc");
}

TEST(FlowControl, XoffIndicatorFollowsTheHost) {
    Terminal t;
    t.feed("\x1b[5;10H\x1b[7m");
    display::setColour(display::frameColour);
    t.feed("\x13");
    EXPECT_EQ(core::state.xoffReceived, 1);
    EXPECT_EQ(t.row(24, true).substr(0, 5), std::string("XOFF\0", 5));  // nothing beyond the indicator is written
    EXPECT_EQ(t.attribute(0, 24), display::attributeTable[display::xoffColour]);
    EXPECT_EQ(t.cursor(), (Cursor{9, 4}));
    EXPECT_EQ(t.consoleCursor(), (Cursor{9, 4}));
    EXPECT_EQ(screen.colourNumber, display::frameColour);
    EXPECT_EQ(screen.bottomLine, 23);
    EXPECT_EQ(screen.cursorVisible, 1);

    t.feed("\x11");
    EXPECT_EQ(core::state.xoffReceived, 0);
    EXPECT_EQ(t.row(24, true), std::string(4, ' ') + std::string(76, '\0'));
}

TEST(FlowControl, XonXoffIgnoredWhenOff) {
    Terminal t;
    terminal.xonXoff = 0;
    t.feed("\x13");
    EXPECT_EQ(core::state.xoffReceived, 0);
    core::state.xoffReceived = 1;
    t.feed("\x11");
    EXPECT_EQ(core::state.xoffReceived, 1);
    EXPECT_EQ(t.row(24, true), std::string(80, '\0'));
}

TEST(FlowControl, IndicatorDrawnOnlyWhenTheStateChanged) {
    Terminal t;
    core::showXoffIndicator();  // the first call always draws
    EXPECT_EQ(t.row(24, true).substr(0, 4), "    ");
    t.machine().characterPlane[80 * 24] = 'z';
    core::showXoffIndicator();
    EXPECT_EQ(t.cell(0, 24), 'z');
}

TEST(FlowControl, IndicatorDoesNotCompleteAHeldShiftJisLeadByte) {
    Terminal t;
    terminal.decKanji = 0;
    t.feed("\x8c\x13\xbb");
    EXPECT_EQ(t.row(24).substr(0, 4), "XOFF");
    EXPECT_EQ(t.row(0), "\x8c\xbb");
}

struct ThresholdCase {
    int16_t bufferSize;
    uint16_t xoff, xon;
};

TEST(FlowControl, DrainsFromAboveTheXoffThresholdToBelowTheXonThreshold) {
    const ThresholdCase cases[] = {{0, 4096, 1024}, {1, 2048, 512}, {2, 1024, 256}, {3, 512, 128}};
    for (const ThresholdCase& c : cases) {
        for (int16_t xonXoff : {1, 0}) {
            Terminal t;
            terminal.receiveBufferSize = c.bufferSize;
            terminal.xonXoff = xonXoff;
            core::setFlowThresholds();
            EXPECT_EQ(core::state.xoffThreshold, c.xoff);
            EXPECT_EQ(core::state.xonThreshold, c.xon);
            line::closeLine();
            line::openLine();

            t.host(std::string(c.xoff, 'a'));
            core::serviceReceive();  // exactly xoffThreshold waiting: one byte only
            EXPECT_EQ(line::bytesWaiting(), c.xoff - 1);
            EXPECT_EQ(t.sent(), "");

            t.host("bb");  // now one more than xoffThreshold
            core::serviceReceive();
            EXPECT_EQ(line::bytesWaiting(), c.xon - 1) << c.bufferSize;
            EXPECT_EQ(t.sent(), xonXoff == 1 ? "\x13\x11" : "") << c.bufferSize;
        }
    }
}

TEST(FlowControl, StrayBufferSizeStaysInsideTheTable) {
    Terminal t;
    for (int16_t size : {-1, 4, 300}) {
        terminal.receiveBufferSize = size;
        core::setFlowThresholds();
        EXPECT_EQ(core::state.xoffThreshold, 4096) << size;
        EXPECT_EQ(core::state.xonThreshold, 1024) << size;
    }
}

TEST(FlowControl, DrainRunsSequencesToo) {
    Terminal t;
    t.letterRows().host("\x1b[2J\x1b[H" + std::string(1018, 'a'));  // 1025 bytes
    core::serviceReceive();
    EXPECT_EQ(line::bytesWaiting(), 255);
    EXPECT_EQ(byteScript(t.sent()), "XOFF XON");
    t.receive();
    EXPECT_EQ(t.row(12), std::string(58, 'a'));
    EXPECT_EQ(t.row(13), "");
}

// A pty host is held by not reading instead of an XOFF it would take as a key.
TEST(FlowControl, APtyHostIsDrainedWithoutAByteSent) {
    Terminal t;
    t.machine().flowControlInBand = false;
    t.host(std::string(1025, 'a'));
    core::serviceReceive();
    EXPECT_EQ(line::bytesWaiting(), 255);
    EXPECT_EQ(t.sent(), "");
    EXPECT_EQ(t.machine().holds, 1);
    EXPECT_FALSE(t.machine().hostHeld);
}

// A drain that a long sequence empties: the reader must wait for the rest,
// which a held host could never send, so the host is resumed then, once.
TEST(FlowControl, ASequenceThatEmptiesADrainResumesTheHostOnce) {
    for (bool inBand : {true, false}) {
        SCOPED_TRACE(inBand ? "XOFF on the line" : "a pty host");
        Terminal t;
        t.startProgram("");
        t.machine().flowControlInBand = inBand;
        terminal.receiveBufferSize = 3;  // 2 KB: XOFF above 512 waiting, XON below 128
        core::setFlowThresholds();
        line::closeLine();
        line::openLine();
        std::string body = "0;1;";
        for (int i = 0; i < 40; ++i) body += "0;";
        body += "0Q" + std::string(80, '4');                                    // 166 bytes for 40 letters D
        t.host(std::string(356, 'a') + "\x1b[2$~\x1bP" + body.substr(0, 150));  // 513 bytes
        t.hostAfter(5, body.substr(150) + "\x1b\\\x1b[HZ");
        core::serviceReceive();
        EXPECT_EQ(t.sent(), inBand ? "\x13\x11" : "");
        EXPECT_FALSE(t.machine().hostHeld);
        EXPECT_EQ(t.row(24), std::string(40, 'D'));
        t.runUntilDelivered();
        EXPECT_EQ(t.row(0)[0], 'Z');
    }
}

TEST(LineErrors, CostOneCallWithoutAByte) {
    Terminal t;
    t.host("A");
    t.machine().lineStatus = 0x20;  // framing
    core::serviceReceive();
    EXPECT_EQ(t.row(0), "");
    EXPECT_EQ(t.machine().lineStatus, 0);
    EXPECT_EQ(line::bytesWaiting(), 1);
    core::serviceReceive();
    EXPECT_EQ(t.row(0), "A");
}

TEST(HexDisplay, ShowsBytesWithoutInterpreting) {
    Terminal t;
    terminal.showControls = 1;
    t.letterRows().at(0, 10).host("\x1b[2J\x13\x11");
    t.machine().lineStatus = 0x08;  // not looked at in this mode
    core::serviceReceive();
    EXPECT_EQ(t.row(10), "1B" + letters(10).substr(2));  // one byte a call
    t.receive();
    EXPECT_EQ(t.row(10), "1B5B324A1311" + letters(10).substr(12));
    EXPECT_EQ(t.row(11), letters(11));
    EXPECT_EQ(core::state.xoffReceived, 0);
    EXPECT_EQ(t.machine().lineStatus, 0x08);
}

TEST(HexDisplay, DrainsLikeNormalDisplay) {
    Terminal t;
    terminal.showControls = 1;
    t.host(std::string(1025, '\x7f'));
    core::serviceReceive();
    EXPECT_EQ(line::bytesWaiting(), 255);
    EXPECT_EQ(byteScript(t.sent()), "XOFF XON");
    EXPECT_EQ(t.row(0).substr(0, 4), "137F");  // the XOFF sent shows among the received bytes
}

TEST(HexDisplay, AHostLeadByteHeldFromBeforeIsNotPairedWithTheDigits) {
    // Hex display turned on between the halves of a Shift-JIS character.
    Terminal t;
    terminal.decKanji = 0;
    t.at(0, 3).feed("\x8a");
    terminal.showControls = 1;
    t.feed("A");
    EXPECT_EQ(t.row(3), "41");
    terminal.showControls = 0;
    t.at(0, 4).feed("\xbf");  // the host's character completes once hex display is off
    EXPECT_EQ(t.row(4), "漢");
}

TEST(DecKanji, PairsBecomeShiftJisCharacters) {
    Terminal t;
    t.feed("\xb0\xa1" "x\xb4\xc1\xbb\xfa");
    EXPECT_EQ(t.row(0), "亜x漢字");
    EXPECT_EQ(core::state.displayLeadByte, 0);
}

TEST(DecKanji, ControlBetweenTheBytesActsAndTheFirstByteStaysHeld) {
    Terminal t;
    t.at(5, 2).feed("\xb0\r");
    EXPECT_EQ(core::state.displayLeadByte, 0xB0);
    EXPECT_EQ(t.cursor(), (Cursor{0, 2}));
    t.feed("\xa1");
    EXPECT_EQ(t.row(2), "亜");
    t.feed("\xb0\x1b[5;1H\xa1");
    EXPECT_EQ(t.row(4), "亜");
}

// A first byte followed by a byte that cannot be a second byte shows one
// substitute mark (0xE9) and the byte goes on as what it is; the log records
// SUB in the mark's place.  Pairs after it are whole.
TEST(DecKanji, AStrayFirstByteCostsOnlyItself) {
    const struct {
        const char* name;
        std::string bytes;
        std::string shown;     // row 0, single-byte cells as their code
        std::string recorded;  // the log, in Shift-JIS
    } cases[] = {
        {"Latin-1 text", "caf\xe9 ok!", "caf\xe9 ok!", "caf\x1a ok!"},
        {"0xA0 is no first byte", "\xa0\xa1 \xb0\xa1 \xb0\xa1 x", "\xe9\xe9 亜 亜 x", "\x1a\x1a \x88\x9f \x88\x9f x"},
        {"a C1 control after it", "\xb0\x9b" "2CZ\xb0\xa1", "\xe9  Z亜", "\x1a\x9b" "2CZ\x88\x9f"},
        {"0xFF after it", "\xb4\xff\xb4\xc1", "\xe9\xff漢", "\x1a\xff\x8a\xbf"},
        {"DEL between the bytes", "\xb0\x7f\xa1", "亜", "\x7f\x88\x9f"},
        // A second byte 0x21..0x7E is DEC's own half: row 0x7E's line drawing,
        // the rest the geta mark, and no stray byte either way.
        {"DEC's row-0x7E line drawing", "\xfe\x26\xfe\x2b" "x", "\x86\xa2\x86\xa4" "x", "\x86\xa2\x86\xa4" "x"},
        {"DEC's own half beyond it", "\xb0\x21\xfe\x7e", "\x81\xac\x81\xac", "\x81\xac\x81\xac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t;
        MachineFiles folder;
        services::logOpen(folder.path("log").c_str());
        t.feed(c.bytes);
        EXPECT_EQ(t.row(0).substr(0, c.shown.size()), c.shown);  // the log's message stands at the right
        services::logClose();
        EXPECT_EQ(folder.read("log"), c.recorded);
        EXPECT_EQ(core::state.displayLeadByte, 0);
        EXPECT_EQ(line::state.captureLeadByte, 0);
    }
}

TEST(DecKanji, EightBitControlsAndTheSpecialGraphics) {
    Terminal t;
    t.feed("a\x8f\x9c\x80\x9f" "b");
    EXPECT_EQ(t.row(0), "ab");

    t.feed("\r\n\x0e`jklmnqtuvwx~\x0f" "qx");
    const uint16_t graphics[] = {0xEA, 0x9B, 0x99, 0x98, 0x9A, 0x8F, 0x95, 0x93,
                                 0x92, 0x90, 0x91, 0x96, 0xA5, 'q',  'x'};
    for (int c = 0; c < 15; ++c) EXPECT_EQ(t.cell(c, 1), graphics[c]) << c;
    EXPECT_EQ(core::mapSpecialGraphic('A'), 'A');
    EXPECT_EQ(core::mapSpecialGraphic(0x7F), 0x7F);
}

// SS2 takes the next byte that is not a control from G2, the JIS katakana:
// 0xA1..0xDF is one cell; any other byte ends the shift and is read as usual.
TEST(DecKanji, SingleShiftTwoShowsOneHalfWidthKatakanaInOneCell) {
    Terminal t;
    t.feed("\x8e\xb1\x8e\xdf" "a\x8e\r\n\xb6|");
    EXPECT_EQ(t.row(0), "\xb1\xdf" "a");
    EXPECT_EQ(t.row(1), "\xb6|");  // the CR LF between acted, the shift held
    EXPECT_EQ(t.cursor(), (Cursor{2, 1}));
    t.at(0, 3).feed("\x8e" "A\xb0\xa1");  // a letter ends the shift; the pair after is a Kanji
    EXPECT_EQ(t.row(3), "A\x88\x9f");
    EXPECT_EQ(core::state.singleShiftTwo, 0);
}

TEST(ShiftJis, EightBitBytesAreText) {
    Terminal t;
    terminal.decKanji = 0;
    t.at(0, 10).feed("\x9b[A");  // a double-byte character and a letter, not CSI A
    EXPECT_EQ(t.row(10), "\x9b[A");
    EXPECT_EQ(t.cursor(), (Cursor{3, 10}));
    t.feed("\x8e\xb1");  // no single shift: 0x8E leads a double-byte character
    EXPECT_EQ(t.cursor(), (Cursor{5, 10}));
}

// SO and SI select the special graphics in Shift-JIS too, for the bytes that
// are single characters there; a trail byte still completes its pair.
TEST(ShiftJis, ShiftedInTheSpecialGraphicsDrawLines) {
    Terminal t;
    terminal.decKanji = 0;
    t.feed("\x0elqk\x0f" "lqk\x0e" "A~\xb1\x0f");
    const uint16_t cells[] = {0x98, 0x95, 0x99, 'l', 'q', 'k', 'A', 0xA5, 0xB1};
    for (int c = 0; c < 9; ++c) EXPECT_EQ(t.cell(c, 0), cells[c]) << c;
    t.at(0, 2).feed("\x0e\x8a" "q\x0f");  // 0x8A 0x71 is one Kanji
    EXPECT_GT(t.cell(0, 2), 0xFF);
    EXPECT_EQ(t.row(2), "\x8a" "q");
    EXPECT_EQ(t.cursor(), (Cursor{2, 2}));
}

}  // namespace
}  // namespace kombu::testing
