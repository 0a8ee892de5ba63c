// The whole program in an 80 x 25 tmux window: what the user sees, and the
// terminal given back as it was when the program is told to end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tmux_terminal.h"

namespace {

using kombu_tmux::readFile;
using kombu_tmux::run;
using kombu_tmux::shellQuoted;

class ScreenInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        folder = ::testing::TempDir() + "kombu_screen_" + std::to_string(getpid());
        std::system(("mkdir -p " + shellQuoted(folder)).c_str());
        tmux = "tmux -u -f /dev/null -L kombu_screen_" + std::to_string(getpid()) + " ";
    }
    void TearDown() override {
        if (!tmux.empty()) std::system((tmux + "kill-server >/dev/null 2>&1").c_str());
        if (!folder.empty()) std::system(("rm -rf " + shellQuoted(folder)).c_str());
    }

    // Starts kombu with the host command in a fresh 80 x 25 window, its
    // parameter file in the test's folder, in a UTF-8 locale whatever the
    // developer's own.  The window's shell notes the
    // modes before and after, and kombu's exit code.
    void start(const std::string& hostCommand) {
        std::string inner = "stty -g > " + folder + "/before; echo $$ > " + folder + "/pid; exec sh -c " +
                            shellQuoted("env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 XDG_CONFIG_HOME=" + folder + " " +
                                        KOMBU_PATH + " -- sh -c " + shellQuoted(hostCommand) + "; echo $? > " + folder +
                                        "/status; stty -g > " + folder + "/after; sleep 30");
        std::system((tmux + "new-session -d -x 80 -y 25 " + shellQuoted("sh -c " + shellQuoted(inner))).c_str());
    }

    std::string screen() { return run(tmux + "capture-pane -p"); }

    // The window's text once it contains 'wanted', or as it is after five seconds.
    std::string screenWith(const std::string& wanted) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string shown = screen();
        while (shown.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            shown = screen();
        }
        return shown;
    }

    std::string fileOnceWritten(const std::string& name) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string text = readFile(folder + "/" + name);
        while (text.empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            text = readFile(folder + "/" + name);
        }
        return text;
    }

    std::string folder;
    std::string tmux;
};

TEST_F(ScreenInTmux, HostTextKanjiRuledLinesAndTheKeyLineAreShown) {
    start("printf 'abc \\346\\274\\242\\345\\255\\227 \\342\\224\\214\\342\\224\\200\\342\\224\\220\\n'; sleep 10");
    std::string shown = screenWith("abc");
    EXPECT_NE(shown.find("abc 漢字 ┌─┐\n"), std::string::npos) << shown;  // one cell each, as the child counts them
    EXPECT_NE(shown.find("     PF1    PF2    PF3    PF4    FIND      SEL    RMV    DO     INS    ENTR"),
              std::string::npos)
        << shown;
}

TEST_F(ScreenInTmux, TerminateSignalGivesTheTerminalBackAndExitsWith143) {
    start("printf 'ready\\n'; sleep 10");
    ASSERT_NE(screenWith("ready").find("ready"), std::string::npos);
    // The window's shell exec'd the sh that runs kombu in the foreground; kombu is its child.
    std::string shellPid = fileOnceWritten("pid");
    std::string kombuPid = run("pgrep -P " + shellPid.substr(0, shellPid.find('\n')) + " -x kombu");
    ASSERT_FALSE(kombuPid.empty());
    std::system(("kill -TERM " + kombuPid.substr(0, kombuPid.find('\n'))).c_str());
    EXPECT_EQ(fileOnceWritten("status"), "143\n");
    EXPECT_EQ(fileOnceWritten("after"), readFile(folder + "/before"));
}

}  // namespace
