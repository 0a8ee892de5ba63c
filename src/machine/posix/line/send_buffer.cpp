#include "machine/posix/line/send_buffer.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "machine/posix/line/port.h"
#include "machine/posix/posix_machine.h"

namespace kombu::posix {

SendBuffer::SendBuffer(Port& port)
    : port_(port),
      roomFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      stopFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      writer_(threadWithoutSignals(&SendBuffer::writerLoop, this)) {}

SendBuffer::~SendBuffer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    uint64_t one = 1;
    (void)!write(stopFd_, &one, sizeof one);
    writer_.join();
    // The last bytes typed before the end go out when the port takes them now.
    while (count_ > 0 && !failed_) {
        std::size_t size = std::min(count_, capacity - head_);
        long n = port_.writeSome(ring_.data() + head_, size);
        if (n <= 0) break;
        head_ = (head_ + static_cast<std::size_t>(n)) % capacity;
        count_ -= static_cast<std::size_t>(n);
    }
    close(roomFd_);
    close(stopFd_);
}

void SendBuffer::signalRoom() {
    wanted_ = 0;
    uint64_t one = 1;
    (void)!write(roomFd_, &one, sizeof one);
}

std::size_t SendBuffer::room() {
    std::lock_guard lock(mutex_);
    if (failed_) return 0;
    std::size_t free = capacity - count_;
    if (free < capacity / 2) wanted_ = capacity / 2;
    return free;
}

void SendBuffer::add(const std::string& bytes) {
    {
        std::lock_guard lock(mutex_);
        if (failed_) return;
        std::size_t size = std::min(bytes.size(), capacity - count_);
        std::size_t at = (head_ + count_) % capacity;
        std::size_t first = std::min(size, capacity - at);
        std::memcpy(ring_.data() + at, bytes.data(), first);
        std::memcpy(ring_.data(), bytes.data() + first, size - first);
        count_ += size;
    }
    changed_.notify_one();
}

void SendBuffer::writerLoop() {
    pthread_setname_np(pthread_self(), "kombu-send");  // as ps and a debugger show it
    for (;;) {
        const uint8_t* data;
        std::size_t size;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || (count_ > 0 && !failed_); });
            if (stop_) return;
            // The terminal adds only behind the waiting bytes: these can be
            // written without the lock.
            data = ring_.data() + head_;
            size = std::min(count_, capacity - head_);
        }
        long n = port_.writeSome(data, size);
        if (n > 0) {
            std::lock_guard lock(mutex_);
            head_ = (head_ + static_cast<std::size_t>(n)) % capacity;
            count_ -= static_cast<std::size_t>(n);
            if (wanted_ != 0 && capacity - count_ >= wanted_) signalRoom();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The host is not reading: wait for it as long as it takes.
            pollfd waiting[2] = {{port_.descriptor(), POLLOUT, 0}, {stopFd_, POLLIN, 0}};
            poll(waiting, 2, -1);
            continue;
        }
        // The far end has gone (a reset connection, a hung-up device): what
        // waits can never be delivered, and the terminal is told.
        std::lock_guard lock(mutex_);
        failed_ = true;
        count_ = 0;
        signalRoom();
    }
}

}  // namespace kombu::posix
