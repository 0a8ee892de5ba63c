// What stands behind the RS-232C BIOS: a pty child, a serial device or a TCP
// connection.  The BIOS emulation (line.cpp) reads and writes the descriptor;
// the port knows how its bytes differ from the line's.
#pragma once

#include <memory>
#include <string>

#include "core/platform.h"
#include "machine/posix/program/command_line.h"
#include "machine/posix/line/encoding.h"

namespace kombu::posix {

class Port {
public:
    virtual ~Port() = default;
    // Read and written by the BIOS; non-blocking.
    virtual int descriptor() const = 0;
    // write(2) on the descriptor, without raising SIGPIPE where that can happen.
    virtual long writeSome(const void* data, std::size_t size);
    // Applies the communication settings of an initialisation and the
    // board's extension given before it; false with a reason when the port
    // cannot take them.
    virtual bool configure(const platform::Rs232Initialisation&, const platform::Rs232LineExtension&, std::string&) {
        return true;
    }
    // DTR and RTS follow the 8251 command bytes where the port has them.
    virtual void setModemLines(bool, bool) {}
    // The send-break bit of the command byte: a serial line held in BREAK, a
    // telnet BREAK; nothing where the port has no such thing.
    virtual void setBreak(bool) {}
    // The far end's CTS: 1 on, 0 off, -1 where the port cannot tell.
    virtual int clearToSend() { return -1; }
    // Bytes of the port's own (a telnet reply) waiting for room to be
    // written, and the try to write them; asked by the reader thread.
    virtual bool pendingOutput() { return false; }
    virtual void flushPending() {}
    // Received bytes the port took but holds unparsed while its own replies
    // cannot be written; the port is not read meanwhile.  resumeReceive goes
    // on with them once there is room (reader thread).
    virtual bool receiveHeld() { return false; }
    virtual void resumeReceive(LineCode, std::string&) {}
    // Received bytes as the line carries them; the 8251 error bits they bring.
    virtual uint8_t receive(const uint8_t* data, std::size_t size, LineCode, std::string& out) {
        out.append(reinterpret_cast<const char*>(data), size);
        return 0;
    }
    // Whether the terminal's own XOFF and XON go to the far end as bytes;
    // where not, the BIOS holds the host by not reading the port.
    virtual bool flowControlInBand() const { return true; }
    // A byte the terminal sends, as the far end takes it.
    virtual void send(uint8_t byte, LineCode, std::string& out) { out.push_back(static_cast<char>(byte)); }
    // Error bits the device counted since the last call (overruns).
    virtual uint8_t countedErrors() { return 0; }
    // True when the far end going away ends the program (a pty child).
    virtual bool endsWithHost() const { return false; }
    // Asked while nothing arrives: has the host gone without a word?
    virtual bool hostGone() { return false; }
    // Readable once the host has gone (a pty child's pidfd); -1 where there
    // is none, and hostGone is then asked now and then instead.
    virtual int hostGoneDescriptor() const { return -1; }
    // How a host that has gone ended: a pty child's exit status, 128 + n for
    // a signal n, as a shell tells it; -1 while it runs and where there is none.
    virtual int hostExitStatus() { return -1; }
    virtual void noteTypedCharacter(uint8_t, uint8_t) {}
    // A file transfer's bytes: what the port itself adds taken away (telnet's
    // commands and doubled IAC, the tty's error marks) and added, and no
    // character code converted.  A port that converts codes in receive or
    // send gives these of its own.
    // A transfer program takes the line (true) or gives it back: while it has
    // it the device hands over the bytes as they come, with no marks of its
    // own for the program's bytes to be sorted from.  Pump thread.
    virtual void lendToTransfer(bool) {}
    // A blocking descriptor of its own on the device, write only, for a
    // sending program to write to itself; -1 where the port adds or changes
    // bytes on their way (telnet), or cannot open one.
    virtual int openForProgram() { return -1; }
    virtual void receiveRaw(const uint8_t* data, std::size_t size, std::string& out) {
        receive(data, size, LineCode::shiftJis, out);
    }
    virtual void sendRaw(const uint8_t* data, std::size_t size, std::string& out) {
        for (std::size_t i = 0; i < size; ++i) send(data[i], LineCode::shiftJis, out);
    }
};

// Each opens its port or returns null with the reason.
std::unique_ptr<Port> openPtyPort(const PortChoice& choice, const std::string& executableDir, std::string& error);
std::unique_ptr<Port> openSerialPort(const PortChoice& choice, std::string& error);
std::unique_ptr<Port> openTcpPort(const PortChoice& choice, std::string& error);
// The same over a connected stream socket (the port owns it from here).
std::unique_ptr<Port> tcpPortOver(int fd, bool telnet);

// The most a TCP connection's kernel send buffer holds for a host that does not read.
constexpr int tcpSendBufferBytes = 64 * 1024;

}  // namespace kombu::posix
