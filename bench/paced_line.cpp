// paced_line: a serial line of a set rate between two pseudo-terminals, as
// a null-modem cable between two real ports.  Each pty's slave stands for
// one port (a terminal opens one as its serial device, the host's program
// has the other as its standard input and output); this program holds the
// masters and carries the bytes between them, each direction on its own
// (full duplex), in order, none dropped, at BPS bits a second of 10 bits a
// byte (8N1).
//
//   paced_line BPS LINK-A LINK-B [--fifo N]
//
// LINK-A and LINK-B are made symbolic links to the two slaves (the second
// one last: once both stand, the line is ready).  Like a UART, the line
// takes from a sender only what its transmit FIFO holds (N bytes, 16 to 64,
// default 64) ahead of the wire: a sender that outruns the line waits in its
// pty's own buffer, as it waits in a real port's.  The bytes reach the far
// side a few at a time as the wire delivers them (up to 8 at once, as a
// receive FIFO hands them over), never sooner than the rate allows.  Time the
// line stood idle is never made up for later: a UART sends no faster after a
// pause.
//
// A real port's driver refills the FIFO from the interrupt, on time whatever
// the machine is doing; this program may wake late on a loaded machine.  When
// it finds the wire run dry while the sender's bytes waited (the FIFO was full
// when it went to sleep, and more is there at once), the wire is taken to
// have kept sending: the bytes keep their place in the run, and the far side
// gets them in a burst.  The pace stays the line's; only this program's own
// lateness is not charged to the sender.
//
// It ends on SIGTERM, SIGINT or SIGHUP, and when the process that started it
// ends; it then removes the links and writes to its standard error, for each
// direction, the bytes carried and how much line time its late wake-ups
// would have cost ("late").
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int maxFifo = 64;
constexpr int receiveBatch = 8;  // bytes the far side may get at once

volatile sig_atomic_t stopWanted = 0;
void onStop(int) { stopWanted = 1; }

int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// One direction of the cable: the bytes taken from one master and not yet
// written to the other, each with the time its last bit is through the wire.
struct Direction {
    const char* name;
    int from = -1;
    int to = -1;
    uint8_t bytes[maxFifo]{};
    int64_t through[maxFifo]{};
    int count = 0;
    // The wire sends without a gap from runStart on while bytes follow one
    // another; byte k of the run is through at runStart + (k + 1) byte times.
    int64_t runStart = 0;
    int64_t runBytes = 0;
    int64_t wireFreeAt = 0;
    bool sourceWatched = true;    // the last wait looked for the sender's bytes
    bool heldByReceiver = false;  // the last wait was for room at the far side
    uint64_t carried = 0;
    int64_t lateNs = 0;
    int lateGaps = 0;
    int64_t lateCounted = 0;  // the late time counted so far ends here
};

int64_t bitsPerSecond = 0;
int fifo = maxFifo;

