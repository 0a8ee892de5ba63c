// The RS-232C BIOS's send side: what the terminal sends waits in a buffer of
// its own until the port takes it.  A writer thread blocks on the port
// meanwhile, so a host that stops reading holds the bytes, never the
// terminal, and no byte is given up however long the host waits.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace kombu::posix {

class Port;

class SendBuffer {
public:
    static constexpr std::size_t capacity = 8192;

    explicit SendBuffer(Port& port);  // starts the writer
    // Stops the writer; of what is left, what the port takes at once is written.
    ~SendBuffer();
    SendBuffer(const SendBuffer&) = delete;
    SendBuffer& operator=(const SendBuffer&) = delete;

    // Bytes that can be added now.  When fewer than half the buffer is free,
    // the descriptor becomes readable once half is (or the line fails).
    std::size_t room();
    // Adds what fits of 'bytes' (the caller has asked for room first).
    void add(const std::string& bytes);
    // The port takes nothing any more: the far end has gone.
    bool failed() const { return failed_.load(); }
    // Readable once room that was wanted has been made, or the line failed;
    // reading it (8 bytes) re-arms it.
    int descriptor() const { return roomFd_; }

private:
    void writerLoop();
    void signalRoom();  // with the mutex held

    Port& port_;
    std::mutex mutex_;
    std::condition_variable changed_;  // bytes added, or stop
    std::array<uint8_t, capacity> ring_{};
    std::size_t head_ = 0;    // the next byte to write
    std::size_t count_ = 0;   // bytes waiting
    std::size_t wanted_ = 0;  // free bytes the terminal waits for; 0 when it does not
    bool stop_ = false;
    std::atomic<bool> failed_{false};
    int roomFd_ = -1;
    int stopFd_ = -1;  // wakes the writer out of its wait on the port
    std::thread writer_;
};

}  // namespace kombu::posix
