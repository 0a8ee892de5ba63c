// The whole program in tmux against a scripted TCP host.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "line_test_support.h"
#include "tmux_terminal.h"

namespace {

using kombu_tmux::run;

// Each test has a temporary home, a listening port and a tmux server of its own. The scripted host
// is the test itself, which accepts on listener_ and talks through peer_.
class KombuInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp before tmux_ is set, and TearDown takes the empty tmux_ as the
        // sign that there is nothing to undo.
        if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        char folder[] = "/tmp/kombu-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        home_ = folder;
        // The process number in the socket name keeps kill-server in TearDown from ending any
        // other tmux server.
        tmux_ = "tmux -L kombu-line-" + std::to_string(getpid()) + " ";
        uint16_t port = line_test::listenOnLoopback(listener_);
        ASSERT_NE(port, 0);
        port_ = std::to_string(port);
    }
    void TearDown() override {
        if (tmux_.empty()) return;
        run(tmux_ + "kill-server 2>/dev/null");
        if (peer_ >= 0) close(peer_);
        close(listener_);
        run("rm -rf '" + home_ + "'");
    }
    void start(const std::string& arguments, const std::string& after = "") {
        std::string command =
            "env HOME='" + home_ + "' XDG_CONFIG_HOME= LANG=C.UTF-8 " KOMBU_PATH " " + arguments + after;
        run(tmux_ + "new-session -d -x 100 -y 30 \"" + command + "\"");
    }
    std::string screen() { return run(tmux_ + "capture-pane -p"); }
    bool screenShows(const std::string& text) {
        return line_test::eventually([&] { return screen().find(text) != std::string::npos; }, 5000);
    }

    std::string home_, tmux_, port_;
    int listener_ = -1;
    int peer_ = -1;
};

TEST_F(KombuInTmux, TheHostsTextIsShownAndTheKeysReachIt) {
    start("127.0.0.1:" + port_);
    // The wait is bounded, since accept alone would block for good if the program never connected.
    pollfd waiting{listener_, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 5000), 1);
    peer_ = accept(listener_, nullptr, nullptr);
    const std::string text = "\x1B[2J\x1B[3;5HHello from host\r\n\xB4\xC1\xBB\xFA";  // DEC Kanji 漢字
    ASSERT_EQ(write(peer_, text.data(), text.size()), static_cast<long>(text.size()));
    // Column 5 means four blanks before the text, and CR LF puts the Kanji at the start of the
    // next row.
    ASSERT_TRUE(screenShows("\n    Hello from host\n漢字")) << screen();

    run(tmux_ + "send-keys ab");
    std::string got;
    // The two keys may arrive in separate reads, so reading goes on until both are there or five
    // seconds pass without a byte.
    while (got.size() < 2) {
        pollfd reading{peer_, POLLIN, 0};
        if (poll(&reading, 1, 5000) != 1) break;
        char buffer[16];
        long n = read(peer_, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "ab");
}

TEST_F(KombuInTmux, APortThatCannotOpenIsNamedWithTheReason) {
    close(listener_);
    // With the listener closed, nothing answers on the port and the connection is refused. The
    // fresh socket only gives TearDown a valid descriptor to close.
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    // The backslash keeps the outer shell from expanding $? inside the double quotes, so the
    // pane's shell prints kombu's own status. The sleep holds the pane open long enough to be
    // read.
    start("127.0.0.1:" + port_, "; echo status=\\$?; sleep 10");
    ASSERT_TRUE(screenShows("status=1")) << screen();
    EXPECT_NE(screen().find("kombu: cannot open 127.0.0.1:" + port_ + ": Connection refused"), std::string::npos)
        << screen();
}

}  // namespace
