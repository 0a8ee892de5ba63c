// The RS-232C BIOS over the port the user named.  A reader thread plays the
// BIOS's receive interrupt: it fills the receive buffer up to the size the
// terminal configured and then stops reading, so the kernel and the host hold
// the rest and no byte is lost.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "core/platform.h"
#include "machine/posix/port.h"
#include "machine/posix/posix_machine.h"
#include "machine/posix/posix_screen.h"
#include "settings/settings.h"

namespace kombu::posix {
namespace {

constexpr int sendTimeoutMs = 3000;  // a host that reads nothing for this long makes the send fail
constexpr int idleCheckMs = 250;     // how often a silent pty is asked whether its child is gone

struct Line {
    Line() {
        wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        stopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~Line();

    // Set by the entry.
    bool selected = false;
    PortChoice choice;
    std::string executableDir;
    std::string openError;

    std::unique_ptr<Port> port;
    std::thread reader;

    std::mutex mutex;                  // guards what the reader shares below
    std::condition_variable changed;   // room in the buffer, receiving again, stop
    std::deque<uint8_t> received;
    std::size_t capacity = 0;
    bool receiving = false;            // between an initialisation and an internal reset
    bool stop = false;
    bool finished = false;             // the far end is gone and all it sent is in the buffer
    bool heldBySent = false;           // the terminal sent its XOFF to a port that plays it
    uint8_t status = 0;                // 8251 error bits until an error reset

    std::atomic<bool> ended{false};    // the far end closed or failed
    std::atomic<int> code{static_cast<int>(LineCode::decKanji)};
    bool broken = false;               // a send failed for good (main thread)
    bool sentSincePoll = false;        // the terminal sent a byte since the keyboard last looked (main thread)

    int wakeFd = -1;                   // readable when bytes arrived (lineWaitDescriptor)
    std::atomic<bool> signalled{false};
    int stopFd = -1;                   // wakes the reader out of poll()

    std::atomic<TerminationHook> hook{nullptr};
};

Line& line() {
    static Line theLine;
    return theLine;
}

void release(Line& l) {
    if (l.reader.joinable()) {
        {
            std::lock_guard lock(l.mutex);
            l.stop = true;
        }
        l.changed.notify_all();
        uint64_t one = 1;
        (void)!write(l.stopFd, &one, sizeof one);
        l.reader.join();
        uint64_t drained;
        (void)!read(l.stopFd, &drained, sizeof drained);
    }
    l.port.reset();
    std::lock_guard lock(l.mutex);
    l.received.clear();
    l.capacity = 0;
    l.receiving = false;
    l.stop = false;
    l.finished = false;
    l.heldBySent = false;
    l.status = 0;
    l.ended = false;
    l.broken = false;
}

Line::~Line() {
    release(*this);
    close(wakeFd);
    close(stopFd);
}

void wakeMainThread(Line& l) {
    uint64_t one = 1;
    (void)!write(l.wakeFd, &one, sizeof one);
    l.signalled = true;
}

// The main thread has looked at the buffer: the wake-up is used.
void consumeWake(Line& l) {
    if (l.signalled.exchange(false)) {
        uint64_t count;
        (void)!read(l.wakeFd, &count, sizeof count);
    }
}

// The line's code is a setting the main thread owns; the reader gets a copy.
void takeLineCode(Line& l) {
    l.code = static_cast<int>(settings::terminal.decKanji ? LineCode::decKanji : LineCode::shiftJis);
}

void readerLoop(Line& l) {
    Port& port = *l.port;
    std::string staged;  // converted bytes the buffer had no room for yet
    std::size_t stagedFrom = 0;
    uint8_t chunk[4096];
    for (;;) {
        {
            std::unique_lock lock(l.mutex);
            for (;;) {
                if (l.stop) return;
                bool moved = false;
                while (l.receiving && stagedFrom < staged.size() && l.received.size() < l.capacity) {
                    l.received.push_back(static_cast<uint8_t>(staged[stagedFrom++]));
                    moved = true;
                }
                if (moved) wakeMainThread(l);
                if (stagedFrom == staged.size()) {
                    staged.clear();
                    stagedFrom = 0;
                    if (!l.ended) {
                        if (!l.heldBySent) break;
                    } else if (!l.finished) {
                        l.finished = true;
                        wakeMainThread(l);
                    }
                }
                l.changed.wait(lock);
            }
        }
        pollfd waiting[2] = {{port.descriptor(), POLLIN, 0}, {l.stopFd, POLLIN, 0}};
        int ready = poll(waiting, 2, port.endsWithHost() ? idleCheckMs : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            l.ended = true;
            continue;
        }
        if (waiting[1].revents) continue;  // stop is looked at above
        if (ready == 0) {
            if (port.hostGone()) {
                // One last look for what the child wrote before it went.
                long n = read(port.descriptor(), chunk, sizeof chunk);
                if (n > 0) port.receive(chunk, static_cast<std::size_t>(n), static_cast<LineCode>(l.code.load()), staged);
                if (n <= 0) l.ended = true;
            }
            continue;
        }
        long n = read(port.descriptor(), chunk, sizeof chunk);
        if (n > 0) {
            uint8_t errors = port.receive(chunk, static_cast<std::size_t>(n), static_cast<LineCode>(l.code.load()), staged);
            errors |= port.countedErrors();
            if (errors) {
                std::lock_guard lock(l.mutex);
                l.status |= errors;
            }
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // A pty master reads EIO once the child's side is closed.
            l.ended = true;
        }
    }
}

std::unique_ptr<Port> openSelectedPort(Line& l, std::string& error) {
    switch (l.choice.kind) {
        case PortKind::pty: return openPtyPort(l.choice, l.executableDir, error);
        case PortKind::serial: return openSerialPort(l.choice, error);
        case PortKind::tcp: return openTcpPort(l.choice, error);
    }
    return nullptr;
}

// Writes all of 'bytes'; false when the far end will not take them.
bool writeAll(Line& l, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        long n = l.port->writeSome(bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // A terminating signal ends the wait: the program is about to end.
            pollfd waiting[2] = {{l.port->descriptor(), POLLOUT, 0}, {detail::signalDescriptor(), POLLIN, 0}};
            int ready = poll(waiting, waiting[1].fd >= 0 ? 2 : 1, sendTimeoutMs);
            if (ready == 0) return false;  // the host holds the line: this byte fails, the line lives
            if (ready < 0 && errno != EINTR) return false;
            if (ready > 0 && (waiting[1].revents & POLLIN)) return false;
            continue;
        }
        l.broken = true;
        return false;
    }
    return true;
}

void applyCommand(Line& l, uint8_t command) {
    if (command & 0x40) {
        // Internal reset: the receiver stops until the next initialisation
        // and the modem lines drop; the connection itself stays.
        {
            std::lock_guard lock(l.mutex);
            l.receiving = false;
            l.status = 0;
        }
        if (l.port) l.port->setModemLines(false, false);
        return;
    }
    if (command & 0x10) {
        std::lock_guard lock(l.mutex);
        l.status = 0;
    }
    if (l.port) l.port->setModemLines(command & 0x02, command & 0x20);
}

}  // namespace

void selectPort(const PortChoice& choice, const std::string& executableDir) {
    Line& l = line();
    release(l);
    l.choice = choice;
    l.executableDir = executableDir;
    l.selected = true;
    l.openError.clear();
}

std::string lineOpenError() { return line().openError; }

void releasePort() { release(line()); }

int lineWaitDescriptor() { return line().wakeFd; }

bool hostEnded() {
    Line& l = line();
    if (!l.port || !l.port->endsWithHost()) return false;
    std::lock_guard lock(l.mutex);
    return l.finished && l.received.empty();
}

void noteTypedCharacter(uint8_t lead, uint8_t trail) {
    Line& l = line();
    if (l.port) l.port->noteTypedCharacter(lead, trail);
}

bool sentSinceKeyPoll() { return std::exchange(line().sentSincePoll, false); }

void setTerminationHook(TerminationHook hook) { line().hook = hook; }

void runTerminationHook() {
    TerminationHook hook = line().hook.exchange(nullptr);
    if (hook) hook();
}

}  // namespace kombu::posix

