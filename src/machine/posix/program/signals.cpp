// Terminating signals and crashes give the user's terminal back.  A signal
// whose default would end the program (SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGALRM, SIGXCPU, the real-time signals, ...) is only noted in its
// handler; the program's own thread then runs the termination hook at its
// next key poll or wait, restores the terminal and exits with 128 + the
// signal.  The crash signals take the same way when another process sent
// them.  A crash of the program itself restores the terminal from the
// handler, with async-signal-safe calls only, and dies of its signal.
// SIGPIPE and SIGXFSZ that the program's own write raised are not fatal:
// the write reports EPIPE or EFBIG, and what made it copes.  The user's
// terminal lost (a hang-up or an error on it, with no SIGHUP because some
// other group held it) ends the program as SIGHUP does.  A suspend (SIGTSTP)
// and a continue (SIGCONT) are noted the same way and carried out by the
// program's own thread: the terminal given back, the process stopped, and
// the screen taken and drawn again when it goes on.  Only the program's own
// thread takes these signals; the others hold them blocked.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/posix/posix_machine.h"
#include "machine/posix/terminal/posix_screen.h"

namespace kombu::posix {
namespace {

volatile sig_atomic_t pendingSignal = 0;
volatile sig_atomic_t pendingSuspend = 0;
volatile sig_atomic_t pendingContinue = 0;
// Not a signal: a SIGHUP that follows is not a second request to end.
volatile sig_atomic_t terminalGone = 0;
volatile sig_atomic_t childOwnsTerminal = 0;
int wakePipe[2] = {-1, -1};
bool handlersInstalled = false;

// Filled while curses runs; read by the handlers.
char restoreBytes[256];
volatile sig_atomic_t restoreLength = 0;
volatile sig_atomic_t restoreFd = -1;
termios originalModes{};
volatile sig_atomic_t haveOriginalModes = 0;

void emergencyRestore() {
    int fd = restoreFd;
    if (fd < 0) return;
    restoreFd = -1;
    ssize_t written = write(fd, restoreBytes, static_cast<std::size_t>(restoreLength));
    (void)written;
    if (haveOriginalModes) tcsetattr(STDIN_FILENO, TCSANOW, &originalModes);
}

// Sent by another process (kill, the kernel's limits), not raised by a
// fault or a write of the program's own.
bool sentFromOutside(const siginfo_t* info) {
    if (info == nullptr) return true;
    if (info->si_code > 0) return info->si_code == SI_KERNEL;  // a fault carries its own code
    return info->si_pid != getpid();
}

void onTerminatingSignal(int signalNumber, siginfo_t* info, void*) {
    // A CTRL+C typed in the DOS shell is the child's, not ours.
    if (signalNumber == SIGINT && childOwnsTerminal) return;
    if ((signalNumber == SIGPIPE || signalNumber == SIGXFSZ) && !sentFromOutside(info)) return;
    if (pendingSignal != 0) {
        // Asked twice: the program is stuck somewhere; leave at once.
        emergencyRestore();
        _exit(128 + pendingSignal);
    }
    pendingSignal = signalNumber;
    int saved = errno;
    char mark = 1;
    ssize_t written = write(wakePipe[1], &mark, 1);
    (void)written;
    errno = saved;
}

// The resize handler that was there (curses's): it notes the new size.
struct sigaction resizeBefore{};

// A resize reaches curses as before, and ends the idle wait, whichever
// thread the kernel gave the signal to.
void onResize(int signalNumber, siginfo_t* info, void* context) {
    int saved = errno;
    if (resizeBefore.sa_flags & SA_SIGINFO) {
        if (resizeBefore.sa_sigaction != nullptr) resizeBefore.sa_sigaction(signalNumber, info, context);
    } else if (resizeBefore.sa_handler != SIG_DFL && resizeBefore.sa_handler != SIG_IGN) {
        resizeBefore.sa_handler(signalNumber);
    }
    char mark = 1;
    ssize_t written = write(wakePipe[1], &mark, 1);
    (void)written;
    errno = saved;
}

void wakeMainThread() {
    int saved = errno;
    char mark = 1;
    ssize_t written = write(wakePipe[1], &mark, 1);
    (void)written;
    errno = saved;
}

void onSuspendOrContinue(int signalNumber) {
    if (signalNumber == SIGTSTP)
        pendingSuspend = 1;
    else
        pendingContinue = 1;
    wakeMainThread();
}

void onCrash(int signalNumber, siginfo_t* info, void* context) {
    // kill -SEGV and its kind: the program is sound, so it ends in order.
    if (sentFromOutside(info) && info != nullptr && info->si_code <= 0) {
        onTerminatingSignal(signalNumber, info, context);
        return;
    }
    emergencyRestore();
    struct sigaction byDefault{};
    byDefault.sa_handler = SIG_DFL;
    sigaction(signalNumber, &byDefault, nullptr);
    raise(signalNumber);  // the default action follows
}

// Every signal whose default ends the program, but for the crashes.
constexpr int orderlySignals[] = {
    SIGTERM,   SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,
    SIGPIPE,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

}  // namespace

namespace detail {

void installSuspendHandling() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction suspend{};
    suspend.sa_handler = onSuspendOrContinue;
    sigemptyset(&suspend.sa_mask);
    suspend.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &suspend, nullptr);
    sigaction(SIGCONT, &suspend, nullptr);
}

void installSignalHandling() {
    if (handlersInstalled) return;
    handlersInstalled = true;
    if (pipe(wakePipe) == 0) {
        for (int fd : wakePipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    struct sigaction terminating{};
    terminating.sa_sigaction = onTerminatingSignal;
    sigemptyset(&terminating.sa_mask);
    terminating.sa_flags = SA_RESTART | SA_SIGINFO;
    for (int signalNumber : orderlySignals) sigaction(signalNumber, &terminating, nullptr);
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
        sigaction(signalNumber, &terminating, nullptr);
    }

    struct sigaction resized{};
    resized.sa_sigaction = onResize;
    sigemptyset(&resized.sa_mask);
    resized.sa_flags = SA_RESTART | SA_SIGINFO;
    sigaction(SIGWINCH, &resized, &resizeBefore);

    struct sigaction crash{};
    crash.sa_sigaction = onCrash;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_NODEFER | SA_SIGINFO;
    for (int signalNumber : crashSignals) sigaction(signalNumber, &crash, nullptr);
}

int signalDescriptor() { return wakePipe[0]; }

void takeSignalMarks() {
    // A terminating signal's marks are serviceSignals' to take, and so are a
    // suspend's and a continue's.
    if (pendingSignal != 0 || terminalGone != 0 || pendingSuspend != 0 || pendingContinue != 0) return;
    char marks[16];
    while (wakePipe[0] >= 0 && read(wakePipe[0], marks, sizeof marks) > 0) {
    }
}

void noteTerminalLost() {
    terminalGone = 1;
    wakeMainThread();
}

void serviceSignals() {
    int signalNumber = pendingSignal != 0 ? pendingSignal : terminalGone != 0 ? SIGHUP : 0;
    if (signalNumber == 0 && (pendingSuspend != 0 || pendingContinue != 0)) {
        char marks[16];
        while (wakePipe[0] >= 0 && read(wakePipe[0], marks, sizeof marks) > 0) {
        }
        if (pendingSuspend != 0) {
            pendingSuspend = 0;
            // As the shell's job control expects of a full-screen program:
            // its terminal as it was, then stopped; on SIGCONT all again.
            // SIGSTOP, not SIGTSTP's own default, which the kernel drops in
            // a process group no shell controls (a program its terminal
            // window started): the stop asked for happens wherever it runs.
            suspendScreen(false);
            kill(getpid(), SIGSTOP);
            pendingContinue = 0;
            resumeScreen();
        } else {
            // Stopped from outside (SIGSTOP): the shell may have set its own
            // modes meanwhile, and drawn over the screen.
            pendingContinue = 0;
            suspendScreen(false);
            resumeScreen();
        }
        signalNumber = pendingSignal != 0 ? pendingSignal : terminalGone != 0 ? SIGHUP : 0;
    }
    if (signalNumber == 0) return;
    char marks[16];
    while (wakePipe[0] >= 0 && read(wakePipe[0], marks, sizeof marks) > 0) {
    }
    static bool running = false;
    if (running) return;  // the hook itself polled the keyboard
    running = true;
    runTerminationHook();
    closeScreen();
    std::fflush(nullptr);
    _exit(128 + signalNumber);
}

void setEmergencyRestore(const char* bytes, int terminalFd, const termios* modes) {
    restoreFd = -1;
    if (bytes == nullptr || terminalFd < 0) return;
    std::size_t length = std::strlen(bytes);
    if (length > sizeof restoreBytes) length = sizeof restoreBytes;
    std::memcpy(restoreBytes, bytes, length);
    restoreLength = static_cast<sig_atomic_t>(length);
    haveOriginalModes = 0;
    if (modes != nullptr) {
        originalModes = *modes;
        haveOriginalModes = 1;
    }
    restoreFd = terminalFd;
}

void setChildOwnsTerminal(bool owns) { childOwnsTerminal = owns ? 1 : 0; }

}  // namespace detail

// Everything but the crash signals: those belong to the thread that faults.
SignalsHeldForNewThread::SignalsHeldForNewThread() {
    sigset_t held;
    sigfillset(&held);
    for (int signalNumber : crashSignals) sigdelset(&held, signalNumber);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
}

SignalsHeldForNewThread::~SignalsHeldForNewThread() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
}  // namespace kombu::posix
