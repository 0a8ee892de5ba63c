// A TCP connection: raw bytes both ways, as a terminal server or telnet-less
// host speaks them.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/posix/port.h"

namespace kombu::posix {
namespace {

// The limit holds for each address tried, so a name with three silent addresses can take 30
// seconds to fail.
constexpr int connectTimeoutMs = 10000;

class TcpPort final : public Port {
public:
    explicit TcpPort(int fd) : fd_(fd) {}
    ~TcpPort() override { close(fd_); }
    int descriptor() const override { return fd_; }
    // With MSG_NOSIGNAL a peer that has closed gives -1 and EPIPE; a plain write would raise
    // SIGPIPE, which by default ends the process.
    long writeSome(const void* data, std::size_t size) override { return ::send(fd_, data, size, MSG_NOSIGNAL); }

private:
    int fd_;
};

// One address: a non-blocking connect bounded in time.
int connectTo(const addrinfo& address, std::string& error) {
    // The socket stays non-blocking after the connect, so later sends may take only part of the
    // data or fail with EAGAIN.
    int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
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
        // A timed-out poll sets no errno, so the code is supplied here. A refused connection also
        // ends the poll, and only SO_ERROR tells it from a made one.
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

std::unique_ptr<Port> openTcpPort(const PortChoice& choice, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    int lookup = getaddrinfo(choice.host.c_str(), choice.service.c_str(), &hints, &addresses);
    if (lookup != 0) {
        // Lookup failures have their own codes, outside errno, hence gai_strerror.
        error = gai_strerror(lookup);
        return nullptr;
    }
    int fd = -1;
    // Addresses are tried in the resolver's order until one connects. 'error' keeps the last
    // failure's text, even when a later address succeeds, so success shows only in the returned
    // pointer.
    for (addrinfo* a = addresses; a && fd < 0; a = a->ai_next) fd = connectTo(*a, error);
    freeaddrinfo(addresses);
    if (fd < 0) return nullptr;
    return std::make_unique<TcpPort>(fd);
}

}  // namespace kombu::posix
