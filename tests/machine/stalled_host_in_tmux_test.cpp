// A file sent to a host that stops reading, for longer than any timeout a
// send ever had, and then reads again: every byte arrives, in order.  ESC
// during the stall stops the send with its message, and the screens open
// meanwhile as on a host that reads.
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "tmux_terminal.h"

namespace {

using namespace kombu_tmux;

// Far more than the kernel holds for a host that does not read.
constexpr std::size_t ptyFileBytes = 300 * 1024;
constexpr std::size_t tcpFileBytes = 600 * 1024;

// Numbered lines: a byte lost or repeated anywhere shows where.
std::string numberedFile(std::size_t bytes) {
    std::string text;
    char line[80];
    for (int n = 1; text.size() < bytes; ++n) {
        std::snprintf(line, sizeof line, "line %07d of the file a stalled host is sent\n", n);
        text += line;
    }
    return text;
}

// What the host receives of a file: each line ends with CR.
std::string asSent(std::string file) {
    for (char& c : file) c = c == '\n' ? '\r' : c;
    return file;
}

std::string withoutFlowControl(const std::string& bytes) {
    std::string out;
    for (char c : bytes)
        if (c != '\x11' && c != '\x13') out.push_back(c);
    return out;
}

// Where the first difference is, for a failure message.
std::string firstDifference(const std::string& got, const std::string& expected) {
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    return "from byte " + std::to_string(at) + " got " + ::testing::PrintToString(got.substr(at, 40)) + ", expected " +
           ::testing::PrintToString(expected.substr(at, 40));
}

class StalledHostInTmux : public TerminalInTmux {
protected:
    // Until the send is held by the host, then three seconds and more: as
    // long as a send once waited before it gave a byte up.
    void holdTheSendLongerThanAnyTimeout() {
        if (!eventually([&] { return senderWaitsOnThePort(kombuPid()); }, 30000)) {
            ASSERT_TRUE(readFile("/proc/" + kombuPid() + "/task/" + kombuPid() + "/syscall").empty())
                << "the send never waited for the host\n"
                << screen();
        }
        std::this_thread::sleep_for(std::chrono::seconds(4));
        EXPECT_NE(screen().find("送信開始"), std::string::npos) << "the send ended while the host held it\n"
                                                                << screen();
    }

    // A file small enough to fit in what the host's buffers have left may
    // be sent whole before its start can be seen.
    void startSending(const std::string& name, bool mayEndAtOnce = false) {
        keys("S-F3");
        ASSERT_TRUE(screenShows("送信ファイル名入力")) << screen();
        type(name);
        keys("Enter");
        ASSERT_TRUE(eventually([&] {
            std::string shown = screen();
            return shown.find("送信開始") != std::string::npos ||
                   (mayEndAtOnce && shown.find("送信終了") != std::string::npos);
        })) << screen();
    }

    // The exit question opens during the held send and, answered no, leaves it waiting.
    void theExitQuestionOpensAndTheSendGoesOn() {
        keys("S-F10");
        ASSERT_TRUE(screenShows("本当に終了しますか")) << screen();
        keys("n");
        ASSERT_TRUE(eventually([&] { return screen().find("本当に終了しますか") == std::string::npos; })) << screen();
        EXPECT_NE(screen().find("送信開始"), std::string::npos) << screen();
    }

    void theWholeFileArrived(const std::string& got, const std::string& file) {
        const std::string expected = asSent(file);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << firstDifference(got, expected);
        EXPECT_TRUE(screenShows("送信終了")) << screen();
    }

    // The settings screen opens and closes while the host holds the line.
    void aScreenStillOpens() {
        keys("S-F9");
        ASSERT_TRUE(screenShows("通信環境設定")) << screen();
        keys("Escape");
        ASSERT_TRUE(eventually([&] { return screen().find("通信環境設定") == std::string::npos; })) << screen();
    }

    // A pty host that reads nothing until the file "go" appears, then keeps
    // all it reads in "received".
    void launchWithStalledPtyHost() {
        writeFile(folder_ + "/config/kombu/KOMBU.prm", parameterFile(false, false));
        // The send starts only once the host's pty is raw: a CR that reached
        // it still cooked would arrive as LF.
        // clang-format off
        launch("-- sh -c " + shellQuoted("stty raw -echo; printf 'host is raw'; "
                                         "while [ ! -e go ]; do sleep 0.1; done; exec cat > received"));
        // clang-format on
        ASSERT_TRUE(screenShows("PF1")) << screen();
        ASSERT_TRUE(screenShows("host is raw")) << screen();
    }
    void ptyHostReadsAgain() { writeFile(folder_ + "/go", ""); }
    std::string ptyHostReceivedOnce(std::size_t size) {
        std::string got;
        eventually([&] { return (got = readFile(folder_ + "/received")).size() >= size; }, 120000);
        return got;
    }

