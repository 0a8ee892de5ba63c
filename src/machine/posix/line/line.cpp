// The RS-232C BIOS over the port the user named.  A reader thread plays the
// BIOS's receive interrupt: it fills the receive buffer up to the size the
// terminal configured (a pty or a connection a little further, unseen by the
// terminal) and then stops reading, so the kernel and the host hold the rest
// and no byte is lost.
//
// The receive buffer is a ring with one writer (the reader thread) and one
// taker (the terminal): a byte taken costs no lock.  The taker gives room back
// in steps and wakes the reader only when a block fits, so a fast host costs
// a few wake-ups per block rather than one per byte.  While the terminal
// keeps up, room (or the end of a drain's hold) comes within microseconds:
// the reader looks for it a little while before it sleeps, as a wake-up on a
// busy machine can cost more than the whole block.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "core/platform.h"
#include "machine/posix/line/line.h"
#include "machine/posix/line/port.h"
#include "machine/posix/posix_machine.h"
#include "machine/posix/terminal/posix_screen.h"
#include "machine/posix/line/send_buffer.h"
#include "machine/posix/line/transfer_child.h"
#include "machine/posix/line/zmodem_detector.h"

namespace kombu::posix {
namespace {

constexpr int idleCheckMs = 250;  // without a pidfd: how often a silent pty is asked whether its child is gone
constexpr auto deviceLookInterval = std::chrono::milliseconds(250);  // how often a gone device is looked for
constexpr auto headerLookInterval = std::chrono::milliseconds(50);   // how often a waiting ZMODEM header is looked at

// Ring positions count bytes from the start and are masked into the storage.
constexpr std::size_t ringSize = 65536;  // more than the largest buffer the BIOS takes
constexpr std::size_t ringMask = ringSize - 1;
// Beyond the buffer the terminal configured, the reader of a pty or a TCP
// connection reads this far ahead, as the kernel's own buffers would hold it:
// the terminal sees at most its buffer's worth, and under a flood the next
// reads are in hand while it works through the last, so it can sleep between
// them instead of looking for each one.  A serial host is held as soon as the
// buffer is full, as on the PC-9801.
constexpr std::size_t readAhead = 32768;
// The taker gives back room at least this often.
constexpr std::size_t giveBackStep = 256;
// How long the reader looks for room or a release before it sleeps.
constexpr auto readerLook = std::chrono::microseconds(100);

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
    std::unique_ptr<SendBuffer> sender;  // the BIOS's send side, over the port

    std::mutex mutex;                       // guards the reader's waits and what is not atomic below
    std::condition_variable changed;        // room in the buffer, receiving again, stop
    std::atomic<std::size_t> capacity{0};   // the terminal's buffer
    std::atomic<std::size_t> fillLimit{0};  // how far the reader fills the ring: the buffer and what it reads ahead
    std::atomic<bool> receiving{false};     // between an initialisation and an internal reset
    bool stop = false;
    std::atomic<bool> finished{false};  // the far end is gone and all it sent is in the buffer
    std::atomic<bool> held{false};      // the terminal holds the host by not reading the port
    std::atomic<uint8_t> status{0};     // 8251 error bits until an error reset

    // The receive buffer.  Bytes [head, tail) are in the ring; the terminal
    // has taken those before takenTo and gives their room back by moving head.
    alignas(64) std::atomic<std::size_t> tail{0};  // written by the reader
    std::atomic<bool> readerWaiting{false};        // the reader sleeps until roomWanted is free
    std::atomic<std::size_t> roomWanted{0};
    alignas(64) std::atomic<std::size_t> head{0};  // written by the terminal
    std::size_t takenTo = 0;                       // the terminal's side only from here on
    std::size_t knownTail = 0;
    std::size_t givenBackTo = 0;
    std::size_t giveBackEvery = giveBackStep;
    alignas(64) std::array<uint8_t, ringSize> ring{};

    std::atomic<bool> ended{false};  // the far end closed or failed
    std::atomic<int> code{static_cast<int>(LineCode::decKanji)};
    bool broken = false;         // a send failed for good (main thread)
    bool sentSincePoll = false;  // the terminal sent a byte since the keyboard last looked (main thread)

