// The transfer program and the pump between it and the lent port.  A thread
// of its own moves the bytes, as a DMA channel would: the terminal only asks
// how far the file has got and whether the user wants it stopped.
#include "machine/posix/line/transfer_child.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/platform.h"
#include "machine/posix/line/encoding.h"
#include "machine/posix/files/file_text.h"
#include "machine/posix/line/port.h"
#include "machine/posix/posix_machine.h"
#include "machine/posix/line/send_buffer.h"

namespace kombu::posix {
namespace {

// What ZMODEM's receivers and senders take as "stop": eight CAN, then as many
// BS to rub them out on a host that was only at its shell.
constexpr char cancelSequence[] = "\x18\x18\x18\x18\x18\x18\x18\x18\x08\x08\x08\x08\x08\x08\x08\x08";
constexpr std::size_t toProgramLimit = 256 * 1024;  // the port is read no further while the program lags
constexpr auto stopGrace = std::chrono::seconds(2);
// After a cancel the host's program still has data on its way: it is read
// and dropped until the line has been quiet this long (at most for
// cancelDrainLimit), so that none of it reaches the screen.
constexpr auto cancelQuiet = std::chrono::milliseconds(500);
constexpr auto cancelDrainLimit = std::chrono::seconds(10);
// A sender may have read the cancel into its own buffer together with the
// header before it (lrzsz's sz does, with a ZRPOS just before): it then looks
// for the receiver's word only in the kernel, finds none, and streams on.
// While the host goes on sending, the cancel is said again this often.
constexpr auto cancelRepeat = std::chrono::seconds(1);
// lrzsz's -vv says where it is after every block, two writes a kilobyte: read
// each as it comes and they wake the pump more often than the data does.
// They wait in their pipe (made large) and are read this often instead.
constexpr auto messagesEvery = std::chrono::milliseconds(50);
constexpr int messagesPipeSize = 1 << 20;

using Clock = std::chrono::steady_clock;

struct Transfer {
    std::string downloadFolder;  // "" = the folder KOMBU was started in

    std::mutex mutex;  // what the pump and the terminal share below
    bool active = false;
    LentPort lent;
    pid_t child = -1;
    int childGone = -1;  // pidfd
    int line = -1;       // our end of the program's standard input and output
    // The program's end, kept open here too: what it had not read when it
    // ended is still there to be read back for the screen.
    int programEnd = -1;
    int messages = -1;  // its standard error
    int wake = -1;      // eventfd: stop
    std::string receiveFolder;
    std::thread pump;
    std::atomic<bool> running{false};
    std::atomic<bool> stopWanted{false};
    bool stopped = false;
    bool lineGone = false;
    int exitStatus = -1;
    std::string unread;      // what the host sent after the program stopped reading
    int oversOwed = 0;       // of the host's "OO", when the session ended without it
    bool completed = false;  // both ZFINs said: every file is whole, whatever the program does next

    // Progress, as the program's messages tell it.
    std::string messageLine;  // the message being written (after the last CR or LF)
    std::string name;
    uint32_t done = 0;
    uint32_t total = 0;
    Clock::time_point fileStarted{};
    Clock::time_point lastWake{};
};

Transfer& transfer() {
    static Transfer& t = *new Transfer;  // outlives the line's own release at exit
    return t;
}

// A name from the disk or the host, for the 25th row: Shift-JIS, its
// controls and anything else that would not print as '?', cut to fit.
void nameForScreen(const std::string& name, char* out, std::size_t size) {
    std::string text = name;
    if (userTextIsUtf8()) {
        std::vector<uint8_t> converted(Utf8ToShiftJis::outputBound(name.size()) + 8);
        Utf8ToShiftJis conversion;
        std::size_t n =
            conversion.convert(reinterpret_cast<const uint8_t*>(name.data()), name.size(), converted.data());
        n += conversion.finish(converted.data() + n);
        text.assign(reinterpret_cast<const char*>(converted.data()), n);
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < text.size() && at + 1 < size; ++i) {
        const uint8_t byte = static_cast<uint8_t>(text[i]);
        const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        if (lead) {
            if (i + 1 >= text.size() || at + 2 >= size) break;  // a pair is kept whole or not at all
            out[at++] = text[i];
            out[at++] = text[++i];
        } else {
            out[at++] = (byte >= 0x20 && byte < 0x7F) || (byte >= 0xA1 && byte <= 0xDF) ? text[i] : '?';
        }
    }
    out[at] = 0;
}

// The program along PATH, as execvp would find it; "" when there is none.
std::string findProgram(const char* program) {
    if (std::strchr(program, '/')) return access(program, X_OK) == 0 ? program : "";
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= folders.size()) {
        std::size_t to = folders.find(':', from);
        if (to == std::string::npos) to = folders.size();
        std::string folder = folders.substr(from, to - from);
        if (folder.empty()) folder = ".";
        std::string candidate = folder + "/" + program;
        struct stat info{};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        from = to + 1;
    }
    return "";
}

// lrzsz's senders, which write the line by themselves where they may.
bool sendsByItself(const std::string& program) {
    const std::size_t slash = program.rfind('/');
    const std::string name = program.substr(slash == std::string::npos ? 0 : slash + 1);
    return name == "sz" || name == "sb" || name == "sx";
}

uint32_t numberAfter(const std::string& text, std::size_t at, std::size_t* end = nullptr) {
    while (at < text.size() && text[at] == ' ') ++at;
    uint64_t value = 0;
    bool any = false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(text[at] - '0'), 0xFFFFFFFFu);
        ++at;
        any = true;
    }
    if (end) *end = any ? at : std::string::npos;
    return static_cast<uint32_t>(value);
}

