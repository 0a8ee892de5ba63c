// File transfer end to end: lrzsz on the far side of a pty,
// a TCP connection and a serial cable, and kombu's own programs on this side.
// Every file carries every byte value, telnet's IAC, XON, XOFF, CAN and a
// ZMODEM header of its own, and must arrive whole.
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tmux_terminal.h"

namespace {

using namespace kombu_tmux;

std::string awkwardBytes(std::size_t size) {
    std::string bytes;
    for (int round = 0; round < 2; ++round)
        for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
    bytes += "\xff\xff\xff\xfb\x01\xff\xfd\x00\x11\x13\x13\x11\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18";
    bytes += std::string("**\x18" "B00000000000000\r\x8a\x11");
    std::mt19937 random(27);
    while (bytes.size() < size) bytes.push_back(static_cast<char>(random()));
    return bytes;
}

// A program on the far side with the descriptor as its standard input and
// output, in the given folder.
pid_t farProgram(int fd, const std::string& folder, std::vector<std::string> words) {
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        dup2(fd, 0);
        dup2(fd, 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

// The far program's exit status, or -1 when it has not ended in time.
int endOf(pid_t child, int milliseconds = 30000) {
    int status = -1;
    bool ended = eventually([&] { return waitpid(child, &status, WNOHANG) == child; }, milliseconds);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The server's side of a telnet connection, as much as a host's sz or rz
// behind it needs: binary both ways offered at once, every other option
// refused, IAC doubled in the program's bytes and undoubled in kombu's, and
// every command taken out of them.
class TelnetServer {
public:
    static constexpr uint8_t IAC = 0xFF, SB = 0xFA, SE = 0xF0, WILL = 0xFB, WONT = 0xFC, DO = 0xFD, DONT = 0xFE;
    static constexpr uint8_t BINARY = 0, SGA = 3;

    static std::string opening() {
        return {char(IAC),    char(WILL), char(BINARY), char(IAC), char(DO),
                char(BINARY), char(IAC),  char(WILL),   char(SGA)};
    }

    static std::string doubled(const char* bytes, std::size_t size) {
        std::string out;
        for (std::size_t i = 0; i < size; ++i) {
            out.push_back(bytes[i]);
            if (static_cast<uint8_t>(bytes[i]) == IAC) out.push_back(bytes[i]);
        }
        return out;
    }

    // kombu's bytes: the program's data, and the replies its requests want.
    std::string fromKombu(const char* bytes, std::size_t size, std::string& replies) {
        std::string data;
        for (std::size_t i = 0; i < size; ++i) {
            const auto b = static_cast<uint8_t>(bytes[i]);
            switch (state_) {
            case State::data:
                if (b == IAC)
                    state_ = State::command;
                else
                    data.push_back(bytes[i]);
                break;
            case State::command:
                if (b == IAC) {
                    data.push_back(bytes[i]);
                    state_ = State::data;
                } else if (b >= WILL) {
                    verb_ = b;
                    state_ = State::option;
                } else {
                    state_ = b == SB ? State::sub : State::data;
                }
                break;
            case State::option:
                answer(verb_, b, replies);
                state_ = State::data;
                break;
            case State::sub:
                if (b == IAC) state_ = State::subCommand;
                break;
            case State::subCommand: state_ = b == SE ? State::data : State::sub; break;
            }
        }
        return data;
    }

private:
    void answer(uint8_t verb, uint8_t option, std::string& replies) {
        const bool ours = option == BINARY || option == SGA;
        if ((verb == DO && ours) || (verb == WILL && option == BINARY)) return;  // as offered
        if (verb == DO || verb == WILL) {
            if (!refused_[verb == DO ? 0 : 1][option])
                replies += {char(IAC), char(verb == DO ? WONT : DONT), char(option)};
            refused_[verb == DO ? 0 : 1][option] = true;
        }
    }
    enum class State { data, command, option, sub, subCommand };
    State state_ = State::data;
    uint8_t verb_ = 0;
    bool refused_[2][256] = {};
};

// A program behind a telnet server on the connection kombu made, in the
// given folder, until it ends; the relay and the program end with the test
// however it ends.
class BehindTelnet {
public:
    BehindTelnet(int peer, const std::string& folder, std::vector<std::string> words) : peer_(peer) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        program_ = farProgram(pair[1], folder, std::move(words));
        close(pair[1]);
        relayed_ = pair[0];
        relay_ = std::thread([this] { run(); });
    }
    ~BehindTelnet() {
        relaying_ = false;
        if (relay_.joinable()) relay_.join();
        if (program_ > 0) {
            kill(program_, SIGKILL);
            waitpid(program_, nullptr, 0);
        }
        if (relayed_ >= 0) close(relayed_);
    }
    // The program's exit status, once it and the relay have ended.
    int status() {
        const int ended = endOf(program_, 60000);
        program_ = -1;
        relaying_ = false;
        if (relay_.joinable()) relay_.join();
        return ended;
    }

private:
    void run() {
        TelnetServer server;
        if (!writeAll(peer_, TelnetServer::opening())) return;
        char buffer[8192];
        while (relaying_) {
            pollfd both[2] = {{relayed_, POLLIN, 0}, {peer_, POLLIN, 0}};
            if (poll(both, 2, 50) <= 0) continue;
            if (both[0].revents) {
                long n = read(relayed_, buffer, sizeof buffer);
                if (n <= 0 || !writeAll(peer_, TelnetServer::doubled(buffer, static_cast<std::size_t>(n)))) break;
            }
            if (both[1].revents) {
                long n = read(peer_, buffer, sizeof buffer);
                if (n <= 0) break;
                std::string replies;
                const std::string data = server.fromKombu(buffer, static_cast<std::size_t>(n), replies);
                if (!writeAll(peer_, replies) || !writeAll(relayed_, data)) break;
            }
        }
    }
    // A side that stops reading holds the relay only until it is told to stop.
    bool writeAll(int fd, const std::string& bytes) {
        return writeAllWhile(fd, bytes, [this] { return relaying_.load(); });
    }

    int peer_;
    int relayed_ = -1;
    pid_t program_ = -1;
    std::atomic<bool> relaying_{true};
    std::thread relay_;
};

// The host's sz or rz behind a relay of some 40 KB a second in the direction
// the file goes, with as little on its way as on a slow line: what the
// sender wrote before a cancel is what the receiver drops after it.  The
// relay and the program end with the test however it ends: a thread left
// joinable would abort the run and leave its tmux behind.
class BehindSlowRelay {
public:
    enum class Slow { fromProgram, toProgram };

    BehindSlowRelay(int peer, const std::string& folder, std::vector<std::string> words, Slow slow)
        : peer_(peer), slow_(slow) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        for (int end : pair) {
            int small = 4096;
            setsockopt(end, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            setsockopt(end, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        program_ = farProgram(pair[1], folder, std::move(words));
        close(pair[1]);
        relayed_ = pair[0];
        relay_ = std::thread([this] { run(); });
    }
    ~BehindSlowRelay() {
        stop();
        if (program_ > 0) {
            kill(program_, SIGKILL);
            waitpid(program_, nullptr, 0);
        }
        if (relayed_ >= 0) close(relayed_);
    }
    // The program's exit status (-1 when it had not ended in time); the relay
    // stops with it, and the host's own bytes go on from here.
    int status() {
        const int ended = endOf(program_);
        program_ = -1;
        stop();
        return ended;
    }

private:
    void stop() {
        relaying_ = false;
        if (relay_.joinable()) relay_.join();
    }
    void run() {
        auto going = [this] { return relaying_.load(); };
        char buffer[2048];
        while (relaying_) {
            pollfd both[2] = {{relayed_, POLLIN, 0}, {peer_, POLLIN, 0}};
            if (poll(both, 2, 50) <= 0) continue;
            if (both[0].revents) {
                long n = read(relayed_, buffer, sizeof buffer);
                if (n <= 0 || !writeAllWhile(peer_, {buffer, static_cast<std::size_t>(n)}, going)) break;
                if (slow_ == Slow::fromProgram) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (both[1].revents) {
                long n = read(peer_, buffer, sizeof buffer);
                if (n <= 0 || !writeAllWhile(relayed_, {buffer, static_cast<std::size_t>(n)}, going)) break;
                if (slow_ == Slow::toProgram) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }

    int peer_;
    Slow slow_;
    pid_t program_ = -1;
    int relayed_ = -1;
    std::atomic<bool> relaying_{true};
    std::thread relay_;
};

class FileTransferInTmux : public TerminalInTmux {
protected:
    void SetUp() override {
        TerminalInTmux::SetUp();
        if (IsSkipped()) return;
        if (!have("sz") || !have("rz")) GTEST_SKIP() << "lrzsz is not installed";
        for (const char* name : {"/src", "/dl", "/in"}) ASSERT_EQ(mkdir((folder_ + name).c_str(), 0700), 0);
        data_ = awkwardBytes(200 * 1024);
        writeFile(folder_ + "/src/data.bin", data_);
    }

    std::vector<std::string> namesIn(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_ + "/" + folder))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // kombu with a program of the shell's in its pty, the download folder dl.
    void launchPtyHost(const std::string& script, const std::string& options = "") {
        launch("--download-dir dl " + options + " -- sh -c " + shellQuoted(script));
    }

    // A far program's exit status, written by its shell to the file.
    std::string statusWithin(const std::string& name) {
        std::string text;
        eventually([&] { return !(text = readFile(folder_ + "/" + name)).empty(); }, slowMs);
        return text;
    }

    void largeTransferEndedBy(const std::function<void()>& end, const char* message, bool overCable = false);

    // kombu's rz: the one whose folder is in the download folder.
    pid_t receiverInDownloads() const {
        const std::string downloads = std::filesystem::canonical(folder_ + "/dl").string() + "/";
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            if (readFile(entry.path().string() + "/comm") != "rz\n") continue;
            std::error_code error;
            const auto folder = std::filesystem::read_symlink(entry.path() / "cwd", error).string();
            if (!error && folder.starts_with(downloads)) return std::stoi(pid);
        }
        return -1;
    }

    static constexpr int slowMs = 60000;
    std::string data_;
};

TEST_F(FileTransferInTmux, AHostsSzInThePtyPutsTheFileWholeInTheDownloadFolder) {
    launchPtyHost("cd src && sz -q data.bin; echo transfer over; exec sleep 60");
    ASSERT_TRUE(screenShows("受信終了　data.bin")) << screen();
    EXPECT_EQ(readFile(folder_ + "/dl/data.bin"), data_);
    EXPECT_EQ(namesIn("dl"), std::vector<std::string>{"data.bin"});  // its own folder is gone
    // What the host sends afterwards is the screen's again.
    EXPECT_TRUE(screenShows("transfer over")) << screen();
}

TEST_F(FileTransferInTmux, ASecondFileOfTheSameNameIsKeptBesideTheFirst) {
    launchPtyHost("cd src && sz -q data.bin && sz -q data.bin; exec sleep 60");
    ASSERT_TRUE(screenShows("同じ名前があるので data.bin.1 として保存")) << screen();
    EXPECT_EQ(readFile(folder_ + "/dl/data.bin"), data_);
    EXPECT_EQ(readFile(folder_ + "/dl/data.bin.1"), data_);
}

TEST_F(FileTransferInTmux, WithDetectionOffTheHeaderIsOnlyText) {
    launchPtyHost("cd src && sz -q data.bin </dev/null; printf '\\r\\nsz-has-given-up\\r\\n'; exec sleep 60",
                  "--zmodem off");
    ASSERT_TRUE(screenShows("sz-has-given-up")) << screen();
    EXPECT_EQ(screen().find("ZMODEM"), std::string::npos) << screen();
    EXPECT_TRUE(namesIn("dl").empty());
}

TEST_F(FileTransferInTmux, OverTcpTheFileArrivesWhole) {
    launch("--download-dir dl " + tcpHost());
    ASSERT_NO_FATAL_FAILURE(acceptHost());
    ASSERT_TRUE(screenShows("PF1")) << screen();
    const pid_t sz = farProgram(peer_, folder_ + "/src", {"sz", "-q", "data.bin"});
    EXPECT_EQ(endOf(sz), 0);
    ASSERT_TRUE(screenShows("受信終了　data.bin")) << screen();
    EXPECT_EQ(readFile(folder_ + "/dl/data.bin"), data_);
}

// Over telnet the host's telnet server doubles every IAC of sz's, and
// kombu's telnet layer undoes it before rz sees the bytes.
TEST_F(FileTransferInTmux, OverTelnetTheFileArrivesWhole) {
    launch("--download-dir dl telnet:" + tcpHost());
    ASSERT_NO_FATAL_FAILURE(acceptHost());
    ASSERT_TRUE(screenShows("PF1")) << screen();
    BehindTelnet host(peer_, folder_ + "/src", {"sz", "-q", "data.bin"});
    EXPECT_EQ(host.status(), 0) << screen();
    ASSERT_TRUE(screenShows("受信終了　data.bin")) << screen();
    EXPECT_EQ(readFile(folder_ + "/dl/data.bin"), data_);
}

TEST_F(FileTransferInTmux, OverTelnetAHostsRzGetsTheFileTheUserNames) {
    launch("telnet:" + tcpHost());
    ASSERT_NO_FATAL_FAILURE(acceptHost());
    ASSERT_TRUE(screenShows("PF1")) << screen();
    BehindTelnet host(peer_, folder_ + "/in", {"rz", "-q"});
    ASSERT_TRUE(screenShows("ホストが受信を待っています")) << screen();
    type("src/data.bin");
    keys("Enter");
    EXPECT_EQ(host.status(), 0) << screen();
    EXPECT_TRUE(screenShows("送信終了")) << screen();
    EXPECT_EQ(readFile(folder_ + "/in/data.bin"), data_);
}

// A download folder on a disk too small for the file: rz fails (lrzsz's
// removes what it wrote itself), the 25th row says so, nothing is left in
// the folder, and the terminal goes on.
TEST_F(FileTransferInTmux, AFullDiskEndsTheTransferAndLeavesNoPart) {
    const std::string disk = folder_ + "/dl";
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << ")";
    struct Unmount {
        std::string folder;
        ~Unmount() { umount2(folder.c_str(), MNT_DETACH); }
    } unmount{disk};
    launch("--download-dir dl " + tcpHost());
    ASSERT_NO_FATAL_FAILURE(acceptHost());
    ASSERT_TRUE(screenShows("PF1")) << screen();
    const pid_t sz = farProgram(peer_, folder_ + "/src", {"sz", "-q", "data.bin"});
    ASSERT_TRUE(eventually([&] { return screen().find("転送に失敗しました") != std::string::npos; }, slowMs))
        << screen();
    EXPECT_NE(endOf(sz), 0);
    EXPECT_TRUE(namesIn("dl").empty());
    hostSends("\r\nthe host again\r\n");
    EXPECT_TRUE(screenShows("the host again")) << screen();
    hostReceived();
    type("z");
    EXPECT_EQ(hostReceivesUntil('z'), "");
}

// Without lrzsz on this side the 25th row names the package, and the host's
// sz is cancelled instead of left waiting.
TEST_F(FileTransferInTmux, AMissingProgramIsNamedAndTheHostsSzCancelled) {
    launch("--download-dir dl " + tcpHost(), "PATH=/nonexistent");
    ASSERT_NO_FATAL_FAILURE(acceptHost());
    ASSERT_TRUE(screenShows("PF1")) << screen();
    const pid_t sz = farProgram(peer_, folder_ + "/src", {"sz", "-q", "data.bin"});
    ASSERT_TRUE(screenShows("lrzsz パッケージを入れてください")) << screen();
    EXPECT_NE(endOf(sz), 0);
    EXPECT_TRUE(namesIn("dl").empty());
}

// A ZRQINIT and then garbage: the garbage is the transfer's, never the
// screen's; ESC ends the wait and the terminal goes on.
TEST_F(FileTransferInTmux, AHeaderFollowedByGarbageIsStoppedByEsc) {
    launch("--download-dir dl " + tcpHost());
    ASSERT_NO_FATAL_FAILURE(acceptHost());
    ASSERT_TRUE(screenShows("PF1")) << screen();
    hostSends(std::string("**\x18" "B00000000000000\r\x8a\x11") + "\x1b[2J\x1b[5;5Hgarbage" + awkwardBytes(3000));
    ASSERT_TRUE(screenShows("ZMODEM受信")) << screen();
    EXPECT_EQ(screen().find("garbage"), std::string::npos) << screen();
    keys("Escape");
    ASSERT_TRUE(screenShows("転送を中止しました")) << screen();
    hostSends("\r\nthe host again\r\n");
    EXPECT_TRUE(screenShows("the host again")) << screen();
    EXPECT_EQ(screen().find("garbage"), std::string::npos) << screen();
    EXPECT_TRUE(namesIn("dl").empty());
}

// At 115200 bps with XON/XOFF on: ZMODEM's own escaping keeps the XON and
// XOFF of the file from reaching the line as such.
TEST_F(FileTransferInTmux, OverASerialCableWithXonXoffTheFileArrivesWhole) {
    const std::string cable = serialCable();
    launch("--download-dir dl --speed 115200 --flow xon " + cable);
    ASSERT_TRUE(screenShows("PF1")) << screen();
    const pid_t sz = farProgram(far_, folder_ + "/src", {"sz", "-q", "data.bin"});
    EXPECT_EQ(endOf(sz), 0);
    ASSERT_TRUE(screenShows("受信終了　data.bin")) << screen();
    EXPECT_EQ(readFile(folder_ + "/dl/data.bin"), data_);
}

// The host's shell after its sz, over the cable: its words follow the
// session's end on the screen, none of them read away by the program.
TEST_F(FileTransferInTmux, OverASerialCableWhatFollowsTheSessionReachesTheScreen) {
    const std::string cable = serialCable();
    launch("--download-dir dl --speed 115200 --flow none " + cable);
    ASSERT_TRUE(screenShows("PF1")) << screen();
    const pid_t sz =
        farProgram(far_, folder_ + "/src", {"sh", "-c", "sz -q data.bin && printf 'sz done\\r\\n'; exec sleep 60"});
    ASSERT_TRUE(screenShows("sz done")) << screen();
    EXPECT_TRUE(screenShows("受信終了　data.bin")) << screen();
    EXPECT_EQ(readFile(folder_ + "/dl/data.bin"), data_);
    kill(sz, SIGKILL);
    waitpid(sz, nullptr, 0);
}

// The host's "OO" comes late (a busy host, a relay on its way): the
// transfer has ended without it, and it stays off the screen, while what
// the host says after it reaches the screen.
TEST_F(FileTransferInTmux, OverASerialCableALateOverAndOutStaysOffTheScreen) {
    const std::string cable = serialCable();
    launch("--download-dir dl --speed 115200 --flow none " + cable);
    ASSERT_TRUE(screenShows("PF1")) << screen();
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    struct Far {
        pid_t sz = -1;
        int relayed = -1;
        std::atomic<bool> relaying{true};
        std::atomic<bool> overAndOutHeld{false};
        std::thread relay;
        ~Far() {
            relaying = false;
            if (relay.joinable()) relay.join();
            if (sz > 0) {
                kill(sz, SIGKILL);
                waitpid(sz, nullptr, 0);
            }
            if (relayed >= 0) close(relayed);
        }
    } far;
    far.sz = farProgram(pair[1], folder_ + "/src", {"sz", "-q", "data.bin"});
    far.relayed = pair[0];
    close(pair[1]);
    far.relay = std::thread([&] {
        auto going = [&] { return far.relaying.load(); };
        char buffer[8192];
        std::string said;  // the tail of sz's bytes, where its ZFIN is looked for
        bool finSaid = false;
        while (far.relaying) {
            pollfd both[2] = {{far.relayed, POLLIN, 0}, {far_, POLLIN, 0}};
            if (poll(both, 2, 50) <= 0) continue;
            if (both[0].revents) {
                long n = read(far.relayed, buffer, sizeof buffer);
                if (n <= 0) break;
                const std::string bytes(buffer, static_cast<std::size_t>(n));
                if (finSaid && bytes.find("OO") != std::string::npos) {
                    far.overAndOutHeld = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                said = said.substr(said.size() > 8 ? said.size() - 8 : 0) + bytes;
                finSaid = finSaid || said.find("\x18" "B08") != std::string::npos;
                if (!writeAllWhile(far_, {buffer, static_cast<std::size_t>(n)}, going)) break;
            }
            if (both[1].revents) {
                long n = read(far_, buffer, sizeof buffer);
                if (n <= 0 || !writeAllWhile(far.relayed, {buffer, static_cast<std::size_t>(n)}, going)) break;
            }
        }
    });
    EXPECT_EQ(endOf(far.sz), 0);
    far.sz = -1;
    far.relaying = false;
    far.relay.join();
    ASSERT_TRUE(far.overAndOutHeld.load());
    ASSERT_EQ(write(far_, "sz done\r\n", 9), 9);
    ASSERT_TRUE(screenShows("sz done")) << screen();
    EXPECT_TRUE(screenShows("受信終了　data.bin")) << screen();
    EXPECT_EQ(screen().find("OO"), std::string::npos) << screen();
    EXPECT_EQ(readFile(folder_ + "/dl/data.bin"), data_);
}

// Sending over the cable, kombu's sz writes the device itself: the file
// arrives whole, and the host's words after its rz reach the screen.
TEST_F(FileTransferInTmux, OverASerialCableAHostsRzGetsTheFileAndWhatFollowsReachesTheScreen) {
    const std::string cable = serialCable();
    launch("--speed 115200 --flow none " + cable);
    ASSERT_TRUE(screenShows("PF1")) << screen();
    const pid_t rz = farProgram(far_, folder_ + "/in", {"sh", "-c", "rz -q && printf 'rz done\\r\\n'; exec sleep 60"});
    ASSERT_TRUE(screenShows("ホストが受信を待っています")) << screen();
    type("src/data.bin");
    keys("Enter");
    ASSERT_TRUE(screenShows("rz done")) << screen();
    EXPECT_TRUE(screenShows("送信終了")) << screen();
    EXPECT_EQ(readFile(folder_ + "/in/data.bin"), data_);
    kill(rz, SIGKILL);
    waitpid(rz, nullptr, 0);
}

// ESC while a large file goes over a slow cable: kombu's sz, blocked on the
// full device, is stopped, the host's rz cancelled, and the line is the
// terminal's again both ways.
TEST_F(FileTransferInTmux, EscStopsALargeSendOverASerialCable) {
    writeFile(folder_ + "/src/large.bin", awkwardBytes(4 * 1024 * 1024));
    const std::string cable = serialCable();
    launch("--speed 115200 --flow none " + cable);
    peer_ = dup(far_);
    ASSERT_GE(peer_, 0);
    ASSERT_TRUE(screenShows("PF1")) << screen();
    // The host's rz behind a relay of some 40 KB a second from kombu.
    BehindSlowRelay far(peer_, folder_ + "/in", {"rz", "-q"}, BehindSlowRelay::Slow::toProgram);
    ASSERT_TRUE(screenShows("ホストが受信を待っています")) << screen();
    type("src/large.bin");
    keys("Enter");
    const bool started = eventually(
        [&] { return screen().find("ZMODEM送信 large.bin") != std::string::npos && !namesIn("in").empty(); }, 10000);
    keys("Escape");
    ASSERT_TRUE(started) << screen();
    ASSERT_TRUE(eventually([&] { return screen().find("転送を中止しました") != std::string::npos; }, slowMs))
        << screen();
    EXPECT_NE(far.status(), 0);
    hostReceived();
    hostSends("\r\nthe host again\r\n");
    EXPECT_TRUE(screenShows("the host again")) << screen();
    type("z");
    EXPECT_EQ(hostReceivesUntil('z'), "");
}

TEST_F(FileTransferInTmux, AHostsRzGetsTheFilesTheUserNames) {
    writeFile(folder_ + "/src/with space.bin", data_.substr(0, 5000));
    writeFile(folder_ + "/src/漢字.bin", data_.substr(7, 3000));
    launchPtyHost("cd in && rz -q; echo rz ended $?; exec sleep 60");
    ASSERT_TRUE(screenShows("ホストが受信を待っています")) << screen();
    type("\"src/with space.bin\" src/漢字.bin");
    keys("Enter");
    ASSERT_TRUE(screenShows("rz ended 0")) << screen();
    EXPECT_TRUE(screenShows("送信終了")) << screen();
    EXPECT_EQ(readFile(folder_ + "/in/with space.bin"), data_.substr(0, 5000));
    EXPECT_EQ(readFile(folder_ + "/in/漢字.bin"), data_.substr(7, 3000));
}

TEST_F(FileTransferInTmux, EscOnThePromptCancelsTheHostsRz) {
    launchPtyHost("cd in && rz; echo rz ended $?; exec sleep 60");
    ASSERT_TRUE(screenShows("ホストが受信を待っています")) << screen();
    keys("Escape");
    ASSERT_TRUE(screenShows("rz ended")) << screen();
    EXPECT_EQ(screen().find("rz ended 0"), std::string::npos) << screen();
    EXPECT_TRUE(screenShows("ファイル送信を断りました")) << screen();
    EXPECT_TRUE(namesIn("in").empty());
}

// XMODEM and YMODEM wait for an answer to every block: a smaller file (every
// byte value still in it), and as long as a loaded machine needs.
TEST_F(FileTransferInTmux, YmodemReceivedByTheKey) {
    writeFile(folder_ + "/src/small.bin", data_.substr(0, 16 * 1024));
    launchPtyHost("cd src && sb -q small.bin; echo $? > ../sb-status; exec sleep 60");
    ASSERT_TRUE(screenShows("PF1")) << screen();
    keys("C-F4");
    ASSERT_TRUE(screenShows("Z=ZMODEM Y=YMODEM")) << screen();
    keys("y");
    EXPECT_EQ(statusWithin("sb-status"), "0\n") << screen();
    ASSERT_TRUE(eventually([&] { return screen().find("受信終了　small.bin") != std::string::npos; }, slowMs))
        << screen();
    EXPECT_EQ(readFile(folder_ + "/dl/small.bin"), data_.substr(0, 16 * 1024));
}

// XMODEM names no file (the user does) and pads the last block.
TEST_F(FileTransferInTmux, XmodemReceivedByTheKeyUnderTheNameTheUserGives) {
    const std::string small = data_.substr(0, 16 * 1024 + 100);
    writeFile(folder_ + "/src/small.bin", small);
    launchPtyHost("cd src && sx -q small.bin; echo $? > ../sx-status; exec sleep 60");
    ASSERT_TRUE(screenShows("PF1")) << screen();
    keys("C-F4");
    ASSERT_TRUE(screenShows("Z=ZMODEM Y=YMODEM")) << screen();
    keys("x");
    ASSERT_TRUE(screenShows("受信ファイル名入力")) << screen();
    type("from host.bin");
    keys("Enter");
    EXPECT_EQ(statusWithin("sx-status"), "0\n") << screen();
    ASSERT_TRUE(eventually([&] { return screen().find("受信終了　from host.bin") != std::string::npos; }, slowMs))
        << screen();
    const std::string got = readFile(folder_ + "/dl/from host.bin");
    ASSERT_GE(got.size(), small.size());
    EXPECT_EQ(got.substr(0, small.size()), small);
    EXPECT_EQ(got.size() % 128, 0u);
    EXPECT_EQ(got.substr(small.size()), std::string(got.size() - small.size(), '\x1a'));
}

// XMODEM cannot escape controls: the host's rx runs with the pty raw and
// without IXON, or the file's XOFF bytes would stop the pty's output.  rx
// flushes its terminal as it leaves, which on a pty throws away its last ACK
// before kombu has read it; behind socat it has a socket instead.
TEST_F(FileTransferInTmux, XmodemSentByTheKeyToTheHostsRx) {
    if (!have("socat")) GTEST_SKIP() << "socat is not installed";
    const std::string small = data_.substr(0, 16 * 1024 + 100);
    writeFile(folder_ + "/src/small.bin", small);
    // rx starts once sx waits: a NAK said before would reach the screen, and
    // rx says it again only after ten seconds.
    launchPtyHost(
        "stty raw -echo -ixon; cd in && while [ ! -e ../go ]; do sleep 0.05; done; " "socat - EXEC:'rx -q got.bin'; echo $? > ../rx-status; exec sleep 60");
    ASSERT_TRUE(screenShows("PF1")) << screen();
    keys("C-F3");
    ASSERT_TRUE(screenShows("Z=ZMODEM Y=YMODEM")) << screen();
    keys("x");
    ASSERT_TRUE(screenShows("送信ファイル名入力")) << screen();
    type("src/small.bin");
    keys("Enter");
    ASSERT_TRUE(screenShows("XMODEM送信")) << screen();
    writeFile(folder_ + "/go", "");
    EXPECT_EQ(statusWithin("rx-status"), "0\n") << screen();
    ASSERT_TRUE(eventually([&] { return screen().find("送信終了") != std::string::npos; }, slowMs)) << screen();
    const std::string got = readFile(folder_ + "/in/got.bin");
    ASSERT_GE(got.size(), small.size());
    EXPECT_EQ(got.substr(0, small.size()), small);
    EXPECT_EQ(got.substr(small.size()), std::string(got.size() - small.size(), '\x1a'));
}

// Kermit against gkermit in the host's pty, which must be raw for it: a
// cooked pty would take the packets' controls as its own (^C, ^S, ^Z) and
// hold a packet without an end of line.
TEST_F(FileTransferInTmux, KermitReceivedByTheKey) {
    if (!have("gkermit")) GTEST_SKIP() << "gkermit is not installed";
    const std::string small = data_.substr(0, 48 * 1024);
    writeFile(folder_ + "/src/small.bin", small);
    // The host's gkermit starts once kombu's waits: a first packet said
    // before reaches the screen.
    launchPtyHost(
        "stty raw -echo; cd src && while [ ! -e ../go ]; do sleep 0.05; done; " "gkermit -i -s small.bin; echo $? > ../gk-status; exec sleep 60");
    ASSERT_TRUE(screenShows("PF1")) << screen();
    keys("C-F4");
    ASSERT_TRUE(screenShows("Z=ZMODEM Y=YMODEM")) << screen();
    keys("k");
    ASSERT_TRUE(screenShows("Kermit受信")) << screen();
    writeFile(folder_ + "/go", "");
    EXPECT_EQ(statusWithin("gk-status"), "0\n") << screen();
    ASSERT_TRUE(eventually([&] { return screen().find("受信終了　small.bin") != std::string::npos; }, slowMs))
        << screen();
    EXPECT_EQ(readFile(folder_ + "/dl/small.bin"), small);
}

TEST_F(FileTransferInTmux, KermitSentByTheKey) {
    if (!have("gkermit")) GTEST_SKIP() << "gkermit is not installed";
    const std::string small = data_.substr(0, 48 * 1024);
    writeFile(folder_ + "/src/small.bin", small);
    launchPtyHost("stty raw -echo; cd in && gkermit -i -r; echo $? > ../gk-status; exec sleep 60");
    ASSERT_TRUE(screenShows("PF1")) << screen();
    keys("C-F3");
    ASSERT_TRUE(screenShows("Z=ZMODEM Y=YMODEM")) << screen();
    keys("k");
    ASSERT_TRUE(screenShows("送信ファイル名入力")) << screen();
    type("src/small.bin");
    keys("Enter");
    EXPECT_EQ(statusWithin("gk-status"), "0\n") << screen();
    ASSERT_TRUE(eventually([&] { return screen().find("送信終了") != std::string::npos; }, slowMs)) << screen();
    EXPECT_EQ(readFile(folder_ + "/in/small.bin"), small);
}

// A large file over a slow TCP line (or serial cable), ended while it runs:
// the host's sz is cancelled, the file cut short is removed, the 25th row
// says how it ended, and the terminal goes on.
void FileTransferInTmux::largeTransferEndedBy(const std::function<void()>& end, const char* message, bool overCable) {
    writeFile(folder_ + "/src/large.bin", awkwardBytes(4 * 1024 * 1024));
    if (overCable) {
        const std::string cable = serialCable();
        launch("--download-dir dl --speed 115200 --flow none " + cable);
        peer_ = dup(far_);
    } else {
        launch("--download-dir dl " + tcpHost());
        ASSERT_NO_FATAL_FAILURE(acceptHost());
    }
    ASSERT_GE(peer_, 0);
    ASSERT_TRUE(screenShows("PF1")) << screen();
    // sz behind a relay of some 40 KB a second.
    BehindSlowRelay far(peer_, folder_ + "/src", {"sz", "-q", "large.bin"}, BehindSlowRelay::Slow::fromProgram);
    const bool started = eventually(
        [&] { return screen().find("ZMODEM受信 large.bin") != std::string::npos && !namesIn("dl").empty(); }, 10000);
    end();
    ASSERT_TRUE(started) << screen();
    // A busy machine may take a while over the cancel and the quiet after it.
    ASSERT_TRUE(eventually([&] { return screen().find(message) != std::string::npos; }, slowMs)) << screen();
    EXPECT_NE(far.status(), 0);
    EXPECT_TRUE(namesIn("dl").empty());
    // Nothing of the file reached the screen: below the banner and the
    // header's text every row is empty.
    for (int index = 2; index < 24; ++index) EXPECT_EQ(row(index), "") << screen();
    // Received data reaches the screen again, and keys the host.
    hostSends("\r\nthe host again\r\n");
    EXPECT_TRUE(screenShows("the host again")) << screen();
    hostReceived();
    type("z");
    EXPECT_EQ(hostReceivesUntil('z'), "");
}

TEST_F(FileTransferInTmux, EscStopsALargeTransfer) {
    largeTransferEndedBy([&] { keys("Escape"); }, "転送を中止しました");
}

// Over a serial line the pump reads a tty lent without error marks: the
// cancel, the drain after it and a receiver's death work there as on TCP.
TEST_F(FileTransferInTmux, EscStopsALargeTransferOverASerialCable) {
    largeTransferEndedBy([&] { keys("Escape"); }, "転送を中止しました", true);
}

TEST_F(FileTransferInTmux, AReceiverThatDiesMidFileOverASerialCableEndsTheTransfer) {
    largeTransferEndedBy(
        [&] {
            const pid_t rz = receiverInDownloads();
            ASSERT_GT(rz, 0);
            kill(rz, SIGKILL);
        },
        "転送に失敗しました", true);
}

// kombu's own rz killed mid-file (a crash, the OOM killer).  Killed just
// after its ZRPOS, the cancel reaches sz together with the header and sz
// streams on; the cancel said again stops it.
TEST_F(FileTransferInTmux, AReceiverThatDiesMidFileEndsTheTransfer) {
    largeTransferEndedBy(
        [&] {
            const pid_t rz = receiverInDownloads();
            ASSERT_GT(rz, 0);
            kill(rz, SIGKILL);
        },
        "転送に失敗しました");
}

}  // namespace
