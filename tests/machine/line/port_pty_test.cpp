#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/platform.h"
#include "line_test_support.h"
#include "machine/posix/program/command_line.h"
#include "machine/posix/line/line.h"
#include "machine/posix/posix_machine.h"

using namespace kombu;
using namespace line_test;

namespace {

std::string buildDirectory() {
    std::string path = KOMBU_PATH;
    return path.substr(0, path.rfind('/'));
}

class PtyHost : public ::testing::Test {
protected:
    // The line's code is the terminal's setting, given to the machine; the default is DEC Kanji.
    void SetUp() override { platform::rs232SetTextCode(platform::LineTextCode::decKanji); }
    void TearDown() override {
        posix::releasePort();
        unsetenv("LC_ALL");
        platform::rs232SetTextCode(platform::LineTextCode::decKanji);
    }
    void start(const std::string& script) {
        posix::PortChoice choice;
        choice.command = {"/bin/sh", "-c", script};
        posix::selectPort(choice, buildDirectory());
        ASSERT_EQ(platform::rs232Initialise(initialisation()), 0) << posix::lineOpenError();
    }
};

TEST_F(PtyHost, TheChildHasAnEightyByTwentyFourKombuTerminal) {
    start("stty size; echo \"$TERM:$(tput cols):$(tput csr 0 5 | od -An -c | tr -d ' ')\"; sleep 5");
    std::string got = receiveUntil("6r");
    EXPECT_NE(got.find("24 80"), std::string::npos) << got;
    EXPECT_NE(got.find("kombu:80:033[1;6r"), std::string::npos) << got;
}

TEST_F(PtyHost, BytesBothWaysAndTheLineSurvivesReopening) {
    start("while read line; do echo \"got:$line\"; done");
    ASSERT_EQ(sendText("hello\r"), 0);
    EXPECT_NE(receiveUntil("got:hello\r\n").find("got:hello"), std::string::npos);

    // The settings screen closes and re-opens the line: the child lives on,
    // and what it writes meanwhile waits for the line to open again.
    platform::rs232Command(0x50);
    ASSERT_EQ(sendText("again\r"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(platform::rs232ReceiveCount(), 0);
    ASSERT_EQ(platform::rs232Initialise(initialisation()), 0);
    EXPECT_NE(receiveUntil("got:again").find("got:again"), std::string::npos);
    EXPECT_FALSE(posix::hostEnded());
}

TEST_F(PtyHost, AUtf8ChildGetsUtf8AndSevenBitControls) {
    setenv("LC_ALL", "C.UTF-8", 1);
    platform::rs232SetTextCode(platform::LineTextCode::shiftJis);
    start("stty -echo; read x; printf '%s' \"$x\" | od -An -tx1; printf '\\346\\274\\242!\\n'");
    ASSERT_EQ(sendText("\x8A\xBF\x9B" "A\r"), 0);  // 漢 and the 8-bit CSI of cursor up
    std::string got = receiveUntil("\x8A\xBF!");
    EXPECT_NE(got.find("e6 bc a2 1b 5b 41"), std::string::npos) << got;
    EXPECT_NE(got.find("\x8A\xBF!"), std::string::npos);  // the child's 漢 in Shift-JIS
}

// A child set to speak a host's code of its own (here EUC-JP, whatever its
// locale) is converted by the line, both ways, in place of the locale bridge.
TEST_F(PtyHost, AChildOfAHostCodeIsConvertedByTheLine) {
    setenv("LC_ALL", "C.UTF-8", 1);
    platform::rs232SetTextCode(platform::LineTextCode::eucJp);
    start("stty -echo; read x; printf '%s' \"$x\" | od -An -tx1; printf '\\306\\374\\216\\261!\\n'");
    ASSERT_EQ(sendText("\x93\xFA\xB1\r"), 0);  // 日 and a half-width ｱ, in Shift-JIS
    std::string got = receiveUntil("\x93\xFA\xB1!");
    EXPECT_NE(got.find("c6 fc 8e b1"), std::string::npos) << got;
}

TEST_F(PtyHost, InDecKanjiTheChildsTextArrivesInDecKanji) {
    setenv("LC_ALL", "C.UTF-8", 1);
    platform::rs232SetTextCode(platform::LineTextCode::decKanji);
    // A half-width katakana arrives single-shifted, one byte wide.
    start("printf 'A\\346\\274\\242\\357\\275\\261'; sleep 5");
    EXPECT_EQ(receiveUntil("\x8E\xB1"), "A\xB4\xC1\x8E\xB1");
}

// A program in a pty reads every byte as a key: the terminal's own flow
// control holds it by not reading, and never writes a byte into it; the
// Ctrl-S and Ctrl-Q the user types reach a raw-mode child as they are.
TEST_F(PtyHost, TheChildGetsTheKeysTypedAndNoFlowControlBytes) {
    start("stty -echo -ixon; printf 'ready\\n'; read -r x; printf '%s' \"$x\" | od -An -tx1; printf 'end\\n'");
    EXPECT_FALSE(platform::rs232FlowControlInBand());
    receiveUntil("ready\r\n");  // stty has run: the pty's own XON/XOFF is off
    platform::rs232HoldReceiving(true);
    ASSERT_EQ(sendText("a\x13" "b"), 0);
    platform::rs232HoldReceiving(false);
    ASSERT_EQ(sendText("\x11" "c\r"), 0);
    std::string got = receiveUntil("end");
    EXPECT_NE(got.find(" 61 13 62 11 63\r\n"), std::string::npos) << got;
}

TEST_F(PtyHost, TheTerminalsHoldStopsTheChildsOutputUntilReleasedAndNothingIsLost) {
    start("i=0; while [ $i -lt 10000 ]; do i=$((i+1)); echo \"n$i\"; done; sleep 5");
    std::string got = receiveUntil("n3\r\n");
    auto takeAll = [&] {
        while (platform::rs232ReceiveCount() > 0) got.push_back(static_cast<char>(platform::rs232Receive().byte));
    };
    platform::rs232HoldReceiving(true);
    // What was read before the hold still arrives; then nothing more.
    std::size_t before;
    do {
        before = got.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        takeAll();
    } while (got.size() != before);
    EXPECT_EQ(got.find("n10000"), std::string::npos);
    // Held and released over and over, as a terminal draining its buffer does.
    bool held = true;
    eventually(
        [&] {
            held = !held;
            platform::rs232HoldReceiving(held);
            takeAll();
            return got.find("n10000\r\n") != std::string::npos;
        },
        10000);
    std::string expected;
    for (int n = 1; n <= 10000; ++n) expected += "n" + std::to_string(n) + "\r\n";
    EXPECT_TRUE(got == expected) << got.size() << " bytes of " << expected.size();
}

// Far more than the buffer holds, taken in bursts with pauses that let it
// fill: every byte arrives once and in order, converted, however the child's
// writes were cut into reads.
TEST_F(PtyHost, AFloodThroughASmallBufferArrivesWholeAndConverted) {
    setenv("LC_ALL", "C.UTF-8", 1);
    platform::rs232SetTextCode(platform::LineTextCode::decKanji);
    constexpr int lines = 8000;
    start("seq 1 " + std::to_string(lines) + " | sed 's/$/ \xE6\xBC\xA2\xEF\xBD\xB1/'; sleep 5");
    std::string expected;
    for (int n = 1; n <= lines; ++n) expected += std::to_string(n) + " \xB4\xC1\x8E\xB1\r\n";
    ASSERT_EQ(platform::rs232Initialise(initialisation(0x0478)), 0);  // 1124 bytes, no power of two
    std::string got;
    eventually(
        [&] {
            for (int burst = 0; burst < 700 && platform::rs232ReceiveCount() > 0; ++burst)
                got.push_back(static_cast<char>(platform::rs232Receive().byte));
            return got.size() >= expected.size();
        },
        20000);
    EXPECT_TRUE(got == expected) << got.size() << " bytes of " << expected.size();
}

TEST_F(PtyHost, TheChildsEndIsReportedAfterItsLastBytes) {
    start("printf bye");
    EXPECT_EQ(receiveUntil("bye"), "bye");
    EXPECT_TRUE(eventually([] { return posix::hostEnded(); }));
    EXPECT_NE(platform::rs232Send('x'), 0);
}

TEST_F(PtyHost, ACommandThatCannotStartFailsTheOpening) {
    posix::PortChoice choice;
    choice.command = {"/nonexistent/program"};
    posix::selectPort(choice, buildDirectory());
    EXPECT_NE(platform::rs232Initialise(initialisation()), 0);
    EXPECT_NE(posix::lineOpenError().find("No such file"), std::string::npos) << posix::lineOpenError();
}

}  // namespace
