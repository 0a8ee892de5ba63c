// The send-string runner and macro files: any bytes as the login string (with
// more send strings for its @n calls) or as a macro file, while the host
// answers and keys are typed.  Runs are bounded by the poll budget: a wait for
// a prompt that never comes, or deep @n nesting, ends there.
//
// Input: byte 0 the mode and settings bits (bit 0 macro file, then decKanji,
// xonXoff, sendCrLf, localEcho, showControls), byte 1 the number of send
// strings given (low four bits), then NUL-separated parts: the host's bytes,
// the typed keys (see typeKeys), that many send strings for slots 1.., and
// last, up to the end of the input, the login string or the macro file.  The
// host's bytes are cut at each 0x01: the first piece arrives at once, each
// further piece when the terminal sends its next CR.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "services/services.h"
#include "settings/settings.h"

using namespace kombu;

namespace {

std::vector<std::string> hostPieces;
std::size_t nextHostPiece = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    fuzz::freshTerminal(200000);
    const uint8_t bits = data[0];
    std::string_view rest = fuzz::asView(data + 2, size - 2);
    const std::string_view host = fuzz::takePart(rest);
    const std::string_view keys = fuzz::takePart(rest);
    const int slotsGiven = std::min(data[1] & 0x0F, settings::sendStringSlots - 1);
    std::vector<std::string_view> slots;
    for (int i = 0; i < slotsGiven; ++i) slots.push_back(fuzz::takePart(rest));
    const std::string_view script = rest;

    settings::TerminalSettings& words = settings::terminal;
    words.decKanji = (bits >> 1) & 1;
    words.xonXoff = (bits >> 2) & 1;
    words.sendCrLf = (bits >> 3) & 1;
    words.localEcho = (bits >> 4) & 1;
    words.showControls = (bits >> 5) & 1;

    hostPieces.clear();
    nextHostPiece = 1;
    for (std::size_t start = 0;;) {
        const std::size_t end = host.find('\x01', start);
        hostPieces.emplace_back(host.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    fuzz::mm::machine().onSend = [](uint8_t byte) {
        if (byte == '\r' && nextHostPiece < hostPieces.size()) fuzz::mm::hostSends(hostPieces[nextHostPiece++]);
    };

    try {
        if (core::startUp(nullptr) != 0) fuzz::fail("the line did not open");
        // Start-up clears the strings; they are filled as the parameter file would.
        for (int i = 0; i < slotsGiven; ++i) {
            auto& slot = settings::sendStrings[i + 1];
            slots[i].copy(slot.data(), slot.size() - 1);
        }
        fuzz::mm::hostSends(hostPieces[0]);
        if (bits & 1) {
            // The files its dot commands name are the machine's, in memory.
            fuzz::mm::machine().files["MACRO.TXT"] = std::string(script);
            fuzz::mm::typeText("MACRO.TXT\r");
            fuzz::typeKeys(keys);
            services::runMacroFile();
        } else {
            auto& login = settings::sendStrings[0];
            script.copy(login.data(), login.size() - 1);
            fuzz::typeKeys(keys);
            services::runSendString(login.data());
        }
    } catch (const fuzz::mm::ScriptExhausted&) {
    } catch (const fuzz::WorkBoundReached&) {
    }
    fuzz::checkScreen();
    services::flushLogForExit();
    return 0;
}
