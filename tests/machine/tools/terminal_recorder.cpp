// Stands between the user's terminal and a program, as a terminal that
// speaks the kitty keyboard protocol would: it runs the program in a pty of
// its own, passes the keys and the output through, answers the query of the
// keyboard flags, and keeps in FOLDER what a test looks at afterwards:
//   output        every byte the program wrote
//   pid           the program's process id
//   modes-before, modes-after   the pty's terminal modes around the program
// It ends when the program has ended, with the status a shell gives it.
//
//   terminal_recorder FOLDER PROGRAM [ARGUMENT...]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string modesOf(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return std::string("tcgetattr: ") + std::strerror(errno) + "\n";
    char text[512];
    int n = std::snprintf(text, sizeof text, "iflag %x oflag %x cflag %x lflag %x cc", t.c_iflag, t.c_oflag, t.c_cflag,
                          t.c_lflag);
    std::string out(text, static_cast<std::size_t>(n));
    for (cc_t c : t.c_cc) out += " " + std::to_string(c);
    return out + "\n";
}

void keep(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        long n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd room{fd, POLLOUT, 0};
            poll(&room, 1, 100);
            continue;
        }
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    termios user{};
    bool haveUser = tcgetattr(STDIN_FILENO, &user) == 0;
    winsize size{25, 80, 0, 0};
    ioctl(STDIN_FILENO, TIOCGWINSZ, &size);

    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, haveUser ? &user : nullptr, &size) != 0) {
        std::perror("openpty");
        return 1;
    }
    keep(folder + "/modes-before", modesOf(slave));
    pid_t child = fork();
    if (child == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        if (slave > 2) close(slave);
        execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }
    keep(folder + "/pid", std::to_string(child) + "\n");
    if (haveUser) {
        termios raw = user;
        cfmakeraw(&raw);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::ofstream output(folder + "/output", std::ios::binary);
    const std::string query = "\x1b[?u";
    std::string tail;  // the end of the output so far, for a query split across reads
    int status = 0;
    bool ended = false;
    bool inputOpen = true;
    while (!ended) {
        pollfd waiting[2] = {{master, POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        poll(waiting, 2, 50);
        char buffer[65536];
        long n;
        while ((n = read(master, buffer, sizeof buffer)) > 0) {
            output.write(buffer, n);
            output.flush();
            writeAll(STDOUT_FILENO, buffer, static_cast<std::size_t>(n));
            tail.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t at; (at = tail.find(query)) != std::string::npos;) {
                writeAll(master, "\x1b[?0u", 5);  // the flags: none pushed yet
                tail.erase(0, at + query.size());
            }
            if (tail.size() > query.size()) tail.erase(0, tail.size() - query.size());
        }
        if (inputOpen && (waiting[1].revents & (POLLIN | POLLHUP))) {
            long got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got > 0)
                writeAll(master, buffer, static_cast<std::size_t>(got));
            else
                inputOpen = false;
        }
        if (waitpid(child, &status, WNOHANG) == child) ended = true;
    }
    // What the program wrote just before its end.
    char buffer[65536];
    long n;
    while ((n = read(master, buffer, sizeof buffer)) > 0) {
        output.write(buffer, n);
        writeAll(STDOUT_FILENO, buffer, static_cast<std::size_t>(n));
    }
    output.close();
    keep(folder + "/modes-after", modesOf(slave));
    if (haveUser) tcsetattr(STDIN_FILENO, TCSANOW, &user);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