// One message of lrzsz's or gkermit's -vv output: the file begun, the bytes so far.
void readMessage(Transfer& t, const std::string& message) {
    auto newFile = [&](std::string name) {
        while (!name.empty() && (name.back() == ' ' || name.back() == ',')) name.pop_back();
        t.name = name;
        t.done = 0;
        t.total = 0;
        t.fileStarted = Clock::now();
    };
    for (const char* opening : {"Receiving: ", "Sending: ", "rx: ready to receive "}) {
        if (message.starts_with(opening)) {
            std::string name = message.substr(std::strlen(opening));
            if (!name.empty()) newFile(name);
            return;
        }
    }
    if (message.starts_with("Sending ")) {  // sx: "Sending NAME, N blocks: ..."
        std::size_t comma = message.find(", ");
        newFile(message.substr(8, comma == std::string::npos ? std::string::npos : comma - 8));
        return;
    }
    for (const char* counter : {"Bytes received:", "Bytes Sent:"}) {
        std::size_t at = message.find(counter);
        if (at == std::string::npos) continue;
        std::size_t end;
        t.done = numberAfter(message, at + std::strlen(counter), &end);
        if (end != std::string::npos && end < message.size() && message[end] == '/')
            t.total = numberAfter(message, end + 1);
        return;
    }
    std::size_t at = message.find("kbytes sent:");  // sb, sx: "sectors/kbytes sent: S/ Kk"
    if (at != std::string::npos) {
        std::size_t end;
        numberAfter(message, at + 12, &end);
        if (end != std::string::npos && end < message.size() && message[end] == '/')
            t.done = numberAfter(message, end + 1) * 1024;
        return;
    }
    at = message.find("Blocks received:");
    if (at != std::string::npos) t.done = numberAfter(message, at + 16) * 128;
}

void takeMessages(Transfer& t, const char* bytes, std::size_t size) {
    // The terminal looks at the progress when woken, a few times a second.
    const auto now = Clock::now();
    if (now - t.lastWake > std::chrono::milliseconds(100)) {
        t.lastWake = now;
        wakeTerminal();
    }
    std::lock_guard lock(t.mutex);
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            if (!t.messageLine.empty()) readMessage(t, t.messageLine);
            t.messageLine.clear();
        } else if (t.messageLine.size() < 512) {
            t.messageLine.push_back(c);
        }
    }
}

