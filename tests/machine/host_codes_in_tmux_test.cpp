// The whole program against hosts of their own code: a Linux box sending
// UTF-8 over TCP, telnet and a serial cable at 115200, an EUC-JP host and an
// ISO-2022-JP host, each read back column for column and answered in its own
// code; S7C1T from a DEC Kanji host, and DEC's row-0x7E line drawing.
#include "tmux_terminal.h"

namespace {

using namespace kombu_tmux;

class HostCodesInTmux : public TerminalInTmux {
protected:
    // The host (the TCP peer, or the far end of the cable) reads until these
    // bytes have come; false after five seconds.
    bool hostGets(const std::string& bytes) {
        const int fd = far_ >= 0 ? far_ : peer_;
        bool found = eventually([&] {
            if (received_.find(bytes) != std::string::npos) return true;
            pollfd reading{fd, POLLIN, 0};
            if (poll(&reading, 1, 20) == 1) {
                char buffer[512];
                long n = read(fd, buffer, sizeof buffer);
                if (n > 0) received_.append(buffer, static_cast<std::size_t>(n));
            }
            return received_.find(bytes) != std::string::npos;
        });
        if (found) received_.erase(0, received_.find(bytes) + bytes.size());
        return found;
    }

    void hostWrites(const std::string& bytes) {
        const int fd = far_ >= 0 ? far_ : peer_;
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
    }

    void acceptPeer() {
        ASSERT_NO_FATAL_FAILURE(acceptHost());
        ASSERT_TRUE(screenShows("PF1")) << screen();
    }

    // A row as the user's terminal shows it; 'fillers' where double-byte
    // ruled lines (drawn narrow, with a filler) are in it.
    bool rowIs(int index, const std::string& text, bool fillers = false) {
        return eventually([&] { return (fillers ? withoutFillers(row(index)) : row(index)) == text; });
    }

