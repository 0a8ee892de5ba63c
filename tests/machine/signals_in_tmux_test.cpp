// Every way out of kombu gives the user's terminal back: each signal whose
// default would end the program, sent from outside, ends it in order (the
// log completed, the settings saved, the terminal modes, the screen, the
// keypad and the kitty keyboard flags as they were); the kitty flags live on
// the alternate screen's stack only, also around the shell escape.
//
// kombu runs behind a recorder that answers the kitty keyboard query, keeps
// every byte kombu writes and the modes of kombu's terminal before and after.
#include <signal.h>

#include "tmux_terminal.h"

namespace {

using namespace kombu_tmux;

// The kitty keyboard flags as a terminal keeps them: a stack for each
// screen, pushed with CSI > flags u and popped with CSI < count u.
struct KittyStacks {
    int main = 0;
    int alternate = 0;
    bool onAlternate = false;
    int pushes = 0;
    std::vector<std::string> faults;
};

KittyStacks kittyStacksAfter(const std::string& output) {
    KittyStacks k;
    for (std::size_t at = 0; (at = output.find("\x1b[", at)) != std::string::npos; ++at) {
        std::size_t end = output.find_first_not_of("0123456789;?<>=", at + 2);
        if (end == std::string::npos) break;
        std::string body = output.substr(at + 2, end - at - 2);
        char final = output[end];
        if ((final == 'h' || final == 'l') && (body == "?1049" || body == "?1047" || body == "?47")) {
            k.onAlternate = final == 'h';
        } else if (final == 'u' && !body.empty() && body[0] == '>') {
            ++k.pushes;
            if (!k.onAlternate) k.faults.push_back("pushed on the main screen at byte " + std::to_string(at));
            ++(k.onAlternate ? k.alternate : k.main);
        } else if (final == 'u' && !body.empty() && body[0] == '<') {
            int count = body.size() > 1 ? std::stoi(body.substr(1)) : 1;
            int& stack = k.onAlternate ? k.alternate : k.main;
            if (stack < count) {
                k.faults.push_back(std::string("popped from the empty stack of the ") +
                                   (k.onAlternate ? "alternate" : "main") + " screen at byte " + std::to_string(at));
            }
            stack = std::max(0, stack - count);
        }
    }
    return k;
}

class RecordedTerminalInTmux : public TerminalInTmux {
protected:
    std::string recorded() { return folder_ + "/recorded"; }
    std::string recorder() {
        EXPECT_EQ(mkdir(recorded().c_str(), 0700), 0);
        return std::string(RECORDER_PATH) + " " + shellQuoted(recorded());
    }
    std::string output() { return readFile(recorded() + "/output"); }
    std::string recordedKombuPid() {
        std::string pid = readFile(recorded() + "/pid");
        return pid.substr(0, pid.find('\n'));
    }

    void kittyFlagsPushed() {
        ASSERT_TRUE(screenShows("PF1")) << screen();
        ASSERT_TRUE(eventually([&] { return output().find("\x1b[>27u") != std::string::npos; }))
            << "kombu did not take the kitty keyboard";
    }