namespace kombu::platform {

using posix::line;

// The PC-9801's work-area bits have no counterpart here.
void rs232ClearWorkAreaFlags() {}

uint8_t rs232Initialise(const Rs232Initialisation& request) {
    auto& l = line();
    posix::takeLineCode(l);
    if (!l.port) {
        if (!l.selected) {
            l.openError = "no port was named";
            return 1;
        }
        std::string error;
        l.port = posix::openSelectedPort(l, error);
        if (!l.port) {
            l.openError = error;
            return 1;
        }
    }
    std::string error;
    if (!l.port->configure(request, error)) {
        l.openError = error;
        return 1;
    }
    l.openError.clear();
    {
        std::lock_guard lock(l.mutex);
        l.capacity = request.bufferLength > 20 ? request.bufferLength - 20u : 0u;
        l.receiving = true;
        l.status = 0;
    }
    posix::applyCommand(l, request.commandByte);
    if (!l.reader.joinable()) l.reader = std::thread(posix::readerLoop, std::ref(l));
    l.changed.notify_all();
    return 0;
}

uint8_t rs232Send(uint8_t byte) {
    auto& l = line();
    if (!l.port || l.broken || l.ended) return 1;
    l.sentSincePoll = true;
    posix::Port::FlowByte flow = l.port->flowControl(byte);
    if (flow != posix::Port::FlowByte::data) {
        {
            std::lock_guard lock(l.mutex);
            l.heldBySent = flow == posix::Port::FlowByte::stop;
        }
        l.changed.notify_all();
        if (flow != posix::Port::FlowByte::dataThatStarts) return 0;
    }
    posix::takeLineCode(l);
    std::string out;
    l.port->send(byte, static_cast<posix::LineCode>(l.code.load()), out);
    return posix::writeAll(l, out) ? 0 : 1;
}

Rs232Received rs232Receive() {
    auto& l = line();
    posix::takeLineCode(l);
    posix::consumeWake(l);
    std::unique_lock lock(l.mutex);
    if (l.received.empty()) return {3, 0, l.status};
    uint8_t byte = l.received.front();
    l.received.pop_front();
    uint8_t status = l.status;
    lock.unlock();
    l.changed.notify_one();
    return {0, byte, status};
}

void rs232Command(uint8_t command) {
    auto& l = line();
    posix::applyCommand(l, command);
    l.changed.notify_all();
}

Rs232Status rs232Status() {
    auto& l = line();
    std::lock_guard lock(l.mutex);
    return {0, l.status};
}

uint16_t rs232ReceiveCount() {
    auto& l = line();
    posix::takeLineCode(l);
    posix::consumeWake(l);
    std::lock_guard lock(l.mutex);
    return static_cast<uint16_t>(l.received.size() > 0xFFFF ? 0xFFFF : l.received.size());
}

}  // namespace kombu::platform
