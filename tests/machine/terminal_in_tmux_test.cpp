// The whole program as the user meets it: kombu in an 80 x 25 tmux window of
// its own, against a scripted TCP host, a pty host or a serial cable.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cwchar>
#include <locale.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What iconv makes of the bytes: the characters a terminal ought to show for them.
std::string iconvToUtf8(const std::string& bytes, const char* code) {
    static int count = 0;
    std::string path = ::testing::TempDir() + "kombu_iconv_" + std::to_string(getpid()) + "_" + std::to_string(count++);
    writeFile(path, bytes);
    std::string out = run(std::string("iconv -f ") + code + " -t UTF-8 " + path);
    std::remove(path.c_str());
    return out;
}

// A row of the screen as the characters it shows.  A double-byte character
// fills two columns: one the user's terminal draws narrow (a ruled line) is
// followed by a filler, which is left out here.
std::string withoutFillers(const std::string& row) {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    locale_t previous = uselocale(utf8);
    std::string out;
    for (std::size_t i = 0; i < row.size();) {
        auto lead = static_cast<uint8_t>(row[i]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = lead < 0x80 ? lead : lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; k < length && i + k < row.size(); ++k) c = (c << 6) | (row[i + k] & 0x3F);
        out.append(row, i, length);
        i += length;
        bool singleByteCode = c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F);
        if (!singleByteCode && wcwidth(static_cast<wchar_t>(c)) == 1 && i < row.size()) {
            auto next = static_cast<uint8_t>(row[i]);
            i += next < 0x80 ? 1 : next < 0xE0 ? 2 : next < 0xF0 ? 3 : 4;
        }
    }
    uselocale(previous);
    return out;
}

