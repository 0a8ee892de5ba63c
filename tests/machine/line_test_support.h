// Helpers for the tests of the real machine's line: drive the RS-232C BIOS
// calls and wait, bounded, for what the far end does.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "core/platform.h"

namespace line_test {

// A listening socket on a free port of 127.0.0.1 (close-on-exec, so kombu's
// children never hold it); gives its port number, or 0 when it cannot listen.
inline uint16_t listenOnLoopback(int& listener) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        return 0;
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// The terminal's usual initialisation: 9600 bps 8N1, XON/XOFF, 4 KB buffer.
inline kombu::platform::Rs232Initialisation initialisation(uint16_t bufferLength = 0x1014, uint8_t modeByte = 0x4E) {
    return {0x00, 0x07, modeByte, 0x37, 0x02, 0x1E, bufferLength, nullptr};
}

// Takes received bytes until 'wanted' has arrived or ten seconds pass (a
// child on a loaded machine may take seconds to start).
inline std::string receiveUntil(const std::string& wanted, std::string sofar = {}) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sofar.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        kombu::platform::Rs232Received r = kombu::platform::rs232Receive();
        if (r.result == 0)
            sofar.push_back(static_cast<char>(r.byte));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return sofar;
}

inline uint8_t sendText(const std::string& text) {
    for (char c : text) {
        uint8_t result = kombu::platform::rs232Send(static_cast<uint8_t>(c));
        if (result != 0) return result;
    }
    return 0;
}

template <typename Condition>
bool eventually(Condition condition, int milliseconds = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A serial cable: socat joins two ptys and names their ends 'a' and 'b'.
// socat is the caller's own child, so its number is nobody else's until it
// is reaped; it holds none of the caller's descriptors.
inline pid_t startCable(const std::string& a, const std::string& b) {
    const pid_t socat = fork();
    if (socat == 0) {
        int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
        close_range(3, ~0U, 0);
        const std::string ends[2] = {"pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b};
        execlp("socat", "socat", ends[0].c_str(), ends[1].c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return socat;
}

// Ends a helper process of ours such as socat, and reaps it: TERM, and KILL
// when it has not gone after a while (socat can take a TERM that comes at
// the wrong moment and go on waiting).  True when TERM was enough.
inline bool endHelperProcess(pid_t pid) {
    if (pid <= 0) return true;
    kill(pid, SIGTERM);
    if (eventually([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 5000)) return true;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

// Telnet's words and the options the terminal speaks of, as a peer writes them.
namespace telnet {
inline const std::string IAC = "\xFF", SB = "\xFA", SE = "\xF0", WILL = "\xFB", WONT = "\xFC", DO = "\xFD",
                         DONT = "\xFE";
inline const std::string binaryOption(1, '\0'), echoOption = "\x01", sgaOption = "\x03", ttypeOption = "\x18",
                                                nawsOption = "\x1F";
inline const std::string ttypeSend = IAC + SB + ttypeOption + "\x01" + IAC + SE;
inline std::string ttypeIs(const std::string& name) {
    return IAC + SB + ttypeOption + std::string(1, '\0') + name + IAC + SE;
}
}  // namespace telnet

}  // namespace line_test
