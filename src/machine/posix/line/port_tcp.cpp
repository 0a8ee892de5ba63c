// A TCP connection: raw bytes both ways, as a terminal server or telnet-less
// host speaks them; telnet when the user says so (telnet:HOST, or port 23)
// or when the peer opens with a telnet command.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "core/control_codes.h"
#include "machine/posix/line/port.h"
#include "machine/posix/line/telnet.h"

namespace kombu::posix {
namespace {

constexpr int connectTimeoutMs = 10000;
constexpr uint8_t IAC = 0xFF;
constexpr uint8_t firstTelnetCommand = 0xF0;  // SE; up to DONT (0xFE)

// The port's own replies waiting for a peer that does not read are held to
// about this much: past it the peer is not read until they are written, so
// its own sending backs up, as TCP intends, and nothing grows.
constexpr std::size_t replyBound = 4096;
// The peer's bytes are parsed in slices this large, so that the replies of
// one slice overshoot the bound by little.
constexpr std::size_t parseSlice = 256;

class TcpPort final : public Port {
public:
    TcpPort(int fd, bool telnet) : fd_(fd), mode_(telnet ? Mode::telnet : Mode::undecided) {
        if (telnet) startTelnet();
    }
    ~TcpPort() override { close(fd_); }
    int descriptor() const override { return fd_; }

    // Reader thread.
    uint8_t receive(const uint8_t* data, std::size_t size, LineCode, std::string& out) override {
        std::lock_guard lock(mutex_);
        if (mode_ == Mode::undecided) {
            // A telnet server opens with its negotiation; anything else is a
            // raw host.  A lone IAC waits for the byte that tells.
            opening_.append(reinterpret_cast<const char*>(data), size);
            if (opening_.empty()) return 0;
            if (opening_.size() < 2 && static_cast<uint8_t>(opening_[0]) == IAC) return 0;
            const bool telnet = static_cast<uint8_t>(opening_[0]) == IAC &&
                                static_cast<uint8_t>(opening_[1]) >= firstTelnetCommand &&
                                static_cast<uint8_t>(opening_[1]) != IAC;
            std::string opening;
            opening.swap(opening_);
            if (!telnet) {
                mode_ = Mode::raw;
                out += opening;
                return 0;
            }
            startTelnet();
            unparsed_ = std::move(opening);
        } else if (mode_ == Mode::telnet) {
            unparsed_.append(reinterpret_cast<const char*>(data), size);
        } else {
            out.append(reinterpret_cast<const char*>(data), size);
            return 0;
        }
        parseHeldInput(out);
        return 0;
    }

    void resumeReceive(LineCode, std::string& out) override {
        std::lock_guard lock(mutex_);
        parseHeldInput(out);
    }

    bool receiveHeld() override {
        std::lock_guard lock(mutex_);
        return parsedTo_ < unparsed_.size();
    }

    // Main thread.  Whether a byte starts a unit that telnet sends as two
    // (a doubled IAC, a CR and its NUL outside binary mode) is known here,
    // as it is queued, whatever the mode is when it is written.
    void send(uint8_t byte, LineCode, std::string& out) override {
        std::lock_guard lock(mutex_);
        const std::size_t before = out.size();
        if (mode_ == Mode::telnet)
            telnet_.send(&byte, 1, out);
        else
            out.push_back(static_cast<char>(byte));
        const std::size_t produced = out.size() - before;
        if (produced == 2) unitSeconds_.push_back(queued_ + 1);
        queued_ += produced;
    }

    // A file transfer's bytes, in one go (telnet doubles their IAC), each
    // unit of two counted as send counts it.
    void sendRaw(const uint8_t* data, std::size_t size, std::string& out) override {
        std::lock_guard lock(mutex_);
        if (mode_ != Mode::telnet) {
            out.append(reinterpret_cast<const char*>(data), size);
            queued_ += size;
            return;
        }
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t before = out.size();
            telnet_.send(data + i, 1, out);
            const std::size_t produced = out.size() - before;
            if (produced == 2) unitSeconds_.push_back(queued_ + 1);
            queued_ += produced;
        }
    }

    // The port's own replies go between two of the terminal's units, never
    // inside one, wherever the terminal's stream is cut into writes; a unit
    // completed lets the replies that waited for it go at once.
    long writeSome(const void* data, std::size_t size) override {
        std::lock_guard lock(mutex_);
        if (!midUnit() && !pending_.empty()) {
            writePending();
            if (!pending_.empty()) {
                errno = EAGAIN;
                return -1;
            }
        }
        long n = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            written_ += static_cast<uint64_t>(n);
            while (!unitSeconds_.empty() && unitSeconds_.front() < written_) unitSeconds_.pop_front();
            if (!midUnit()) writePending();
        }
        return n;
    }

