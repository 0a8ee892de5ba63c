// The telnet layer of a TCP port between a peer that says anything and a
// terminal that types, with the terminal's stream cut into writes wherever
// the input says.  Checked strictly, as a telnet peer reads it: the stream
// the peer gets always parses (every IAC starts a whole command, a reply
// never lands inside a doubled IAC or between a CR and its NUL), and its data
// is exactly what the terminal typed, in order.  The port never holds the
// peer's bytes for good: once the peer has read everything, nothing is held.
//
// Input: chunks, each a header byte and up to 31 bytes (its low five bits):
//   bits 7..5 = 0, 1: the peer sends the bytes
//               2:    the terminal types the bytes (a NUL types 0x01: the
//                     terminal sends no NUL of its own here)
//               3:    the port writes that many bytes of what the terminal queued
//               4:    the peer reads what has come (always done at the end)
//               5:    the BREAK bit of the command byte set, then cleared
//               6, 7: the peer sends one byte after IAC (a command, for short)
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "code_checks.h"
#include "machine/posix/line/port.h"
#include "telnet_stream_check.h"

using namespace kombu::posix;
using kombu::fuzz::require;

namespace {

struct Connection {
    int terminalEnd = -1;
    int peerEnd = -1;
    std::unique_ptr<Port> port;
    std::string queued;  // what the terminal queued and the port has not written
    std::string peerGot;
    std::string typed;
    std::string data;  // what the terminal received (not checked beyond being made)

    Connection() {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        for (int fd : ends) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        terminalEnd = ends[0];
        peerEnd = ends[1];
        port = tcpPortOver(terminalEnd, true);
    }
    ~Connection() {
        port.reset();  // closes the terminal's end
        if (peerEnd >= 0) close(peerEnd);
    }

    void peerReads() {
        char buffer[65536];
        long n;
        while ((n = read(peerEnd, buffer, sizeof buffer)) > 0) peerGot.append(buffer, static_cast<std::size_t>(n));
    }
    void peerSends(std::string_view bytes) {
        port->receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), LineCode::shiftJis, data);
        settle();
    }
    // The reader thread's part: replies written when there is room, and
    // the peer's held bytes parsed on.
    void settle() {
        for (int guard = 0; guard < 1000 && (port->pendingOutput() || port->receiveHeld()); ++guard) {
            peerReads();
            port->flushPending();
            port->resumeReceive(LineCode::shiftJis, data);
        }
        if (data.size() > (1u << 20)) data.clear();
    }
    void types(std::string_view bytes) {
        for (char c : bytes) {
            const uint8_t byte = c == 0 ? 1 : static_cast<uint8_t>(c);
            typed.push_back(static_cast<char>(byte));
            port->send(byte, LineCode::shiftJis, queued);
        }
    }
    void writes(std::size_t count) {
        while (count > 0 && !queued.empty()) {
            const long n = port->writeSome(queued.data(), std::min(count, queued.size()));
            if (n <= 0) {
                require(errno == EAGAIN || errno == EWOULDBLOCK, "the port writes or waits for room");
                peerReads();
                continue;
            }
            queued.erase(0, static_cast<std::size_t>(n));
            count -= static_cast<std::size_t>(n);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t size) {
    Connection c;
    if (!c.port) return 0;
    c.peerReads();  // the offers
    const std::string_view bytes(reinterpret_cast<const char*>(input), size);
    for (std::size_t i = 0; i < bytes.size();) {
        const uint8_t header = static_cast<uint8_t>(bytes[i++]);
        const std::size_t length = std::min<std::size_t>(header & 0x1F, bytes.size() - i);
        const std::string_view part = bytes.substr(i, length);
        i += length;
        switch (header >> 5) {
        case 0:
        case 1: c.peerSends(part); break;
        case 2: c.types(part); break;
        case 3: c.writes(length); break;
        case 4: c.peerReads(); break;
        case 5:
            c.port->setBreak(true);
            c.port->setBreak(false);
            break;
        default: {
            std::string command = "\xFF";
            command.append(part.substr(0, 1));
            c.peerSends(command);
            break;
        }
        }
    }
    c.writes(c.queued.size());
    c.settle();
    c.peerReads();
    require(!c.port->receiveHeld(), "nothing is held once the peer has read everything");
    const telnet_check::Stream stream = telnet_check::parse(c.peerGot);
    require(stream.fault.empty(), "the peer's stream parses as telnet", c.peerGot);
    require(stream.data == c.typed, "the peer's data is what the terminal typed", c.peerGot);
    return 0;
}
