// The receive path: any host bytes through the dispatcher and the escape
// sequence interpreter, under any combination of the settings that change how
// bytes are read and shown, with any scrolling region and receive buffer size.
//
// Input: byte 0 the settings bits (decKanji, showControls, autoWrap, newLine,
// receiveCrLf, hostStatusLine, formFeedAsLineFeed, and bit 7: set a region),
// byte 1 receiveBufferSize (low two bits) and xonXoff (bit 2), bytes 2 and 3
// the region's top and bottom lines as the host sends them in ESC [ t ; b r;
// the rest is what the host sends.
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "line/line.h"
#include "settings/settings.h"

using namespace kombu;

namespace {

// As the main loop takes them while no key waits: text in runs, whole
// sequences in one step, drains as they come.
void receiveAll() {
    while (line::bytesWaiting() != 0) {
        core::serviceReceives(core::receiveServicesPerPass());
        fuzz::checkScreen();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    fuzz::freshTerminal(64 * uint64_t(size) + 10000);
    const uint8_t bits = data[0];
    settings::TerminalSettings& words = settings::terminal;
    words.decKanji = bits & 1;
    words.showControls = (bits >> 1) & 1;
    words.autoWrap = (bits >> 2) & 1;
    words.newLine = (bits >> 3) & 1;
    words.receiveCrLf = (bits >> 4) & 1;
    words.hostStatusLine = (bits >> 5) & 1;
    words.formFeedAsLineFeed = (bits >> 6) & 1;
    words.receiveBufferSize = data[1] & 3;
    words.xonXoff = (data[1] >> 2) & 1;
    try {
        if (core::startUp(nullptr) != 0) fuzz::fail("the line did not open");
        fuzz::checkScreen();
        if (bits & 0x80) {
            char region[24];
            std::snprintf(region, sizeof region, "\x1b[%u;%ur", data[2], data[3]);
            fuzz::mm::hostSends(region);
            receiveAll();
        }
        fuzz::mm::hostSends(fuzz::asView(data + 4, size - 4));
        receiveAll();
    } catch (const fuzz::mm::ScriptExhausted&) {
    } catch (const fuzz::WorkBoundReached&) {
    }
    fuzz::checkScreen();
    return 0;
}
