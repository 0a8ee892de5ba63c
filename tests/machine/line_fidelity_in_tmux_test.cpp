// The whole program against hosts whose bytes arrive as real lines deliver
// them: a TCP host, a program in a pty and a serial cable send the same
// screenful at once, a byte a millisecond (a 9600 bps line) and cut at random
// points with pauses of up to 250 ms; the screen ends the same every time.
// Flow control never types into a program in a pty, and a host the terminal
// paused always runs again.
#include <netinet/tcp.h>
#include <sys/stat.h>

#include <algorithm>
#include <iostream>

#include "tmux_terminal.h"

namespace {

using namespace kombu_tmux;

enum class Host { tcp, pty, serial };

const char* nameOf(Host host) { return host == Host::tcp ? "TCP" : host == Host::pty ? "pty" : "serial"; }

// What a full-screen program sends: cursor moves, erasing, editing, modes,
// attributes, designations, a scrolling region, a device control string and
// Kanji.  A program in a pty writes UTF-8 (the terminal converts it to the
// line's DEC Kanji) and no 8-bit controls.
std::string screenful(Host host) {
    const bool pty = host == Host::pty;
    const std::string kanji = pty ? "\xE6\xBC\xA2\xE5\xAD\x97" : "\xB4\xC1\xBB\xFA";  // 漢字
    const std::string csi = pty ? "\x1b[" : "\x9b";
    std::string s = "\x1b#8\x1b[2J\x1b[H\x1b[1mKOMBU line fidelity\x1b[m\x1b(B\x1b)0";
    s += "\x1b[3;5Hcursor at row three" + csi + "5;10H" + kanji + " \x1b[7mreverse\x1b[27m \x1b[4munder\x1b[m";
    s += "\x1b[?25l\x1b[?7h\x1b[?25h\x1b=\x1b>\x1b" "7\x1b[20;70Hsaved\x1b" "8 restored";
    s += "\x1b[8;16r\x1b[16;1H";
    for (int n = 1; n <= 14; ++n) s += "region line " + std::to_string(n) + " " + kanji + "\r\n";
    s += "\x1b[r\x1b[9;1H\x1b[2L\x1b[3P\x1b[4@\x1b[5X\x1b[K\x1b[1M";
    s += "\x1bP0;12;7Q4443532074657874\x1b\\";  // "DCS text" on the status line
    s += "\x1b[19;5H" + csi + "2C" + csi + "1Bdown\x1b[A\x1b[3Dup\x1b[21;1Hend of screen";
    s += "\x1b[23;60HEND-MARK";
    return s;
}

class LineFidelity : public TerminalInTmux {
protected:
    // Starts kombu on the host; bytes then go to it through send().
    void startHost(Host host) {
        host_ = host;
        if (host == Host::tcp) {
            launchWithTcpHost();
            int on = 1;
            setsockopt(peer_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // each byte its own segment
        } else if (host == Host::serial) {
            launch(shellQuoted(serialCable()));
        } else {
            // cat writes what the test puts into the pipe, as it comes.
            std::string fifo = folder_ + "/host";
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            launch("-- cat " + shellQuoted(fifo));
            ASSERT_TRUE(eventually([&] { return (pipe_ = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
            fcntl(pipe_, F_SETFL, fcntl(pipe_, F_GETFL) & ~O_NONBLOCK);
        }
        ASSERT_TRUE(screenShows("PF1")) << screen();
    }

    void send(std::string_view bytes) {
        int fd = host_ == Host::tcp ? peer_ : host_ == Host::serial ? far_ : pipe_;
        ASSERT_TRUE(writeAllWithin(fd, bytes)) << "kombu did not read";
    }

    // The screen once it has shown 'text' and stays the same.
    std::string settledScreenWith(const std::string& text) {
        EXPECT_TRUE(screenShows(text)) << screen();
        std::string last = screen(true);
        eventually([&] {
            std::string now = screen(true);
            return std::exchange(last, now) == now;
        });
        return last;
    }

    void TearDown() override {
        if (pipe_ >= 0) close(pipe_);
        pipe_ = -1;
        TerminalInTmux::TearDown();
    }

    // The same screenful at once, a byte a millisecond and cut anywhere.
    void checkSameScreenEveryWay(Host host);

    Host host_ = Host::tcp;
    int pipe_ = -1;
};

void waitMilliseconds(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Cut points: right behind a quarter of the ESCs (the worst place), and a few
// anywhere; every piece after a pause of up to 250 ms.
std::vector<std::size_t> cutPoints(const std::string& bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        bool escape = bytes[i] == '\x1b' || bytes[i] == '\x9b';
        if ((escape && random() % 4 == 0) || random() % 150 == 0) cuts.push_back(i + 1);
    }
    cuts.push_back(bytes.size());
    return cuts;
}

// The longest pause the test means is 250 ms; the terminal gives a sequence
// up after about a second without a byte.  A pause the loaded machine
// stretched past this (the sender's sleep overslept, or the sender was not
// run) is not what the test meant: that case is sent again.
constexpr auto longestPauseMeant = std::chrono::milliseconds(500);
constexpr int deliveriesTried = 3;

void LineFidelity::checkSameScreenEveryWay(Host host) {
    const std::string bytes = screenful(host);
    std::string atOnce;
    enum Way { allAtOnce, byteAMillisecond, cutAnywhere };
    for (Way way : {allAtOnce, byteAMillisecond, cutAnywhere}) {
        SCOPED_TRACE(way == allAtOnce ? "at once" : way == byteAMillisecond ? "a byte a millisecond" : "cut anywhere");
        Clock::duration longestPause{};
        for (int attempt = 1; attempt <= deliveriesTried; ++attempt) {
            restart();
            startHost(host);
            if (::testing::Test::HasFatalFailure()) return;
            // Each piece is timed as it leaves: the longest pause the host
            // really made between two pieces.
            longestPause = {};
            auto lastSent = Clock::now();
            auto sendPiece = [&](std::string_view piece) {
                send(piece);
                auto now = Clock::now();
                longestPause = std::max(longestPause, now - lastSent);
                lastSent = now;
            };
            if (way == allAtOnce) {
                sendPiece(bytes);
            } else if (way == byteAMillisecond) {
                for (char c : bytes) {
                    sendPiece(std::string_view(&c, 1));
                    waitMilliseconds(1);
                }
            } else {
                std::mt19937 random(static_cast<unsigned>(host) + 13);
                std::size_t from = 0;
                for (std::size_t cut : cutPoints(bytes, static_cast<unsigned>(host) + 7)) {
                    sendPiece(std::string_view(bytes).substr(from, cut - from));
                    from = cut;
                    waitMilliseconds(static_cast<int>(random() % 251));
                }
            }
            if (longestPause <= longestPauseMeant) break;
            std::cout << "[ NOTE     ] " << nameOf(host) << ": the machine stretched a pause to "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(longestPause).count()
                      << " ms; sent again\n";
        }
        ASSERT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(longestPause).count(),
                  longestPauseMeant.count())
            << "every delivery was stretched past the pauses meant";
        std::string shown = settledScreenWith("END-MARK");
        std::string plain = screen();
        EXPECT_EQ(plain.find('['), std::string::npos) << "a sequence shown as text\n" << plain;
        EXPECT_NE(plain.find("\n    cursor at row three"), std::string::npos) << plain;
        EXPECT_NE(plain.find("   DCS text"), std::string::npos) << plain;
        if (way == allAtOnce) {
            atOnce = shown;
        } else {
            EXPECT_EQ(shown, atOnce);
        }
    }
}

TEST_F(LineFidelity, ATcpHostInPiecesShowsTheSameScreen) { checkSameScreenEveryWay(Host::tcp); }

TEST_F(LineFidelity, APtyChildWritingInPiecesShowsTheSameScreen) { checkSameScreenEveryWay(Host::pty); }

TEST_F(LineFidelity, ASerialLineAt9600BpsShowsTheSameScreen) {
    if (!have("socat")) GTEST_SKIP() << "socat is not installed";
    checkSameScreenEveryWay(Host::serial);
}

// A raw-mode program (as vim, less and top are) gets only the bytes the user
// types: no XOFF or XON from a settings screen opened during a burst far
// past the XOFF threshold, nor from the drains that follow it.  A Ctrl-S and
// a Ctrl-Q the user types reach it as the bytes they are.
TEST_F(LineFidelity, ARawModeChildReceivesOnlyWhatTheUserTypes) {
    // clang-format off
    const std::string child =
        "stty raw -echo -ixon opost onlcr; printf 'READY\\n'; dd bs=1 count=1 2>/dev/null > go; "
        "seq 1 40000; printf 'BURST-DONE\\n'; dd bs=1 count=5 2>/dev/null | od -An -tx1 > typed; sleep 30";
    // clang-format on
    launch("-- sh -c " + shellQuoted(child));
    ASSERT_TRUE(screenShows("READY")) << screen();
    type("g");  // the burst starts, and the settings screen opens on it
    keys("S-F9");
    ASSERT_TRUE(screenShows("通信環境設定")) << screen();
    keys("Escape");
    ASSERT_TRUE(eventually([&] { return screen().find("BURST-DONE") != std::string::npos; }, 20000)) << screen();
    EXPECT_NE(screen().find("40000"), std::string::npos) << screen();
    type("a");
    keys("C-s");
    type("b");
    keys("C-q");
    type("c");
    EXPECT_EQ(fileOnceWritten("typed"), " 61 13 62 11 63\n");
    EXPECT_EQ(readFile(folder_ + "/go"), "g");
}

// Flow control switched off on the settings screen, which paused the host
// when it opened: the host is let go, and what it prints then is shown.
TEST_F(LineFidelity, FlowControlSwitchedOffOnTheSettingsScreenLeavesTheHostRunning) {
    for (Host host : {Host::tcp, Host::pty}) {
        SCOPED_TRACE(nameOf(host));
        restart();
        startHost(host);
        if (HasFatalFailure()) return;
        if (host == Host::tcp) hostReceived();
        keys("S-F9");
        ASSERT_TRUE(screenShows("通信環境設定")) << screen();
        keys("Down Down Down Down Right Enter");  // フロー制御: なし
        ASSERT_TRUE(eventually([&] { return screen().find("通信環境設定") == std::string::npos; })) << screen();
        send("\x1b[12;1Hprinted after the screen\r\n");
        EXPECT_TRUE(screenShows("printed after the screen")) << screen();
        if (host == Host::tcp) {
            EXPECT_EQ(hostReceived(), "\x13\x11");
        }
    }
}

}  // namespace
