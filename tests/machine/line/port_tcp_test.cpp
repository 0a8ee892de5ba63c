#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/platform.h"
#include "line_test_support.h"
#include "machine/posix/program/command_line.h"
#include "machine/posix/line/line.h"
#include "machine/posix/line/port.h"
#include "machine/posix/posix_machine.h"
#include "telnet_stream_check.h"

using namespace kombu;
using namespace line_test;

namespace {

// A host listening on the loopback address.
class TcpHost : public ::testing::Test {
protected:
    void SetUp() override {
        uint16_t port = line_test::listenOnLoopback(listener_);
        ASSERT_NE(port, 0);
        port_ = std::to_string(port);
    }
    void TearDown() override {
        posix::releasePort();
        if (peer_ >= 0) close(peer_);
        close(listener_);
    }
    void connectTerminal(uint16_t bufferLength = 0x1014, bool telnet = false) {
        posix::PortChoice choice;
        choice.kind = posix::PortKind::tcp;
        choice.host = "127.0.0.1";
        choice.service = port_;
        choice.telnet = telnet;
        posix::selectPort(choice, ".");
        ASSERT_EQ(platform::rs232Initialise(initialisation(bufferLength)), 0) << posix::lineOpenError();
        peer_ = accept(listener_, nullptr, nullptr);
        ASSERT_GE(peer_, 0);
    }
    std::string peerReads(std::size_t count) {
        std::string got;
        while (got.size() < count) {
            pollfd waiting{peer_, POLLIN, 0};
            if (poll(&waiting, 1, 2000) <= 0) break;
            char buffer[256];
            long n = read(peer_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    void peerWrites(const std::string& bytes) {
        ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
    }

    int listener_ = -1;
    int peer_ = -1;
    std::string port_;
};

TEST_F(TcpHost, RawBytesBothWays) {
    connectTerminal();
    const std::string fromHost("hi\x9B\xFF\x00\x8A", 6);
    peerWrites(fromHost);
    EXPECT_EQ(receiveUntil(fromHost), fromHost);
    ASSERT_EQ(sendText("\x8A\xBF\x9B" "A\xFF"), 0);
    EXPECT_EQ(peerReads(5), "\x8A\xBF\x9B" "A\xFF");
}

TEST_F(TcpHost, AFullBufferLeavesTheRestWithTheHostAndLosesNothing) {
    connectTerminal(20 + 16);
    std::string stream;
    for (int i = 0; i < 5000; ++i) stream.push_back(static_cast<char>('a' + i % 26));
    stream += "END";
    peerWrites(stream);
    EXPECT_TRUE(eventually([] { return platform::rs232ReceiveCount() == 16; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(platform::rs232ReceiveCount(), 16);
    // What the line has read ahead stays out of the terminal's view until it has room.
    EXPECT_EQ(platform::rs232PeekReceived().count, 16);
    EXPECT_EQ(receiveUntil("END"), stream);
}

TEST_F(TcpHost, ClosingAndReopeningKeepsTheConnection) {
    connectTerminal();
    platform::rs232Command(0x50);
    peerWrites("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(platform::rs232ReceiveCount(), 0);  // the receiver is reset until initialised
    ASSERT_EQ(platform::rs232Initialise(initialisation()), 0);
    EXPECT_EQ(receiveUntil("x"), "x");
    ASSERT_EQ(sendText("y"), 0);
    EXPECT_EQ(peerReads(1), "y");
}

TEST_F(TcpHost, APeerThatClosesLeavesADeadLine) {
    connectTerminal();
    peerWrites("last");
    close(peer_);
    peer_ = -1;
    EXPECT_EQ(receiveUntil("last"), "last");
    EXPECT_TRUE(eventually([] { return platform::rs232Send('z') != 0; }));
    EXPECT_FALSE(posix::hostEnded());  // the terminal goes on
    EXPECT_EQ(platform::rs232Status().status & 0x38, 0);
}

TEST_F(TcpHost, APeerThatClosesIsGoneOnceItsBytesAreTakenAndTheNextOpeningConnectsAgain) {
    connectTerminal();
    peerWrites("last");
    close(peer_);
    peer_ = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(platform::rs232LineChange(), platform::lineUnchanged);  // "last" still waits
    EXPECT_EQ(receiveUntil("last"), "last");
    EXPECT_TRUE(eventually([] { return platform::rs232LineChange() == platform::lineGoneUntilReconnected; }));
    EXPECT_EQ(platform::rs232LineChange(), platform::lineUnchanged);  // told once

    platform::rs232Command(0x50);
    ASSERT_EQ(platform::rs232Initialise(initialisation()), 0) << posix::lineOpenError();
    peer_ = accept(listener_, nullptr, nullptr);
    ASSERT_GE(peer_, 0);
    EXPECT_EQ(platform::rs232LineChange(), platform::lineBack);
    peerWrites("again");
    EXPECT_EQ(receiveUntil("again"), "again");
    ASSERT_EQ(sendText("y"), 0);
    EXPECT_EQ(peerReads(1), "y");
}

TEST_F(TcpHost, TelnetFromTheStartNegotiatesAndDoublesIac) {
    connectTerminal(0x1014, true);
    const std::string offers("\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x18\xFF\xFB\x1F", 18);
    EXPECT_EQ(peerReads(18), offers);
    peerWrites(std::string("\xFF\xFD\x00\xFF\xFB\x00\xFF\xFD\x1F" "hi\xFF\xFF\xB4\xC1", 15));
    EXPECT_EQ(receiveUntil("\xB4\xC1"), "hi\xFF\xB4\xC1");
    EXPECT_EQ(peerReads(9), std::string("\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0", 9));  // 80 x 24
    ASSERT_EQ(sendText("\xFF\x8A\xBF"), 0);
    EXPECT_EQ(peerReads(4), "\xFF\xFF\x8A\xBF");
    // The 8251's send-break bit: one telnet BREAK for as long as it is held.
    platform::rs232Command(0x37 | platform::sendBreakBit);
    platform::rs232Command(0x37);
    ASSERT_EQ(sendText("z"), 0);
    EXPECT_EQ(peerReads(3), "\xFF\xF3z");
}

TEST_F(TcpHost, APeerThatOpensWithTelnetIsSpokenToInTelnetAndOneThatDoesNotStaysRaw) {
    connectTerminal();
    peerWrites("\xFF");  // a lone IAC waits for the byte that tells
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    peerWrites("\xFB\x01" "login:");
    EXPECT_EQ(receiveUntil("login:"), "login:");
    std::string replies = peerReads(21);
    EXPECT_NE(replies.find("\xFF\xFD\x01"), std::string::npos) << "DO ECHO";
    EXPECT_NE(replies.find("\xFF\xFB\x1F"), std::string::npos) << "WILL NAWS";

    posix::releasePort();
    close(peer_);
    connectTerminal();
    peerWrites("\xFF\x41\xFF\xFB");  // 0xFF as a raw host's data
    EXPECT_EQ(receiveUntil("\xFF\xFB"), "\xFF\x41\xFF\xFB");
    platform::rs232Command(0x37 | platform::sendBreakBit);  // no BREAK on a raw connection
    platform::rs232Command(0x37);
    ASSERT_EQ(sendText("\xFF"), 0);
    EXPECT_EQ(peerReads(1), "\xFF");
}

// Everything the peer can read now.
std::string readAvailable(int fd) {
    std::string got;
    char buffer[4096];
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, 200) <= 0) return got;
        long n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

// A reply is queued while the terminal's stream stands in the middle of a
// doubled IAC, and after a CR that was queued in binary mode: whether a byte
// starts a two-byte unit is known when it is queued, and the reply goes
// between units as soon as the unit is whole, not at the next key.
TEST(TelnetPort, AReplyGoesBetweenUnitsWhereverTheStreamIsCutAndAtOnce) {
    using namespace line_test::telnet;
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const int peer = ends[1];
    std::unique_ptr<posix::Port> port = posix::tcpPortOver(ends[0], true);
    std::string fromPeer = readAvailable(peer);  // the offers
    std::string data;
    auto peerSays = [&](const std::string& bytes) {
        port->receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), posix::LineCode::shiftJis, data);
    };
    peerSays(IAC + DO + binaryOption);
    std::string typed;
    port->send('\r', posix::LineCode::shiftJis, typed);
    port->send(0xFF, posix::LineCode::shiftJis, typed);
    ASSERT_EQ(typed, "\r\xFF\xFF");  // binary: a CR alone
    peerSays(IAC + DONT + binaryOption);
    ASSERT_EQ(port->writeSome(typed.data(), 2), 2);
    peerSays(ttypeSend);
    ASSERT_EQ(port->writeSome(typed.data() + 2, 1), 1);
    fromPeer += readAvailable(peer);
    telnet_check::Stream stream = telnet_check::parse(fromPeer);
    EXPECT_EQ(stream.fault, "") << ::testing::PrintToString(fromPeer);
    EXPECT_EQ(stream.data, "\r\xFF");
    EXPECT_NE(std::find(stream.commands.begin(), stream.commands.end(), ttypeIs("VT282")), stream.commands.end())
        << "the terminal type's reply waits";
    port.reset();
    close(peer);
}

// A peer that asks for the terminal type again and again and reads nothing:
// the replies wait up to a few KB, and then the peer is not read, so its own
// sending stops.  When it reads, every request gets its reply.
TEST_F(TcpHost, APeerThatNeverReadsIsNotReadWhileItsRepliesWait) {
    using namespace line_test::telnet;
    connectTerminal(0x1014, true);
    const std::string offers = peerReads(18);
    int small = 64 * 1024;
    setsockopt(peer_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    fcntl(peer_, F_SETFL, fcntl(peer_, F_GETFL) | O_NONBLOCK);
    std::string requests;
    for (int i = 0; i < 4096; ++i) requests += ttypeSend;
    // Far more than the kernel holds between the two ends.
    constexpr std::size_t limit = 64u << 20;
    std::size_t sent = 0;
    while (sent < limit) {
        // A short write cuts the stream anywhere: the next goes on from the
        // cut, or a request is left broken and its reply counted but never asked.
        const std::size_t from = sent % requests.size();
        long n = write(peer_, requests.data() + from, requests.size() - from);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
        pollfd room{peer_, POLLOUT, 0};
        if (poll(&room, 1, 1000) == 0) break;  // the terminal no longer reads
    }
    EXPECT_LT(sent, limit) << "the terminal read all the peer sent";
    // Whole requests only, so that the replies can be counted.
    const std::size_t cut = sent % ttypeSend.size();
    std::string rest = cut == 0 ? "" : ttypeSend.substr(cut);
    std::string replies;
    const std::size_t expected = sent / ttypeSend.size() + (cut == 0 ? 0 : 1);
    std::size_t counted = 0;
    telnet_check::Stream stream;
    ASSERT_TRUE(line_test::eventually(
        [&] {
            pollfd reading{peer_, POLLIN, 0};
            if (poll(&reading, 1, 100) == 1) {
                char buffer[65536];
                long n = read(peer_, buffer, sizeof buffer);
                if (n > 0) replies.append(buffer, static_cast<std::size_t>(n));
            }
            // The rest of the broken request goes as room comes, the peer
            // reading meanwhile: a peer that blocked in its write while the
            // terminal waited for it to read would hold both for ever.
            if (!rest.empty()) {
                long n = write(peer_, rest.data(), rest.size());
                if (n > 0) rest.erase(0, static_cast<std::size_t>(n));
            }
            // Each reply is whole: count at the last IAC SE.
            std::size_t end = replies.rfind(IAC + SE);
            if (end == std::string::npos) return false;
            stream = telnet_check::parse(replies.substr(0, end + 2));
            counted = stream.commands.size();
            return counted >= expected || !stream.fault.empty();
        },
        30000))
        << counted << " of " << expected << " replies";
    EXPECT_EQ(stream.fault, "");
    EXPECT_EQ(counted, expected);
    const std::string types[] = {"VT282", "VT220", "VT100", "VT100"};
    for (std::size_t i = 0; i < stream.commands.size() && i < 8; ++i)
        EXPECT_EQ(stream.commands[i], ttypeIs(types[i % 4])) << i;
    (void)offers;
}

TEST_F(TcpHost, NoListenerFailsTheOpeningWithTheReason) {
    close(listener_);
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    posix::PortChoice choice;
    choice.kind = posix::PortKind::tcp;
    choice.host = "127.0.0.1";
    choice.service = port_;
    posix::selectPort(choice, ".");
    EXPECT_NE(platform::rs232Initialise(initialisation()), 0);
    EXPECT_NE(posix::lineOpenError().find("refused"), std::string::npos) << posix::lineOpenError();
}

}  // namespace
