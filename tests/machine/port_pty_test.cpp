#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/platform.h"
#include "line_test_support.h"
#include "machine/posix/posix_line.h"
#include "machine/posix/posix_machine.h"
#include "settings/settings.h"

using namespace kombu;
using namespace line_test;

namespace {

std::string buildDirectory() {
    std::string path = KOMBU_PATH;
    return path.substr(0, path.rfind('/'));
}

class PtyHost : public ::testing::Test {
protected:
    void SetUp() override { settings::terminal = settings::defaultSettings; }
    void TearDown() override {
        posix::releasePort();
        unsetenv("LC_ALL");
        settings::terminal = settings::defaultSettings;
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
    settings::terminal.decKanji = 0;
    start("stty -echo; read x; printf '%s' \"$x\" | od -An -tx1; printf '\\346\\274\\242!\\n'");
    ASSERT_EQ(sendText("\x8A\xBF\x9B" "A\r"), 0);  // 漢 and the 8-bit CSI of cursor up
    std::string got = receiveUntil("\x8A\xBF!");
    EXPECT_NE(got.find("e6 bc a2 1b 5b 41"), std::string::npos) << got;
    EXPECT_NE(got.find("\x8A\xBF!"), std::string::npos);  // the child's 漢 in Shift-JIS
}

TEST_F(PtyHost, InDecKanjiTheChildsTextArrivesInDecKanji) {
    setenv("LC_ALL", "C.UTF-8", 1);
    settings::terminal.decKanji = 1;
    // A half-width katakana arrives single-shifted, one byte wide.
    start("printf 'A\\346\\274\\242\\357\\275\\261'; sleep 5");
    EXPECT_EQ(receiveUntil("\x8E\xB1"), "A\xB4\xC1\x8E\xB1");
}

// With the child's terminal doing XON/XOFF (ixon), the port plays the
// terminal's XOFF and XON itself: they hold and free what the child writes
// and never reach it.  Without, they are data like any other byte.
TEST_F(PtyHost, TheTerminalsXonAndXoffReachTheChildOnlyWhenItsTerminalTakesThemAsData) {
    const struct {
        const char* mode;
        const char* childReads;
    } cases[] = {
        {"ixon", " 61 62 63"},
        {"-ixon", " 61 13 62 11 63"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        start(std::string("stty -echo ") + c.mode + "; read -r x; printf '%s' \"$x\" | od -An -tx1; printf 'end\\n'");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // stty has run
        ASSERT_EQ(sendText("a\x13" "b\x11" "c\r"), 0);
        std::string got = receiveUntil("end");
        EXPECT_NE(got.find(std::string(c.childReads) + "\r\n"), std::string::npos) << got;
        posix::releasePort();
    }
}

TEST_F(PtyHost, TheTerminalsXoffHoldsTheChildsOutputUntilItsXonAndNothingIsLost) {
    start("i=0; while [ $i -lt 10000 ]; do i=$((i+1)); echo \"n$i\"; done; sleep 5");
    std::string got = receiveUntil("n3\r\n");
    auto takeAll = [&] {
        while (platform::rs232ReceiveCount() > 0) got.push_back(static_cast<char>(platform::rs232Receive().byte));
    };
    ASSERT_EQ(sendText("\x13"), 0);
    // What was read before the XOFF still arrives; then nothing more.
    std::size_t before;
    do {
        before = got.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        takeAll();
    } while (got.size() != before);
    EXPECT_EQ(got.find("n10000"), std::string::npos);
    // Paused and resumed over and over, as a terminal draining its buffer
    // does: Linux's own stop of a terminal's output could drop a CR LF here.
    bool paused = true;
    eventually(
        [&] {
            paused = !paused;
            EXPECT_EQ(sendText(paused ? "\x13" : "\x11"), 0);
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
    settings::terminal.decKanji = 1;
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
