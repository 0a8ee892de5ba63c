// A serial device: the PC-9801's own kind of line, set up from the BIOS's
// speed code and the 8251 mode byte.
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/posix/port.h"

namespace kombu::posix {

bool serialTermios(uint8_t speedCode, uint8_t modeByte, bool xonXoff, termios& t) {
    static constexpr speed_t speeds[] = {B75, B150, B300, B600, B1200, B2400, B4800, B9600, B19200, B38400};
    if (speedCode >= sizeof speeds / sizeof speeds[0]) return false;
    // Clock factor 0 selects the 8251's synchronous mode, stop bits 0 is
    // meaningless in asynchronous mode: neither is a line this port can run.
    if ((modeByte & 0x03) == 0 || (modeByte & 0xC0) == 0) return false;

    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[(modeByte >> 2) & 0x03] | CREAD | CLOCAL;
    if (modeByte & 0x10) {
        t.c_cflag |= PARENB;
        if (!(modeByte & 0x20)) t.c_cflag |= PARODD;
    }
    if ((modeByte & 0xC0) != 0x40) t.c_cflag |= CSTOPB;  // 1.5 and 2 stop bits

    // Errors arrive marked in the data, so they reach the line status; the
    // host's XON and XOFF reach the terminal, which acts on them itself.
    t.c_iflag &= ~(IGNPAR | IGNBRK | BRKINT | ISTRIP | IXON | IXANY | INPCK);
    t.c_iflag |= PARMRK;
    if (modeByte & 0x10) t.c_iflag |= INPCK;
    if (xonXoff)
        t.c_iflag |= IXOFF;  // the kernel holds the far end when its own input fills
    else
        t.c_iflag &= ~IXOFF;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speeds[speedCode]);
    cfsetospeed(&t, speeds[speedCode]);
    return true;
}

uint8_t ParmrkFilter::filter(const uint8_t* data, std::size_t size, std::string& out) {
    uint8_t errors = 0;
    for (std::size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        switch (marked_) {
            case 0:
                if (b == 0xFF)
                    marked_ = 1;
                else
                    out.push_back(static_cast<char>(b));
                break;
            case 1:
                if (b == 0x00) {
                    marked_ = 2;
                } else {
                    // 0xFF 0xFF is a received 0xFF.
                    out.push_back('\xFF');
                    if (b != 0xFF) out.push_back(static_cast<char>(b));
                    marked_ = 0;
                }
                break;
            default:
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
        tcsetattr(fd_, TCSANOW, &original_);
        close(fd_);
    }

    int descriptor() const override { return fd_; }

    bool configure(const platform::Rs232Initialisation& request, std::string& error) override {
        termios t{};
        if (tcgetattr(fd_, &t) != 0) {
            error = std::strerror(errno);
            return false;
        }
        if (!serialTermios(request.speedCode, request.modeByte, request.function == 0, t)) {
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

    uint8_t receive(const uint8_t* data, std::size_t size, LineCode, std::string& out) override {
        return filter_.filter(data, size, out);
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
    bool countsOverruns_ = true;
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
