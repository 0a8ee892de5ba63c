// The whole program when things go wrong around it: a host that ends, closes
// or resets, a cable pulled, the user's window shrunk, a signal in the middle
// of a file send, a burst behind a settings screen, a damaged parameter file.
// Each time kombu goes on or ends in order, and nothing it received is lost.
#include <signal.h>
#include <sys/ioctl.h>

#include "tmux_terminal.h"

namespace {

using namespace kombu_tmux;

// Numbered lines of text, CR LF after each, 'count' of them from 'first'.
std::string numberedLines(const char* label, int first, int count) {
    std::string text;
    char line[64];
    for (int n = first; n < first + count; ++n) {
        std::snprintf(line, sizeof line, "%s %05d\r\n", label, n);
        text += line;
    }
    return text;
}

class FaultsInTmux : public TerminalInTmux {
protected:
    // The settings screen opens and closes again without a change.
    void settingsScreenStillWorks() {
        keys("S-F9");
        ASSERT_TRUE(screenShows("通信環境設定")) << screen();
        keys("Escape");
        EXPECT_TRUE(eventually([&] { return screen().find("通信環境設定") == std::string::npos; })) << screen();
    }

    // The exit key, confirmed: status 0, the terminal as the shell had it,
    // the parameter file written.
    void exitInOrder(const std::string& expectedParameters) {
        keys("S-F10");
        ASSERT_TRUE(screenShows("本当に終了しますか")) << screen();
        keys("y");
        expectTerminalGivenBack();
        EXPECT_EQ(readFile(folder_ + "/status"), "0\n");
        EXPECT_EQ(readFile(folder_ + "/config/kombu/KOMBU.prm"), expectedParameters);
    }

    bool stillRunning() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return readFile(folder_ + "/status").empty();
    }

    // The host asks for the device attributes: once the answer is back, kombu
    // has taken every byte sent before the question.
    void hostWaitsUntilAllIsTaken() {
        hostSends("\x1B[c");
        std::string answer = hostReceivesUntil('c');
        ASSERT_EQ(answer.find("(no c"), std::string::npos) << answer;
    }

    std::string parameters() { return readFile(folder_ + "/config/kombu/KOMBU.prm"); }
};

TEST_F(FaultsInTmux, APtyChildEndingMidBurstHasAllItWroteShownAndKombuEndsInOrder) {
    // The child waits for a word, writes some 60 KB as fast as it can and ends.
    // clang-format off
    launch("-- sh -c " + shellQuoted("IFS= read -r go; i=1; while [ $i -le 4000 ]; do printf 'burst %05d\\n' $i; "
                                     "i=$((i+1)); done; printf 'LAST-LINE\\n\\n\\n'"));
    // clang-format on
    ASSERT_TRUE(screenShows("PF1")) << screen();
    openLog("burst.log");
    run(tmux_ + "pipe-pane -o " + shellQuoted("cat > " + shellQuoted(folder_ + "/output")));
    type("go");
    keys("Enter");
    ASSERT_TRUE(eventually([&] { return !readFile(folder_ + "/status").empty(); }, 20000)) << screen();
    expectTerminalGivenBack();
    EXPECT_EQ(readFile(folder_ + "/status"), "0\n");
    std::string expected = "go\r\n";  // the child's terminal echoes the word
    for (int n = 1; n <= 4000; ++n) {
        char line[32];
        std::snprintf(line, sizeof line, "burst %05d\r\n", n);
        expected += line;
    }
    expected += "LAST-LINE\r\n\r\n\r\n";
    std::string logged = readFile(folder_ + "/burst.log");
    EXPECT_EQ(logged.size(), expected.size());
    std::size_t differ = 0;
    while (differ < logged.size() && differ < expected.size() && logged[differ] == expected[differ]) ++differ;
    EXPECT_TRUE(logged == expected) << "from byte " << differ << " the log has "
                                    << ::testing::PrintToString(logged.substr(differ, 40)) << ", not "
                                    << ::testing::PrintToString(expected.substr(differ, 40));
    // The last text reached the user's screen before kombu gave it back.
    EXPECT_NE(readFile(folder_ + "/output").find("LAST-LINE"), std::string::npos);
    EXPECT_EQ(parameters(), parameterFile(true));
}

TEST_F(FaultsInTmux, ATcpHostThatClosesOrResetsLeavesADeadLineAndAWorkingTerminal) {
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        restart();
        launchWithTcpHost();
        ASSERT_TRUE(screenShows("PF1")) << screen();
        hostSends("\x1B[5;1Hbefore the end");
        ASSERT_TRUE(screenShows("before the end")) << screen();
        ASSERT_NO_FATAL_FAILURE(tcpHostGoes(reset));
        ASSERT_TRUE(stillRunning()) << screen();
        type("typed into a dead line");
        keys("Enter F1 S-F1 Up");
        ASSERT_TRUE(stillRunning()) << screen();
        settingsScreenStillWorks();
        EXPECT_NE(screen().find("before the end"), std::string::npos) << screen();
        exitInOrder(parameterFile(true));
    }
}