    // After kombu: its terminal's modes as before, the window on its main
    // screen with the keypad and the cursor keys in their normal mode and
    // the cursor shown, every kitty flag pushed popped from the screen it was
    // pushed on.
    void everythingGivenBack() {
        ASSERT_TRUE(kombuEnded()) << screen();
        EXPECT_EQ(readFile(recorded() + "/modes-after"), readFile(recorded() + "/modes-before"));
        EXPECT_EQ(fileOnceWritten("after"), readFile(folder_ + "/before"));
        std::string state = run(tmux_ + "display-message -p " +
                                shellQuoted("#{alternate_on} #{keypad_flag} #{keypad_cursor_flag} #{cursor_flag}"));
        EXPECT_EQ(state, "0 0 0 1\n") << "alternate screen, keypad, cursor keys, cursor shown";
        KittyStacks kitty = kittyStacksAfter(output());
        EXPECT_GT(kitty.pushes, 0);
        EXPECT_EQ(kitty.main, 0);
        EXPECT_EQ(kitty.alternate, 0);
        EXPECT_FALSE(kitty.onAlternate);
        for (const std::string& fault : kitty.faults) ADD_FAILURE() << fault;
    }
};

class SignalsInTmux : public RecordedTerminalInTmux, public ::testing::WithParamInterface<int> {};

TEST_P(SignalsInTmux, EndsKombuInOrderAndGivesTheTerminalBack) {
    const int signalNumber = GetParam();
    launchWithTcpHost("", recorder());
    kittyFlagsPushed();
    openLog("session.log");
    const std::string logged = "received before the signal\r\n";  // less than a block: still in the buffer
    hostSends(logged);
    ASSERT_TRUE(screenShows("received before the signal")) << screen();
    run("kill -" + std::to_string(signalNumber) + " " + recordedKombuPid());
    everythingGivenBack();
    EXPECT_EQ(readFile(folder_ + "/status"), std::to_string(128 + signalNumber) + "\n");
    EXPECT_EQ(readFile(folder_ + "/session.log"), logged);
    EXPECT_EQ(readFile(folder_ + "/config/kombu/KOMBU.prm"), parameterFile(true));
}

std::vector<int> terminatingSignals() {
    std::vector<int> signals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGXFSZ,
                                SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
#ifdef SIGSTKFLT
                                SIGSTKFLT,
#endif
                                SIGRTMIN, SIGRTMAX,
                                // The crash signals, sent by another process: the program is sound.
                                SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
    return signals;
}

INSTANTIATE_TEST_SUITE_P(EachSignal, SignalsInTmux, ::testing::ValuesIn(terminatingSignals()),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = sigabbrev_np(info.param) ? sigabbrev_np(info.param) : "";
                             if (info.param == SIGRTMIN) name = "RTMIN";
                             if (info.param == SIGRTMAX) name = "RTMAX";
                             return name.empty() ? std::to_string(info.param) : name;
                         });

// Twice into the shell and back: the flags are popped before the shell
// gets the terminal and pushed again only once the alternate screen is back.
TEST_F(RecordedTerminalInTmux, TheKittyFlagsStayOnTheAlternateScreenAroundTheShellEscape) {
    launchWithTcpHost("SHELL=/bin/sh", recorder());
    kittyFlagsPushed();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        keys("S-F5");
        ASSERT_TRUE(screenShows("DOS SHELL")) << screen();
        type("echo in the shell $((20 + " + std::to_string(round) + "))");
        keys("Enter");
        ASSERT_TRUE(screenShows("in the shell 2" + std::to_string(round))) << screen();
        KittyStacks inShell = kittyStacksAfter(output());
        EXPECT_EQ(inShell.main + inShell.alternate, 0) << "the shell got the keyboard with kitty flags";
        type("exit");
        keys("Enter");
        ASSERT_TRUE(screenShows("PF1")) << screen();
        ASSERT_TRUE(eventually([&] { return kittyStacksAfter(output()).alternate == 1; })) << "not pushed again";
    }
    keys("S-F10");
    ASSERT_TRUE(screenShows("本当に終了しますか")) << screen();
    keys("y");
    everythingGivenBack();
    EXPECT_EQ(readFile(folder_ + "/status"), "0\n");
}

// A suspend from outside (kill -TSTP, as job control sends it) gives the
// terminal back and stops kombu; a continue takes it again and draws the
// screen anew.  Round after round, and kombu still types and ends in order.
TEST_F(RecordedTerminalInTmux, SuspendGivesTheTerminalBackAndContinueDrawsTheScreenAgain) {
    launchWithTcpHost("", recorder());
    kittyFlagsPushed();
    hostSends("the host's text\r\n");
    ASSERT_TRUE(screenShows("the host's text")) << screen();
    const std::string pid = recordedKombuPid();
    auto stateOf = [&] {
        std::string stat = readFile("/proc/" + pid + "/stat");
        std::size_t close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
    };
    auto alternateScreen = [&] { return run(tmux_ + "display-message -p '#{alternate_on}'"); };
    for (int round = 1; round <= 30; ++round) {
        SCOPED_TRACE(round);
        run("kill -TSTP " + pid);
        ASSERT_TRUE(eventually([&] { return stateOf() == 'T'; })) << "not stopped";
        EXPECT_TRUE(eventually([&] { return alternateScreen() == "0\n"; })) << "the terminal was not given back";
        run("kill -CONT " + pid);
        ASSERT_TRUE(eventually([&] { return alternateScreen() == "1\n"; })) << "the screen was not taken again";
        ASSERT_TRUE(screenShows("the host's text")) << screen();
    }
    type("typed after");
    EXPECT_EQ(hostReceivesUntil('r'), "typed afte");
    keys("S-F10");
    ASSERT_TRUE(screenShows("本当に終了しますか")) << screen();
    keys("y");
    everythingGivenBack();
    EXPECT_EQ(readFile(folder_ + "/status"), "0\n");
}

}  // namespace