    int wakeFd = -1;  // readable when bytes arrived (lineWaitDescriptor)
    std::atomic<bool> signalled{false};
    int stopFd = -1;  // wakes the reader out of poll()

    std::atomic<TerminationHook> hook{nullptr};

    // The send side's conversion to a host of its own code (main thread),
    // and the characters it, or the keyboard, could only send as the geta mark.
    ToHostConverter toHost;
    unsigned substitutions = 0;
    unsigned typedGetaMarks = 0;  // typed as the geta mark, not yet sent
    uint8_t previousSent = 0;
    // A file transfer: the reader watches for the ZMODEM header that opens
    // one, and stops reading the port once it has seen it (asked) or while
    // the port is lent to a transfer program (lent); parked while it waits so.
    std::atomic<bool> watchZmodem{false};
    ZmodemDetector detector;
    std::atomic<uint8_t> asked{0};
    bool lent = false;
    bool parked = false;
    std::string afterHeader;  // what the port gave after the header, for the program
    std::string givenBack;    // what the program left unread: the screen's again
    int oversOwed = 0;        // of the host's "OO", which the transfer did not wait for
    std::condition_variable parkedChanged;

    // The port's presence (main thread).  The last initialisation opens a
    // gone device again with the same settings.
    platform::Rs232LineExtension extension{};  // given for the next initialisation
    bool haveRequest = false;
    platform::Rs232Initialisation lastRequest{};
    platform::Rs232LineExtension lastExtension{};
    bool gone = false;  // reported gone, not back yet
    bool backToReport = false;
    std::chrono::steady_clock::time_point nextDeviceLook{};
};

// A namespace-level object, so that the BIOS calls made for every byte need
// no guard of a local static.
Line theLine;

inline Line& line() { return theLine; }

// Spins until 'ready' holds or 'time' has passed; true when it held.
template <typename Ready>
bool lookFor(std::chrono::microseconds time, Ready ready) {
    const auto end = std::chrono::steady_clock::now() + time;
    for (unsigned round = 0;; ++round) {
        if (ready()) return true;
        if ((round & 63) == 63 && std::chrono::steady_clock::now() >= end) return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
}

// Reader side: room for 'wanted' bytes in the ring.
bool roomFor(const Line& l, std::size_t wanted) {
    const std::size_t limit = l.fillLimit.load();
    const std::size_t used = l.tail.load(std::memory_order_relaxed) - l.head.load();
    return used < limit && limit - used >= wanted;
}

void release(Line& l) {
    abandonTransfer();  // a transfer program still running is ended first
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
    l.sender.reset();
    l.port.reset();
    std::lock_guard lock(l.mutex);
    l.tail = 0;
    l.head = 0;
    l.takenTo = l.knownTail = l.givenBackTo = 0;
    l.readerWaiting = false;
    l.capacity = 0;
    l.fillLimit = 0;
    l.receiving = false;
    l.stop = false;
    l.finished = false;
    l.held = false;
    l.status = 0;
    l.ended = false;
    l.broken = false;
    l.asked = 0;
    l.lent = false;
    l.parked = false;
    l.afterHeader.clear();
    l.detector.reset();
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
    if (l.signalled.load(std::memory_order_relaxed) && l.signalled.exchange(false)) {
        uint64_t count;
        (void)!read(l.wakeFd, &count, sizeof count);
    }
}

// How much room the reader waits for before it goes on: a block, or all of a
// small buffer.
std::size_t blockOf(std::size_t capacity) { return std::clamp<std::size_t>(capacity / 4, 1, 1024); }

// Reader side: puts what of 'staged' fits into the ring.
void handOver(Line& l, const std::string& staged, std::size_t& from) {
    std::size_t tail = l.tail.load(std::memory_order_relaxed);
    std::size_t used = tail - l.head.load();
    std::size_t limit = l.fillLimit.load();
    if (used >= limit) return;
    std::size_t count = std::min(limit - used, staged.size() - from);
    if (count == 0) return;
    std::size_t at = tail & ringMask;
    std::size_t first = std::min(count, ringSize - at);
    std::memcpy(l.ring.data() + at, staged.data() + from, first);
    std::memcpy(l.ring.data(), staged.data() + from + first, count - first);
    from += count;
    l.tail.store(tail + count);
    // The terminal may be about to idle only when it had taken everything
    // and given it back; it looks at the tail again after giving back.
    if (l.head.load() == tail) wakeMainThread(l);
}

// Terminal side: gives the room of the bytes taken back to the reader, and
// wakes it when the block it waits for fits.
void giveBack(Line& l) {
    if (l.givenBackTo == l.takenTo) return;
    l.givenBackTo = l.takenTo;
    l.head.store(l.takenTo);
    if (!l.readerWaiting.load()) return;
    std::size_t used = l.tail.load() - l.takenTo;
    std::size_t limit = l.fillLimit.load();
    if (used >= limit || limit - used < l.roomWanted.load()) return;
    if (l.readerWaiting.exchange(false)) {
        {
            std::lock_guard lock(l.mutex);
        }
        l.changed.notify_one();
    }
}

// Terminal side: bytes waiting.  After giving back all room the tail is read
// again, so a byte that arrives meanwhile is either seen here or wakes the
// main thread.
std::size_t waitingBytes(Line& l) {
    l.knownTail = l.tail.load();
    if (l.knownTail == l.takenTo) {
        giveBack(l);
        l.knownTail = l.tail.load();
    }
    return l.knownTail - l.takenTo;
}

// Received bytes as the terminal reads them.  A host of its own code
// (UTF-8, EUC-JP, ISO-2022-JP) on any port is converted here, after the port
// has taken off what is its own (telnet, a serial line's error marks); the
// others as the port gives them.
class HostText {
public:
    uint8_t receive(Port& port, const uint8_t* data, std::size_t size, LineCode code, std::string& staged) {
        if (!isHostCode(code)) return port.receive(data, size, code, staged);
        begin(code);
        const uint8_t errors = port.receive(data, size, code, raw_);
        convert(code, staged);
        return errors;
    }

    // What the port held back while its replies waited, taken now; converted
    // as what it received at once is.
    void resume(Port& port, LineCode code, std::string& staged) {
        if (!isHostCode(code)) return port.resumeReceive(code, staged);
        begin(code);
        port.resumeReceive(code, raw_);
        convert(code, staged);
    }

private:
    void begin(LineCode code) {
        if (code != code_) {
            // A code chosen anew on the settings screen starts clean.
            fromUtf8_ = ToLineConverter(ToLineConverter::Widths::host);
            fromHost_ = FromHostConverter();
            code_ = code;
        }
        raw_.clear();
    }

    void convert(LineCode code, std::string& staged) {
        const std::size_t before = staged.size();
        staged.resize(before + FromHostConverter::outputBound(raw_.size()));
        auto* in = reinterpret_cast<const uint8_t*>(raw_.data());
        auto* out = reinterpret_cast<uint8_t*>(staged.data() + before);
        const std::size_t made = code == LineCode::utf8 ? fromUtf8_.convert(in, raw_.size(), LineCode::shiftJis, out)
                                                        : fromHost_.convert(in, raw_.size(), code, out);
        staged.resize(before + made);
    }

    LineCode code_ = LineCode::shiftJis;
    ToLineConverter fromUtf8_{ToLineConverter::Widths::host};
    FromHostConverter fromHost_;
    std::string raw_;
};
static_assert(ToLineConverter::outputBound(1) <= FromHostConverter::outputBound(1));

// What the port gave, converted for the screen up to the end of a ZMODEM
// header; what follows the header is kept for the transfer program.
uint8_t takeIn(Line& l, Port& port, HostText& hostText, const uint8_t* bytes, std::size_t size, std::string& staged) {
    std::size_t shown = size;
    ZmodemHeader header = ZmodemHeader::none;
    if (l.watchZmodem.load()) shown = l.detector.scan(bytes, size, header);
    const uint8_t errors = hostText.receive(port, bytes, shown, static_cast<LineCode>(l.code.load()), staged);
    if (header != ZmodemHeader::none) {
        std::lock_guard lock(l.mutex);
        l.afterHeader.assign(reinterpret_cast<const char*>(bytes) + shown, size - shown);
        l.asked = static_cast<uint8_t>(header);
    }
    return errors;
}

// The 'O's of a ZMODEM sender's "OO" that a transfer ended without: they are
// the session's, not the screen's, when they are the first the host sends and
// come soon.  How many of 'bytes' are theirs: only the "OO" itself, so that a
// word of the host's that begins with an 'O' ("OK") is kept whole.
constexpr auto lateOversWait = std::chrono::milliseconds(500);

std::size_t lateOvers(const uint8_t* bytes, std::size_t size, int& owed, std::chrono::steady_clock::time_point until) {
    const auto wanted = static_cast<std::size_t>(owed);
    std::size_t overs = 0;
    if (std::chrono::steady_clock::now() <= until)
        while (overs < size && overs < wanted && bytes[overs] == 'O') ++overs;
    if (overs < size && overs < wanted) overs = 0;  // another byte before the "OO" was whole
    owed = overs == size ? owed - static_cast<int>(overs) : 0;
    return overs;
}

void readerLoop(Line& l) {
    Port& port = *l.port;
    std::string staged;  // converted bytes the buffer had no room for yet
    std::size_t stagedFrom = 0;
    HostText hostText;
    uint8_t chunk[16384];
    int oversOwed = 0;
    std::chrono::steady_clock::time_point oversUntil{};
    for (;;) {
        std::string givenBack;
        {
            std::lock_guard lock(l.mutex);
            if (!l.lent) {
                givenBack.swap(l.givenBack);
                if (l.oversOwed > 0) {
                    oversOwed = l.oversOwed;
                    oversUntil = std::chrono::steady_clock::now() + lateOversWait;
                    l.oversOwed = 0;
                }
            }
        }
        if (!givenBack.empty())
            takeIn(l, port, hostText, reinterpret_cast<const uint8_t*>(givenBack.data()), givenBack.size(), staged);
        if (l.receiving.load() && stagedFrom < staged.size()) handOver(l, staged, stagedFrom);
        if (stagedFrom == staged.size()) {
            staged.clear();
            stagedFrom = 0;
        }
        {
            std::unique_lock lock(l.mutex);
            if (l.stop) return;
            if (stagedFrom < staged.size()) {
                if (l.receiving.load()) {
                    // Asleep until the terminal has taken a block, or all of a
                    // smaller remainder.
                    const std::size_t wanted = std::min(blockOf(l.capacity.load()), staged.size() - stagedFrom);
                    l.roomWanted = wanted;
                    l.readerWaiting = true;
                    if (!roomFor(l, wanted)) {
                        lock.unlock();
                        lookFor(readerLook, [&] { return roomFor(l, wanted); });
                        lock.lock();
                        // A terminal that made room meanwhile has seen readerWaiting and
                        // woken nobody; the room is seen here instead.
                        if (!l.stop && !roomFor(l, wanted)) l.changed.wait(lock);
                    }
                    l.readerWaiting = false;
                } else {
                    l.changed.wait(lock);
                }
                continue;
            }
            if (l.ended) {
                if (!l.finished) {
                    l.finished = true;
                    wakeMainThread(l);
                }
                l.parked = true;  // a transfer may still be lent the port, and find it gone
                l.parkedChanged.notify_all();
                l.changed.wait(lock);
                l.parked = false;
                continue;
            }
            if (l.held || l.asked.load() != 0 || l.lent) {
                if (l.held && l.asked.load() == 0 && !l.lent) {
                    // A drain's hold ends as soon as the terminal has taken a block.
                    lock.unlock();
                    lookFor(readerLook, [&] { return !l.held.load(); });
                    lock.lock();
                    if (!l.held || l.stop) continue;
                }
                l.parked = true;
                l.parkedChanged.notify_all();
                // A host's ZMODEM header waits for the main thread, which may
                // have looked before the reader stopped and gone to sleep.
                if (l.asked.load() != 0 && !l.lent) wakeMainThread(l);
                l.changed.wait(lock);
                l.parked = false;
                continue;
            }
        }
        // What the port held back while its replies waited goes on first.
        hostText.resume(port, static_cast<LineCode>(l.code.load()), staged);
        if (!staged.empty()) continue;
        // The port's own bytes (telnet replies) go out when there is room;
        // a port whose replies wait is not read meanwhile.
        const bool receiveHeld = port.receiveHeld();
        const bool replies = port.pendingOutput();
        if (receiveHeld && !replies) continue;  // written meanwhile: go on parsing
        const short events = static_cast<short>((receiveHeld ? 0 : POLLIN) | (replies ? POLLOUT : 0));
        const int goneFd = port.hostGoneDescriptor();
        pollfd waiting[3] = {{port.descriptor(), events, 0}, {l.stopFd, POLLIN, 0}, {goneFd, POLLIN, 0}};
        const nfds_t watched = goneFd >= 0 ? 3 : 2;
        int ready = poll(waiting, watched, port.endsWithHost() && goneFd < 0 ? idleCheckMs : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            l.ended = true;
            continue;
        }
        if (waiting[1].revents) {  // stop, or the port wanted for a transfer: looked at above
            uint64_t drained;
            (void)!read(l.stopFd, &drained, sizeof drained);
            continue;
        }
        if (waiting[0].revents & POLLOUT) port.flushPending();
        // The host's end is looked at once its last bytes are read.
        const bool portReady = (waiting[0].revents & ~POLLOUT) != 0;
        const bool hostWent = watched == 3 && waiting[2].revents != 0 && !portReady;
        if (ready > 0 && !portReady && !hostWent) continue;  // only room to write
        if (ready == 0 || hostWent) {
            if (port.hostGone()) {
                // One last look for what the child wrote before it went.
                long n = read(port.descriptor(), chunk, sizeof chunk);
                if (n > 0)
                    hostText.receive(port, chunk, static_cast<std::size_t>(n), static_cast<LineCode>(l.code.load()),
                                     staged);
                if (n <= 0) l.ended = true;
            }
            continue;
        }
        long n = read(port.descriptor(), chunk, sizeof chunk);
        const std::size_t overs =
            n > 0 && oversOwed > 0 ? lateOvers(chunk, static_cast<std::size_t>(n), oversOwed, oversUntil) : 0;
        if (n > 0 && overs == static_cast<std::size_t>(n)) continue;
        if (n > 0) {
            uint8_t errors = takeIn(l, port, hostText, chunk + overs, static_cast<std::size_t>(n) - overs, staged);
            errors |= port.countedErrors();
            if (errors) l.status.fetch_or(errors);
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

// One byte the terminal sends may become this many bytes on the port (a
// pty host's UTF-8, a control held back and given with the next byte); on
// ISO-2022-JP a stray lead byte and the byte after it, each a geta mark
// with its designations.
constexpr std::size_t portBytesPerSend = 8;
std::size_t bytesPerSend(LineCode code) {
    return code == LineCode::iso2022Jp ? ToHostConverter::mostPerByte : portBytesPerSend;
}

// Queues one byte for the writer, converted as the far end takes it.
uint8_t queueForSending(Line& l, uint8_t byte) {
    if (l.sender->failed()) {
        l.broken = true;
        return platform::rs232SendFailed;
    }
    // The converter is asked only once the byte surely fits: a byte it has
    // taken cannot be given back.
    const auto code = static_cast<LineCode>(l.code.load());
    if (l.sender->room() < bytesPerSend(code)) return platform::rs232SendBusy;
    l.sentSincePoll = true;
    // A character the keyboard could only give as the geta mark is told as
    // that mark goes (in Shift-JIS or DEC Kanji).
    l.typedGetaMarks += takeTypedSubstitutions();
    const bool getaMark = (l.previousSent == 0x81 && byte == 0xAC) || (l.previousSent == 0xA2 && byte == 0xAE);
    if (getaMark && l.typedGetaMarks > 0) {
        --l.typedGetaMarks;
        ++l.substitutions;
    }
    l.previousSent = byte;
    static std::string out;
    out.clear();
    if (isHostCode(code)) {
        // The host's own code first; the port then adds what is its own (telnet).
        uint8_t converted[ToHostConverter::mostPerByte];
        const std::size_t count = l.toHost.convert(byte, code, converted);
        l.substitutions += l.toHost.takeSubstitutions();
        for (std::size_t i = 0; i < count; ++i) l.port->send(converted[i], code, out);
    } else {
        l.port->send(byte, code, out);
    }
    l.sender->add(out);
    return 0;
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
    if (command & 0x10) l.status = 0;
    if (l.port) {
        l.port->setModemLines(command & 0x02, command & 0x20);
        l.port->setBreak(command & platform::sendBreakBit);
    }
}

// The port opened (when it is not) and set up for an initialisation.
uint8_t initialise(Line& l, const platform::Rs232Initialisation& request,
                   const platform::Rs232LineExtension& extension) {
    if (!l.port) {
        if (!l.selected) {
            l.openError = "no port was named";
            return 1;
        }
        std::string error;
        l.port = openSelectedPort(l, error);
        if (!l.port) {
            l.openError = error;
            return 1;
        }
    }
    std::string error;
    if (!l.port->configure(request, extension, error)) {
        l.openError = error;
        return 1;
    }
    l.openError.clear();
    {
        std::lock_guard lock(l.mutex);
        l.capacity = request.bufferLength > 20 ? request.bufferLength - 20u : 0u;
        const std::size_t ahead = l.choice.kind == PortKind::serial ? 0 : readAhead;
        l.fillLimit = l.capacity != 0 ? std::min(l.capacity + ahead, ringSize) : 0;
        l.giveBackEvery = std::min(giveBackStep, blockOf(l.capacity));
        l.receiving = true;
        l.status = 0;
    }
    applyCommand(l, request.commandByte);
    if (!l.sender) l.sender = std::make_unique<SendBuffer>(*l.port);
    if (!l.reader.joinable()) l.reader = threadWithoutSignals(readerLoop, std::ref(l));
    l.changed.notify_all();
    l.haveRequest = true;
    l.lastRequest = request;
    l.lastExtension = extension;
    return 0;
}

// A gone port let go: the connection's remains are dropped (everything it
// received has been taken), so the next initialisation opens it anew.
void dropGonePort(Line& l) {
    if (l.port) release(l);
}

}  // namespace

void watchForZmodem(bool on) { line().watchZmodem = on; }

ZmodemHeader zmodemAsked() {
    Line& l = line();
    const uint8_t asked = l.asked.load();
    if (asked == 0 || !l.port) return ZmodemHeader::none;
    {
        std::lock_guard lock(l.mutex);
        if (!l.parked) return ZmodemHeader::none;  // the header's own bytes are still on their way
    }
    if (waitingBytes(l) != 0) return ZmodemHeader::none;  // the screen first
    return static_cast<ZmodemHeader>(asked);
}

void wantPortForTransfer() {
    Line& l = line();
    {
        std::lock_guard lock(l.mutex);
        l.lent = true;
    }
    uint64_t one = 1;
    (void)!write(l.stopFd, &one, sizeof one);  // out of its poll
    l.changed.notify_all();
}

bool lendPort(LentPort& lent) {
    Line& l = line();
    if (!l.port || !l.sender || !l.reader.joinable()) return false;
    {
        // A reader woken for another reason (a hold released) parks again at once.
        std::unique_lock lock(l.mutex);
        if (!l.parked && (l.asked.load() != 0 || l.lent))
            l.parkedChanged.wait_for(lock, std::chrono::milliseconds(200), [&] { return l.parked; });
        if (!l.parked) return false;
    }
    if (waitingBytes(l) != 0) return false;  // what came before goes to the screen first
    std::lock_guard lock(l.mutex);
    lent.port = l.port.get();
    lent.sender = l.sender.get();
    lent.afterHeader.swap(l.afterHeader);
    l.asked = 0;
    l.lent = true;
    return true;
}

void wakeTerminal() { wakeMainThread(line()); }

void returnPort(std::string unread, int oversOwed) {
    Line& l = line();
    {
        std::lock_guard lock(l.mutex);
        l.givenBack = std::move(unread);
        l.oversOwed = oversOwed;
        l.lent = false;
        l.asked = 0;
        l.afterHeader.clear();
        l.detector.reset();
    }
    l.changed.notify_all();
}

void selectPort(const PortChoice& choice, const std::string& executableDir) {
    Line& l = line();
    release(l);
    l.choice = choice;
    l.executableDir = executableDir;
    l.selected = true;
    l.openError.clear();
    l.extension = {};
    l.haveRequest = false;
    l.gone = false;
    l.backToReport = false;
}

std::string lineOpenError() { return line().openError; }

void releasePort() {
    Line& l = line();
    release(l);
    l.haveRequest = false;
    l.gone = false;
    l.backToReport = false;
}

int lineWaitDescriptor() { return line().wakeFd; }

int sendRoomDescriptor() {
    Line& l = line();
    return l.sender ? l.sender->descriptor() : -1;
}

int msUntilPortLook() {
    Line& l = line();
    if (!l.gone || l.choice.kind != PortKind::serial || !l.haveRequest) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(l.nextDeviceLook - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, deviceLookInterval.count()));
}

int msUntilHeaderLook() {
    // The reader's wake-up when it stops behind a host's ZMODEM header can be
    // taken by the terminal's last look at the bytes before it, just before
    // it sleeps: while a header waits, the wait ends now and then to look.
    return line().asked.load() != 0 ? static_cast<int>(headerLookInterval.count()) : -1;
}

bool hostEnded() {
    Line& l = line();
    if (!l.port || !l.port->endsWithHost()) return false;
    return l.finished && waitingBytes(l) == 0;
}

int hostExitStatus() {
    Line& l = line();
    return hostEnded() ? l.port->hostExitStatus() : -1;
}

void noteTypedCharacter(uint8_t lead, uint8_t trail) {
    Line& l = line();
    if (l.port) l.port->noteTypedCharacter(lead, trail);
}

bool sentSinceKeyPoll() { return std::exchange(line().sentSincePoll, false); }

std::size_t lineBytesReceived() { return line().tail.load(std::memory_order_relaxed); }

bool bytesArriveWithin(std::chrono::microseconds time) {
    Line& l = line();
    if (!l.port || !l.receiving.load() || l.held.load()) return false;
    return lookFor(time, [&] { return l.tail.load(std::memory_order_relaxed) != l.takenTo; });
}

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
    if (l.gone) posix::dropGonePort(l);
    uint8_t result = posix::initialise(l, request, l.extension);
    if (result == 0 && l.gone) {
        l.gone = false;
        l.backToReport = true;
    }
    return result;
}

void rs232SetLineExtension(const Rs232LineExtension& extension) { line().extension = extension; }

// The terminal's setting; the reader takes it for what it converts next.
void rs232SetTextCode(LineTextCode code) {
    posix::LineCode lineCode = posix::LineCode::shiftJis;
    switch (code) {
    case LineTextCode::shiftJis: lineCode = posix::LineCode::shiftJis; break;
    case LineTextCode::decKanji: lineCode = posix::LineCode::decKanji; break;
    case LineTextCode::utf8: lineCode = posix::LineCode::utf8; break;
    case LineTextCode::eucJp: lineCode = posix::LineCode::eucJp; break;
    case LineTextCode::iso2022Jp: lineCode = posix::LineCode::iso2022Jp; break;
    }
    auto& l = line();
    if (static_cast<int>(lineCode) != l.code.load()) l.toHost = posix::ToHostConverter();
    l.code = static_cast<int>(lineCode);
}

uint16_t rs232TakeSubstitutions() {
    auto& l = line();
    const unsigned taken = std::exchange(l.substitutions, 0u);
    return static_cast<uint16_t>(taken > 0xFFFF ? 0xFFFF : taken);
}

uint8_t rs232ClearToSend() {
    auto& l = line();
    if (!l.port || l.gone) return 1;
    return l.port->clearToSend() == 0 ? 0 : 1;
}

uint8_t rs232LineChange() {
    auto& l = line();
    if (l.backToReport) {
        l.backToReport = false;
        return lineBack;
    }
    if (!l.gone) {
        // A pty host's end ends the program instead (hostEnded).
        if (!l.port || l.port->endsWithHost() || !l.finished || posix::waitingBytes(l) != 0) return lineUnchanged;
        l.gone = true;
        l.nextDeviceLook = std::chrono::steady_clock::now() + posix::deviceLookInterval;
        return l.choice.kind == posix::PortKind::serial ? lineGoneUntilDeviceReturns : lineGoneUntilReconnected;
    }
    // A device that comes back on its path is opened with the settings it had.
    if (l.choice.kind != posix::PortKind::serial || !l.haveRequest) return lineUnchanged;
    const auto now = std::chrono::steady_clock::now();
    if (now < l.nextDeviceLook) return lineUnchanged;
    l.nextDeviceLook = now + posix::deviceLookInterval;
    posix::dropGonePort(l);
    if (posix::initialise(l, l.lastRequest, l.lastExtension) != 0) {
        l.port.reset();
        return lineUnchanged;
    }
    l.gone = false;
    return lineBack;
}

uint8_t rs232Send(uint8_t byte) {
    auto& l = line();
    if (!l.port || !l.sender || l.broken || l.ended) return rs232SendFailed;
    return posix::queueForSending(l, byte);
}

Rs232SendState rs232SendState() {
    auto& l = line();
    if (!l.port || !l.sender || l.broken || l.ended || l.sender->failed()) return {rs232SendFailed, 0};
    std::size_t sends = l.sender->room() / posix::bytesPerSend(static_cast<posix::LineCode>(l.code.load()));
    return {0, static_cast<uint16_t>(sends > 0xFFFF ? 0xFFFF : sends)};
}

bool rs232FlowControlInBand() {
    auto& l = line();
    return !l.port || l.port->flowControlInBand();
}

void rs232HoldReceiving(bool hold) {
    auto& l = line();
    bool wasHeld;
    {
        std::lock_guard lock(l.mutex);
        wasHeld = l.held.exchange(hold);
    }
    // The reader looks at the hold before each read; only a release must wake it.
    if (wasHeld && !hold) l.changed.notify_all();
}

Rs232Received rs232Receive() {
    auto& l = line();
    posix::consumeWake(l);
    if (l.takenTo == l.knownTail && posix::waitingBytes(l) == 0) return {rs232NothingReceived, 0, l.status.load()};
    uint8_t byte = l.ring[l.takenTo++ & posix::ringMask];
    if (l.takenTo - l.givenBackTo >= l.giveBackEvery) posix::giveBack(l);
    return {rs232ByteTaken, byte, l.status.load(std::memory_order_relaxed)};
}

Rs232ReceivedBytes rs232PeekReceived() {
    auto& l = line();
    posix::consumeWake(l);
    if (l.takenTo == l.knownTail && posix::waitingBytes(l) == 0) return {nullptr, 0};
    const std::size_t at = l.takenTo & posix::ringMask;
    const std::size_t count = std::min({l.knownTail - l.takenTo, posix::ringSize - at,
                                        l.capacity.load(std::memory_order_relaxed), std::size_t{0xFFFF}});
    return {l.ring.data() + at, static_cast<uint16_t>(count)};
}

void rs232TakeReceived(uint16_t count) {
    auto& l = line();
    l.takenTo += std::min<std::size_t>(count, l.knownTail - l.takenTo);
    if (l.takenTo - l.givenBackTo >= l.giveBackEvery) posix::giveBack(l);
}

void rs232Command(uint8_t command) {
    auto& l = line();
    posix::applyCommand(l, command);
    l.changed.notify_all();
}

Rs232Status rs232Status() { return {0, line().status.load(std::memory_order_relaxed)}; }

uint16_t rs232ReceiveCount() {
    auto& l = line();
    posix::consumeWake(l);
    // What the reader has read ahead is, to the terminal, still on the line.
    const std::size_t waiting = std::min(posix::waitingBytes(l), l.capacity.load(std::memory_order_relaxed));
    return static_cast<uint16_t>(waiting > 0xFFFF ? 0xFFFF : waiting);
}

}  // namespace kombu::platform
