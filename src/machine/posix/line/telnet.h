// Telnet: the protocol of a TCP host that speaks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kombu::posix {

// A telnet connection's share of the protocol, over libtelnet: the data the
// peer's bytes carry, the replies its negotiation asks for, and what the
// terminal sends with its IAC doubled.  This side agrees to binary both
// ways, suppress-go-ahead and the peer's echo, and tells its terminal type
// (VT282, then VT220 and VT100 as the peer asks again) and a window of
// 80 x 24.  Not for two threads at once.
class TelnetSession {
public:
    TelnetSession();
    ~TelnetSession();
    TelnetSession(const TelnetSession&) = delete;
    TelnetSession& operator=(const TelnetSession&) = delete;

    // What this side offers and asks for when the connection begins.
    void start(std::string& toPeer);
    void receive(const uint8_t* bytes, std::size_t size, std::string& data, std::string& toPeer);
    void send(const uint8_t* bytes, std::size_t size, std::string& toPeer);
    void sendBreak(std::string& toPeer);

    bool binaryToPeer() const { return binaryToPeer_; }
    bool binaryFromPeer() const { return binaryFromPeer_; }
    bool peerEchoes() const { return peerEchoes_; }

private:
    friend struct TelnetEvents;
    struct Library;
    void data(const char* bytes, std::size_t size);
    std::unique_ptr<Library> library_;
    std::string* data_ = nullptr;
    std::string* toPeer_ = nullptr;
    int terminalTypesSent_ = 0;
    bool binaryToPeer_ = false;
    bool binaryFromPeer_ = false;
    bool peerEchoes_ = false;
    bool afterCarriageReturn_ = false;  // a received CR, whose NUL the NVT adds, was the last data
};

}  // namespace kombu::posix