// The end of a ZMODEM session the host sends: its ZFIN header, then, after
// the program's reply, "OO" ("over and out").  What follows is the host's
// shell again, which the program must not read away: the program's bytes end
// after the second 'O', or at anything else the host sends after the ZFIN
// (a sender that left without its "OO").
class SessionEnd {
public:
    // How many of 'bytes' from 'from' on still belong to the program (all
    // of them while the session goes on).
    std::size_t belongs(const std::string& bytes, std::size_t from) {
        for (std::size_t i = from; i < bytes.size(); ++i) {
            if (stage_ == Stage::session && matched_ == 0) {
                // Most of a session is data: on to its next ZDLE at once.
                const void* zdle = std::memchr(bytes.data() + i, zfin[0], bytes.size() - i);
                if (!zdle) return bytes.size();
                i = static_cast<std::size_t>(static_cast<const char*>(zdle) - bytes.data());
            }
            const char c = bytes[i];
            switch (stage_) {
            case Stage::session:
                matched_ = c == zfin[matched_] ? matched_ + 1 : (c == zfin[0] ? 1 : 0);
                if (matched_ == 4) stage_ = Stage::finHeader;
                break;
            case Stage::finHeader:  // its digits, CR, then LF with the high bit
                if (c == '\x8a' || c == '\n') stage_ = Stage::overs;
                break;
            case Stage::overs:
                if (c == 'O' && ++overs_ == 2) return i + 1;
                if (c != 'O' && c != '\x11') return i;
                break;
            }
        }
        return bytes.size();
    }
    bool finished() const { return stage_ != Stage::session; }
    // The 'O's of "OO" the host has still to send.
    int oversOwed() const { return stage_ == Stage::session ? 0 : 2 - overs_; }

private:
    static constexpr char zfin[] = "\x18" "B08";
    enum class Stage { session, finHeader, overs };
    Stage stage_ = Stage::session;
    int matched_ = 0;  // of ZDLE B 0 8
    int overs_ = 0;
};

// The receiving program's own ZFIN, its answer to the host's: all it has
// left to say.  It would say it again and again (into the host's shell) while
// it waits for an "OO" that lrzsz's sz does not always send.
class ProgramFin {
public:
    // How many of 'bytes' from 'from' on go to the host: up to the end of
    // the program's first ZFIN header.
    std::size_t goes(const std::string& bytes, std::size_t from) {
        for (std::size_t i = from; i < bytes.size(); ++i) {
            if (said_) return i;
            const char c = bytes[i];
            if (matched_ < 4) {
                matched_ = c == zfin[matched_] ? matched_ + 1 : (c == zfin[0] ? 1 : 0);
            } else if (c == '\x8a' || c == '\n') {
                said_ = true;
                return i + 1;
            }
        }
        return said_ ? from : bytes.size();
    }
    bool said() const { return said_; }

private:
    static constexpr char zfin[] = "\x18" "B08";
    int matched_ = 0;
    bool said_ = false;
};

// Adds what fits of 'bytes' to the line's send buffer; the rest stays.
void toHost(SendBuffer& sender, std::string& bytes) {
    if (bytes.empty()) return;
    const std::size_t count = std::min(bytes.size(), sender.room());
    if (count == 0) return;
    sender.add(bytes.substr(0, count));
    bytes.erase(0, count);
}

enum class Written { all, portFull, lineGone };

// The program's bytes straight to the port while the send buffer holds
// nothing of its own (bytes from before the transfer go out first): one
// large write instead of a copy into the buffer and its writer's wake-up.
// What the port does not take now stays for its next POLLOUT.
Written toPort(Port& port, SendBuffer& sender, std::string& bytes) {
    if (bytes.empty()) return Written::all;
    if (sender.room() != SendBuffer::capacity) {
        toHost(sender, bytes);
        return bytes.empty() ? Written::all : Written::portFull;
    }
    std::size_t at = 0;
    while (at < bytes.size()) {
        const long n = port.writeSome(bytes.data() + at, bytes.size() - at);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        bytes.erase(0, at);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Written::portFull;
        return Written::lineGone;
    }
    bytes.clear();
    return Written::all;
}

// A connection's send buffer is kept small for the terminal's own sends (what
// a host does not read stays where ESC reaches it).  A program streaming a
// file fills it in a millisecond, and then every wake-up of the pump a moment
// late is a moment the line stands idle.  While the program runs it holds a
// megabyte: slack for a busy machine, and no more than that for a cancel to
// wait behind on a slow connection.  Afterwards it is as it was.
class WideSendBuffer {
public:
    explicit WideSendBuffer(int fd) : fd_(fd) {
        socklen_t length = sizeof before_;
        if (getsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &before_, &length) != 0) return;  // not a socket
        const int wide = 512 * 1024;  // doubled by the kernel, within net.core.wmem_max
        widened_ = setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &wide, sizeof wide) == 0;
    }
    ~WideSendBuffer() {
        const int narrow = before_ / 2;  // the kernel reports it doubled
        if (widened_) setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &narrow, sizeof narrow);
    }
    WideSendBuffer(const WideSendBuffer&) = delete;
    WideSendBuffer& operator=(const WideSendBuffer&) = delete;

