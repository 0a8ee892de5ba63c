// The whole program on the lines of today: a serial device set from the
// command line or the settings screen at every speed, as the device's termios
// shows it; a telnet host written here; a host that closes or resets and is
// connected again; a serial device removed and made again.
#include <termios.h>

#include "tmux_terminal.h"

namespace {

using namespace kombu_tmux;
using namespace line_test::telnet;

// Watches kombu from both ends: screen rows and files on the user's side, and on the line's side
// either the far end of a serial cable (far_) or an accepted TCP host (peer_). Bytes the TCP host
// has read but no check has used yet wait in received_.
class LineInTmux : public TerminalInTmux {
protected:
    // The termios of the device kombu has open, as any other opening sees it.
    bool deviceTermios(const std::string& device, termios& t) {
        // Terminal settings belong to the device and not to one descriptor, so a second opening
        // reads what kombu set. O_NOCTTY keeps the device from becoming the test's controlling
        // terminal, and O_NONBLOCK keeps the open from waiting for a carrier.
        int probe = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) return false;
        bool got = tcgetattr(probe, &t) == 0;
        close(probe);
        return got;
    }

    // What the far end of the cable reads, until 'wanted' has come (five seconds at most).
    std::string farReadsUntil(const std::string& wanted) {
        // All that was read is returned, not just the match, so a caller that compares for
        // equality also proves that nothing else was sent.
        return readUntil(far_, [&](const std::string& got) { return got.find(wanted) != std::string::npos; });
    }

    void farWrites(const std::string& bytes) {
        ASSERT_EQ(write(far_, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
    }

    // The telnet host reads until these bytes have come; false after five seconds.
    bool peerGets(const std::string& bytes) {
        // Bytes left from an earlier call are searched before anything is read, since one read can
        // bring several answers at once.
        bool found = eventually([&] {
            if (received_.find(bytes) != std::string::npos) return true;
            pollfd reading{peer_, POLLIN, 0};
            if (poll(&reading, 1, 20) == 1) {
                char buffer[512];
                long n = read(peer_, buffer, sizeof buffer);
                if (n > 0) received_.append(buffer, static_cast<std::size_t>(n));
            }
            return received_.find(bytes) != std::string::npos;
        });
        // Everything up to the end of the match is dropped, including bytes before it that nobody
        // checked. Calls must therefore ask for answers in the order the terminal sends them.
        if (found) received_.erase(0, received_.find(bytes) + bytes.size());
        return found;
    }

    // Rows count from 0: text the host puts on its row 3 is row(2), and row 24 is the line below
    // the 24 rows of the host's screen.
    bool rowShows(int index, const std::string& text) {
        return eventually([&] { return row(index).find(text) != std::string::npos; });
    }

    // Ends the program, so it comes last in a test; only checks of the files it leaves can follow.
    void exitConfirmed() {
        keys("S-F10");
        ASSERT_TRUE(screenShows("本当に終了しますか")) << screen();
        keys("y");
        expectTerminalGivenBack();
        EXPECT_EQ(readFile(folder_ + "/status"), "0\n");
    }

    std::string parameters() { return readFile(folder_ + "/config/kombu/KOMBU.prm"); }
    void keepParameters(const std::string& file) { writeFile(folder_ + "/config/kombu/KOMBU.prm", file); }
};

// ---- A serial device at every speed, set from the command line ----

struct SerialRun {
    // The flags are given to kombu as they stand, and the other fields are what the device must
    // then show. A setting the flags leave out is expected as the parameter file has it.
    const char* flags;
    speed_t speed;
    bool sevenBits;  // a pty keeps eight: the stripped eighth bit tells
    bool parity, odd, twoStopBits, rtsCts, xonXoff;
};

class SerialFlags : public LineInTmux, public ::testing::WithParamInterface<SerialRun> {};

TEST_P(SerialFlags, TheDeviceIsSetForTheRunAndCarriesBytesWhileTheFileKeepsItsOwn) {
    if (!have("socat")) GTEST_SKIP() << "socat is not installed";
    const SerialRun& r = GetParam();
    const std::string file = parameterFile(true);  // 9600 8N1, XON/XOFF
    // The file has to be in place before the launch, so that the run starts from known settings
    // and the comparison at the end has something to compare with.
    keepParameters(file);
    std::string device = serialCable();
    ASSERT_GE(far_, 0);
    launch(std::string(r.flags) + " " + shellQuoted(device));
    ASSERT_TRUE(screenShows("PF1")) << screen();

    termios t{};
    ASSERT_TRUE(deviceTermios(device, t));
    EXPECT_EQ(cfgetospeed(&t), r.speed);
    EXPECT_EQ(cfgetispeed(&t), r.speed);
    EXPECT_EQ((t.c_iflag & ISTRIP) != 0, r.sevenBits);
    EXPECT_EQ((t.c_iflag & INPCK) != 0, r.parity);
    EXPECT_EQ((t.c_cflag & PARODD) != 0, r.odd);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, r.twoStopBits);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, r.rtsCts);
    EXPECT_EQ((t.c_iflag & IXOFF) != 0, r.xonXoff);

