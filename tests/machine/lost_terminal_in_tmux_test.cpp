// The user's terminal goes away (the tmux server killed, as a window
// closed) wherever kombu stands: it ends within moments, in order (the log
// completed, the settings saved), and no kombu process is left.  In the
// shell escape an interactive shell holds the terminal's foreground, so no
// SIGHUP reaches kombu: the hang-up on the terminal itself must end it.
#include <signal.h>
#include <sys/stat.h>

#include "tmux_terminal.h"

namespace {

using namespace kombu_tmux;

enum class Place { terminalScreen, shellEscape, stubbornShell, settingsScreen, heldFileSend, macroWaitingForText };

class LostTerminalInTmux : public TerminalInTmux {
protected:
    void enter(Place place) {
        switch (place) {
        case Place::terminalScreen: break;
        case Place::shellEscape:
            keys("S-F5");
            ASSERT_TRUE(screenShows("DOS SHELL")) << screen();
            // The shell has the terminal's foreground once it runs what is typed.
            type("echo in the shell $((20 + 1))");
            keys("Enter");
            ASSERT_TRUE(screenShows("in the shell 21")) << screen();
            break;
        case Place::stubbornShell:
            keys("S-F5");
            ASSERT_TRUE(screenShows("stubborn shell")) << screen();
            break;
        case Place::settingsScreen:
            keys("S-F9");
            ASSERT_TRUE(screenShows("通信環境設定")) << screen();
            break;
        case Place::heldFileSend:
            keys("S-F3");
            ASSERT_TRUE(screenShows("送信ファイル名入力")) << screen();
            type("big.txt");
            keys("Enter");
            ASSERT_TRUE(screenShows("送信開始")) << screen();
            eventually([&] { return senderWaitsOnThePort(kombuPid()); }, 10000);
            break;
        case Place::macroWaitingForText:
            // The macro's line is a send string that waits for a prompt that never comes.
            keys("S-IC");
            ASSERT_TRUE(screenShows("マクロファイル名入力")) << screen();
            type("wait.mac");
            keys("Enter");
            ASSERT_TRUE(eventually([&] { return screen().find("マクロファイル名入力") == std::string::npos; }))
                << screen();
            hostSends("still no prompt\r\n");
            ASSERT_TRUE(screenShows("still no prompt")) << screen();
            break;
        }
    }

    // Ended, or a zombie that nobody is left to reap at once.
    static bool processGone(const std::string& pid) {
        std::string state = readFile("/proc/" + pid + "/stat");
        return state.empty() || state.find(") Z ") != std::string::npos;
    }
};

TEST_F(LostTerminalInTmux, KombuEndsInOrderWhenItsTerminalGoesWhereverItStands) {
    if (!have("bash")) GTEST_SKIP() << "bash is not installed";
    std::string big;
    while (big.size() < (4u << 20)) big += "a line of the file to send, long enough to fill the pipes quickly\n";
    const struct {
        const char* what;
        Place place;
    } cases[] = {
        {"the terminal screen", Place::terminalScreen},
        {"the shell escape", Place::shellEscape},
        {"the shell escape with a shell that ignores the hang-up", Place::stubbornShell},
        {"the communication settings", Place::settingsScreen},
        {"a file send the host does not read", Place::heldFileSend},
        {"a macro file waiting for the host's text", Place::macroWaitingForText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        writeFile(folder_ + "/big.txt", big);
        writeFile(folder_ + "/wait.mac", "[password:]\n");
        const std::string stubborn = folder_ + "/stubborn";
        writeFile(stubborn, "#!/bin/sh\ntrap '' HUP\necho $$ > " + shellQuoted(folder_ + "/shell-pid") +
                                "\necho stubborn shell\nexec sleep 60\n");
        ASSERT_EQ(chmod(stubborn.c_str(), 0700), 0);
        launchWithTcpHost(c.place == Place::stubbornShell ? "SHELL=" + shellQuoted(stubborn) : "SHELL=/bin/bash");
        ASSERT_TRUE(screenShows("PF1")) << screen();
        openLog("session.log");
        std::string logged = "received before the terminal went\r\n";
        hostSends(logged);
        ASSERT_TRUE(screenShows("received before the terminal went")) << screen();
        enter(c.place);
        if (c.place == Place::macroWaitingForText) logged += "still no prompt\r\n";
        if (HasFatalFailure()) return;
        const std::string pid = kombuPid();
        ASSERT_FALSE(processGone(pid));

        const auto lost = Clock::now();
        run(tmux_ + "kill-server");
        EXPECT_TRUE(eventually([&] { return processGone(pid); }, 5000)) << "kombu is still running";
        RecordProperty(
            std::string("gone_after_terminal_ms_") + std::to_string(static_cast<int>(c.place)),
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lost).count()));
        if (c.place == Place::stubbornShell) {
            const std::string shell = fileOnceWritten("shell-pid");
            const std::string shellPid = shell.substr(0, shell.find('\n'));
            EXPECT_TRUE(eventually([&] { return processGone(shellPid); })) << "the shell is still running";
            if (!processGone(shellPid) && runsIn(std::stoi(shellPid), folder_)) kill(std::stoi(shellPid), SIGKILL);
        }
        EXPECT_EQ(readFile(folder_ + "/session.log"), logged);
        EXPECT_EQ(readFile(folder_ + "/config/kombu/KOMBU.prm"), parameterFile(true));
        if (!processGone(pid) && runsIn(std::stoi(pid), folder_)) kill(std::stoi(pid), SIGKILL);
    }
}

}  // namespace
