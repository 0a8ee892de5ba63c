// The whole program as the user meets it: kombu in an 80 x 25 tmux window of
// its own, against a scripted TCP host, a pty host or a serial cable.
#include "tmux_terminal.h"

namespace {

using namespace kombu_tmux;

TEST_F(TerminalInTmux, TheBannerStandsOnTheFirstRowAndTheKeyLabelsOnTheLast) {
    launchWithTcpHost();
    ASSERT_TRUE(screenShows("ＫＯＭＢＵ/VT282")) << screen();
    EXPECT_EQ(row(0).find(" ＫＯＭＢＵ/VT282  Version "), 0u) << row(0);
    EXPECT_EQ(row(24), "     PF1    PF2    PF3    PF4    FIND      SEL    RMV    DO     INS    ENTR");
}

struct HostText {
    const char* what;
    bool decKanji;
    std::string bytes;
    const char* iconvCode;  // how iconv reads the same bytes
};

TEST_F(TerminalInTmux, HostTextIsShownAsTheSameCharactersIconvReadsInIt) {
    const HostText texts[] = {
        {"ASCII", true, "Plain ASCII text, 0123 ~!", "ASCII"},
        {"DEC Kanji", true, "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8", "EUC-JP"},
        {"DEC Kanji ruled lines", true, "\xA8\xA3\xA8\xA1\xA8\xA4 \xA8\xA2 \xA8\xA6\xA8\xA1\xA8\xA5", "EUC-JP"},
        {"Shift-JIS", false, "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67", "CP932"},
        {"Shift-JIS ruled lines", false, "\x84\xA1\x84\x9F\x84\xA2 \x84\xA0", "CP932"},
        {"half-width katakana in Shift-JIS", false, "\xB6\xC0\xB6\xC5 \xBA\xDD\xCB\xDF\xAD\xB0\xC0\xB0", "CP932"},
    };
    for (const HostText& text : texts) {
        SCOPED_TRACE(text.what);
        restart();
        if (!text.decKanji) writeFile(folder_ + "/config/kombu/KOMBU.prm", parameterFile(false));
        launchWithTcpHost();
        hostSends("\x1B[2J\x1B[5;3H" + text.bytes + "\x1B[6;1Hend");
        ASSERT_TRUE(screenShows("\nend")) << screen();
        EXPECT_EQ(withoutFillers(row(4)), "  " + iconvToUtf8(text.bytes, text.iconvCode));
    }
}

TEST_F(TerminalInTmux, ReverseUnderlineAndColoursReachTheUsersTerminal) {
    launchWithTcpHost();
    // Bold shows as cyan on text without a colour of its own.
    // clang-format off
    hostSends("\x1B[2J\x1B[H\x1B[7mREV\x1B[m \x1B[4mUND\x1B[m \x1B[1mBLD\x1B[m \x1B[1;7;4mALL\x1B[m "
              "\x1B[31mRED\x1B[m plain");
    // clang-format on
    ASSERT_TRUE(screenShows("plain")) << screen();
    std::string line = row(0, true);
    const struct {
        const char* text;
        ShownStyle style;
    } expected[] = {
        {"REV", {true, false, 37}}, {"UND", {false, true, 37}},  {"BLD", {false, false, 36}},
        {"ALL", {true, true, 36}},  {"RED", {false, false, 31}}, {"plain", {false, false, 37}},
    };
    for (const auto& e : expected) {
        ShownStyle shown = styleAt(line, e.text);
        EXPECT_EQ(shown.reverse, e.style.reverse) << e.text << " in " << line;
        EXPECT_EQ(shown.underline, e.style.underline) << e.text << " in " << line;
        EXPECT_EQ(shown.foreground, e.style.foreground) << e.text << " in " << line;
    }
}

TEST_F(TerminalInTmux, EachKeyReachesTheHostAsTheTerminalTranslatesIt) {
    const struct {
        const char* key;  // tmux's name
        std::string bytes;
    } table[] = {
        {"F1", "\x8FP"},
        {"F2", "\x8FQ"},
        {"F3", "\x8FR"},
        {"F4", "\x8FS"},
        {"F5", "\x9B" "1~"},
        {"F6", "\x9B" "4~"},
        {"F7", "\x9B" "3~"},
        {"F8", "\x9B" "29~"},
        {"F9", "\x9B" "2~"},
        {"F10", "\r\n"},
        {"S-F1", ""},  // the login string is empty
        {"Up", "\x9B" "A"},
        {"Down", "\x9B" "B"},
        {"Right", "\x9B" "C"},
        {"Left", "\x9B" "D"},
        {"IC", "\x9B" "2~"},  // a PC keyboard's editing keys as the VT220's
        {"DC", "\x9B" "3~"},
        {"S-DC", "\x18"},
        {"NPage", "\x9B" "6~"},
        {"PPage", "\x9B" "5~"},
        {"Home", "\x9B" "1~"},
        {"End", "\x9B" "4~"},
        {"F11", "\x9B" "23~"},
        {"F12", "\x9B" "24~"},
        {"BTab", "\x9B" "Z"},
        {"M-b", "\x1B" "b"},  // Alt as ESC and the key
        {"BSpace", "\x7F"},
        {"Enter", "\r"},
        {"C-Space", std::string(1, '\0')},
        {"Escape", "\x1B"},
        {"Tab", "\t"},
        {"C-a", "\x01"},
        {"a", "a"},
        {"KP0", "0"},
        {"KP1", "1"},
        {"KP5", "5"},
        {"KP9", "9"},
        {"KP.", "."},
        {"KP-", "-"},
        {"KP+", "+"},
        {"KP*", "*"},
        {"KP/", "/"},
        {"KPEnter", "\r"},  // the keypad's Enter is Enter (the PC-9801's = is KP_Equal)
        {"C-F5", ""},       // BREAK, which a raw TCP connection has no way to carry
    };
    launchWithTcpHost();
    ASSERT_TRUE(screenShows("PF1")) << screen();
    for (const auto& k : table) {
        keys(shellQuoted(k.key));
        type("|");  // ends what the key sent
        EXPECT_EQ(hostReceivesUntil('|'), k.bytes) << k.key;
    }
}

TEST_F(TerminalInTmux, ASettingChangedOnItsScreenIsKeptInTheParameterFileAtExit) {
    launchWithTcpHost();
    ASSERT_TRUE(screenShows("PF1")) << screen();
    keys("S-F9");
    ASSERT_TRUE(screenShows("通信環境設定")) << screen();
    keys("Down Down Down Down Down Left Enter");  // 漢字コード: DEC 漢字 → ＭＳ漢字
    ASSERT_TRUE(eventually([&] { return screen().find("通信環境設定") == std::string::npos; })) << screen();
    // The line speaks Shift-JIS now.
    hostSends("\x1B[10;1H\x8A\xBF\xB6\xC5 sjis");
    ASSERT_TRUE(screenShows("漢ｶﾅ sjis")) << screen();

    keys("S-F10");
    ASSERT_TRUE(screenShows("本当に終了しますか")) << screen();
    keys("y");
    expectTerminalGivenBack();
    EXPECT_EQ(readFile(folder_ + "/status"), "0\n");
    std::string saved = readFile(folder_ + "/config/kombu/KOMBU.prm");
    ASSERT_EQ(saved.size(), 1326u);
    EXPECT_EQ(saved, parameterFile(false));
}

// The log is in the user's character set: read back as UTF-8, its text is
// the screen's; escape sequences are kept as they came.
TEST_F(TerminalInTmux, TheLogHoldsTheSessionAsTheScreenShowedIt) {
    launchWithTcpHost();
    ASSERT_TRUE(screenShows("PF1")) << screen();
    ASSERT_NO_FATAL_FAILURE(openLog("host.log"));
    // DEC Kanji on the line: 漢字の行, かな.
    hostSends("\x1B[2J\x1B[Hlogged line\r\n\xB4\xC1\xBB\xFA\xA4\xCE\xB9\xD4 \xA4\xAB\xA4\xCA\x1B[1m end\x1B[m\r\n");
    ASSERT_TRUE(screenShows(" end")) << screen();
    const std::string shown[] = {withoutFillers(row(0)), withoutFillers(row(1))};
    keys("S-F4");
    ASSERT_TRUE(screenShows("ログ終了")) << screen();

    const std::string log = readFile(folder_ + "/host.log");
    EXPECT_EQ(log, "\x1B[2J\x1B[Hlogged line\r\n漢字の行 かな\x1B[1m end\x1B[m\r\n");
    std::string text;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i] == '\x1B')
            i = log.find_first_of("HJm", i);
        else if (log[i] != '\r')
            text.push_back(log[i]);
    }
    EXPECT_EQ(text, shown[0] + "\n" + shown[1] + "\n");
}

