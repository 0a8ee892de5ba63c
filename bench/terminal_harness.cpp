// terminal_harness: runs a terminal program (KOMBU, GNU screen, tmux, or a
// host alone) in an 80 x 25 pty of its own and plays the user's terminal for
// it: libvterm reads what it draws, answers its queries, and tells when the
// screen shows what it should.  Everything the program starts stays below
// the harness (it is their subreaper), so the CPU, the wake-ups and the
// memory of a terminal's servers count too.
//
//   terminal_harness throughput [--bare] -- COMMAND...
//       COMMAND's host shows a file that ends with the end-of-stream screen
//       (streams.h).  Prints the wall time until the screen shows it, the CPU
//       of everything below the harness until then, the peak resident memory
//       of COMMAND's own process, and whether the screen is exactly the
//       end-of-stream screen.  --bare: COMMAND is the host itself, its output
//       read and thrown away (the pty's own speed, the floor): the end is
//       seen in the bytes.
//   terminal_harness latency [--rounds N] -- COMMAND...
//       @HOST@ in COMMAND stands for the latency host (below).  After a quiet
//       moment the host is told to write a mark, and the time until the mark
//       is on the screen is taken (host -> screen); a key typed into the
//       terminal and the time until the host has read it (key -> host), and
//       until the host's echo of it is on the screen (echo), as in typing.
//       Close: a mark, and 4 ms after it a second one, timed from its own
//       write (a prompt right after output, an editor's second write).
//   terminal_harness idle [--seconds N] -- COMMAND...
//       COMMAND's host is quiet; after the start has settled, the wake-ups
//       (context switches of every thread) and the CPU over N seconds.
//   terminal_harness host DIR
//       The latency host, run by the terminal: marks on its screen when told
//       through DIR/ctl, every typed byte to DIR/report and echoed.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <vterm.h>
}

#include "streams.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rows = 25;
constexpr int columns = 80;

double secondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A file of /proc; empty when its process has gone meanwhile (a stream
// would throw from the read that fails with ESRCH).
std::string procFile(const std::string& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

// ---- The program under test, in a pty ----

struct Chunk {
    Clock::time_point arrived;
    std::string bytes;
};

class Terminal {
public:
    explicit Terminal(std::vector<std::string> command) {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        winsize window{};
        window.ws_row = rows;
        window.ws_col = columns;
        started_ = Clock::now();
        child_ = forkpty(&master_, nullptr, nullptr, &window);
        if (child_ < 0) {
            std::perror("forkpty");
            std::exit(1);
        }
        if (child_ == 0) {
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("LC_ALL");
            unsetenv("TMUX");
            unsetenv("STY");
            std::vector<char*> argv;
            for (auto& word : command) argv.push_back(word.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            std::perror(argv[0]);
            _exit(127);
        }
        vt_ = vterm_new(rows, columns);
        vterm_set_utf8(vt_, 1);
        vterm_output_set_callback(vt_, answer, this);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
        reader_ = std::thread([this] { readLoop(); });
    }

    ~Terminal() {
        stopEverything();
        if (reader_.joinable()) reader_.join();
        vterm_free(vt_);
        close(master_);
    }

    pid_t child() const { return child_; }
    Clock::time_point started() const { return started_; }
    int master() const { return master_; }

    // The next chunk the program wrote, or none by the deadline.
    bool nextChunk(Chunk& chunk, Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_until(lock, deadline, [&] { return !chunks_.empty() || ended_; })) return false;
        if (chunks_.empty()) return false;
        chunk = std::move(chunks_.front());
        chunks_.pop_front();
        return true;
    }

    void show(const std::string& bytes) {
        ++shown_;
        vterm_input_write(vt_, bytes.data(), bytes.size());
    }
    // The program's writes seen so far, as the reads that took them: under a
    // flood about one a draw.
    long shown() const { return shown_; }

    std::string row(int r) const {
        std::string out;
        for (int c = 0; c < columns; ++c) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
            appendUtf8(out, cell.chars[0] == 0 ? ' ' : cell.chars[0]);
            if (cell.width == 2) ++c;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }

    // Consumes output until 'done' holds after a chunk; the chunk's arrival, or none.
    bool showUntil(const std::function<bool()>& done, Clock::time_point deadline, Clock::time_point& when) {
        Chunk chunk;
        while (nextChunk(chunk, deadline)) {
            show(chunk.bytes);
            if (done()) {
                when = chunk.arrived;
                return true;
            }
        }
        return false;
    }

    void showFor(std::chrono::milliseconds time) {
        Clock::time_point when;
        showUntil([] { return false; }, Clock::now() + time, when);
    }

    void stopEverything() {
        for (int round = 0; round < 50; ++round) {
            std::vector<pid_t> below = descendants();
            if (below.empty()) break;
            for (pid_t pid : below) kill(pid, SIGKILL);
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    // Every process below the harness (the program, its children, the
    // servers it left to the subreaper).
    static std::vector<pid_t> descendants() {
        std::map<pid_t, pid_t> parent;
        if (DIR* proc = opendir("/proc")) {
            while (dirent* entry = readdir(proc)) {
                const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
                if (pid <= 0) continue;
                const std::string text = procFile("/proc/" + std::string(entry->d_name) + "/stat");
                const std::size_t close = text.rfind(')');
                if (close == std::string::npos) continue;
                std::istringstream rest(text.substr(close + 2));
                char state;
                pid_t ppid;
                rest >> state >> ppid;
                parent[pid] = ppid;
            }
            closedir(proc);
        }
        std::vector<pid_t> below;
        const pid_t self = getpid();
        for (const auto& [pid, ppid] : parent) {
            for (pid_t up = ppid; up > 1; up = parent.count(up) ? parent[up] : 0) {
                if (up == self) {
                    below.push_back(pid);
                    break;
                }
            }
        }
        return below;
    }

    // CPU seconds of everything below the harness so far, waited-for or not.
    static double cpuSeconds() {
        const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
        double total = 0;
        for (pid_t pid : descendants()) {
            std::vector<long long> fields = statFields(pid);
            if (fields.size() > 14)
                total += static_cast<double>(fields[11] + fields[12] + fields[13] + fields[14]) / tick;
        }
        rusage reaped{};
        getrusage(RUSAGE_CHILDREN, &reaped);
        total += static_cast<double>(reaped.ru_utime.tv_sec + reaped.ru_stime.tv_sec) +
                 static_cast<double>(reaped.ru_utime.tv_usec + reaped.ru_stime.tv_usec) * 1e-6;
        return total;
    }

    // Calls 'each' with the /proc folder of every thread below the harness.
    static void forEachThread(const std::function<void(const std::string&)>& each) {
        for (pid_t pid : descendants()) {
            const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
            DIR* dir = opendir(tasks.c_str());
            if (dir == nullptr) continue;
            while (dirent* entry = readdir(dir)) {
                if (entry->d_name[0] != '.') each(tasks + "/" + entry->d_name);
            }
            closedir(dir);
        }
    }

    // CPU seconds the threads below the harness have run, to the nanosecond
    // (the scheduler's own count: the clock ticks of /proc/PID/stat are too
    // coarse for a program at rest).
    static double runSeconds() {
        long long nanoseconds = 0;
        forEachThread([&](const std::string& task) {
            std::istringstream schedstat(procFile(task + "/schedstat"));
            long long onCpu = 0;
            if (schedstat >> onCpu) nanoseconds += onCpu;
        });
        return static_cast<double>(nanoseconds) * 1e-9;
    }

    // Context switches of every thread below the harness.
    static long long wakeUps() {
        long long total = 0;
        forEachThread([&](const std::string& task) {
            std::istringstream status(procFile(task + "/status"));
            std::string line;
            while (std::getline(status, line)) {
                if (line.find("ctxt_switches:") != std::string::npos)
                    total += std::atoll(line.c_str() + line.find(':') + 1);
            }
        });
        return total;
    }

    long peakResidentKb() const {
        std::istringstream status(procFile("/proc/" + std::to_string(child_) + "/status"));
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
        }
        return 0;
    }

private:
    static std::vector<long long> statFields(pid_t pid) {
        const std::string text = procFile("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t close = text.rfind(')');
        std::vector<long long> fields;
        if (close == std::string::npos) return fields;
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        while (rest >> field) fields.push_back(std::atoll(field.c_str()));
        return fields;  // fields[0] is the state: utime is [11], stime [12], cutime [13], cstime [14]
    }

    static void appendUtf8(std::string& out, uint32_t c) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

    // What the user's terminal answers (device attributes, cursor reports).
    static void answer(const char* bytes, size_t length, void* self) {
        (void)!write(static_cast<Terminal*>(self)->master_, bytes, length);
    }

    // Reads as fast as the program writes, whatever the parsing costs.
    void readLoop() {
        std::string buffer(1 << 16, '\0');
        for (;;) {
            pollfd waiting{master_, POLLIN, 0};
            if (poll(&waiting, 1, -1) < 0 && errno != EINTR) break;
            const long n = read(master_, buffer.data(), buffer.size());
            if (n <= 0) {
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                break;
            }
            std::lock_guard lock(mutex_);
            chunks_.push_back({Clock::now(), buffer.substr(0, static_cast<std::size_t>(n))});
            arrived_.notify_one();
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        arrived_.notify_one();
    }

    int master_ = -1;
    pid_t child_ = -1;
    Clock::time_point started_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Chunk> chunks_;
    bool ended_ = false;
    long shown_ = 0;
};

// ---- Modes ----

bool showsEndOfStream(const Terminal& t) {
    const auto& expected = kombu::bench::endOfStreamRows();
    for (std::size_t r = expected.size(); r-- > 0;) {
        if (t.row(static_cast<int>(r)) != expected[r]) return false;
    }
    return true;
}

// The rows below the end-of-stream text blank too (row 24 is KOMBU's key line).
bool screenExactlyEndOfStream(const Terminal& t) {
    if (!showsEndOfStream(t)) return false;
    for (int r = static_cast<int>(kombu::bench::endOfStreamRows().size()); r < rows - 1; ++r) {
        if (!t.row(r).empty()) return false;
    }
    return true;
}

int throughput(std::vector<std::string> command, bool bare) {
    Terminal t(std::move(command));
    const auto deadline = Clock::now() + std::chrono::seconds(600);
    Clock::time_point end{};
    bool seen = false;
    if (bare) {
        // The last row's text, also when it falls across two reads.
        const std::string& last = kombu::bench::endOfStreamRows().back();
        std::string tail;
        Chunk chunk;
        while (!seen && t.nextChunk(chunk, deadline)) {
            tail += chunk.bytes;
            if (tail.find(last) != std::string::npos) {
                seen = true;
                end = chunk.arrived;
            }
            if (tail.size() > last.size()) tail.erase(0, tail.size() - last.size());
        }
    } else {
        seen = t.showUntil([&] { return showsEndOfStream(t); }, deadline, end);
    }
    if (!seen) {
        std::printf("wall=timeout\n");
        return 1;
    }
    const double cpu = Terminal::cpuSeconds();
    const long rss = t.peakResidentKb();
    // What is still on its way (a last frame) before the screen is judged.
    if (!bare) t.showFor(std::chrono::milliseconds(300));
    const bool exact = bare || screenExactlyEndOfStream(t);
    std::printf("wall=%.3f cpu=%.3f rss_kb=%ld screen=%s reads=%ld\n", secondsBetween(t.started(), end), cpu, rss,
                exact ? "ok" : "differs", t.shown());
    if (!exact) {
        for (int r = 0; r < rows; ++r) std::fprintf(stderr, "  |%s|\n", t.row(r).c_str());
    }
    return exact ? 0 : 1;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

int latency(std::vector<std::string> command, int rounds, const std::string& self) {
    const char* temporary = std::getenv("TMPDIR");
    std::string folder =
        std::string(temporary != nullptr && *temporary != 0 ? temporary : "/tmp") + "/kombu-latency.XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = folder;
    mkfifo((dir + "/ctl").c_str(), 0600);
    mkfifo((dir + "/report").c_str(), 0600);
    // Held open both ways, so neither side waits for the other to open.
    const int ctl = open((dir + "/ctl").c_str(), O_RDWR);
    const int report = open((dir + "/report").c_str(), O_RDWR | O_NONBLOCK);
    // @HOST@ as a word of its own is the host's three words; inside a word
    // (a shell command for tmux or screen) the same three, spaced.
    std::vector<std::string> expanded;
    for (auto& word : command) {
        if (word == "@HOST@") {
            expanded.insert(expanded.end(), {self, "host", dir});
            continue;
        }
        for (std::size_t at; (at = word.find("@HOST@")) != std::string::npos;)
            word.replace(at, 6, self + " host " + dir);
        expanded.push_back(word);
    }
    command = std::move(expanded);
    int status = 0;
    {
        Terminal t(std::move(command));
        Clock::time_point when;
        if (!t.showUntil([&] { return t.row(0).find("READY") != std::string::npos; },
                         Clock::now() + std::chrono::seconds(30), when)) {
            std::printf("latency=timeout\n");
            for (int r = 0; r < rows; ++r) std::fprintf(stderr, "  |%s|\n", t.row(r).c_str());
            status = 1;
        } else {
            t.showFor(std::chrono::milliseconds(1000));  // the start settles
            std::mt19937 random(42);
            std::vector<double> toScreen, toHost, echoed, close;
            for (int round = 1; round <= rounds && status == 0; ++round) {
                // A quiet moment, as between two keys typed.
                t.showFor(std::chrono::milliseconds(40 + random() % 60));
                char mark[16];
                std::snprintf(mark, sizeof mark, "%04d\n", round % 10000);
                const std::string shown = "M" + std::string(mark, 4);
                const auto asked = Clock::now();
                (void)!write(ctl, mark, 5);
                if (!t.showUntil([&] { return t.row(1).find(shown) != std::string::npos; },
                                 asked + std::chrono::seconds(5), when)) {
                    std::printf("latency=lost\n");
                    status = 1;
                    break;
                }
                toScreen.push_back(secondsBetween(asked, when) * 1000);

                // Two changes 4 ms apart: the second is timed.
                t.showFor(std::chrono::milliseconds(40 + random() % 60));
                std::snprintf(mark, sizeof mark, "%04d\n", (round + 5000) % 10000);
                const auto first = Clock::now();
                (void)!write(ctl, mark, 5);
                std::snprintf(mark, sizeof mark, "%04d\n", (round + 7000) % 10000);
                const std::string second = "M" + std::string(mark, 4);
                t.showUntil([] { return false; }, first + std::chrono::milliseconds(4), when);
                const auto secondAsked = Clock::now();
                (void)!write(ctl, mark, 5);
                if (!t.showUntil([&] { return t.row(1).find(second) != std::string::npos; },
                                 secondAsked + std::chrono::seconds(5), when)) {
                    std::printf("latency=lost-close\n");
                    status = 1;
                    break;
                }
                close.push_back(secondsBetween(secondAsked, when) * 1000);

                t.showFor(std::chrono::milliseconds(40 + random() % 60));
                char drained[256];
                while (read(report, drained, sizeof drained) > 0) {
                }
                const char key = static_cast<char>('a' + round % 26);
                const auto typed = Clock::now();
                (void)!write(t.master(), &key, 1);
                pollfd waiting{report, POLLIN, 0};
                if (poll(&waiting, 1, 5000) <= 0) {
                    std::printf("latency=lost-key\n");
                    status = 1;
                    break;
                }
                toHost.push_back(secondsBetween(typed, Clock::now()) * 1000);
                // The host echoes the key: typed, sent, echoed, drawn.
                const std::string echo = std::string("E") + key;
                if (!t.showUntil([&] { return t.row(2) == echo; }, typed + std::chrono::seconds(5), when)) {
                    std::printf("latency=lost-echo\n");
                    status = 1;
                    break;
                }
                echoed.push_back(secondsBetween(typed, when) * 1000);
            }
            if (status == 0) {
                // clang-format off
                std::printf("screen_median_ms=%.3f screen_p90_ms=%.3f key_median_ms=%.3f key_p90_ms=%.3f "
                            "echo_median_ms=%.3f echo_p90_ms=%.3f close_median_ms=%.3f close_p90_ms=%.3f\n",
                            percentile(toScreen, 0.5), percentile(toScreen, 0.9), percentile(toHost, 0.5),
                            percentile(toHost, 0.9), percentile(echoed, 0.5), percentile(echoed, 0.9),
                            percentile(close, 0.5), percentile(close, 0.9));
                // clang-format on
            }
        }
    }
    close(ctl);
    close(report);
    unlink((dir + "/ctl").c_str());
    unlink((dir + "/report").c_str());
    rmdir(dir.c_str());
    return status;
}

int idle(std::vector<std::string> command, int seconds) {
    Terminal t(std::move(command));
    t.showFor(std::chrono::milliseconds(3000));  // the start settles
    const long long switchesBefore = Terminal::wakeUps();
    const double cpuBefore = Terminal::runSeconds();
    t.showFor(std::chrono::milliseconds(1000LL * seconds));
    const long long switches = Terminal::wakeUps() - switchesBefore;
    const double cpu = Terminal::runSeconds() - cpuBefore;
    std::printf("wakeups_per_s=%.2f cpu_s=%.5f seconds=%d\n", static_cast<double>(switches) / seconds, cpu, seconds);
    return 0;
}

// The latency host, inside the terminal under test.
int host(const std::string& dir) {
    const int report = open((dir + "/report").c_str(), O_WRONLY);
    const int ctl = open((dir + "/ctl").c_str(), O_RDONLY);
    if (report < 0 || ctl < 0) return 1;
    termios raw{};
    tcgetattr(0, &raw);
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
    const char ready[] = "\x1b[2J\x1b[HREADY";
    (void)!write(1, ready, sizeof ready - 1);
    for (;;) {
        pollfd waiting[2] = {{0, POLLIN, 0}, {ctl, POLLIN, 0}};
        if (poll(waiting, 2, -1) < 0) continue;
        char bytes[64];
        if (waiting[1].revents) {
            const long n = read(ctl, bytes, 5);
            if (n <= 0) return 0;
            std::string mark = "\x1b[2;1H\x1b[2KM" + std::string(bytes, 4);
            (void)!write(1, mark.data(), mark.size());
        }
        if (waiting[0].revents) {
            const long n = read(0, bytes, sizeof bytes);
            if (n <= 0) return 0;
            (void)!write(report, bytes, static_cast<std::size_t>(n));
            std::string echo = "\x1b[3;1H\x1b[2KE" + std::string(bytes + n - 1, 1);
            (void)!write(1, echo.data(), echo.size());
        }
    }
}

int usage() {
    // clang-format off
    std::fprintf(stderr,
                 "usage: terminal_harness throughput [--bare] -- COMMAND...\n"
                 "       terminal_harness latency [--rounds N] -- COMMAND...   (@HOST@: the latency host)\n"
                 "       terminal_harness idle [--seconds N] -- COMMAND...\n");
    // clang-format on
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (mode == "host") return argc == 3 ? host(argv[2]) : usage();
    bool bare = false;
    int rounds = 40, seconds = 10;
    int at = 2;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
        if (std::strcmp(argv[at], "--bare") == 0) {
            bare = true;
        } else if (std::strcmp(argv[at], "--rounds") == 0 && at + 1 < argc) {
            rounds = std::atoi(argv[++at]);
        } else if (std::strcmp(argv[at], "--seconds") == 0 && at + 1 < argc) {
            seconds = std::atoi(argv[++at]);
        } else {
            return usage();
        }
    }
    if (at + 1 >= argc) return usage();
    std::vector<std::string> command(argv + at + 1, argv + argc);
    signal(SIGPIPE, SIG_IGN);
    if (mode == "throughput") return throughput(std::move(command), bare);
    if (mode == "latency") {
        char self[4096];
        const long length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) return 1;
        return latency(std::move(command), rounds, std::string(self, static_cast<std::size_t>(length)));
    }
    if (mode == "idle") return idle(std::move(command), seconds);
    return usage();
}