    // A TCP host with a small receive window and small segments (loopback's
    // are 64 KB, and the sender's buffer grows with them), so that the
    // connection holds little of the file while the host does not read.
    void launchWithStalledTcpHost() {
        std::string address = tcpHost();
        int window = 4096, segment = 536;
        ASSERT_EQ(setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window), 0);
        ASSERT_EQ(setsockopt(listener_, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment), 0);
        launch(address);
        ASSERT_NO_FATAL_FAILURE(acceptHost());
        ASSERT_TRUE(screenShows("PF1")) << screen();
    }
    std::string tcpHostReceivedOnce(std::size_t size) {
        auto deadline = Clock::now() + std::chrono::seconds(120);
        while (withoutFlowControl(received_).size() < size && Clock::now() < deadline) {
            pollfd reading{peer_, POLLIN, 0};
            if (poll(&reading, 1, 100) != 1) continue;
            char buffer[65536];
            long n = read(peer_, buffer, sizeof buffer);
            if (n <= 0) break;
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        return withoutFlowControl(received_);
    }
};

TEST_F(StalledHostInTmux, APtyHostThatStopsReadingGetsEveryByteOfTheFileInOrder) {
    const std::string file = numberedFile(ptyFileBytes);
    writeFile(folder_ + "/big.txt", file);
    launchWithStalledPtyHost();
    startSending("big.txt");
    holdTheSendLongerThanAnyTimeout();
    theExitQuestionOpensAndTheSendGoesOn();
    ptyHostReadsAgain();
    theWholeFileArrived(ptyHostReceivedOnce(asSent(file).size()), file);
}

TEST_F(StalledHostInTmux, ATcpHostThatStopsReadingGetsEveryByteOfTheFileInOrder) {
    const std::string file = numberedFile(tcpFileBytes);
    writeFile(folder_ + "/big.txt", file);
    launchWithStalledTcpHost();
    hostSends("\x1b[5;1Hthe host before the send");
    startSending("big.txt");
    holdTheSendLongerThanAnyTimeout();
    // What the host sends while it does not read still reaches the screen.
    hostSends("\x1b[6;1Hthe host while it does not read");
    EXPECT_TRUE(screenShows("the host while it does not read")) << screen();
    theExitQuestionOpensAndTheSendGoesOn();
    theWholeFileArrived(tcpHostReceivedOnce(asSent(file).size()), file);
}

// ESC stops the held send with its message; the screens open while the host
// still does not read; the host then gets a part of the file, whole and in
// order, and a file sent afterwards follows it.
TEST_F(StalledHostInTmux, EscapeDuringTheStallStopsTheSendWithItsMessage) {
    for (bool pty : {true, false}) {
        SCOPED_TRACE(pty ? "pty host" : "TCP host");
        restart();
        const std::string file = numberedFile(pty ? ptyFileBytes : tcpFileBytes);
        writeFile(folder_ + "/big.txt", file);
        writeFile(folder_ + "/end.txt", "END\n");
        if (pty) {
            launchWithStalledPtyHost();
        } else {
            launchWithStalledTcpHost();
        }
        startSending("big.txt");
        holdTheSendLongerThanAnyTimeout();
        keys("Escape");
        ASSERT_TRUE(screenShows("送信中止")) << screen();
        aScreenStillOpens();
        startSending("end.txt", true);  // waits for the host in its turn
        std::string got;
        if (pty) {
            ptyHostReadsAgain();
            eventually([&] { return (got = readFile(folder_ + "/received")).ends_with("END\r"); }, 120000);
        } else {
            auto deadline = Clock::now() + std::chrono::seconds(120);
            while (!(got = tcpHostReceivedOnce(got.size() + 1)).ends_with("END\r") && Clock::now() < deadline) {
            }
        }
        EXPECT_TRUE(screenShows("送信終了")) << screen();
        ASSERT_TRUE(got.ends_with("END\r")) << got.size() << " bytes";
        got.resize(got.size() - 4);
        const std::string expected = asSent(file);
        EXPECT_GT(got.size(), 0u);
        EXPECT_LT(got.size(), expected.size());
        EXPECT_TRUE(expected.starts_with(got)) << firstDifference(got, expected);
    }
}

}  // namespace