// A prompt does not read the line: what the host sends meanwhile waits in
// the buffer.  Each key typed there is drawn all the same, the last one too
// however soon it follows the one before, and the text waits for the prompt.
TEST_F(TerminalInTmux, KeysTypedInAPromptAreDrawnWhileHostBytesWait) {
    launchWithTcpHost();
    ASSERT_TRUE(screenShows("PF1")) << screen();
    keys("S-F4");
    ASSERT_TRUE(screenShows("ログファイル名入力")) << screen();
    hostSends("sent while the prompt was open\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // in the buffer, not on the screen
    const std::string name = "typed-one-by-one";
    for (char c : name) type(std::string(1, c));
    ASSERT_TRUE(screenShows(name)) << screen();
    EXPECT_EQ(screen().find("sent while"), std::string::npos) << screen();
    keys("Escape");
    ASSERT_TRUE(screenShows("sent while the prompt was open")) << screen();
}

TEST_F(TerminalInTmux, OnSigtermTheLogAndParametersAreKeptAndTheTerminalGivenBack) {
    launchWithTcpHost();
    ASSERT_TRUE(screenShows("PF1")) << screen();
    ASSERT_NO_FATAL_FAILURE(openLog("cut.log"));
    hostSends("before the signal\r\n");
    ASSERT_TRUE(screenShows("before the signal")) << screen();
    run("kill -TERM " + fileOnceWritten("pid"));
    expectTerminalGivenBack();
    EXPECT_EQ(readFile(folder_ + "/status"), "143\n");
    EXPECT_EQ(readFile(folder_ + "/cut.log"), "before the signal\r\n");
    EXPECT_EQ(readFile(folder_ + "/config/kombu/KOMBU.prm"), parameterFile(true));
}

TEST_F(TerminalInTmux, APtyHostSpeaksUtf8BothWaysInEitherKanjiCode) {
    // The child shows a line, then writes what it reads into a file.
    const std::string child =
        "printf '日本語 ｶﾀｶﾅ ｶﾞｯｺｳ\\n'; IFS= read -r line; printf '%s' \"$line\" > typed; sleep 10";
    const struct {
        bool decKanji;
        const char* shown;
        const char* typed;
        const char* received;
    } cases[] = {
        // Half-width katakana stay half-width both ways, single-shifted in DEC Kanji.
        {true, "日本語 ｶﾀｶﾅ ｶﾞｯｺｳ", "漢字 ｶﾞｯｺｳ", "漢字 ｶﾞｯｺｳ"},
        {false, "日本語 ｶﾀｶﾅ ｶﾞｯｺｳ", "漢字 ｶﾞｯｺｳ", "漢字 ｶﾞｯｺｳ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decKanji ? "DEC Kanji" : "Shift-JIS");
        restart();
        writeFile(folder_ + "/config/kombu/KOMBU.prm", parameterFile(c.decKanji));
        launch("-- sh -c " + shellQuoted(child));
        ASSERT_TRUE(screenShows(c.shown)) << screen();
        type(c.typed);
        keys("Enter");
        EXPECT_EQ(fileOnceWritten("typed"), c.received);
    }
}

TEST_F(TerminalInTmux, ASerialDeviceCarriesBytesBothWays) {
    if (!have("socat")) GTEST_SKIP() << "socat is not installed";
    std::string a = serialCable();
    int far = far_;
    ASSERT_GE(far, 0);
    launch(shellQuoted(a));
    ASSERT_TRUE(screenShows("PF1")) << screen();
    const std::string text = "\x1B[12;1Hover the cable \xB4\xC1";
    ASSERT_EQ(write(far, text.data(), text.size()), static_cast<long>(text.size()));
    EXPECT_TRUE(screenShows("over the cable 漢")) << screen();
    keys("F1");
    type("x");
    EXPECT_EQ(readUntil(far, [](const std::string& got) { return got.size() >= 3; }), "\x8FPx");
}

// Everything kombu wrote to its terminal is what the screen library writes
// for the drawing: text, escape sequences, CR, LF, BS and BEL.  A host's own
// control bytes never pass through.
std::string foreignControls(const std::string& output) {
    std::string found;
    for (std::size_t i = 0; i < output.size(); ++i) {
        auto b = static_cast<uint8_t>(output[i]);
        if (b == 0x1B) {
            if (i + 1 >= output.size()) break;
            char kind = output[i + 1];
            if (kind == '[') {  // CSI: parameters and intermediates, then a final byte
                std::size_t j = i + 2;
                while (j < output.size() && static_cast<uint8_t>(output[j]) >= 0x20 &&
                       static_cast<uint8_t>(output[j]) <= 0x3F)
                    ++j;
                if (j >= output.size() || static_cast<uint8_t>(output[j]) < 0x40 ||
                    static_cast<uint8_t>(output[j]) > 0x7E)
                    found += "broken CSI at " + std::to_string(i) + "; ";
                i = j;
            } else if (kind == '(' || kind == ')') {
                i += 2;                // a character set designation
            } else if (kind == ']') {  // OSC, ended by BEL or ST
                std::size_t end = output.find_first_of("\x07\x1B", i + 2);
                i = end == std::string::npos ? output.size() : end + (output[end] == '\x1B' ? 1 : 0);
            } else {
                i += 1;  // ESC and one character (ESC =, ESC >, ESC 7, ESC M)
            }
            continue;
        }
        if (b == '\r' || b == '\n' || b == '\b' || b == 0x07) continue;
        if (b < 0x20 || b == 0x7F) {
            found += "control " + std::to_string(b) + " at " + std::to_string(i) + "; ";
            continue;
        }
        // UTF-8: C1 controls are U+0080..U+009F, led by 0xC2.
        if (b == 0xC2 && i + 1 < output.size() && static_cast<uint8_t>(output[i + 1]) <= 0x9F)
            found += "C1 control at " + std::to_string(i) + "; ";
    }
    return found;
}

TEST_F(TerminalInTmux, RandomHostBytesLeaveOnlyTheScreensOwnControlsInItsOutput) {
    // xterm's description: its strings need no SI or SO, so any control here is foreign.
    launchWithTcpHost("TERM=xterm-256color");
    ASSERT_TRUE(screenShows("PF1")) << screen();
    run(tmux_ + "pipe-pane -o " + shellQuoted("cat > " + shellQuoted(folder_ + "/output")));
    std::mt19937 random(20240611);
    for (int burst = 0; burst < 40; ++burst) {
        std::string bytes;
        for (int i = 0; i < 500; ++i) {
            // Controls, ESC and CSI more often than an even spread would give them.
            int pick = static_cast<int>(random() % 8);
            if (pick == 0)
                bytes.push_back(static_cast<char>(random() % 0x20));
            else if (pick == 1)
                bytes += "\x1B[";
            else if (pick == 2)
                bytes.push_back(static_cast<char>(0x80 + random() % 0x20));
            else
                bytes.push_back(static_cast<char>(random() % 256));
        }
        hostSends(bytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A known end: leave any string or sequence, reset, and show a mark.
    hostSends("\x1B\\\x18\x1B" "c\x1B[2J\x1B[HALL-DONE");
    ASSERT_TRUE(screenShows("ALL-DONE")) << screen();
    run(tmux_ + "pipe-pane");
    std::string output = readFile(folder_ + "/output");
    ASSERT_GT(output.size(), 1000u);
    EXPECT_EQ(foreignControls(output), "");
}

long cpuTicks(const std::string& pid) {
    std::string stat = readFile("/proc/" + pid + "/stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::stringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {  // field 3 is the state
        if (index == 14) utime = std::stol(field);
        if (index == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

TEST_F(TerminalInTmux, AnIdleTerminalUsesAlmostNoProcessorTime) {
    launchWithTcpHost();
    ASSERT_TRUE(screenShows("PF1")) << screen();
    std::string pid = fileOnceWritten("pid");
    pid = pid.substr(0, pid.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the first frames drawn
    long before = cpuTicks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    long after = cpuTicks(pid);
    ASSERT_GE(before, 0);
    double seconds = static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
    RecordProperty("idle_cpu_seconds", std::to_string(seconds));
    EXPECT_LT(seconds, 0.1) << "idle for ten seconds";
}

// The bytes given as typed by the user's terminal, whatever tmux knows of them.
std::string asHex(const std::string& bytes) {
    std::string out;
    char digits[4];
    for (char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02x ", static_cast<uint8_t>(c));
        out += digits;
    }
    return out;
}

// tmux speaks no kitty keyboard protocol, but the pane takes raw bytes: the
// test answers kombu's query and reports SHIFT as such a terminal would.
TEST_F(TerminalInTmux, OnATerminalThatReportsShiftAloneTheLabelsFollowIt) {
    launchWithTcpHost();
    ASSERT_TRUE(screenShows("PF1")) << screen();
    run(tmux_ + "pipe-pane -o " + shellQuoted("cat > " + shellQuoted(folder_ + "/output")));
    keys("-H " + asHex("\x1b[?0u"));  // the answer: flags 0 now
    ASSERT_TRUE(eventually([&] { return readFile(folder_ + "/output").find("\x1b[>27u") != std::string::npos; }))
        << "kombu did not ask for the reports";
    keys("-H " + asHex("\x1b[57441;2u"));  // SHIFT pressed, no key typed
    EXPECT_TRUE(screenShows("LGIN   SEND   FILE   LOG")) << screen();
    keys("-H " + asHex("\x1b[57441;1:3u"));
    EXPECT_TRUE(screenShows("PF1    PF2")) << screen();
    keys("-H " + asHex("\x1b[97u\x1b[97;1:3u\x1b[98;2;66u|"));  // a, B, each with its release
    EXPECT_EQ(hostReceivesUntil('|'), "aB");
    keys("S-F10");
    ASSERT_TRUE(screenShows("本当に終了しますか")) << screen();
    keys("y");
    expectTerminalGivenBack();
    std::string output = readFile(folder_ + "/output");
    EXPECT_NE(output.find("\x1b[<u", output.find("\x1b[>27u")), std::string::npos) << "the flags were not given back";
}

}  // namespace