    void setBreak(bool on) override {
        std::lock_guard lock(mutex_);
        if (on && !breakHeld_ && mode_ == Mode::telnet) {
            telnet_.sendBreak(pending_);
            if (!midUnit()) writePending();
        }
        breakHeld_ = on;
    }

    bool pendingOutput() override {
        std::lock_guard lock(mutex_);
        return !pending_.empty();
    }

    void flushPending() override {
        std::lock_guard lock(mutex_);
        if (!midUnit()) writePending();
    }

private:
    enum class Mode { undecided, raw, telnet };

    // The terminal's written stream stops between the two bytes of a unit.
    bool midUnit() const { return !unitSeconds_.empty() && unitSeconds_.front() == written_; }

    void startTelnet() {
        mode_ = Mode::telnet;
        telnet_.start(pending_);
        writePending();
    }

    // The peer's bytes taken so far, while the replies they ask for stay
    // under the bound; the rest waits until the peer reads.
    void parseHeldInput(std::string& out) {
        while (parsedTo_ < unparsed_.size() && pending_.size() < replyBound) {
            const std::size_t size = std::min(parseSlice, unparsed_.size() - parsedTo_);
            telnet_.receive(reinterpret_cast<const uint8_t*>(unparsed_.data() + parsedTo_), size, out, pending_);
            parsedTo_ += size;
            if (!midUnit()) writePending();
        }
        if (parsedTo_ == unparsed_.size()) {
            unparsed_.clear();
            parsedTo_ = 0;
        }
    }

    // As much of the port's own bytes as the socket takes now.
    void writePending() {
        std::size_t done = 0;
        while (done < pending_.size()) {
            long n = ::send(fd_, pending_.data() + done, pending_.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // no room now, or the connection is failing (the reader sees it)
            done += static_cast<std::size_t>(n);
        }
        pending_.erase(0, done);
    }

    int fd_;
    std::mutex mutex_;  // the session, the mode and the pending bytes, between the reader and the terminal
    Mode mode_;
    TelnetSession telnet_;
    std::string opening_;   // the peer's first bytes while they may still open a telnet negotiation
    std::string unparsed_;  // the peer's bytes not parsed yet: held while the replies wait
    std::size_t parsedTo_ = 0;
    std::string pending_;  // telnet replies and commands not yet written, at most about replyBound
    // The terminal's stream counted in bytes queued and written, and where
    // the second byte of each unit still to be written stands in it.
    uint64_t queued_ = 0;
    uint64_t written_ = 0;
    std::deque<uint64_t> unitSeconds_;
    bool breakHeld_ = false;
};

// One address: a non-blocking connect bounded in time.
int connectTo(const addrinfo& address, std::string& error) {
    int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    // What a host that does not read leaves waiting stays in the terminal's
    // hands, where ESC can still stop a send: left to itself the kernel grows
    // the connection's send buffer to megabytes (BBR does so even for a peer
    // whose window is closed), and a file "sent" into it is out of reach.
    // 64 KB is far more than the terminal sends in a round trip.
    int sendBuffer = tcpSendBufferBytes / 2;  // the kernel doubles it for its own bookkeeping
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = std::strerror(errno);
            close(fd);
            return -1;
        }
        pollfd waiting{fd, POLLOUT, 0};
        int ready;
        do ready = poll(&waiting, 1, connectTimeoutMs);
        while (ready < 0 && errno == EINTR);
        int failure = 0;
        socklen_t length = sizeof failure;
        if (ready == 0) {
            failure = ETIMEDOUT;
        } else if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) {
            failure = errno;
        }
        if (failure != 0) {
            error = std::strerror(failure);
            close(fd);
            return -1;
        }
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // keystrokes go out at once
    return fd;
}

}  // namespace

long Port::writeSome(const void* data, std::size_t size) { return write(descriptor(), data, size); }

std::unique_ptr<Port> tcpPortOver(int fd, bool telnet) { return std::make_unique<TcpPort>(fd, telnet); }

std::unique_ptr<Port> openTcpPort(const PortChoice& choice, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    int lookup = getaddrinfo(choice.host.c_str(), choice.service.c_str(), &hints, &addresses);
    if (lookup != 0) {
        error = gai_strerror(lookup);
        return nullptr;
    }
    int fd = -1;
    for (addrinfo* a = addresses; a && fd < 0; a = a->ai_next) fd = connectTo(*a, error);
    freeaddrinfo(addresses);
    if (fd < 0) return nullptr;
    return std::make_unique<TcpPort>(fd, choice.telnet || choice.service == telnetPort);
}

}  // namespace kombu::posix