TEST_F(FaultsInTmux, ASerialCablePulledLeavesADeadLineAndAWorkingTerminal) {
    if (!have("socat")) GTEST_SKIP() << "socat is not installed";
    std::string device = serialCable();
    ASSERT_GE(far_, 0);
    launch(shellQuoted(device));
    ASSERT_TRUE(screenShows("PF1")) << screen();
    const std::string text = "\x1B[5;1Hover the cable";
    ASSERT_EQ(write(far_, text.data(), text.size()), static_cast<long>(text.size()));
    ASSERT_TRUE(screenShows("over the cable")) << screen();

    close(far_);
    far_ = -1;
    endSerialCable();
    ASSERT_TRUE(eventually([&] { return access((folder_ + "/ttyA").c_str(), F_OK) != 0; })) << "socat still runs";
    ASSERT_TRUE(stillRunning()) << screen();
    type("sent to nobody");
    keys("Enter F1");
    ASSERT_TRUE(stillRunning()) << screen();
    settingsScreenStillWorks();
    EXPECT_NE(screen().find("over the cable"), std::string::npos) << screen();
    exitInOrder(parameterFile(true));
}

TEST_F(FaultsInTmux, AWindowShrunkDuringOutputShowsTheNoticeAndIsWholeAgainAfterwards) {
    launchWithTcpHost();
    ASSERT_TRUE(screenShows("PF1")) << screen();
    hostSends("\x1B[2J\x1B[H" + numberedLines("line", 1, 20));
    ASSERT_TRUE(screenShows("line 00020")) << screen();
    run(tmux_ + "resize-window -x 60 -y 20");
    ASSERT_TRUE(screenShows("KOMBU needs a terminal of at least 80 x 24")) << screen();
    std::string notice = screen();
    for (char& c : notice) c = c == '\n' ? ' ' : c;  // the notice is broken to fit the window
    EXPECT_NE(notice.find("80 x 24 (this one is 60 x 20)"), std::string::npos) << screen();
    // Received while the window is too small: taken, though not shown.
    hostSends(numberedLines("line", 21, 19) + "line 00040");
    hostWaitsUntilAllIsTaken();
    EXPECT_EQ(screen().find("line 000"), std::string::npos) << screen();
    run(tmux_ + "resize-window -x 80 -y 25");
    ASSERT_TRUE(screenShows("line 00040")) << screen();
    for (int r = 0; r < 24; ++r) {
        char expected[24];
        std::snprintf(expected, sizeof expected, "line %05d", 17 + r);
        EXPECT_EQ(row(r), expected) << "row " << r;
    }
    EXPECT_EQ(row(24), "     PF1    PF2    PF3    PF4    FIND      SEL    RMV    DO     INS    ENTR");
    exitInOrder(parameterFile(true));
}

// Where kombu's main thread waits in the kernel: the system call and its
// arguments, as /proc shows them ("" where it cannot be read).
std::string systemCallOf(const std::string& pid) { return readFile("/proc/" + pid + "/syscall"); }

// A signal while a file is being sent to a host that holds it: the log keeps
// every byte received, the parameter file is written, the terminal given back.
TEST_F(FaultsInTmux, ASignalDuringAFileSendKeepsTheLogAndTheParametersAndGivesTheTerminalBack) {
    const struct {
        const char* what;
        int signalNumber;
        bool ptyThatReadsNothing;  // else a TCP host that sends XOFF
    } cases[] = {
        {"SIGTERM, host sent XOFF", SIGTERM, false},
        {"SIGHUP, host sent XOFF", SIGHUP, false},
        {"SIGTERM, host reads nothing", SIGTERM, true},
        {"SIGHUP, host reads nothing", SIGHUP, true},
    };
    std::string big;
    while (big.size() < (4u << 20)) big += "a line of the file to send, long enough to fill the pipes quickly\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        writeFile(folder_ + "/big.txt", big);
        if (c.ptyThatReadsNothing) {
            // A program that never reads: its terminal's input queue fills.
            launch("-- sh -c " + shellQuoted("stty raw -echo; while :; do printf 'tick\\r\\n'; sleep 0.1; done"));
        } else {
            launchWithTcpHost();
        }
        ASSERT_TRUE(screenShows("PF1")) << screen();
        openLog("send.log");
        std::string logged;
        if (!c.ptyThatReadsNothing) {
            logged = "before the send\r\n";
            hostSends(logged);
            ASSERT_TRUE(screenShows("before the send")) << screen();
        }
        keys("S-F3");
        ASSERT_TRUE(screenShows("送信ファイル名入力")) << screen();
        type("big.txt");
        keys("Enter");
        if (c.ptyThatReadsNothing) {
            // The host's ticks scroll the message on row 0 away within a
            // tenth of a second: the prompt gone is what stays seen.
            ASSERT_TRUE(eventually([&] { return screen().find("送信ファイル名入力") == std::string::npos; }))
                << screen();
        } else {
            ASSERT_TRUE(screenShows("送信開始")) << screen();
        }
        std::string pid = kombuPid();
        if (c.ptyThatReadsNothing) {
            // Until the send waits for the host.
            bool waits = eventually([&] { return senderWaitsOnThePort(pid); }, 10000);
            if (systemCallOf(pid).empty())
                std::this_thread::sleep_for(std::chrono::seconds(2));
            else
                EXPECT_TRUE(waits) << systemCallOf(pid);
        } else {
            std::string held = "\x13held by the host\r\n";
            hostSends(held);
            logged += held;
            ASSERT_TRUE(screenShows("held by the host")) << screen();
        }
        EXPECT_TRUE(readFile(folder_ + "/status").empty()) << "the send ended before the signal";
        auto signalled = Clock::now();
        run("kill -" + std::to_string(c.signalNumber) + " " + pid);
        expectTerminalGivenBack();
        RecordProperty(
            std::string("exit_after_signal_ms_") + (c.ptyThatReadsNothing ? "full_" : "xoff_") +
                std::to_string(c.signalNumber),
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count()));
        EXPECT_EQ(readFile(folder_ + "/status"), std::to_string(128 + c.signalNumber) + "\n");
        std::string log = readFile(folder_ + "/send.log");
        if (c.ptyThatReadsNothing) {
            // Whole ticks: each was taken and logged as it came.
            EXPECT_FALSE(log.empty());
            for (std::size_t at = 0; at < log.size(); at += 6) EXPECT_EQ(log.substr(at, 6), "tick\r\n") << at;
        } else {
            EXPECT_EQ(log, logged);
        }
        EXPECT_EQ(parameters(), parameterFile(true));
    }
}