    farWrites("\x1B[6;1Hfrom the far end");
    EXPECT_TRUE(screenShows("from the far end")) << screen();
    type("ok");
    // Equality, not a search: no flow control byte or other stray output may come before the two
    // keys.
    EXPECT_EQ(farReadsUntil("ok"), "ok");
    exitConfirmed();
    EXPECT_EQ(parameters(), file) << "the options were for this run only";
}

// The values after the speed stand for seven bits, parity, odd, two stop bits, RTS/CTS and
// XON/XOFF. For example, "-b 600 --bits 7 --parity even" sets the first two and leaves odd false,
// while XON/XOFF stays true from the file. Options such as --code, --echo and --send-cr must leave
// the device's settings alone.
INSTANTIATE_TEST_SUITE_P(
    EverySpeed, SerialFlags,
    ::testing::Values(SerialRun{"-b 300", B300, false, false, false, false, false, true},
                      SerialRun{"-b 600 --bits 7 --parity even", B600, true, true, false, false, false, true},
                      SerialRun{"--speed 1200 --stop 2", B1200, false, false, false, true, false, true},
                      SerialRun{"--speed=2400 --flow none", B2400, false, false, false, false, false, false},
                      SerialRun{"-b 4800 --parity odd", B4800, false, true, true, false, false, true},
                      SerialRun{"-b 9600 --flow rts", B9600, false, false, false, false, true, false},
                      SerialRun{"-b 19200 --bits 7 --parity odd --stop 2", B19200, true, true, true, true, false, true},
                      SerialRun{"-b 38400 --code sjis", B38400, false, false, false, false, false, true},
                      SerialRun{"-b 57600 --flow rts --stop 2", B57600, false, false, false, true, true, false},
                      SerialRun{"-b 115200", B115200, false, false, false, false, false, true},
                      SerialRun{"-b 230400 --bits 7 --flow none", B230400, true, false, false, false, false, false},
                      SerialRun{"-b 460800 --parity even --flow rts", B460800, false, true, false, false, true, false},
                      SerialRun{"-b 921600 --echo off --send-cr cr", B921600, false, false, false, false, false,
                                true}));

TEST_F(LineInTmux, ASpeedAfterTheDeviceIsTakenAsScreenTakesIt) {
    if (!have("socat")) GTEST_SKIP() << "socat is not installed";
    std::string device = serialCable();
    // The speed stands here as a bare word behind the device, without -b.
    launch(shellQuoted(device) + " 115200");
    ASSERT_TRUE(screenShows("PF1")) << screen();
    termios t{};
    ASSERT_TRUE(deviceTermios(device, t));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
}