template <typename Condition>
bool eventually(Condition condition, int milliseconds = 5000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The parameter file kombu writes with its default settings, the Kanji code
// given: tab stops every 8 columns, the two choice blocks, empty strings.
std::string parameterFile(bool decKanji) {
    std::string file;
    for (int column = 0; column < 82; ++column) file.push_back(static_cast<char>((column / 8 + 1) * 8));
    const uint16_t comm[13] = {0, 0, 0, 0, 0, static_cast<uint16_t>(decKanji ? 1 : 0), 1, 0, 0, 0, 1, 0, 2};
    const uint16_t feature[9] = {1, 0, 0, 0, 1, 1, 0, 1, 1};
    for (uint16_t word : comm) file += {static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
    for (uint16_t word : feature) file += {static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
    file.append(1200, '\0');
    return file;
}

// The style of each shown character in a line of `tmux capture-pane -e`.
struct ShownStyle {
    bool reverse = false;
    bool underline = false;
    int foreground = 39;
};

ShownStyle styleAt(const std::string& escapedLine, const std::string& text) {
    ShownStyle style;
    std::string plain;
    std::vector<ShownStyle> styles;
    for (std::size_t i = 0; i < escapedLine.size();) {
        if (escapedLine[i] == '\x1B' && i + 1 < escapedLine.size() && escapedLine[i + 1] == '[') {
            std::size_t end = escapedLine.find_first_of("m", i);
            std::string parameters = escapedLine.substr(i + 2, end - i - 2);
            std::stringstream list(parameters.empty() ? "0" : parameters);
            std::string number;
            while (std::getline(list, number, ';')) {
                int value = number.empty() ? 0 : std::stoi(number);
                if (value == 0) style = ShownStyle{};
                else if (value == 7) style.reverse = true;
                else if (value == 27) style.reverse = false;
                else if (value == 4) style.underline = true;
                else if (value == 24) style.underline = false;
                else if ((value >= 30 && value <= 37) || value == 39) style.foreground = value;
            }
            i = end + 1;
            continue;
        }
        plain.push_back(escapedLine[i]);
        styles.push_back(style);
        ++i;
    }
    std::size_t at = plain.find(text);
    return at == std::string::npos ? ShownStyle{false, false, -1} : styles[at];
}

class TerminalInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have("tmux")) GTEST_SKIP() << "tmux is not installed";
        static int servers = 0;
        std::string name = "kombu-e2e-" + std::to_string(getpid()) + "-" + std::to_string(servers++);
        folder_ = ::testing::TempDir() + name;
        ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((folder_ + "/config").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((folder_ + "/config/kombu").c_str(), 0700), 0);
        tmux_ = "tmux -u -f /dev/null -L " + name + " ";
    }

    void TearDown() override {
        if (tmux_.empty()) return;
        run(tmux_ + "kill-server 2>/dev/null");
        if (peer_ >= 0) close(peer_);
        if (listener_ >= 0) close(listener_);
        if (!helperPid_.empty()) run("kill " + helperPid_ + " 2>/dev/null");
        run("rm -rf " + shellQuoted(folder_));
        peer_ = listener_ = -1;
        tmux_.clear();
        received_.clear();
        helperPid_.clear();
    }

    // A fresh window, folder and host for the next row of a table.
    void restart() {
        TearDown();
        SetUp();
    }

    // A listener on a free port of 127.0.0.1; returns kombu's argument for it.
    std::string tcpHost() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener_, 1), 0);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }

    // Runs kombu with these (shell-quoted) arguments in the folder.  The
    // window's shell keeps the terminal modes before and after and kombu's
    // exit status; kombu's pid is in the file "pid".
    void launch(const std::string& arguments, const std::string& environment = "") {
        writeFile(folder_ + "/run.sh", "cd " + shellQuoted(folder_) + "\nstty -a > before\n" +
                                           "sh -c 'echo $$ > pid; exec \"$@\"' sh env XDG_CONFIG_HOME=" +
                                           shellQuoted(folder_ + "/config") + " LANG=C.UTF-8 " + environment + " " +
                                           KOMBU_PATH + " " + arguments + "\necho $? > status\nstty -a > after\n" +
                                           "exec sleep 60\n");
        run(tmux_ + "new-session -d -x 80 -y 25 " + shellQuoted("sh " + shellQuoted(folder_ + "/run.sh")));
    }

    void launchWithTcpHost(const std::string& environment = "") {
        launch(tcpHost(), environment);
        pollfd waiting{listener_, POLLIN, 0};
        ASSERT_EQ(poll(&waiting, 1, 5000), 1) << screen();
        peer_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(peer_, 0);
    }

    void hostSends(const std::string& bytes) {
        ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
    }

    // What the host receives up to (not including) 'sentinel', within five seconds.
    std::string hostReceivesUntil(char sentinel) {
        std::string got;
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline) {
            std::size_t at = received_.find(sentinel);
            if (at != std::string::npos) {
                got = received_.substr(0, at);
                received_.erase(0, at + 1);
                return got;
            }
            pollfd reading{peer_, POLLIN, 0};
            if (poll(&reading, 1, 100) != 1) continue;
            char buffer[256];
            long n = read(peer_, buffer, sizeof buffer);
            if (n <= 0) break;
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        return "(no " + std::string(1, sentinel) + " within five seconds; got '" + received_ + "')";
    }

    std::string screen(bool escapes = false) { return run(tmux_ + "capture-pane -p" + (escapes ? " -e" : "")); }
    std::string row(int index, bool escapes = false) {
        std::stringstream lines(screen(escapes));
        std::string line;
        for (int r = 0; r <= index && std::getline(lines, line); ++r) {
        }
        return line;
    }
    bool screenShows(const std::string& text) {
        return eventually([&] { return screen().find(text) != std::string::npos; });
    }
    void keys(const std::string& names) { run(tmux_ + "send-keys " + names); }
    void type(const std::string& text) { run(tmux_ + "send-keys -l " + shellQuoted(text)); }

    std::string fileOnceWritten(const std::string& name) {
        std::string text;
        eventually([&] { return !(text = readFile(folder_ + "/" + name)).empty(); });
        return text;
    }
    bool kombuEnded() {
        return eventually([&] { return !readFile(folder_ + "/status").empty(); });
    }
    // The pane's terminal modes as the shell had them before kombu and has them after.
    void expectTerminalGivenBack() {
        ASSERT_TRUE(kombuEnded()) << screen();
        EXPECT_EQ(fileOnceWritten("after"), readFile(folder_ + "/before"));
    }

    std::string folder_, tmux_, received_, helperPid_;
    int listener_ = -1;
    int peer_ = -1;
};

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
    // Bold shows as cyan; the colours 30..47 have no place on this screen.
    hostSends("\x1B[2J\x1B[H\x1B[7mREV\x1B[m \x1B[4mUND\x1B[m \x1B[1mBLD\x1B[m \x1B[1;7;4mALL\x1B[m "
              "\x1B[31mRED\x1B[m plain");
    ASSERT_TRUE(screenShows("plain")) << screen();
    std::string line = row(0, true);
    const struct {
        const char* text;
        ShownStyle style;
    } expected[] = {
        {"REV", {true, false, 37}},
        {"UND", {false, true, 37}},
        {"BLD", {false, false, 36}},
        {"ALL", {true, true, 36}},
        {"RED", {false, false, 37}},
        {"plain", {false, false, 37}},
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
        {"F1", "\x8FP"}, {"F2", "\x8FQ"}, {"F3", "\x8FR"}, {"F4", "\x8FS"},
        {"F5", "\x9B" "1~"}, {"F6", "\x9B" "4~"}, {"F7", "\x9B" "3~"}, {"F8", "\x9B" "29~"},
        {"F9", "\x9B" "2~"}, {"F10", "\r\n"},
        {"S-F1", ""},  // the login string is empty
        {"Up", "\x9B" "A"}, {"Down", "\x9B" "B"}, {"Right", "\x9B" "C"}, {"Left", "\x9B" "D"},
        {"IC", ""}, {"DC", "\x7F"}, {"S-DC", "\x18"}, {"NPage", "\x9B" "6~"}, {"PPage", "\x9B" "5~"},
        {"Home", ""}, {"End", "\x9B" "28~"},  // HOME/CLR and HELP
        {"BSpace", "\x7F"}, {"Enter", "\r"}, {"C-Space", std::string(1, '\0')}, {"Escape", "\x1B"},
        {"Tab", "\t"}, {"C-a", "\x01"}, {"a", "a"},
        {"KP0", "0"}, {"KP1", "1"}, {"KP5", "5"}, {"KP9", "9"}, {"KP.", "."}, {"KP-", "-"},
        {"KP+", "+"}, {"KP*", "*"}, {"KP/", "/"}, {"KPEnter", "="},  // the PC-9801 keypad's =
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

TEST_F(TerminalInTmux, TheLogHoldsWhatWasReceivedWithDecKanjiAsShiftJis) {
    launchWithTcpHost();
    ASSERT_TRUE(screenShows("PF1")) << screen();
    keys("S-F4");
    ASSERT_TRUE(screenShows("ログファイル名入力")) << screen();
    type("host.log");
    keys("Enter");
    ASSERT_TRUE(screenShows("ログ開始")) << screen();
    hostSends("logged line\r\n\xB4\xC1\xBB\xFA\x1B[1mend\r\n");  // DEC Kanji 漢字
    ASSERT_TRUE(screenShows("end")) << screen();
    keys("S-F4");
    ASSERT_TRUE(screenShows("ログ終了")) << screen();
    EXPECT_EQ(readFile(folder_ + "/host.log"), "logged line\r\n\x8A\xBF\x8E\x9A\x1B[1mend\r\n");
}

TEST_F(TerminalInTmux, OnSigtermTheLogAndParametersAreKeptAndTheTerminalGivenBack) {
    launchWithTcpHost();
    ASSERT_TRUE(screenShows("PF1")) << screen();
    keys("S-F4");
    ASSERT_TRUE(screenShows("ログファイル名入力")) << screen();
    type("cut.log");
    keys("Enter");
    ASSERT_TRUE(screenShows("ログ開始")) << screen();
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
        // DEC Kanji carries no half-width katakana: both ways they become full width.
        {true, "日本語 カタカナ ガッコウ", "漢字 ｶﾞｯｺｳ", "漢字 ガッコウ"},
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
    std::string a = folder_ + "/ttyA", b = folder_ + "/ttyB";
    helperPid_ = run("socat pty,raw,echo=0,link=" + a + " pty,raw,echo=0,link=" + b +
                     " >/dev/null 2>&1 & echo $!");
    helperPid_ = helperPid_.substr(0, helperPid_.find('\n'));
    ASSERT_TRUE(eventually([&] { return access(b.c_str(), F_OK) == 0 && access(a.c_str(), F_OK) == 0; }));
    int far = open(b.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(far, 0);
    launch(shellQuoted(a));
    ASSERT_TRUE(screenShows("PF1")) << screen();
    const std::string text = "\x1B[12;1Hover the cable \xB4\xC1";
    ASSERT_EQ(write(far, text.data(), text.size()), static_cast<long>(text.size()));
    EXPECT_TRUE(screenShows("over the cable 漢")) << screen();
    keys("F1");
    type("x");
    std::string got;
    eventually([&] {
        pollfd reading{far, POLLIN, 0};
        if (poll(&reading, 1, 50) == 1) {
            char buffer[64];
            long n = read(far, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        }
        return got.size() >= 3;
    });
    EXPECT_EQ(got, "\x8FPx");
    close(far);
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
                i += 2;  // a character set designation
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
            if (pick == 0) bytes.push_back(static_cast<char>(random() % 0x20));
            else if (pick == 1) bytes += "\x1B[";
            else if (pick == 2) bytes.push_back(static_cast<char>(0x80 + random() % 0x20));
            else bytes.push_back(static_cast<char>(random() % 256));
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

}  // namespace