TEST_F(FaultsInTmux, ABurstArrivingBehindTheSettingsScreenIsAllShownAfterItCloses) {
    const std::string burst = numberedLines("burst line, sixteen kilobytes in all ---", 1, 16384 / 48) + "BURST-END";
    for (bool xonXoff : {true, false}) {
        SCOPED_TRACE(xonXoff ? "XON/XOFF on" : "XON/XOFF off");
        restart();
        writeFile(folder_ + "/config/kombu/KOMBU.prm", parameterFile(true, xonXoff));
        launchWithTcpHost();
        ASSERT_TRUE(screenShows("PF1")) << screen();
        openLog("burst.log");
        hostReceived();  // the prompt's own pause and resume
        keys("S-F9");
        ASSERT_TRUE(screenShows("通信環境設定")) << screen();
        EXPECT_EQ(hostReceived(), xonXoff ? "\x13" : "");  // asked to pause while the screen is open
        hostSends(burst);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_NE(screen().find("通信環境設定"), std::string::npos) << "the burst broke into the screen\n" << screen();
        keys("Escape");
        ASSERT_TRUE(screenShows("BURST-END")) << screen();
        EXPECT_NE(screen().find("burst line, sixteen kilobytes in all --- 00341"), std::string::npos) << screen();
        keys("S-F4");
        ASSERT_TRUE(screenShows("ログ終了")) << screen();
        std::string logged = readFile(folder_ + "/burst.log");
        EXPECT_EQ(logged.size(), burst.size());
        EXPECT_TRUE(logged == burst);
        std::string flow = hostReceived();
        if (xonXoff) {
            EXPECT_EQ(flow.substr(0, 1), "\x11") << "resumed when the screen closed";
            EXPECT_EQ(flow.substr(flow.size() - 1), "\x11") << "the host is left running";
        } else {
            EXPECT_EQ(flow, "");
        }
    }
}

TEST_F(FaultsInTmux, ADamagedParameterFileLeavesSoundSettingsAndIsWrittenWholeAtExit) {
    std::mt19937 random(1326);
    std::string noise;
    for (int i = 0; i < 1326; ++i) noise.push_back(static_cast<char>(random() % 256));
    std::string oversized = parameterFile(false);
    for (int i = 0; i < 100000; ++i) oversized.push_back(static_cast<char>(random() % 256));
    const struct {
        const char* what;
        std::string file;
        std::string saved;  // empty: any file that reads back as itself
    } cases[] = {
        // Only the tab stops are whole: the choices stay the defaults.
        {"truncated", parameterFile(false).substr(0, 100), parameterFile(true)},
        {"oversized", oversized, parameterFile(false)},
        {"random bytes", noise, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string saved;
        // A random file is read twice: what the first run wrote must come back unchanged.
        for (int pass = 0; pass < (c.saved.empty() ? 2 : 1); ++pass) {
            restart();
            writeFile(folder_ + "/config/kombu/KOMBU.prm", pass == 0 ? c.file : saved);
            launchWithTcpHost();
            ASSERT_TRUE(screenShows("ＫＯＭＢＵ/VT282")) << screen();
            type("typed|");
            EXPECT_EQ(hostReceivesUntil('|'), "typed");
            keys("S-F10");
            ASSERT_TRUE(screenShows("本当に終了しますか")) << screen();
            keys("y");
            expectTerminalGivenBack();
            EXPECT_EQ(readFile(folder_ + "/status"), "0\n");
            std::string written = parameters();
            ASSERT_EQ(written.size(), 1326u);
            if (!c.saved.empty()) {
                EXPECT_EQ(written, c.saved);
            }
            if (pass == 1) {
                EXPECT_EQ(written, saved);
            }
            saved = written;
        }
    }
}

}  // namespace