TEST_F(LineInTmux, TheSettingsScreenSetsTheDeviceAndItIsKept) {
    if (!have("socat")) GTEST_SKIP() << "socat is not installed";
    std::string device = serialCable();
    launch(shellQuoted(device));
    ASSERT_TRUE(screenShows("PF1")) << screen();
    keys("S-F9");
    ASSERT_TRUE(screenShows("通信環境設定")) << screen();
    // The speed starts at 9600, with the slower ones to its right; that is why the keys below go
    // left to reach 115200.
    EXPECT_NE(screen().find("|<9600 bps  4800 bps  2400 bps  1200 bps>"), std::string::npos) << screen();
    // 9600 -> 19200 -> 38400 -> 57600 -> 115200; 7 bits; odd; 2 stop bits; RTS/CTS.
    keys("Left Left Left Left Down Right Down Right Right Down Right Down Right Right");
    EXPECT_TRUE(screenShows("<115200    57600bps  38400bps  19200bps>")) << screen();
    keys("Enter");
    EXPECT_TRUE(eventually([&] { return screen().find("通信環境設定") == std::string::npos; })) << screen();
    termios t{};
    // The device may be set a moment after the settings screen has gone, so it is asked
    // repeatedly. The last reading stays in t, and the checks that follow look at that one.
    EXPECT_TRUE(eventually([&] { return deviceTermios(device, t) && cfgetospeed(&t) == B115200; }));
    EXPECT_NE(t.c_iflag & ISTRIP, 0u);
    // All three flags are compared in one go; PARODD is the odd parity chosen on the screen.
    EXPECT_EQ(t.c_cflag & (PARODD | CSTOPB | CRTSCTS), static_cast<tcflag_t>(PARODD | CSTOPB | CRTSCTS));
    // Choosing RTS/CTS must also switch XON/XOFF off.
    EXPECT_EQ(t.c_iflag & IXOFF, 0u);
    farWrites("\x1B[6;1Hat 115200");
    EXPECT_TRUE(screenShows("at 115200")) << screen();
    exitConfirmed();
    std::string file = parameters();
    // The size is asserted first because the loop below indexes into the file, and a short one
    // would be read past its end.
    ASSERT_EQ(file.size(), 1326u);
    const int expected[5] = {9, 1, 2, 1, 2};  // speed, bits, parity, stop bits, flow: the file's values
    for (int item = 0; item < 5; ++item) {
        // Each item takes two bytes, low byte first: item 0 is at 82 and 83, item 4 at 90 and 91.
        // All the values are small, so the high byte is 0.
        EXPECT_EQ(static_cast<uint8_t>(file[82 + 2 * item]), expected[item]) << "item " << item;
        EXPECT_EQ(file[83 + 2 * item], 0);
    }
}

TEST_F(LineInTmux, ABadOptionIsNamedWithWhatItTakesAndNothingRuns) {
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"-b 14400 /dev/ttyS0", "kombu: --speed: '14400' is not one of 300, 600, 1200"},
        {"--parity mark /dev/ttyS0", "kombu: --parity: 'mark' is not one of none, even, odd"},
        {"--flow hw host:23", "kombu: --flow: 'hw' is not one of none, xon, rts"},
    };
    for (const auto& c : cases) {
        // The order of the redirections matters: stderr goes into the pipe first, and only then is
        // stdout thrown away. The message and the usage text are thus found only if they were
        // written to stderr.
        std::string command = std::string(KOMBU_PATH) + " " + c.arguments + " 2>&1 >/dev/null; echo status=$?";
        std::string out = run(command);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_NE(out.find("usage: kombu"), std::string::npos) << out;
        EXPECT_NE(out.find("status=2"), std::string::npos) << out;
    }
    // The help must name the settings file under the XDG_CONFIG_HOME of this very run, not a fixed
    // path.
    std::string help = run(std::string("XDG_CONFIG_HOME=/somewhere ") + KOMBU_PATH + " --help");
    EXPECT_NE(help.find("Settings file: /somewhere/kombu/KOMBU.prm"), std::string::npos) << help;
    EXPECT_NE(help.find("SHIFT+F10"), std::string::npos) << help;
}

// ---- A serial device that goes and comes back ----

