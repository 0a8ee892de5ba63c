// DOS's load-and-execute: the shell escape's "command.com" is the user's
// shell; the user's terminal is in its normal mode while a child runs.
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/platform.h"
#include "machine/posix/posix_machine.h"
#include "machine/posix/terminal/posix_screen.h"

namespace kombu::posix {
namespace {

// How long a child told of the hang-up has to end before it is killed.
constexpr int childHangUpGraceMs = 500;

bool terminalHungUp(short revents) { return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

// Until the child ends; false when the user's terminal went first.  An
// interactive shell makes its own group the terminal's foreground group,
// so its hang-up reaches the shell, not this program: the terminal itself
// is watched (for its hang-up only: what the user types is the child's).
bool childEndedBeforeTheTerminal(pid_t child) {
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    for (;;) {
        pollfd watched[2] = {{STDIN_FILENO, 0, 0}, {ended, POLLIN, 0}};
        // Without a pidfd the child is asked now and then.
        const int ready = poll(watched, ended >= 0 ? 2 : 1, ended >= 0 ? -1 : 100);
        if (ready > 0 && terminalHungUp(watched[0].revents)) {
            if (ended >= 0) close(ended);
            return false;
        }
        if (ended >= 0 && ready > 0 && (watched[1].revents & POLLIN)) break;
        if (ended < 0 && waitpid(child, nullptr, WNOHANG | WNOWAIT) != 0) break;
    }
    if (ended >= 0) close(ended);
    return true;
}

// The child (the shell and whatever it runs in its own group) is told of
// the hang-up, then killed if it stays.
void endChild(pid_t child) {
    for (int signalNumber : {SIGHUP, SIGCONT}) {
        kill(-child, signalNumber);
        kill(child, signalNumber);
    }
    for (int waited = 0; waited < childHangUpGraceMs; waited += 10) {
        if (waitpid(child, nullptr, WNOHANG) == child) return;
        usleep(10000);
    }
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

void resetSignalsForChild() {
    struct sigaction byDefault{};
    byDefault.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) sigaction(s, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace kombu::posix

namespace kombu::platform {

int runChildProgram(const char* program, const char* const* arguments) {
    if (!program || !*program) return -1;
    std::string path = program;
    std::vector<std::string> words;
    if (strcasecmp(program, "command.com") == 0) {
        const char* shell = std::getenv("SHELL");
        path = shell && *shell ? shell : "/bin/sh";
        words.push_back(path);
    } else {
        words.push_back(arguments && arguments[0] ? arguments[0] : program);
    }
    if (arguments && arguments[0])
        for (const char* const* a = arguments + 1; *a; ++a) words.emplace_back(*a);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;

    posix::suspendScreen();
    // As system() does: the keyboard's interrupt and quit are the child's.
    struct sigaction ignore{}, oldInterrupt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInterrupt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    int result = -1;
    pid_t child = fork();
    if (child == 0) {
        posix::resetSignalsForChild();
        close(report[0]);
        // The user's shell gets the terminal and nothing else of ours, even a
        // descriptor some library opened without close-on-exec.
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        // Along PATH only: a program name is never taken from the current directory.
        execvp(path.c_str(), argv.data());
        int failure = errno;
        (void)!write(report[1], &failure, sizeof failure);
        _exit(127);
    }
    close(report[1]);
    if (child > 0) {
        int failure = 0;
        long got;
        do got = read(report[0], &failure, sizeof failure);
        while (got < 0 && errno == EINTR);
        if (!posix::childEndedBeforeTheTerminal(child)) {
            // The user's terminal has gone: the end, as on SIGHUP.
            posix::endChild(child);
            close(report[0]);
            posix::detail::noteTerminalLost();
            posix::detail::serviceSignals();
        }
        int status = 0;
        pid_t waited;
        do waited = waitpid(child, &status, 0);
        while (waited < 0 && errno == EINTR);
        if (got != static_cast<long>(sizeof failure) && waited == child)
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(report[0]);
    sigaction(SIGINT, &oldInterrupt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    posix::resumeScreen();
    return result;
}

}  // namespace kombu::platform