int64_t throughAt(const Direction& d, int64_t k) {
    return d.runStart + static_cast<int64_t>(static_cast<__int128>(k + 1) * 10'000'000'000LL / bitsPerSecond);
}

// The bytes the wire has delivered go to the far master, as many as it takes.
bool deliver(Direction& d, int64_t now) {
    int ready = 0;
    while (ready < d.count && d.through[ready] <= now) ++ready;
    if (ready == 0) return true;
    const ssize_t n = write(d.to, d.bytes, static_cast<size_t>(ready));
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    std::memmove(d.bytes, d.bytes + n, static_cast<size_t>(d.count - n));
    std::memmove(d.through, d.through + n, static_cast<size_t>(d.count - n) * sizeof d.through[0]);
    d.count -= static_cast<int>(n);
    d.carried += static_cast<uint64_t>(n);
    return true;
}

// Takes what the transmit FIFO has room for, and gives each byte its time.
bool take(Direction& d, int64_t now) {
    const int room = fifo - d.count;
    if (room <= 0) return true;
    uint8_t buffer[maxFifo];
    const ssize_t n = read(d.from, buffer, static_cast<size_t>(room));
    if (n < 0) return errno == EAGAIN || errno == EINTR || errno == EIO;  // EIO: no one at that port yet
    if (n == 0) return true;
    if (d.wireFreeAt <= now) {
        if (!d.sourceWatched && !d.heldByReceiver && d.runBytes > 0) {
            // The sender's bytes waited while this program slept past its
            // time: the run goes on as a driver on time had kept it.  (While
            // the run catches up, the time is counted once.)
            const int64_t from = d.wireFreeAt > d.lateCounted ? d.wireFreeAt : d.lateCounted;
            if (from == d.wireFreeAt) ++d.lateGaps;
            d.lateNs += now - from;
            d.lateCounted = now;
        } else {
            d.runStart = now;  // the wire was idle: a new run starts now
            d.runBytes = 0;
        }
    }
    for (ssize_t i = 0; i < n; ++i) {
        d.bytes[d.count] = buffer[i];
        d.through[d.count] = throughAt(d, d.runBytes);
        d.wireFreeAt = d.through[d.count];
        ++d.runBytes;
        ++d.count;
    }
    return true;
}

// When this direction next wants to be looked at: when up to a receive
// batch of the bytes on the wire is through.
int64_t nextWake(const Direction& d) {
    if (d.count == 0) return INT64_MAX;
    return d.through[(d.count < receiveBatch ? d.count : receiveBatch) - 1];
}

bool openPort(int& master, int& slave, char* name, size_t size) {
    termios mode{};
    cfmakeraw(&mode);
    cfsetispeed(&mode, B115200);
    cfsetospeed(&mode, B115200);
    char path[128];
    if (openpty(&master, &slave, path, &mode, nullptr) != 0) return false;
    std::snprintf(name, size, "%s", path);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    return true;
}

bool makeLink(const char* target, const char* at) {
    const size_t length = std::strlen(at);
    char fresh[4096];
    if (length + 8 >= sizeof fresh) return false;
    std::snprintf(fresh, sizeof fresh, "%s.new", at);
    unlink(fresh);
    return symlink(target, fresh) == 0 && rename(fresh, at) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 6 && std::strcmp(argv[4], "--fifo") == 0)) {
        std::fprintf(stderr, "usage: paced_line BPS LINK-A LINK-B [--fifo 16-64]\n");
        return 2;
    }
    bitsPerSecond = std::atoll(argv[1]);
    if (argc == 6) fifo = std::atoi(argv[5]);
    if (bitsPerSecond < 50 || bitsPerSecond > 10'000'000 || fifo < 1 || fifo > maxFifo) {
        std::fprintf(stderr, "paced_line: a rate of 50 to 10000000 bps and a FIFO of 1 to %d bytes\n", maxFifo);
        return 2;
    }
    const char* linkA = argv[2];
    const char* linkB = argv[3];

    // The signals that end the line are taken only while it waits.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    struct sigaction action{};
    action.sa_handler = onStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) return 0;

    // The slaves stay open here too, so that a master never reads as hung
    // up while neither side has its port open.
    int masterA, slaveA, masterB, slaveB;
    char nameA[128], nameB[128];
    if (!openPort(masterA, slaveA, nameA, sizeof nameA) || !openPort(masterB, slaveB, nameB, sizeof nameB)) {
        std::fprintf(stderr, "paced_line: no pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    if (!makeLink(nameA, linkA) || !makeLink(nameB, linkB)) {
        std::fprintf(stderr, "paced_line: cannot make the links: %s\n", std::strerror(errno));
        unlink(linkA);
        return 1;
    }

    Direction ab{"A->B"};
    ab.from = masterA;
    ab.to = masterB;
    Direction ba{"B->A"};
    ba.from = masterB;
    ba.to = masterA;
    sigset_t none;
    sigemptyset(&none);
    int status = 0;
    while (!stopWanted) {
        int64_t now = nowNs();
        if (!deliver(ab, now) || !deliver(ba, now) || !take(ab, now) || !take(ba, now)) {
            std::fprintf(stderr, "paced_line: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        // A master is watched for bytes to send while its FIFO has room, and
        // for room on it while bytes the wire delivered wait for it.
        pollfd watch[2] = {{masterA, 0, 0}, {masterB, 0, 0}};
        ab.sourceWatched = ab.count < fifo;
        ba.sourceWatched = ba.count < fifo;
        if (ab.sourceWatched) watch[0].events |= POLLIN;
        if (ba.sourceWatched) watch[1].events |= POLLIN;
        if (ba.count > 0 && ba.through[0] <= now) watch[0].events |= POLLOUT;
        if (ab.count > 0 && ab.through[0] <= now) watch[1].events |= POLLOUT;
        const bool blockedA = (watch[0].events & POLLOUT) != 0;
        const bool blockedB = (watch[1].events & POLLOUT) != 0;
        ab.heldByReceiver = blockedB;
        ba.heldByReceiver = blockedA;
        int64_t wake = INT64_MAX;
        if (!blockedB) wake = nextWake(ab);
        if (!blockedA) {
            const int64_t other = nextWake(ba);
            if (other < wake) wake = other;
        }
        timespec timeout{};
        timespec* wait = nullptr;
        if (wake != INT64_MAX) {
            const int64_t ns = wake > now ? wake - now : 0;
            timeout.tv_sec = ns / 1'000'000'000;
            timeout.tv_nsec = ns % 1'000'000'000;
            wait = &timeout;
        }
        if (ppoll(watch, 2, wait, &none) < 0 && errno != EINTR) {
            std::fprintf(stderr, "paced_line: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
    }
    unlink(linkA);
    unlink(linkB);
    for (const Direction* d : {&ab, &ba})
        std::fprintf(stderr, "paced_line %s: %llu bytes, late %.3f ms in %d gaps\n", d->name,
                     static_cast<unsigned long long>(d->carried), d->lateNs / 1e6, d->lateGaps);
    return status;
}