TEST_F(LineInTmux, ASerialDeviceRemovedAndMadeAgainIsOpenedAgainWithItsSettings) {
    if (!have("socat")) GTEST_SKIP() << "socat is not installed";
    std::string device = serialCable();
    launch("-b 57600 --flow rts " + shellQuoted(device));
    ASSERT_TRUE(screenShows("PF1")) << screen();
    farWrites("\x1B[5;1Hbefore the device went");
    ASSERT_TRUE(screenShows("before the device went")) << screen();

    close(far_);
    far_ = -1;
    endSerialCable();
    // Waits until the device's path is really gone; otherwise the cable made later could not be
    // told from the old one.
    ASSERT_TRUE(eventually([&] { return access(device.c_str(), F_OK) != 0; })) << "socat still runs";
    EXPECT_TRUE(rowShows(24, "回線が切断されました　デバイスが戻れば同じ設定で再接続します")) << screen();
    type("x");  // into nothing: row 24 says why
    EXPECT_TRUE(rowShows(24, "回線が切")) << screen();

    // The returned path is not needed: the checks below go on using the old one, so the new cable
    // must appear under the same name.
    serialCable();
    ASSERT_GE(far_, 0);
    EXPECT_TRUE(rowShows(24, "回線が戻りました　同じ設定で再接続しました")) << screen();
    termios t{};
    // The device is a new one, so the speed and RTS/CTS found on it show that kombu set them again
    // after reopening.
    ASSERT_TRUE(deviceTermios(device, t));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B57600));
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    farWrites("\x1B[6;1Hafter it came back");
    EXPECT_TRUE(screenShows("after it came back")) << screen();
    type("y");
    // Only the y may arrive. An x here would mean that the key typed while the device was away had
    // been kept and sent later.
    EXPECT_EQ(farReadsUntil("y"), "y");
    EXPECT_NE(screen().find("before the device went"), std::string::npos) << screen();
    exitConfirmed();
}

// ---- A TCP host that goes ----

TEST_F(LineInTmux, AHostThatClosesOrResetsIsToldAndReturnConnectsAgain) {
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        restart();
        launchWithTcpHost();
        ASSERT_TRUE(screenShows("PF1")) << screen();
        hostSends("\x1B[5;1Hthe last line before the end\r\n");
        ASSERT_TRUE(screenShows("the last line before the end")) << screen();
        // Five line feeds on the bottom row scroll the screen by five, so the text on row 5 leaves
        // at the top (5 - 5 = 0) and can be found only in the back scroll.
        hostSends("\x1B[24;1H\n\n\n\n\nstill on the screen");  // the line up into the back scroll
        ASSERT_TRUE(screenShows("still on the screen")) << screen();
        // A failed ASSERT inside a helper leaves only the helper; this wrapper makes it end the
        // test too.
        ASSERT_NO_FATAL_FAILURE(tcpHostGoes(reset));
        EXPECT_TRUE(rowShows(24, "ホストとの接続が切断されました　RET:再接続")) << screen();

        // The user keeps the screen and the back scroll.
        keys("S-Up");
        EXPECT_TRUE(screenShows("BACK SCROLL MODE")) << screen();
        EXPECT_NE(screen().find("the last line before the end"), std::string::npos) << screen();
        keys("Escape");
        EXPECT_TRUE(eventually([&] { return screen().find("BACK SCROLL MODE") == std::string::npos; }));
        EXPECT_NE(screen().find("still on the screen"), std::string::npos) << screen();

        // While the connection is down, RET means connect again. The listener is still open, so
        // the new connection can be accepted.
        keys("Enter");
        ASSERT_NO_FATAL_FAILURE(acceptHost());
        EXPECT_TRUE(rowShows(24, "ホストに再接続しました")) << screen();
        hostSends("\x1B[8;1Hconnected again");
        EXPECT_TRUE(screenShows("connected again")) << screen();
        type("k");
        // Nothing may come before the k: neither the RET that asked for the new connection nor the
        // keys used in the back scroll are sent to the host.
        EXPECT_EQ(hostReceivesUntil('k'), "");
        exitConfirmed();
    }
}

// ---- A telnet host ----

