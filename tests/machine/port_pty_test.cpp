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
    // A half-width katakana arrives in full width, also when it ends what the
    // child wrote and no sound mark can follow yet.
    start("printf 'A\\346\\274\\242\\357\\275\\261'; sleep 5");
    EXPECT_EQ(receiveUntil("\xA5\xA2"), "A\xB4\xC1\xA5\xA2");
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
