// The real machine's send side over a TCP host: a host that stops reading
// fills the send buffer, which then answers busy without taking the byte;
// what was taken arrives whole once the host reads; a host that resets the
// connection makes every send fail, and the terminal's wait ends on it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "core/platform.h"
#include "line_test_support.h"
#include "machine/posix/program/command_line.h"
#include "machine/posix/line/line.h"
#include "machine/posix/posix_machine.h"
#include "machine/posix/line/port.h"
#include "machine/posix/line/send_buffer.h"

using namespace kombu;

namespace {

class SendBufferOverTcp : public ::testing::Test {
protected:
    void SetUp() override {
        uint16_t port = line_test::listenOnLoopback(listener_);
        ASSERT_NE(port, 0);
        // Small segments and window: the connection holds little for a host that does not read.
        int window = 4096, segment = 536;
        setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        setsockopt(listener_, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        posix::PortChoice choice;
        choice.kind = posix::PortKind::tcp;
        choice.host = "127.0.0.1";
        choice.service = std::to_string(port);
        posix::selectPort(choice, ".");
        ASSERT_EQ(platform::rs232Initialise(line_test::initialisation()), 0) << posix::lineOpenError();
        peer_ = accept(listener_, nullptr, nullptr);
        ASSERT_GE(peer_, 0);
    }
    void TearDown() override {
        posix::releasePort();
        if (peer_ >= 0) close(peer_);
        close(listener_);
    }

    // Sends numbered bytes until the buffer answers busy; returns what it took.
    std::string sendUntilBusy() {
        std::string taken;
        for (long n = 0; n < 64L * 1024 * 1024; ++n) {
            auto byte = static_cast<uint8_t>('a' + n % 26);
            uint8_t result = platform::rs232Send(byte);
            if (result == platform::rs232SendBusy) return taken;
            EXPECT_EQ(result, 0);
            if (result != 0) return taken;
            taken.push_back(static_cast<char>(byte));
        }
        ADD_FAILURE() << "the host took everything";
        return taken;
    }

    // Waits as the terminal does, until the send buffer's descriptor tells of room.
    bool roomIsMadeWithin(int milliseconds) {
        pollfd waiting{posix::sendRoomDescriptor(), POLLIN, 0};
        return poll(&waiting, 1, milliseconds) == 1;
    }

    int listener_ = -1;
    int peer_ = -1;
};

TEST_F(SendBufferOverTcp, AHostThatDoesNotReadHoldsTheBytesAndThenGetsThemAllInOrder) {
    // The kernel may grow the connection's buffer for a while after the first
    // busy answer (and then take more): filled again until it no longer does.
    // Room made meanwhile, which nobody waited for, is forgotten before each
    // filling, never after the last one.
    std::string taken;
    ASSERT_TRUE(line_test::eventually(
        [&] {
            uint64_t earlier;
            (void)!read(posix::sendRoomDescriptor(), &earlier, sizeof earlier);
            taken += sendUntilBusy();
            return platform::rs232SendState().room == 0;
        },
        10000))
        << "room " << platform::rs232SendState().room << " after the buffer answered busy";
    EXPECT_GT(taken.size(), 8000u);  // the buffer's own, and what the kernel holds
    // ... and no more than that: what waits stays where ESC can stop a send.
    // (The kernel counts its bookkeeping in the buffer too; the host's small
    // window adds its few kilobytes.)
    EXPECT_LT(taken.size(), posix::SendBuffer::capacity + posix::tcpSendBufferBytes + 64 * 1024);
    EXPECT_EQ(platform::rs232SendState().result, 0);

    std::string got;
    while (got.size() < taken.size()) {
        pollfd reading{peer_, POLLIN, 0};
        if (poll(&reading, 1, 10000) != 1) break;
        char buffer[65536];
        long n = read(peer_, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(got == taken) << got.size() << " of " << taken.size() << " bytes";
    EXPECT_TRUE(roomIsMadeWithin(10000));
    // The writer counts the room a moment after its write: on a busy
    // machine the host can have read the bytes before then.
    EXPECT_TRUE(line_test::eventually([] { return platform::rs232SendState().room > 512; }))
        << "room " << platform::rs232SendState().room;
}

TEST_F(SendBufferOverTcp, AHostThatResetsTheConnectionMakesTheSendsFail) {
    sendUntilBusy();
    linger abort{1, 0};  // close sends RST
    ASSERT_EQ(setsockopt(peer_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    close(peer_);
    peer_ = -1;
    EXPECT_TRUE(roomIsMadeWithin(10000));  // a waiting terminal wakes and sees the failure
    EXPECT_TRUE(line_test::eventually([] { return platform::rs232SendState().result == platform::rs232SendFailed; }));
    EXPECT_EQ(platform::rs232Send('x'), platform::rs232SendFailed);
}

}  // namespace
