// The whole program in a tmux window of its own: kombu started in an 80 x 25
// pane against a scripted TCP host, a pty host or a serial cable, read back
// through capture-pane.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cwchar>
#include <locale.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "line_test_support.h"

namespace kombu_tmux {

using Clock = std::chrono::steady_clock;

inline std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

inline bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What iconv makes of the bytes: the characters a terminal ought to show for them.
inline std::string iconvToUtf8(const std::string& bytes, const char* code) {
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
inline std::string withoutFillers(const std::string& row) {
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
inline bool eventually(Condition condition, int milliseconds = 5000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// What a descriptor (the far end of a cable, a peer) gives until 'done'
// holds for it, or until the deadline.
template <typename Done>
inline std::string readUntil(int fd, Done done, int milliseconds = 5000) {
    std::string got;
    eventually(
        [&] {
            pollfd reading{fd, POLLIN, 0};
            if (poll(&reading, 1, 50) == 1) {
                char buffer[256];
                long n = read(fd, buffer, sizeof buffer);
                if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
            }
            return done(got);
        },
        milliseconds);
    return got;
}

// Writes all of the bytes to a descriptor (a peer, a cable's far end, a
// pipe), waiting for room while 'going' holds: a kombu that stops reading
// fails the test, or lets a relay stop, instead of hanging the run.
template <typename Going>
inline bool writeAllWhile(int fd, std::string_view bytes, Going going) {
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    while (!bytes.empty() && going()) {
        pollfd room{fd, POLLOUT, 0};
        if (poll(&room, 1, 50) != 1) continue;
        // A socket's peer that has gone is an error, not a SIGPIPE for the test.
        long n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    fcntl(fd, F_SETFL, flags);
    return bytes.empty();
}

inline bool writeAllWithin(int fd, std::string_view bytes, int milliseconds = 30000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    return writeAllWhile(fd, bytes, [&] { return Clock::now() < deadline; });
}

// kombu's sending thread waits in the kernel for the port to take more: the
// host has stopped reading.  False where /proc does not tell.
inline bool senderWaitsOnThePort(const std::string& pid) {
    std::string tasks = "/proc/" + pid + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr) return false;
    bool waits = false;
    while (dirent* entry = readdir(folder)) {
        std::string task = tasks + "/" + entry->d_name;
        if (readFile(task + "/comm") != "kombu-send\n") continue;
        std::string call = readFile(task + "/syscall");
        call = call.substr(0, call.find(' '));
        waits = call == "7" || call == "271" || call == "73";  // poll, ppoll (x86-64), ppoll (arm64)
    }
    closedir(folder);
    return waits;
}

// The parameter file kombu writes with its default settings, the Kanji code
// (and XON/XOFF) given: tab stops every 8 columns, the two choice blocks,
// empty strings.
inline std::string parameterFile(bool decKanji, bool xonXoff = true) {
    std::string file;
    for (int column = 0; column < 82; ++column) file.push_back(static_cast<char>((column / 8 + 1) * 8));
    const uint16_t comm[13] = {
        0, 0, 0, 0, static_cast<uint16_t>(xonXoff ? 0 : 1), static_cast<uint16_t>(decKanji ? 1 : 0), 1, 0, 0,
        0, 1, 0, 2};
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

inline ShownStyle styleAt(const std::string& escapedLine, const std::string& text) {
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
                if (value == 0)
                    style = ShownStyle{};
                else if (value == 7)
                    style.reverse = true;
                else if (value == 27)
                    style.reverse = false;
                else if (value == 4)
                    style.underline = true;
                else if (value == 24)
                    style.underline = false;
                else if ((value >= 30 && value <= 37) || value == 39)
                    style.foreground = value;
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

// A process that is still there and not a zombie.
inline bool stillRunning(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A process a test knows only by its number (not its own child) still runs
// in the test's folder.  Numbers come round again within seconds on a busy
// machine: a number is killed only while it stands for the test's own.
inline bool runsIn(pid_t pid, const std::string& folder) {
    std::error_code error;
    const auto where = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
    return !error && where == std::filesystem::path(folder);
}

// The kombu a test started, once its window is gone: it ends on the hang-up
// in well under a second.  One that has not ended within ten (seen only in
// the sanitizer build, where a leak check at exit can wait for ever on a
// process group orphaned by the window's end) is ended here, with whatever
// it started, so that no run leaves a process behind.
inline void endLeftover(pid_t pid, const std::string& folder) {
    if (pid <= 0) return;
    if (eventually([&] { return !stillRunning(pid); }, 10000)) return;
    if (!runsIn(pid, folder)) return;
    const std::string children = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    std::ifstream list(children);
    for (pid_t child; list >> child;) kill(child, SIGKILL);
    kill(pid, SIGKILL);
}

class TerminalInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have("tmux")) GTEST_SKIP() << "tmux is not installed";
        static int servers = 0;
        std::string name = "kombu-e2e-" + std::to_string(getpid()) + "-" + std::to_string(servers++);
        // A folder of its own even where one of a process of the same number was left behind.
        std::string pattern = ::testing::TempDir() + name + "-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        ASSERT_EQ(mkdir((folder_ + "/config").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((folder_ + "/config/kombu").c_str(), 0700), 0);
        tmux_ = "tmux -u -f /dev/null -L " + folder_.substr(folder_.rfind('/') + 1) + " ";
    }

    void TearDown() override {
        if (tmux_.empty()) return;
        const std::string started = readFile(folder_ + "/pid");
        run(tmux_ + "kill-server 2>/dev/null");
        if (!started.empty()) endLeftover(static_cast<pid_t>(std::atol(started.c_str())), folder_);
        if (peer_ >= 0) close(peer_);
        if (listener_ >= 0) close(listener_);
        if (far_ >= 0) close(far_);
        endSerialCable();
        run("rm -rf " + shellQuoted(folder_));
        peer_ = listener_ = far_ = -1;
        tmux_.clear();
        received_.clear();
        cablePid_ = -1;
    }

    // A fresh window, folder and host for the next row of a table.
    void restart() {
        TearDown();
        SetUp();
    }

    // A listener on a free port of 127.0.0.1; returns kombu's argument for it.
    std::string tcpHost() {
        uint16_t port = line_test::listenOnLoopback(listener_);
        EXPECT_NE(port, 0);
        return "127.0.0.1:" + std::to_string(port);
    }

    // Runs kombu with these (shell-quoted) arguments in the folder, in a
    // UTF-8 locale whatever the developer's own.  The window's shell keeps
    // the terminal modes before and after and kombu's exit status; kombu's
    // pid is in the file "pid".  A wrapper (a command that runs the rest of
    // its line) stands between the window and kombu.
    void launch(const std::string& arguments, const std::string& environment = "", const std::string& wrapper = "") {
        writeFile(folder_ + "/run.sh",
                  "cd " + shellQuoted(folder_) + "\nstty -a > before\n" +
                      "sh -c 'echo $$ > pid; exec \"$@\"' sh env -u LC_ALL -u LC_CTYPE XDG_CONFIG_HOME=" +
                      shellQuoted(folder_ + "/config") + " LANG=C.UTF-8 " + environment + " " + wrapper + " " +
                      program_ + " " + arguments + "\necho $? > status\nstty -a > after\nexec sleep 60\n");
        run(tmux_ + "new-session -d -x 80 -y " + std::to_string(windowRows_) + " " +
            shellQuoted("sh " + shellQuoted(folder_ + "/run.sh")));
    }

    void launchWithTcpHost(const std::string& environment = "", const std::string& wrapper = "") {
        launch(tcpHost(), environment, wrapper);
        acceptHost();
    }

    // The TCP host takes kombu's connection.
    void acceptHost() {
        pollfd waiting{listener_, POLLIN, 0};
        ASSERT_EQ(poll(&waiting, 1, 5000), 1) << screen();
        peer_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(peer_, 0);
    }

    void hostSends(const std::string& bytes) { ASSERT_TRUE(writeAllWithin(peer_, bytes)) << "kombu did not read"; }

    // What the host has received since it last looked (waits a moment for more).
    // The TCP host goes: it closes its end, with a reset when asked.
    void tcpHostGoes(bool reset) {
        if (reset) {
            linger abort{1, 0};  // close sends RST
            ASSERT_EQ(setsockopt(peer_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
        }
        close(peer_);
        peer_ = -1;
    }
    std::string hostReceived(int milliseconds = 200) {
        auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (Clock::now() < deadline) {
            pollfd reading{peer_, POLLIN, 0};
            if (poll(&reading, 1, 20) != 1) continue;
            char buffer[4096];
            long n = read(peer_, buffer, sizeof buffer);
            if (n <= 0) break;
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        std::string got;
        got.swap(received_);
        return got;
    }

    // A serial cable: a socat pair of ptys in the folder.  Returns the end
    // kombu opens; the far end is open in 'far_'.
    std::string serialCable() {
        std::string a = folder_ + "/ttyA", b = folder_ + "/ttyB";
        cablePid_ = line_test::startCable(a, b);
        EXPECT_TRUE(eventually([&] { return access(b.c_str(), F_OK) == 0 && access(a.c_str(), F_OK) == 0; }));
        far_ = open(b.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(far_, 0);
        return a;
    }

    // The cable pulled: socat ends, and its ptys and their names go with it
    // (a socat that had to be killed outright leaves its names to remove).
    void endSerialCable() {
        if (cablePid_ <= 0) return;
        if (!line_test::endHelperProcess(cablePid_)) {
            unlink((folder_ + "/ttyA").c_str());
            unlink((folder_ + "/ttyB").c_str());
        }
        cablePid_ = -1;
    }

    std::string kombuPid() {
        std::string pid = fileOnceWritten("pid");
        return pid.substr(0, pid.find('\n'));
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
    // SHIFT+F4 with the file's name: the log is open when "ログ開始" shows.
    void openLog(const std::string& name) {
        keys("S-F4");
        ASSERT_TRUE(screenShows("ログファイル名入力")) << screen();
        type(name);
        keys("Enter");
        ASSERT_TRUE(screenShows("ログ開始")) << screen();
    }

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

    std::string folder_, tmux_, received_;
    pid_t cablePid_ = -1;               // the serial cable's socat
    std::string program_ = KOMBU_PATH;  // the kombu that launch() starts
    int windowRows_ = 25;               // of the window launch() opens
    int listener_ = -1;
    int peer_ = -1;
    int far_ = -1;  // the far end of a serial cable
};

}  // namespace kombu_tmux
