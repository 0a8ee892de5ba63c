// A ZMODEM header at the start of a transfer, looked for in what the host
// sends: ZRQINIT (the host runs sz and asks the terminal to receive) and
// ZRINIT (the host runs rz and waits for a file).  The matcher only watches:
// every byte it has seen goes on to the screen as before, and a header cut
// across reads is found all the same.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kombu::posix {

enum class ZmodemHeader : uint8_t { none, hostSends, hostReceives };

class ZmodemDetector {
public:
    // The bytes up to and including the header's last digit are what the
    // screen gets; 'found' says which header ended there.  Returns 'size'
    // (and none) when no header ends in these bytes.
    std::size_t scan(const uint8_t* bytes, std::size_t size, ZmodemHeader& found);
    void reset() { position_ = 0; }

private:
    int position_ = 0;         // bytes of the header matched so far
    uint8_t digits_[14] = {};  // the hex digits' values, after ZDLE B
};

}  // namespace kombu::posix
