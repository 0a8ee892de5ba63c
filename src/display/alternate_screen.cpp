// The alternate screen: the main screen's rows kept aside while a full-screen
// program draws, given back when it is done.
#include <cstring>

#include "core/platform.h"
#include "display/display.h"

namespace kombu::display {

namespace {

constexpr std::size_t keptBytes = sizeof(uint16_t) * platform::screenColumns * alternateRows;

}  // namespace

void enterAlternateScreen() {
    AlternateScreen& a = alternateScreen;
    if (a.active == 1) return;
    std::memcpy(a.characters.data(), platform::characterPlane(), keptBytes);
    std::memcpy(a.attributes.data(), platform::attributePlane(), keptBytes);
    a.active = 1;
    eraseRectangle(0, 0, platform::screenColumns - 1, alternateRows - 1);
}

void leaveAlternateScreen() {
    AlternateScreen& a = alternateScreen;
    if (a.active == 0) return;
    std::memcpy(platform::characterPlane(), a.characters.data(), keptBytes);
    std::memcpy(platform::attributePlane(), a.attributes.data(), keptBytes);
    a.active = 0;
}

}  // namespace kombu::display
