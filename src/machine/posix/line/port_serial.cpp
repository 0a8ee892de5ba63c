// A serial device: the PC-9801's own kind of line, set up from the BIOS's
// speed code and the 8251 mode byte.
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/posix/line/port.h"
#include "machine/posix/line/port_serial.h"

namespace kombu::posix {

namespace {

// The BIOS's speed codes 0..9: 75 .. 38400 bps.
constexpr speed_t speedCodeRates[] = {B75, B150, B300, B600, B1200, B2400, B4800, B9600, B19200, B38400};

struct Rate {
    uint32_t bitsPerSecond;
    speed_t speed;
};
constexpr Rate rates[] = {
    {75, B75},       {150, B150},       {300, B300},       {600, B600},       {1200, B1200},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool speedOf(const SerialLine& line, speed_t& speed) {
    if (line.bitsPerSecond == 0) {
        if (line.speedCode >= sizeof speedCodeRates / sizeof speedCodeRates[0]) return false;
        speed = speedCodeRates[line.speedCode];
        return true;
    }
    for (const Rate& rate : rates) {
        if (rate.bitsPerSecond != line.bitsPerSecond) continue;
        speed = rate.speed;
        return true;
    }
    return false;
}

}  // namespace

bool serialTermios(const SerialLine& line, termios& t) {
    const uint8_t modeByte = line.modeByte;
    speed_t speed{};
    if (!speedOf(line, speed)) return false;
    // Clock factor 0 selects the 8251's synchronous mode, stop bits 0 is
    // meaningless in asynchronous mode: neither is a line this port can run.
    if ((modeByte & 0x03) == 0 || (modeByte & 0xC0) == 0) return false;

    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    const int size = (modeByte >> 2) & 0x03;
    t.c_cflag |= sizes[size] | CREAD | CLOCAL;
    if (modeByte & 0x10) {
        t.c_cflag |= PARENB;
        if (!(modeByte & 0x20)) t.c_cflag |= PARODD;
    }
    if ((modeByte & 0xC0) != 0x40) t.c_cflag |= CSTOPB;  // 1.5 and 2 stop bits
    // The far end's CTS holds what is sent; the kernel drops RTS when its
    // own input fills, which the reader lets happen when the buffer is full.
    if (line.rtsCts) t.c_cflag |= CRTSCTS;

    // Errors arrive marked in the data, so they reach the line status; the
    // host's XON and XOFF reach the terminal, which acts on them itself.
    t.c_iflag &= ~(IGNPAR | IGNBRK | BRKINT | ISTRIP | IXON | IXANY | INPCK);
    t.c_iflag |= PARMRK;
    if (modeByte & 0x10) t.c_iflag |= INPCK;
    // A character shorter than eight bits has no eighth bit, also where the
    // device (a pty standing in for a cable) would deliver one.
    if (size != 3) t.c_iflag |= ISTRIP;
    if (line.xonXoff)
        t.c_iflag |= IXOFF;  // the kernel holds the far end when its own input fills
    else
        t.c_iflag &= ~IXOFF;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return true;
}

uint8_t ParmrkFilter::filter(const uint8_t* data, std::size_t size, std::string& out) {
    uint8_t errors = 0;
    for (std::size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        switch (marked_) {
        case 0:  // outside a mark
            if (b == 0xFF)
                marked_ = 1;
            else
                out.push_back(static_cast<char>(b));
            break;
        case 1:  // after 0xFF
            if (b == 0x00) {
                marked_ = 2;
            } else {
                // 0xFF 0xFF is a received 0xFF.
                out.push_back('\xFF');
                if (b != 0xFF) out.push_back(static_cast<char>(b));
                marked_ = 0;
            }
            break;
        default:  // after 0xFF 0x00: the byte received in error
            // The tty does not tell parity from framing errors; with parity
            // on, a bad parity bit is the likelier cause.
            errors |= parityEnabled_ ? 0x08 : 0x20;
            out.push_back(static_cast<char>(b));
            marked_ = 0;
            break;
        }
    }
    return errors;
}

namespace {

class SerialPort final : public Port {
public:
    SerialPort(int fd, const termios& original) : fd_(fd), original_(original) {}
    ~SerialPort() override {
        if (breakHeld_) ioctl(fd_, TIOCCBRK);
        tcsetattr(fd_, TCSANOW, &original_);
        close(fd_);
    }

    int descriptor() const override { return fd_; }

