#include <gtest/gtest.h>

#include <vector>

#include "display/display.h"
#include "line/line.h"
#include "services/services.h"
#include "services/services_fixture.h"
#include "settings/settings.h"
#include "support/scenario.h"
#include "vt/vt.h"

namespace kombu::testing {
namespace {

using settings::terminal;

struct LineParameters {
    int16_t lineSpeed, dataBits, parity, stopBits, receiveBufferSize;
    uint8_t speedCode, modeByte;
    uint16_t bufferLength;
    uint32_t bitsPerSecond;  // what the board's extension is given
};

class LineOpening : public ::testing::TestWithParam<LineParameters> {};

TEST_P(LineOpening, PassesTheSettingsToTheBios) {
    Scenario s;
    const LineParameters& p = GetParam();
    terminal.lineSpeed = p.lineSpeed;
    terminal.dataBits = p.dataBits;
    terminal.parity = p.parity;
    terminal.stopBits = p.stopBits;
    terminal.receiveBufferSize = p.receiveBufferSize;
    EXPECT_EQ(line::openLine(), 0);
    const auto& init = s.machine().lastInitialisation;
    EXPECT_TRUE(s.machine().clearWorkAreaCalled);
    EXPECT_EQ(init.speedCode, p.speedCode);
    EXPECT_EQ(init.modeByte, p.modeByte);
    EXPECT_EQ(init.commandByte, 0x37);
    EXPECT_EQ(init.bh, 0x02);
    EXPECT_EQ(init.bl, 0x1E);
    EXPECT_EQ(init.bufferLength, p.bufferLength);
    EXPECT_EQ(init.buffer, line::state.receiveBuffer.data());
    EXPECT_EQ(s.machine().lastExtension.bitsPerSecond, p.bitsPerSecond);
    EXPECT_LT(memory_machine::eventIndex("rs232SetLineExtension"), memory_machine::eventIndex("rs232Initialise"));
}

INSTANTIATE_TEST_SUITE_P(Settings, LineOpening,
                         ::testing::Values(LineParameters{0, 0, 0, 0, 2, 7, 0x4E, 0x1014, 9600},  // the defaults
                                           LineParameters{3, 1, 1, 1, 0, 4, 0xFA, 0x4014,
                                                          1200},  // 1200 bps, 7 bits, even, 2 stop
                                           LineParameters{1, 2, 2, 0, 1, 6, 0x56, 0x2014, 4800},  // 4800, 6 bits, odd
                                           LineParameters{2, 3, 0, 0, 3, 5, 0x42, 0x0814, 2400},  // 2400, 5 bits, 2 KB
                                           // Today's rates: the BIOS's own code where it has one, else its fastest.
                                           LineParameters{4, 0, 0, 0, 2, 2, 0x4E, 0x1014, 300},
                                           LineParameters{5, 0, 0, 0, 2, 3, 0x4E, 0x1014, 600},
                                           LineParameters{6, 0, 0, 0, 2, 8, 0x4E, 0x1014, 19200},
                                           LineParameters{7, 0, 0, 0, 2, 9, 0x4E, 0x1014, 38400},
                                           LineParameters{9, 1, 2, 1, 2, 9, 0xDA, 0x1014, 115200},
                                           LineParameters{12, 0, 0, 0, 2, 9, 0x4E, 0x1014, 921600}));

TEST(Line, FlowControlChoosesTheInitialisationFunction) {
    Scenario s;
    terminal.xonXoff = 1;
    line::openLine();
    EXPECT_EQ(s.machine().lastInitialisation.function, 0x00);
    EXPECT_EQ(s.machine().lastExtension.rtsCts, 0);
    terminal.xonXoff = 0;
    line::openLine();
    EXPECT_EQ(s.machine().lastInitialisation.function, 0x01);
    terminal.rtsCts = 1;
    line::openLine();
    EXPECT_EQ(s.machine().lastInitialisation.function, 0x01);  // no XON/XOFF
    EXPECT_EQ(s.machine().lastExtension.rtsCts, 1);
}

TEST(Line, BreakHoldsTheLineForAThirdOfASecondAndSendsNothing) {
    Scenario s;
    s.openLine();
    s.machine().commands.clear();
    line::hookVsync();
    line::sendBreak();
    EXPECT_EQ(s.machine().commands, (std::vector<uint8_t>{0x3F, 0x37}));  // break on, then running again
    EXPECT_EQ(s.machine().breaks, 1);
    EXPECT_FALSE(s.machine().breakHeld);
    EXPECT_GE(s.machine().vsyncDelivered, 18);  // about 0.35 s of the display's 56.4 Hz
    EXPECT_EQ(s.sent(), "");
}

TEST(Line, OpenReportsTheBiosFailureAndCloseResetsTheUsart) {
    Scenario s;
    s.machine().initialiseResult = 2;
    EXPECT_EQ(line::openLine(), 2);
    line::closeLine();
    EXPECT_EQ(s.machine().commands.back(), 0x50);
}

TEST(Line, SendStringStopsAtTheFirstFailedByte) {
    Scenario s;
    s.openLine();
    s.machine().failSendAfter = 1;
    EXPECT_NE(line::sendString("abc"), 0);
    EXPECT_EQ(s.sent(), "a");
    s.machine().failSendAfter = -1;
    EXPECT_EQ(line::sendString(""), 0);
    EXPECT_EQ(line::sendString("xyz"), 0);
    EXPECT_EQ(s.sent(), "xyz");
}

// A host that has not read for a while (a file being sent fills the
// buffer) and then asks 100 times: every answer goes, whole and in order,
// as the host reads again; none is cut or lost.
TEST(Line, RepliesThatDoNotFitWaitWholeAndGoInOrder) {
    Scenario s;
    s.openLine();
    s.host("\x1b[c").receive();
    const std::string answer = s.sent();
    ASSERT_GT(answer.size(), 3u);
    std::string requests;
    for (int i = 0; i < 100; ++i) requests += "\x1b[c";
    s.machine().sendRoom = static_cast<long>(answer.size()) / 2;
    int reads = 0;
    s.machine().onIdle = [&] {
        // The host reads a few bytes each time the terminal waits.
        s.machine().sendRoom += 5;
        return ++reads < 100000;
    };
    s.host(requests).receive();
    std::string expected;
    for (int i = 0; i < 100; ++i) expected += answer;
    EXPECT_EQ(s.sent(), expected);
    EXPECT_GT(reads, 100);  // the replies did wait
}

TEST(Line, PauseAndResumeSendXoffAndXonOnlyWithFlowControl) {
    Scenario s;
    s.openLine();
    terminal.xonXoff = 1;
    line::pauseHost();
    line::resumeHost();
    EXPECT_EQ(byteScript(s.sent()), "XOFF XON");
    terminal.xonXoff = 0;
    line::pauseHost();
    line::resumeHost();
    EXPECT_EQ(s.sent(), "");
}

// Whatever flow control became between the two, a host the terminal paused
// gets its XON; one never paused gets no XON while flow control is off.
TEST(Line, APausedHostIsResumedAlsoWhenFlowControlWasTurnedOffMeanwhile) {
    Scenario s;
    s.openLine();
    line::pauseHost();
    terminal.xonXoff = 0;
    line::resumeHost();
    EXPECT_EQ(byteScript(s.sent()), "XOFF XON");
    EXPECT_EQ(line::state.hostPaused, 0);
    line::resumeHost();
    EXPECT_EQ(s.sent(), "");
}

// A pty host would read XOFF and XON as keys: it is held by not reading, and
// neither the hex echo nor the sent-data log shows a byte that was not sent.
TEST(Line, WhereFlowControlIsNoBytesTheHostIsHeldInstead) {
    Scenario s;
    MachineFiles folder;
    s.machine().flowControlInBand = false;
    s.openLine();
    terminal.showControls = 1;
    terminal.logSentData = 1;
    services::logOpen(folder.path("log").c_str());
    s.host("ab");
    line::pauseHost();
    EXPECT_TRUE(s.machine().hostHeld);
    s.host("cd");
    EXPECT_EQ(line::bytesWaiting(), 2);  // what was read before stays; the rest waits at the host
    line::resumeHost();
    EXPECT_FALSE(s.machine().hostHeld);
    EXPECT_EQ(line::bytesWaiting(), 4);
    services::logClose();
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(folder.read("log"), "");
    EXPECT_EQ(s.row(0).find("13"), std::string::npos) << s.row(0);
    EXPECT_EQ(s.row(0).find("11"), std::string::npos) << s.row(0);
    EXPECT_EQ(s.machine().holds, 1);
}

// A character the host's code has no place for went as the geta mark: the
// 25th row says so once for each opening of the line, not at every one.
TEST(Line, ACharacterSentAsTheGetaMarkIsToldOncePerOpening) {
    Scenario s;
    s.openLine();
    line::sendByte('a');
    EXPECT_EQ(s.row(24).find("〓"), std::string::npos);
    s.machine().substitutions = 1;
    line::sendByte('b');
    EXPECT_NE(s.row(24).find("ホストの文字コードにない文字を〓で送りました"), std::string::npos) << s.row(24);
    display::clearSystemMessage();
    s.machine().substitutions = 2;
    line::sendByte('c');
    EXPECT_EQ(s.row(24).find("〓"), std::string::npos) << s.row(24);
    s.openLine();
    s.machine().substitutions = 1;
    line::sendByte('d');
    EXPECT_NE(s.row(24).find("〓"), std::string::npos) << s.row(24);
    EXPECT_EQ(s.sent(), "abcd");
}

TEST(Line, ShowControlsEchoesSentBytesInTheFrameColour) {
    Scenario s;
    s.openLine();
    terminal.showControls = 1;
    line::sendByte('A');
    EXPECT_EQ(s.sent(), "A");
    EXPECT_EQ(s.row(0), "41");
    EXPECT_EQ(s.attribute(0, 0), 0xA5);
    EXPECT_EQ(s.attribute(1, 0), 0xA5);
}

TEST(Line, TheEchoOfASentByteLeavesAHeldHostLeadByteAlone) {
    Scenario s;
    s.openLine();
    terminal.decKanji = 0;
    display::putTerminalByte(0x8A);  // the host's character half received
    terminal.showControls = 1;
    line::sendByte('A');
    EXPECT_EQ(s.row(0), "41");
    EXPECT_EQ(display::screen.pendingLeadByte, 0x8A);
}

TEST(Line, ReceiveByteGivesTheByteAndTheUsartStatus) {
    Scenario s;
    s.openLine();
    uint8_t byte = 0;
    EXPECT_EQ(line::receiveByte(byte).result, platform::rs232NothingReceived);
    s.host("Q");
    s.machine().lineStatus = 0x08;
    EXPECT_EQ(line::bytesWaiting(), 1);
    const line::ReceiveResult received = line::receiveByte(byte);
    EXPECT_EQ(byte, 'Q');
    EXPECT_EQ(received.result, line::byteReceived);
    EXPECT_EQ(received.status, 0x08);
    line::resetLineErrors();
    EXPECT_EQ(line::readLineStatus().status & line::lineErrorMask, 0);
}

TEST(Line, DecKanjiPairsAreRecordedAsShiftJis) {
    Scenario s;
    s.openLine();
    terminal.decKanji = 1;
    MachineFiles folder;
    services::logOpen(folder.path("log").c_str());
    s.host("\xB0\xA1" "\xB0\r\xA1");
    uint8_t byte = 0;
    for (int i = 0; i < 5; ++i) line::receiveByte(byte);
    services::logClose();
    // 0xB0 0xA1 is the Shift-JIS 0x88 0x9F; the CR between the halves comes first.
    EXPECT_EQ(folder.read("log"), "\x88\x9F\r\x88\x9F");
}

TEST(Line, DecKanjiSingleShiftedKatakanaIsRecordedAsTheShiftJisByte) {
    Scenario s;
    s.openLine();
    terminal.decKanji = 1;
    MachineFiles folder;
    services::logOpen(folder.path("log").c_str());
    s.host("\x8E\xB1" "\x8E\r\xDF" "\x8E" "A");
    uint8_t byte = 0;
    for (int i = 0; i < 7; ++i) line::receiveByte(byte);
    services::logClose();
    // A lone SS2 stays as it came.
    EXPECT_EQ(folder.read("log"), "\xB1\r\xDF\x8E" "A");
}

TEST(Line, CanAndSubAbandonASequenceBeingRead) {
    Scenario s;
    s.openLine();
    s.host("\x18\x1A");
    uint8_t byte = 0;
    vt::state.inEscapeSequence = 1;
    EXPECT_EQ(line::receiveByte(byte).result, line::sequenceAbortedResult);
    EXPECT_EQ(vt::state.sequenceAborted, 1);
    EXPECT_EQ(s.cell(0, 0), 0);  // CAN shows nothing
    vt::state.sequenceAborted = 0;
    EXPECT_EQ(line::receiveByte(byte).result, line::sequenceAbortedResult);
    EXPECT_EQ(vt::state.sequenceAborted, 1);
    EXPECT_EQ(s.cell(0, 0), 0xE8);  // SUB shows its mark
}

TEST(Line, CanAndSubOutsideASequenceReachTheCaller) {
    Scenario s;
    s.openLine();
    s.host("\x18\x1A");
    uint8_t byte = 0;
    EXPECT_EQ(line::receiveByte(byte).result, line::byteReceived);
    EXPECT_EQ(byte, 0x18);
    EXPECT_EQ(line::receiveByte(byte).result, line::byteReceived);
    EXPECT_EQ(byte, 0x1A);
    EXPECT_EQ(vt::state.sequenceAborted, 0);
}

}  // namespace
}  // namespace kombu::testing