TEST_F(LineInTmux, ATelnetHostHearsVt282And80x24AndItsKanjiIsShown) {
    launch("telnet:" + tcpHost());
    ASSERT_NO_FATAL_FAILURE(acceptHost());
    ASSERT_TRUE(screenShows("PF1")) << screen();

    ASSERT_TRUE(peerGets(IAC + WILL + binaryOption + IAC + DO + binaryOption + IAC + WILL + sgaOption + IAC + DO +
                         sgaOption + IAC + WILL + ttypeOption + IAC + WILL + nawsOption));
    hostSends(IAC + WILL + echoOption + IAC + WILL + sgaOption + IAC + DO + binaryOption + IAC + WILL + binaryOption +
              IAC + DO + ttypeOption + IAC + DO + nawsOption);
    EXPECT_TRUE(peerGets(IAC + DO + echoOption));
    // The size told is the 80 by 24 of the terminal's screen, with width and height as two bytes
    // each, high byte first.
    EXPECT_TRUE(peerGets(IAC + SB + nawsOption + std::string("\0\x50\0\x18", 4) + IAC + SE)) << "80 x 24";
    for (const char* type : {"VT282", "VT220", "VT100"}) {
        hostSends(ttypeSend);
        EXPECT_TRUE(peerGets(ttypeIs(type))) << type;
    }

    // DEC Kanji, as a Japanese BBS sends it; no negotiation byte is shown.
    hostSends("\x1B[2J\x1B[3;1H\xB4\xC1\xBB\xFA\xA4\xCE\xA3\xC2\xA3\xC2\xA3\xD3");  // 漢字のＢＢＳ
    EXPECT_TRUE(screenShows("漢字のＢＢＳ")) << screen();
    // The whole row is compared, so a negotiation byte shown beside the text would fail here even
    // though the search above succeeded.
    EXPECT_EQ(row(2), "漢字のＢＢＳ");
    type("漢");
    // The key typed in UTF-8 has to leave as the two bytes of its DEC Kanji code.
    EXPECT_TRUE(peerGets("\xB4\xC1"));
    exitConfirmed();
}

TEST_F(LineInTmux, TelnetKeepsEveryNegotiationByteFromTheScreenAndTheLogAndDoublesIacBothWays) {
    writeFile(folder_ + "/send.txt", "a\xFF");
    launch("--code sjis telnet:" + tcpHost());
    ASSERT_NO_FATAL_FAILURE(acceptHost());
    ASSERT_TRUE(screenShows("PF1")) << screen();
    hostSends(IAC + DO + binaryOption + IAC + WILL + binaryOption + IAC + DO + ttypeOption);
    // The window offer is the last thing kombu sends on its own at the start, so finding it also
    // clears the other opening offers out of received_.
    ASSERT_TRUE(peerGets(IAC + WILL + nawsOption));

    // The log is opened before any text comes, so it can be compared as a whole at the end.
    ASSERT_NO_FATAL_FAILURE(openLog("telnet.log"));

    // Data with a NOP, a doubled IAC, and a terminal-type request the host
    // stops in the middle of for a while.
    hostSends("\x1B[5;1Habc" + IAC + "\xF1" + "def" + IAC + IAC + "\x8A\xBF\x8E\x9A" + IAC + SB + ttypeOption);
    EXPECT_TRUE(screenShows("abcdef")) << screen();
    // The pause lets kombu read the unfinished request by itself, so the session has to hold it
    // until the rest comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The first three bytes complete the request, and the text right behind them must be taken as
    // data again.
    hostSends("\x01" + IAC + SE + "ghi");
    EXPECT_TRUE(peerGets(ttypeIs("VT282")));
    EXPECT_TRUE(screenShows("漢字ghi")) << screen();

    // A 0xFF the terminal sends (a file holding one, no text in any code) goes doubled.
    keys("S-F3");
    ASSERT_TRUE(screenShows("送信ファイル名入力")) << screen();
    type("send.txt");
    keys("Enter");
    // The file holds one 0xFF; the host must get two, or it would take the byte for the start of a
    // command.
    EXPECT_TRUE(peerGets("a" + IAC + IAC));
    keys("C-F5");
    EXPECT_TRUE(peerGets(IAC + "\xF3")) << "the telnet BREAK";

    keys("S-F4");
    // The log is read only after the screen reports it closed, when all of it should be in the
    // file.
    ASSERT_TRUE(screenShows("ログ終了")) << screen();
    // In the user's UTF-8 (the locale here): the Kanji as UTF-8, the lone 0xFF as it came.
    EXPECT_EQ(readFile(folder_ + "/telnet.log"), "\x1B[5;1Habcdef\xFF漢字ghi");
    exitConfirmed();
}

}  // namespace
