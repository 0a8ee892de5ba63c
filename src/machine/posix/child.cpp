// DOS's load-and-execute: the shell escape's "command.com" is the user's
// shell; the user's terminal is in its normal mode while a child runs.
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/platform.h"
#include "machine/posix/posix_machine.h"

namespace kombu::posix {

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
