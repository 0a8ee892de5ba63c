// A program in a pty as the host: the user's shell, or the command named on
// the command line.  It sees an 80 x 24 VT-style terminal described by the
// kombu terminfo entry, in its own locale's code.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "machine/posix/line/encoding.h"
#include "machine/posix/line/port.h"
#include "machine/posix/posix_machine.h"
#include "machine/posix/terminal/terminal_type.h"

extern char** environ;

namespace kombu::posix {
namespace {

// A terminfo folder of this run's own goes with the port, or with the
// opening that failed.
struct TemporaryEntry {
    std::string folder;
    TemporaryEntry() = default;
    TemporaryEntry(TemporaryEntry&& other) noexcept : folder(std::move(other.folder)) { other.folder.clear(); }
    TemporaryEntry(const TemporaryEntry&) = delete;
    TemporaryEntry& operator=(const TemporaryEntry&) = delete;
    ~TemporaryEntry() {
        if (!folder.empty()) removeTemporaryEntry(folder);
    }
};

class PtyPort final : public Port {
public:
    PtyPort(int master, pid_t child, bool utf8, TemporaryEntry temporaryEntry)
        : master_(master),
          child_(child),
          // The child's end wakes the reader; without pidfds it asks now and then.
          childGone_(static_cast<int>(syscall(SYS_pidfd_open, child, 0))),
          utf8_(utf8),
          fromLine_(utf8),
          temporaryEntry_(std::move(temporaryEntry)) {}

    ~PtyPort() override {
        close(master_);  // the child's terminal hangs up
        if (!reaped_) {
            kill(child_, SIGHUP);
            for (int i = 0; i < 50 && !reap(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!reaped_) {
                kill(child_, SIGKILL);
                waitpid(child_, nullptr, 0);
            }
        }
        if (childGone_ >= 0) close(childGone_);
    }

    int descriptor() const override { return master_; }

    uint8_t receive(const uint8_t* data, std::size_t size, LineCode code, std::string& out) override {
        // A child set to speak a host's code of its own is converted by the line.
        if (utf8_ && !isHostCode(code))
            toLine_.convert(data, size, code, out);
        else
            out.append(reinterpret_cast<const char*>(data), size);
        return 0;
    }

    // A program in a pty reads every byte as typed input: an XOFF would be a
    // key to vim or less, and the child's terminal would stop its output on
    // it by guesswork.  The BIOS holds the child by not reading instead; the
    // kernel's pty buffer then stops it.  A Ctrl-S the user types is a key
    // and reaches the child as the byte it is.
    bool flowControlInBand() const override { return false; }

    void send(uint8_t byte, LineCode code, std::string& out) override {
        if (isHostCode(code))
            out.push_back(static_cast<char>(byte));
        else
            fromLine_.convert(byte, code, out);
    }
    bool endsWithHost() const override { return true; }
    bool hostGone() override { return reap(); }
    // The pty can close before the child is reaped (it closed its terminal
    // on the way out): it is given a moment.
    int hostExitStatus() override {
        for (int i = 0; i < 100 && !reap(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return exitStatus_.load();
    }
    int hostGoneDescriptor() const override { return childGone_; }
    void noteTypedCharacter(uint8_t lead, uint8_t trail) override { fromLine_.noteTypedCharacter(lead, trail); }
    // A transfer's bytes pass the UTF-8 bridge untouched.
    void receiveRaw(const uint8_t* data, std::size_t size, std::string& out) override {
        out.append(reinterpret_cast<const char*>(data), size);
    }
    void sendRaw(const uint8_t* data, std::size_t size, std::string& out) override {
        out.append(reinterpret_cast<const char*>(data), size);
    }

private:
    bool reap() {
        int status = 0;
        if (!reaped_ && waitpid(child_, &status, WNOHANG) == child_) {
            reaped_ = true;
            if (WIFEXITED(status)) exitStatus_ = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) exitStatus_ = 128 + WTERMSIG(status);
        }
        return reaped_;
    }

    int master_;
    pid_t child_;
    int childGone_;
    bool utf8_;
    std::atomic<bool> reaped_{false};  // the reader thread and the main thread both reap
    std::atomic<int> exitStatus_{-1};  // set by the reader thread, read at the end
    ToLineConverter toLine_;
    FromLineConverter fromLine_;
    TemporaryEntry temporaryEntry_;  // after the child is gone
};

}  // namespace

std::unique_ptr<Port> openPtyPort(const PortChoice& choice, const std::string& executableDir, std::string& error) {
    // Everything the child needs is built before the fork: after it only
    // async-signal-safe calls are made.
    std::vector<std::string> command = choice.command;
    if (command.empty()) {
        const char* shell = std::getenv("SHELL");
        command.emplace_back(shell && *shell ? shell : "/bin/sh");
    }
    std::vector<char*> argv;
    for (auto& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);

    bool temporary = false;
    std::string terminfo = findOrMakeKombuEntry(terminfoSearch(executableDir), temporary);
    TemporaryEntry temporaryEntry;
    if (temporary) temporaryEntry.folder = terminfo;
    std::vector<std::string> environment = childEnvironment(environ, terminfo);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    bool utf8 = localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));

    int master = -1, slave = -1;
    winsize window{};
    window.ws_row = 24;
    window.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &window) != 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    termios t{};
    if (tcgetattr(slave, &t) == 0) {
        if (utf8)
            t.c_iflag |= IUTF8;  // the line discipline erases whole characters
        else
            t.c_iflag &= ~IUTF8;
        tcsetattr(slave, TCSANOW, &t);
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        close(master);
        close(slave);
        return nullptr;
    }

    pid_t child = fork();
    if (child < 0) {
        error = std::strerror(errno);
        close(master);
        close(slave);
        close(report[0]);
        close(report[1]);
        return nullptr;
    }
    if (child == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        int keep = report[1];
        if (keep > 3) close_range(3, keep - 1, 0);
        close_range(keep + 1, ~0U, 0);
        resetSignalsForChild();
        execvpe(argv[0], argv.data(), envp.data());
        int failure = errno;
        (void)!write(keep, &failure, sizeof failure);
        _exit(127);
    }
    close(slave);
    close(report[1]);
    int failure = 0;
    long got;
    do got = read(report[0], &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<long>(sizeof failure)) {
        error = command.front() + ": " + std::strerror(failure);
        close(master);
        waitpid(child, nullptr, 0);
        return nullptr;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    return std::make_unique<PtyPort>(master, child, utf8, std::move(temporaryEntry));
}

}  // namespace kombu::posix