    bool configure(const platform::Rs232Initialisation& request, const platform::Rs232LineExtension& extension,
                   std::string& error) override {
        termios t{};
        if (tcgetattr(fd_, &t) != 0) {
            error = std::strerror(errno);
            return false;
        }
        SerialLine line;
        line.speedCode = request.speedCode;
        line.bitsPerSecond = extension.bitsPerSecond;
        line.modeByte = request.modeByte;
        line.xonXoff = request.function == 0;
        line.rtsCts = extension.rtsCts != 0;
        if (!serialTermios(line, t)) {
            error = "unsupported line settings";
            return false;
        }
        if (tcsetattr(fd_, TCSANOW, &t) != 0) {
            error = std::strerror(errno);
            return false;
        }
        filter_.setParityEnabled(request.modeByte & 0x10);
        return true;
    }

    void setModemLines(bool dtr, bool rts) override {
        int raise = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
        int drop = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
        // A device without modem lines (a pty standing in for one) refuses; that is fine.
        if (raise) ioctl(fd_, TIOCMBIS, &raise);
        if (drop) ioctl(fd_, TIOCMBIC, &drop);
    }

    void setBreak(bool on) override {
        if (on == breakHeld_) return;
        breakHeld_ = on;
        ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);  // a pty has no BREAK to hold: it refuses or ignores it
    }

    int clearToSend() override {
        if (!reportsModemLines_) return -1;
        int lines = 0;
        if (ioctl(fd_, TIOCMGET, &lines) != 0) {
            reportsModemLines_ = false;  // a pty standing in for a cable has none
            return -1;
        }
        return (lines & TIOCM_CTS) ? 1 : 0;
    }

    uint8_t receive(const uint8_t* data, std::size_t size, LineCode, std::string& out) override {
        return filter_.filter(data, size, out);
    }

    // Without error marks the kernel copies a pty's or a device's input
    // straight through instead of looking at every byte (a ZMODEM stream at
    // full speed keeps its worker busy otherwise); the protocol's own checks
    // find a damaged byte.
    void lendToTransfer(bool lent) override {
        termios t{};
        if (lent == lent_ || tcgetattr(fd_, &t) != 0) return;
        if (lent) {
            beforeTransfer_ = t;
            t.c_iflag &= ~(PARMRK | INPCK);
            if (tcsetattr(fd_, TCSANOW, &t) != 0) return;
        } else {
            tcsetattr(fd_, TCSANOW, &beforeTransfer_);
        }
        lent_ = lent;
    }

    // The device opened again, not a duplicate: that would share the
    // terminal's non-blocking mode.  The settings are the device's own and
    // stay as they are; CLOCAL keeps the open from waiting for a carrier.
    int openForProgram() override {
        char path[32];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_);
        return open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }

    void receiveRaw(const uint8_t* data, std::size_t size, std::string& out) override {
        if (lent_)
            out.append(reinterpret_cast<const char*>(data), size);
        else
            filter_.filter(data, size, out);
    }

    uint8_t countedErrors() override {
        if (!countsOverruns_) return 0;
        serial_icounter_struct counts{};
        if (ioctl(fd_, TIOCGICOUNT, &counts) != 0) {
            countsOverruns_ = false;
            return 0;
        }
        long overruns = static_cast<long>(counts.overrun) + counts.buf_overrun;
        bool more = haveCounts_ && overruns != lastOverruns_;
        lastOverruns_ = overruns;
        haveCounts_ = true;
        return more ? 0x10 : 0;
    }

private:
    int fd_;
    termios original_;
    ParmrkFilter filter_;
    bool lent_ = false;  // to a transfer program, without error marks
    termios beforeTransfer_{};
    bool countsOverruns_ = true;
    bool reportsModemLines_ = true;
    bool breakHeld_ = false;
    bool haveCounts_ = false;
    long lastOverruns_ = 0;
};

}  // namespace

std::unique_ptr<Port> openSerialPort(const PortChoice& choice, std::string& error) {
    int fd = open(choice.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat info{};
    termios original{};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        error = "not a character device";
    } else if (tcgetattr(fd, &original) != 0) {
        error = "not a serial device";
    } else {
        auto port = std::make_unique<SerialPort>(fd, original);
        port->countedErrors();  // the device's counts so far are not this run's
        return port;
    }
    close(fd);
    return nullptr;
}

}  // namespace kombu::posix