    // A Linux host in UTF-8: systemd's status, a tree of Japanese names with
    // text placed after it by column, htop's header.  Each row must show what
    // the host meant in the columns it meant (the bullet, which the PC-9801
    // has only wide, as its one-cell stand-in).  Then what the user types and
    // the keys reach it in UTF-8 and 7-bit controls.
    void expectUtf8Host() {
        hostWrites(
            "\x1B[2J\x1B[1;1H● nginx.service - A high performance web server\r\n" "└─ 日本語のファイル.txt\x1B[2;30H|end\r\n" "  1[||||||      45.2%]   Tasks: 52, 1 thr; 1 running\r\n" "├── ｶﾀｶﾅ ☆ end");
        EXPECT_TRUE(rowIs(0, "* nginx.service - A high performance web server")) << screen();
        EXPECT_TRUE(rowIs(1, "└─ 日本語のファイル.txt      |end")) << screen();
        EXPECT_TRUE(rowIs(2, "  1[||||||      45.2%]   Tasks: 52, 1 thr; 1 running")) << screen();
        EXPECT_TRUE(rowIs(3, "├── ｶﾀｶﾅ * end")) << screen();

        type("ls -d 日本*");
        EXPECT_TRUE(hostGets("ls -d 日本*"));
        keys("Up");
        EXPECT_TRUE(hostGets("\x1B[A"));
        keys("NPage");
        EXPECT_TRUE(hostGets("\x1B[6~"));
        keys("F1");
        EXPECT_TRUE(hostGets("\x1BOP"));
        // Shift-JIS has no place for it: the geta mark goes, and the 25th row says why.
        type("x😀");
        EXPECT_TRUE(hostGets("x〓"));
        EXPECT_TRUE(screenShows("ホストの文字コードにない文字を〓で送りました")) << screen();
        type("y");  // the next key takes the notice away
        EXPECT_TRUE(hostGets("y"));
    }
};

TEST_F(HostCodesInTmux, AUtf8TcpHostIsShownInItsColumnsAndHearsUtf8) {
    launch("--code utf8 " + tcpHost());
    ASSERT_NO_FATAL_FAILURE(acceptPeer());
    expectUtf8Host();
}

TEST_F(HostCodesInTmux, AUtf8TelnetHostIsShownInItsColumnsAndHearsUtf8) {
    launch("--code utf8 telnet:" + tcpHost());
    ASSERT_NO_FATAL_FAILURE(acceptPeer());
    expectUtf8Host();
}

TEST_F(HostCodesInTmux, AUtf8SerialConsoleAt115200IsShownInItsColumnsAndHearsUtf8) {
    if (!have("socat")) GTEST_SKIP() << "socat is not installed";
    std::string device = serialCable();
    ASSERT_GE(far_, 0);
    launch("-b 115200 --code utf8 " + shellQuoted(device));
    ASSERT_TRUE(screenShows("PF1")) << screen();
    expectUtf8Host();
}

TEST_F(HostCodesInTmux, AnEucJpHostReadsAndReceivesItsOwnCode) {
    launch("--code eucjp " + tcpHost());
    ASSERT_NO_FATAL_FAILURE(acceptPeer());
    // 日本語 ｶﾅ and a ruled line, in EUC-JP; a JIS X 0212 character as 〓.
    hostWrites("\x1B[2J\x1B[3;1H\xC6\xFC\xCB\xDC\xB8\xEC \x8E\xB6\x8E\xC5 \xA8\xA1 \x8F\xB0\xA1|");
    EXPECT_TRUE(rowIs(2, "日本語 ｶﾅ ─ 〓|", true)) << screen();
    type("日本ｱ");
    EXPECT_TRUE(hostGets("\xC6\xFC\xCB\xDC\x8E\xB1"));
    keys("Up");
    EXPECT_TRUE(hostGets("\x1B[A"));
}

// A file sent (in the user's locale, UTF-8) reaches the host
// in its code; what Shift-JIS cannot hold goes as the mark.
TEST_F(HostCodesInTmux, AFileSentReachesAnEucJpHostInItsCode) {
    writeFile(folder_ + "/send.txt", "ファイル😀\n");
    launch("--code eucjp " + tcpHost());
    ASSERT_NO_FATAL_FAILURE(acceptPeer());
    keys("S-F3");
    ASSERT_TRUE(screenShows("送信ファイル名入力")) << screen();
    type("send.txt");
    keys("Enter");
    EXPECT_TRUE(hostGets("\xA5\xD5\xA5\xA1\xA5\xA4\xA5\xEB\xA2\xAE\r")) << screen();
    // The notice is file send's end message's to replace, so no more is asked of it here.
    EXPECT_TRUE(screenShows("送信終了")) << screen();
}

TEST_F(HostCodesInTmux, AnIso2022JpHostReadsAndReceivesItsOwnCode) {
    launch("--code jis " + tcpHost());
    ASSERT_NO_FATAL_FAILURE(acceptPeer());
    hostWrites("\x1B[2J\x1B[3;1H\x1B$B\x46\x7C\x4B\x5C\x38\x6C\x1B(B \x1B(I\x36\x45\x1B(B ok");
    EXPECT_TRUE(rowIs(2, "日本語 ｶﾅ ok")) << screen();
    type("日本.");
    EXPECT_TRUE(hostGets("\x1B$B\x46\x7C\x1B(B\x1B$B\x4B\x5C\x1B(B."));
    keys("F1");
    EXPECT_TRUE(hostGets("\x1BOP"));
}

TEST_F(HostCodesInTmux, S7C1TFromADecKanjiHostMakesTheKeysSevenBitAndS8C1TUndoesIt) {
    launchWithTcpHost();
    ASSERT_TRUE(screenShows("PF1")) << screen();
    keys("Up");
    EXPECT_TRUE(hostGets("\x9B" "A"));
    hostWrites("\x1B F\x1B[10;1Hseven");  // the text after it: S7C1T has been read
    ASSERT_TRUE(screenShows("seven")) << screen();
    keys("Up");
    EXPECT_TRUE(hostGets("\x1B[A"));
    keys("F1");
    EXPECT_TRUE(hostGets("\x1BOP"));
    hostWrites("\x1B G\x1B[10;1Height");
    ASSERT_TRUE(screenShows("eight")) << screen();
    keys("NPage");
    EXPECT_TRUE(hostGets("\x9B" "6~"));
}

TEST_F(HostCodesInTmux, DecRowSevenEEDrawsItsRuledLines) {
    launchWithTcpHost();
    ASSERT_TRUE(screenShows("PF1")) << screen();
    // ┌─┐ and └─┘ as DEC Kanji's row 0x7E line drawing.
    hostWrites("\x1B[2J\x1B[5;1H\xFE\x23\xFE\x26\xFE\x22\r\n\xFE\x24\xFE\x26\xFE\x21|");
    EXPECT_TRUE(rowIs(4, "┌─┐", true)) << screen();
    EXPECT_TRUE(rowIs(5, "└─┘|", true)) << screen();
}

}  // namespace