private:
    int fd_;
    int before_ = 0;
    bool widened_ = false;
};

bool childEnded(Transfer& t) {
    int status = 0;
    if (waitpid(t.child, &status, WNOHANG) != t.child) return false;
    t.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    t.child = -1;
    return true;
}

void pumpLoop(Transfer& t) {
    Port& port = *t.lent.port;
    SendBuffer& sender = *t.lent.sender;
    const WideSendBuffer wide(port.descriptor());
    struct Lent {
        Port& port;
        explicit Lent(Port& p) : port(p) { port.lendToTransfer(true); }
        ~Lent() { port.lendToTransfer(false); }
    } lent(port);
    std::string toProgram = std::move(t.lent.afterHeader);
    std::string forHost;  // the program's bytes as the port carries them, waiting for room
    std::vector<uint8_t> chunk(65536);
    bool programOpen = true;  // its standard output still gives bytes
    bool cancelSent = false;
    Clock::time_point stopAt{};
    Clock::time_point cancelledAt{};
    Clock::time_point cancelSaid{};  // the last time the cancel went out
    Clock::time_point lastHostBytes{};
    SessionEnd sessionEnd;
    bool sessionOver = false;  // the host said "OO": it is read no further
    bool inputEnded = false;
    std::string afterSession;  // what it sent after
    auto checkSessionEnd = [&](std::size_t from) {
        const std::size_t end = sessionEnd.belongs(toProgram, from);
        if (end == toProgram.size()) return;
        afterSession = toProgram.substr(end);
        toProgram.resize(end);
        sessionOver = true;
    };
    checkSessionEnd(0);
    ProgramFin programFin;  // watched once the host has sent its ZFIN
    Clock::time_point messagesRead = Clock::now();
    char text[4096];
    auto readMessages = [&] {
        messagesRead = Clock::now();
        for (int i = 0; i < 64; ++i) {
            long n = read(t.messages, text, sizeof text);
            if (n <= 0) break;
            takeMessages(t, text, static_cast<std::size_t>(n));
        }
    };
    bool childMayHaveEnded = true;  // waitpid is asked only when its pidfd (or a timeout) says so
    // The line has gone: the program is told by its input's end.
    auto lineHasGone = [&] {
        std::lock_guard lock(t.mutex);
        t.lineGone = true;
        toProgram.clear();
        forHost.clear();
        shutdown(t.line, SHUT_WR);
    };
    for (;;) {
        if (t.stopWanted.load() && !cancelSent) {
            cancelSent = true;
            forHost.clear();
            port.sendRaw(reinterpret_cast<const uint8_t*>(cancelSequence), sizeof cancelSequence - 1, forHost);
            if (t.child > 0) kill(t.child, SIGTERM);
            stopAt = Clock::now() + stopGrace;
            cancelledAt = cancelSaid = lastHostBytes = Clock::now();
            programOpen = false;
        }
        if (cancelSent && forHost.empty() && lastHostBytes > cancelSaid && Clock::now() - cancelSaid > cancelRepeat) {
            cancelSaid = Clock::now();
            port.sendRaw(reinterpret_cast<const uint8_t*>(cancelSequence), sizeof cancelSequence - 1, forHost);
        }
        if (toPort(port, sender, forHost) == Written::lineGone) lineHasGone();
        const bool askChild = childMayHaveEnded || t.childGone < 0;
        childMayHaveEnded = false;
        if (t.child > 0 && askChild && childEnded(t)) {
            readMessages();
            // Its last bytes (ZMODEM's "over and out") go to the host still.
            for (;;) {
                long n = read(t.line, chunk.data(), chunk.size());
                if (n <= 0) break;
                if (!cancelSent) port.sendRaw(chunk.data(), static_cast<std::size_t>(n), forHost);
            }
            // A program killed mid-session said no cancel of its own: the far
            // end is cancelled, and its data in flight dropped, as for ESC.
            if (!cancelSent && t.exitStatus < 0 && !t.completed && !t.lineGone) {
                t.stopWanted = true;
                continue;
            }
            if (!cancelSent) break;
        }
        if (cancelSent && t.child <= 0 &&
            (Clock::now() - lastHostBytes > cancelQuiet || Clock::now() - cancelledAt > cancelDrainLimit))
            break;
        if (cancelSent && Clock::now() > stopAt && t.child > 0) kill(t.child, SIGKILL);

        // The receiver's ZFIN answers the host's: its files are closed, and
        // the session is over without the host's "OO".  That is not waited for:
        // lrzsz's sz flushes its tty straight after it, and a pty on the way
        // (a host's sshd, a cable's relay) often loses it.  One that comes
        // late is dropped by the line.
        if (programFin.said() && !sessionOver) {
            sessionOver = true;
            t.oversOwed = sessionEnd.oversOwed();
        }
        // The session is over: the program's input ends, so it need not wait
        // for an "OO" that will not come.
        if (sessionOver && toProgram.empty() && !inputEnded) {
            inputEnded = true;
            shutdown(t.line, SHUT_WR);
            if (programFin.said()) {
                // Its files are closed: a receiver still waiting for "OO" is not waited for.
                t.completed = true;
                stopAt = Clock::now() + std::chrono::milliseconds(200);
            }
        }
        if (t.completed && Clock::now() > stopAt && t.child > 0) {
            kill(t.child, SIGKILL);
            programOpen = false;
        }
        const bool hostBytesWanted = !t.lineGone && (cancelSent || (toProgram.size() < toProgramLimit && !sessionOver));
        const bool programBytesWanted = programOpen && forHost.empty();
        // The port is waited on for room when the program's bytes go to it directly.
        const bool portRoomWanted =
            !t.lineGone && (port.pendingOutput() || (!forHost.empty() && sender.room() == SendBuffer::capacity));
        const auto sinceMessages = Clock::now() - messagesRead;
        const bool messagesDue = sinceMessages >= messagesEvery;
        pollfd waiting[6] = {
            {hostBytesWanted || portRoomWanted ? port.descriptor() : -1,
             static_cast<short>((hostBytesWanted ? POLLIN : 0) | (portRoomWanted ? POLLOUT : 0)), 0},
            {t.line, static_cast<short>((programBytesWanted ? POLLIN : 0) | (toProgram.empty() ? 0 : POLLOUT)), 0},
            {messagesDue ? t.messages : -1, POLLIN, 0},
            {t.child > 0 ? t.childGone : -1, POLLIN, 0},
            {t.wake, POLLIN, 0},
            {forHost.empty() ? -1 : sender.descriptor(), POLLIN, 0},
        };
        int timeout = t.childGone < 0 || cancelSent || programFin.said() ? 100 : 1000;
        if (!messagesDue) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(messagesEvery - sinceMessages).count();
            timeout = std::min(timeout, static_cast<int>(std::max<long long>(wait, 1)));
        }
        int ready = poll(waiting, 6, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) {
            childMayHaveEnded = true;
            continue;
        }
        if (waiting[2].revents) readMessages();
        if (waiting[3].revents) childMayHaveEnded = true;
        if (waiting[4].revents) {
            uint64_t drained;
            (void)!read(t.wake, &drained, sizeof drained);
        }
        if (waiting[5].revents) {
            uint64_t drained;
            (void)!read(sender.descriptor(), &drained, sizeof drained);
        }
        if (waiting[0].revents & POLLOUT) port.flushPending();
        bool hostRead = false;
        if (hostBytesWanted && (waiting[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            long n = read(port.descriptor(), chunk.data(), chunk.size());
            hostRead = n > 0;
            if (n > 0 && cancelSent) {
                // The cancelled transfer's tail, taken as the port takes it
                // (telnet's commands keep their meaning) and dropped.
                lastHostBytes = Clock::now();
                std::string dropped;
                port.receiveRaw(chunk.data(), static_cast<std::size_t>(n), dropped);
            } else if (n > 0) {
                const std::size_t from = toProgram.size();
                port.receiveRaw(chunk.data(), static_cast<std::size_t>(n), toProgram);
                checkSessionEnd(from);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                lineHasGone();
            }
        }
        // What was read goes on at once: the program's input has room far more
        // often than not, and waiting for poll to say so costs a round.
        if (!toProgram.empty() && (hostRead || (waiting[1].revents & POLLOUT))) {
            long n = send(t.line, toProgram.data(), toProgram.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) toProgram.erase(0, static_cast<std::size_t>(n));
        }
        if (waiting[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            // Read only when the last bytes have gone, so what waits is one read's worth.
            long n = read(t.line, chunk.data(), chunk.size());
            std::size_t goes = n > 0 ? static_cast<std::size_t>(n) : 0;
            if (n > 0 && sessionEnd.finished()) {
                const std::string said(reinterpret_cast<const char*>(chunk.data()), goes);
                goes = programFin.goes(said, 0);
            }
            if (n > 0) {
                port.sendRaw(chunk.data(), goes, forHost);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                programOpen = false;
            }
        }
    }
    // The host's bytes after the program's end (the shell's prompt) are the screen's.
    // What the host sent that the program never read, in its order: what
    // waited in the program's input, what had not been handed to it yet, and
    // what came after the session's end.
    if (!cancelSent) {
        std::string unread;
        for (;;) {
            long n = recv(t.programEnd, chunk.data(), chunk.size(), MSG_DONTWAIT);
            if (n <= 0) break;
            unread.append(reinterpret_cast<const char*>(chunk.data()), static_cast<std::size_t>(n));
        }
        t.unread = unread + toProgram + afterSession;
    }
    // What the program said last goes out before the line is the terminal's again.
    for (int i = 0; i < 100 && !forHost.empty() && !sender.failed(); ++i) {
        if (toPort(port, sender, forHost) == Written::lineGone) break;
        if (!forHost.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (t.child > 0) {
        kill(t.child, SIGKILL);
        int status;
        waitpid(t.child, &status, 0);
        t.child = -1;
    }
    t.running = false;
    wakeTerminal();
}

// ---- What was received, into the download folder ----

// A host's name as a name in the folder: its last part only, with nothing
// in it that a shell or a screen would take as a control.
std::string safeName(const char* name) {
    std::string safe;
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        safe.push_back(c < 0x20 || c == 0x7F || c == '/' ? '_' : static_cast<char>(c));
    }
    if (safe.empty() || safe == "." || safe == "..") safe = "received";
    if (safe.front() == '.') safe.front() = '_';  // no hidden file appears unasked
    return safe;
}

// Moves the file into the folder under its name, or beside a file that has
// it as NAME.1, NAME.2, ...; never over a file or through a link.
bool moveIn(int fromFolder, const char* from, int toFolder, const std::string& name, std::string& placed) {
    for (int n = 0; n < 1000; ++n) {
        std::string candidate = n == 0 ? name : name + "." + std::to_string(n);
        if (renameat2(fromFolder, from, toFolder, candidate.c_str(), RENAME_NOREPLACE) == 0) {
            placed = candidate;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Every regular file of the program's folder (and folders it made) moved
// out; the one written last removed when the transfer failed, as it is cut short.
void collectFrom(int folder, int downloads, bool failed, const std::string& partial, CollectedFiles& collected) {
    // A descriptor of its own: a duplicate would share where the last listing stopped.
    DIR* listing = fdopendir(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing) return;
    std::vector<std::string> names, folders;
    while (dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        struct stat info{};
        if (fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(info.st_mode))
            names.emplace_back(entry->d_name);
        else if (S_ISDIR(info.st_mode))
            folders.emplace_back(entry->d_name);
        else
            unlinkat(folder, entry->d_name, 0);  // a link or a device from the host goes
    }
    closedir(listing);
    for (const std::string& name : names) {
        if (failed && name == partial) {
            unlinkat(folder, name.c_str(), 0);
            collected.partialRemoved = true;
            continue;
        }
        std::string placed;
        const std::string wanted = safeName(name.c_str());
        if (moveIn(folder, name.c_str(), downloads, wanted, placed)) {
            ++collected.kept;
            if (placed != wanted) ++collected.renamed;
            collected.lastName = placed;
        } else {
            unlinkat(folder, name.c_str(), 0);
        }
    }
    for (const std::string& name : folders) {
        int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0) {
            collectFrom(inner, downloads, failed, partial, collected);
            close(inner);
        }
        unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
}

// The name of the file written last in the program's folder tree.
void newestFile(int folder, std::string& newest, timespec& when) {
    // A descriptor of its own: a duplicate would share where the last listing stopped.
    DIR* listing = fdopendir(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing) return;
    while (dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        struct stat info{};
        if (fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        if (newest.empty() || info.st_mtim.tv_sec > when.tv_sec ||
            (info.st_mtim.tv_sec == when.tv_sec && info.st_mtim.tv_nsec > when.tv_nsec)) {
            newest = entry->d_name;
            when = info.st_mtim;
        }
    }
    closedir(listing);
}

}  // namespace

CollectedFiles collectReceived(const std::string& receiveFolder, const std::string& downloads, bool failed) {
    CollectedFiles collected;
    int folder = open(receiveFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int target = open(downloads.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0 && target >= 0) {
        std::string partial;
        timespec when{};
        if (failed) newestFile(folder, partial, when);
        collectFrom(folder, target, failed, partial, collected);
    }
    if (folder >= 0) close(folder);
    if (target >= 0) close(target);
    rmdir(receiveFolder.c_str());
    return collected;
}

namespace {

void closeDescriptors(Transfer& t) {
    for (int* fd : {&t.line, &t.programEnd, &t.messages, &t.childGone, &t.wake}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

}  // namespace

void setDownloadFolder(const std::string& folder) { transfer().downloadFolder = folder; }

void abandonTransfer() {
    Transfer& t = transfer();
    if (!t.active) return;
    t.stopWanted = true;
    uint64_t one = 1;
    if (t.wake >= 0) (void)!write(t.wake, &one, sizeof one);
    if (t.pump.joinable()) t.pump.join();
    closeDescriptors(t);
    if (!t.receiveFolder.empty())
        collectReceived(t.receiveFolder, t.downloadFolder.empty() ? "." : t.downloadFolder, true);
    t.receiveFolder.clear();
    t.lent = {};
    t.active = false;
}

}  // namespace kombu::posix

namespace kombu::platform {

using posix::transfer;

uint8_t rs232TransferAsked() { return static_cast<uint8_t>(posix::zmodemAsked()); }

void rs232WantTransferLine() { posix::wantPortForTransfer(); }

uint8_t rs232TransferLineReady() {
    posix::LentPort probe;
    auto& t = transfer();
    if (t.active) return 1;
    if (!posix::lendPort(probe)) return 0;
    t.lent = std::move(probe);
    return 1;
}

void rs232DeclineTransfer() {
    auto& t = transfer();
    if (t.lent.port || posix::lendPort(t.lent)) {
        std::string out;
        t.lent.port->sendRaw(reinterpret_cast<const uint8_t*>(posix::cancelSequence), sizeof posix::cancelSequence - 1,
                             out);
        if (t.lent.sender->room() >= out.size()) t.lent.sender->add(out);
    }
    t.lent = {};
    posix::returnPort();
}

int16_t startTransfer(const char* const* arguments, int16_t firstName, uint8_t receiving) {
    auto& t = transfer();
    if (t.active) return transferCannotStart;
    const std::string program = posix::findProgram(arguments[0]);
    if (program.empty()) return transferProgramMissing;
    if (!t.lent.port && !posix::lendPort(t.lent)) return transferCannotStart;

    std::vector<std::string> words;
    for (int i = 0; arguments[i]; ++i) words.push_back(i >= firstName ? posix::nameOnDisk(arguments[i]) : arguments[i]);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    t.receiveFolder.clear();
    if (receiving) {
        std::string folder = (t.downloadFolder.empty() ? "." : t.downloadFolder) + "/.kombu-receiving-XXXXXX";
        if (!mkdtemp(folder.data())) return transferCannotStart;
        t.receiveFolder = folder;
    }
    int pair[2];
    int messages[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return transferCannotStart;
    if (pipe2(messages, O_CLOEXEC) != 0) {
        close(pair[0]);
        close(pair[1]);
        return transferCannotStart;
    }
    // A sender's stream goes to a serial device by itself, as it would
    // without a terminal around it, not through the pump's read and write of
    // every block.  What the host says still comes through the pump, which
    // keeps watching the session's end and hears ESC.  lrzsz's senders set
    // and flush only their standard input's tty, which stays the pump's
    // socket.  Bytes waiting in the send buffer keep the stream behind them,
    // in the pump.
    const int direct = !receiving && posix::sendsByItself(program) &&
                               t.lent.sender->room() == posix::SendBuffer::capacity && !t.lent.port->pendingOutput()
                           ? t.lent.port->openForProgram()
                           : -1;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // No controlling terminal: a program that looks for /dev/tty (gkermit
        // does) finds none and keeps to the line, never the user's screen.
        setsid();
        // A kombu that is killed takes its program with it: gkermit with
        // its line gone would spin for ever.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        if (!t.receiveFolder.empty() && chdir(t.receiveFolder.c_str()) != 0) _exit(127);
        dup2(pair[1], 0);
        dup2(direct >= 0 ? direct : pair[1], 1);
        dup2(messages[1], 2);
        close_range(3, ~0U, 0);
        posix::resetSignalsForChild();
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(messages[1]);
    if (direct >= 0) close(direct);
    if (child < 0) {
        close(pair[1]);
        close(pair[0]);
        close(messages[0]);
        if (!t.receiveFolder.empty()) rmdir(t.receiveFolder.c_str());
        return transferCannotStart;
    }
    fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    // Room for a few of the port's reads on their way to the program, and
    // back: fewer, larger hand-overs.
    const int socketBuffer = 1 << 20;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &socketBuffer, sizeof socketBuffer);
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &socketBuffer, sizeof socketBuffer);
    fcntl(messages[0], F_SETFL, fcntl(messages[0], F_GETFL) | O_NONBLOCK);
    fcntl(messages[0], F_SETPIPE_SZ, posix::messagesPipeSize);  // where refused, the program waits a moment
    t.child = child;
    t.childGone = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    t.line = pair[0];
    t.programEnd = pair[1];  // blocking, as the program has it: read here with MSG_DONTWAIT
    t.messages = messages[0];
    t.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    t.stopWanted = false;
    t.stopped = false;
    t.lineGone = false;
    t.exitStatus = -1;
    t.completed = false;
    t.oversOwed = 0;
    t.name.clear();
    t.messageLine.clear();
    t.done = t.total = 0;
    t.fileStarted = posix::Clock::now();
    t.running = true;
    t.active = true;
    t.pump = std::thread(posix::pumpLoop, std::ref(t));
    return transferStarted;
}

TransferProgress transferProgress() {
    auto& t = transfer();
    TransferProgress progress{};
    progress.running = t.running.load() ? 1 : 0;
    std::lock_guard lock(t.mutex);
    progress.done = t.done;
    progress.total = t.total;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(posix::Clock::now() - t.fileStarted);
    progress.elapsedMs = static_cast<uint32_t>(std::clamp<long long>(elapsed.count(), 0, 0xFFFFFFFF));
    posix::nameForScreen(t.name, progress.name, sizeof progress.name);
    return progress;
}

void stopTransfer() {
    auto& t = transfer();
    if (!t.active) return;
    t.stopWanted = true;
    t.stopped = true;
    uint64_t one = 1;
    (void)!write(t.wake, &one, sizeof one);
}

TransferResult finishTransfer() {
    auto& t = transfer();
    TransferResult result{};
    if (!t.active) {
        t.lent = {};  // held for a program that did not start
        posix::returnPort();
        return result;
    }
    if (t.pump.joinable()) t.pump.join();
    posix::closeDescriptors(t);
    result.stopped = t.stopped ? 1 : 0;
    result.lineGone = t.lineGone ? 1 : 0;
    // A host that hangs up once its sz is done has not failed the transfer.
    result.succeeded = (t.exitStatus == 0 || t.completed) && !t.stopped ? 1 : 0;
    if (!t.receiveFolder.empty()) {
        const auto collected = posix::collectReceived(
            t.receiveFolder, t.downloadFolder.empty() ? "." : t.downloadFolder, result.succeeded == 0);
        result.filesKept = collected.kept;
        result.renamed = collected.renamed;
        result.partialRemoved = collected.partialRemoved ? 1 : 0;
        posix::nameForScreen(collected.lastName, result.lastName, sizeof result.lastName);
    }
    t.receiveFolder.clear();
    t.lent = {};
    t.active = false;
    // A late "OO" follows nothing else the host said.
    const int oversOwed = t.unread.empty() && !t.stopped ? t.oversOwed : 0;
    posix::returnPort(std::move(t.unread), oversOwed);
    t.unread.clear();
    return result;
}

}  // namespace kombu::platform
