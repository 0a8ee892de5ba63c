/*
 * Checks the serial line from three sides: the termios settings worked out from a line's speed,
 * mode byte and flow control, the filter that takes the kernel's error marks back out of the
 * received bytes, and a real open device. For the last, the test plays the host by reading and
 * writing host_ at one end of the cable, while the platform calls play the terminal at the other.
 * SetUp merely selects the port, so each test on the cable opens the line itself with
 * rs232Initialise. Lending the port to a transfer switches the marks off, and ending the loan
 * switches them on again.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/platform.h"
#include "line_test_support.h"
#include "machine/posix/program/command_line.h"
#include "machine/posix/line/line.h"
#include "machine/posix/line/port.h"
#include "machine/posix/line/port_serial.h"
#include "machine/posix/line/transfer_child.h"

using namespace kombu;
using namespace line_test;

namespace {

// One row of the table: the settings given, then what termios must hold. The line's values are the
// speed code, a rate in bits per second (0 leaves the speed to the code), the mode byte, XON/XOFF
// and RTS/CTS.
struct ModeCase {
    posix::SerialLine line;
    speed_t speed;
    tcflag_t size;
    bool parity;
    bool odd;
    bool twoStopBits;
};

// The mode byte is read as the 8251 does: bits 0-1 clock factor, 2-3 data bits, 4 parity on, 5
// even, 6-7 stop bits. So 0xFA, 11 11 10 10 in binary, is two stop bits, even parity and seven
// data bits, and 0x56, 01 01 01 10, is one stop bit, odd parity and six.
TEST(SerialSettings, SpeedModeByteAndFlowBecomeTermios) {
    const ModeCase cases[] = {
        {{7, 0, 0x4E, true, false}, B9600, CS8, false, false, false},  // the defaults: 9600 8N1
        {{4, 0, 0xFA, false, false}, B1200, CS7, true, false, true},   // 1200 bps, 7 bits, even parity, 2 stop bits
        {{6, 0, 0x56, true, false}, B4800, CS6, true, true, false},    // odd parity
        {{5, 0, 0xC2, true, false}, B2400, CS5, false, false, true},
        // Rates beyond the speed codes, from the board's extension; RTS/CTS.
        {{9, 115200, 0x4E, false, true}, B115200, CS8, false, false, false},
        {{9, 921600, 0xDA, false, true}, B921600, CS7, true, true, true},
        {{2, 300, 0x4E, true, false}, B300, CS8, false, false, false},
        {{7, 9600, 0x4E, true, false}, B9600, CS8, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.line.bitsPerSecond << " " << int(c.line.modeByte));
        termios t{};
        // These flags are set beforehand so that the checks below prove they are cleared; from an
        // all-zero termios they would pass even if nothing touched them.
        t.c_iflag = IXON | ICRNL;
        t.c_lflag = ECHO | ICANON;
        ASSERT_TRUE(posix::serialTermios(c.line, t));
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.parity);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.line.rtsCts);
        // Fewer than eight data bits have no eighth bit to pass on.
        EXPECT_EQ((t.c_iflag & ISTRIP) != 0, c.size != CS8);
        // Raw; the kernel may hold the far end, but the host's XON/XOFF reach the terminal.
        EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
        EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.line.xonXoff);
        // Marking is expected with parity or without, since framing errors and breaks are marked
        // too.
        EXPECT_NE(t.c_iflag & PARMRK, 0u);
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
        EXPECT_NE(t.c_cflag & CREAD, 0u);
    }
    termios t{};
    EXPECT_FALSE(posix::serialTermios({10, 0, 0x4E, true, false}, t));     // no such speed code
    EXPECT_FALSE(posix::serialTermios({9, 12345, 0x4E, true, false}, t));  // no such rate
    EXPECT_FALSE(posix::serialTermios({7, 0, 0x4C, true, false}, t));      // synchronous mode
    EXPECT_FALSE(posix::serialTermios({7, 0, 0x0E, true, false}, t));      // no stop bits
}

// Under PARMRK a real 0xFF arrives doubled, and 0xFF 0x00 comes before a byte received in error.
// The first read gives a, 0xFF and b and keeps its last 0xFF back; the second completes the mark,
// so c is still delivered but sets 0x08, and d is plain.
TEST(SerialSettings, MarkedErrorsReachTheStatusAndDataPassesWhole) {
    posix::ParmrkFilter filter(true);
    std::string out;
    const uint8_t first[] = {'a', 0xFF, 0xFF, 'b', 0xFF};
    const uint8_t second[] = {0x00, 'c', 'd'};
    EXPECT_EQ(filter.filter(first, sizeof first, out), 0);
    EXPECT_EQ(filter.filter(second, sizeof second, out), 0x08);  // a mark split across two reads
    EXPECT_EQ(out, "a\xFF" "bcd");
    posix::ParmrkFilter noParity(false);
    // A break arrives as a marked zero byte: it is reported as 0x20, and the zero itself is passed
    // on.
    const uint8_t brk[] = {0xFF, 0x00, 0x00};
    out.clear();
    EXPECT_EQ(noParity.filter(brk, sizeof brk, out), 0x20);
    EXPECT_EQ(out, std::string(1, '\0'));
}

// A pair of ptys joined by socat stands in for a serial cable.
class SerialCable : public ::testing::Test {
protected:
    // When socat is missing or a step fails, the test body is skipped but TearDown still runs, so
    // it checks the fields that may not have been set.
    void SetUp() override {
        if (system("command -v socat >/dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed";
        char folder[] = "/tmp/kombu-serial-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        terminalEnd_ = folder_ + "/terminal";
        hostEnd_ = folder_ + "/host";
        socat_ = startCable(terminalEnd_, hostEnd_);
        // socat runs as a process of its own, so its two names appear some time after it starts.
        ASSERT_TRUE(eventually([&] {
            struct stat info{};
            return stat(terminalEnd_.c_str(), &info) == 0 && stat(hostEnd_.c_str(), &info) == 0;
        }));
        host_ = open(hostEnd_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(host_, 0);
        posix::PortChoice choice;
        choice.kind = posix::PortKind::serial;
        choice.device = terminalEnd_;
        posix::selectPort(choice, ".");
    }
    // The folder goes last, because rmdir removes nothing but an empty one.
    void TearDown() override {
        posix::releasePort();
        if (host_ >= 0) close(host_);
        if (socat_ > 0 && !endHelperProcess(socat_)) {
            // Killed outright, socat has left its names behind.
            unlink(terminalEnd_.c_str());
            unlink(hostEnd_.c_str());
        }
        if (!folder_.empty()) rmdir(folder_.c_str());
    }
    // Waits up to two seconds for each piece, so missing bytes give a short string and a failed
    // comparison, not a hang. It may return more than count, as one read takes up to 64 bytes.
    std::string hostReads(std::size_t count) {
        std::string got;
        while (got.size() < count) {
            pollfd waiting{host_, POLLIN, 0};
            if (poll(&waiting, 1, 2000) <= 0) break;
            char buffer[64];
            long n = read(host_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    std::string folder_, terminalEnd_, hostEnd_;
    pid_t socat_ = -1;
    int host_ = -1;
};

TEST_F(SerialCable, SettingsAppliedAndBytesBothWays) {
    platform::rs232SetLineExtension({0, 0});
    ASSERT_EQ(platform::rs232Initialise({0x01, 4, 0xFA, 0x37, 0x02, 0x1E, 0x1014, nullptr}), 0)
        << posix::lineOpenError();
    // The settings belong to the device, not to a descriptor, so a second opening sees what the
    // line has set.
    int probe = open(terminalEnd_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(probe, &t), 0);
    close(probe);
    // A pty keeps its character size whatever it is told; speed and flags it keeps.
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B1200));
    EXPECT_NE(t.c_iflag & PARMRK, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);  // function 01h: no XON/XOFF
    EXPECT_NE(t.c_iflag & ISTRIP, 0u);          // seven bits: no eighth bit to pass on

    // Back to eight data bits, as ISTRIP would cut the top bit off the 0xFF sent next.
    ASSERT_EQ(platform::rs232Initialise({0x01, 4, 0x4E, 0x37, 0x02, 0x1E, 0x1014, nullptr}), 0);
    ASSERT_EQ(write(host_, "\x13\xFFok", 4), 4);
    EXPECT_EQ(receiveUntil("ok"), "\x13\xFFok");  // XOFF and 0xFF arrive as data
    ASSERT_EQ(sendText("\x11hi"), 0);
    EXPECT_EQ(hostReads(3), "\x11hi");
}

// The host writes while the line is closed by command 0x50; the byte must still be there once it
// is initialised again.
TEST_F(SerialCable, TheDeviceStaysOpenAcrossReinitialisation) {
    ASSERT_EQ(platform::rs232Initialise(initialisation()), 0) << posix::lineOpenError();
    platform::rs232Command(0x50);
    ASSERT_EQ(write(host_, "x", 1), 1);
    ASSERT_EQ(platform::rs232Initialise(initialisation()), 0);
    EXPECT_EQ(receiveUntil("x"), "x");
    ASSERT_EQ(sendText("y"), 0);
    EXPECT_EQ(hostReads(1), "y");
}

// Lent to a transfer program the line gives its bytes unmarked, so the kernel
// passes them straight through; given back, errors are marked again.
TEST_F(SerialCable, LentToATransferTheLineCarriesItsBytesUnmarked) {
    ASSERT_EQ(platform::rs232Initialise(initialisation()), 0) << posix::lineOpenError();
    auto inputFlags = [&] {
        int probe = open(terminalEnd_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        tcgetattr(probe, &t);
        close(probe);
        return t.c_iflag;
    };
    posix::LentPort lent;
    posix::wantPortForTransfer();
    // The port is not lent at once on request, so lendPort is asked until it agrees.
    ASSERT_TRUE(eventually([&] { return posix::lendPort(lent); }));
    lent.port->lendToTransfer(true);
    EXPECT_EQ(inputFlags() & (PARMRK | INPCK), 0u);
    // Still marked, these four bytes would be read as six: FF FF FF FF 00 z.
    ASSERT_EQ(write(host_, "\xFF\xFF\x00z", 4), 4);
    std::string got;
    ASSERT_TRUE(eventually([&] {
        uint8_t buffer[16];
        long n = read(lent.port->descriptor(), buffer, sizeof buffer);
        if (n > 0) lent.port->receiveRaw(buffer, static_cast<std::size_t>(n), got);
        return got.size() >= 4;
    }));
    EXPECT_EQ(got, std::string("\xFF\xFF\x00z", 4));
    // Marking returns before the line gets its port back, so the single 0xFF below is doubled by
    // the kernel and undone by the filter as before.
    lent.port->lendToTransfer(false);
    EXPECT_NE(inputFlags() & PARMRK, 0u);
    posix::returnPort();
    ASSERT_EQ(write(host_, "\xFFok", 3), 3);
    EXPECT_EQ(receiveUntil("ok"), "\xFFok");
}

// Three different failures: a name that does not exist, a device that opens but is no terminal,
// and a directory.
TEST(SerialDevice, WhatIsNoSerialDeviceFailsTheOpening) {
    for (const char* path : {"/nonexistent/ttyS9", "/dev/null", "/tmp"}) {
        posix::PortChoice choice;
        choice.kind = posix::PortKind::serial;
        choice.device = path;
        posix::selectPort(choice, ".");
        EXPECT_NE(platform::rs232Initialise(initialisation()), 0) << path;
        EXPECT_FALSE(posix::lineOpenError().empty());
        posix::releasePort();
    }
}

}  // namespace
