// The parameter file: any bytes as the file beside the program, loaded, saved
// and loaded again.  Whatever the file held, the settings words and the choice
// indices come out in range, every send string ends within its slot, the
// saved file has the full layout and reads back to the same state, and tabs
// over the loaded tab stops keep the cursor on the screen.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "line/line.h"
#include "settings/settings.h"

using namespace kombu;

namespace {

struct Range {
    const int16_t settings::TerminalSettings::* word;
    int16_t last;
    const char* name;
};

constexpr Range wordRanges[] = {
    {&settings::TerminalSettings::lineSpeed, settings::lineSpeedCount - 1, "lineSpeed"},
    {&settings::TerminalSettings::parity, 2, "parity"},
    {&settings::TerminalSettings::dataBits, 3, "dataBits"},
    {&settings::TerminalSettings::stopBits, 1, "stopBits"},
    {&settings::TerminalSettings::xonXoff, 1, "xonXoff"},
    {&settings::TerminalSettings::hostStatusLine, 1, "hostStatusLine"},
    {&settings::TerminalSettings::receiveCrLf, 1, "receiveCrLf"},
    {&settings::TerminalSettings::keypadApplication, 1, "keypadApplication"},
    {&settings::TerminalSettings::decKanji, 4, "decKanji"},  // 2..4: UTF-8, EUC-JP, ISO-2022-JP hosts
    {&settings::TerminalSettings::autoWrap, 1, "autoWrap"},
    {&settings::TerminalSettings::sendCrLf, 1, "sendCrLf"},
    {&settings::TerminalSettings::localEcho, 1, "localEcho"},
    {&settings::TerminalSettings::showControls, 1, "showControls"},
    {&settings::TerminalSettings::newLine, 1, "newLine"},
    {&settings::TerminalSettings::cursorKeyApplication, 1, "cursorKeyApplication"},
    {&settings::TerminalSettings::receiveBufferSize, 3, "receiveBufferSize"},
    {&settings::TerminalSettings::bsKeyCode, 2, "bsKeyCode"},
    {&settings::TerminalSettings::portPriority, 3, "portPriority"},
    {&settings::TerminalSettings::logSentData, 1, "logSentData"},
    {&settings::TerminalSettings::formFeedAsLineFeed, 1, "formFeedAsLineFeed"},
    {&settings::TerminalSettings::sevenBitCursorKeys, 1, "sevenBitCursorKeys"},
    {&settings::TerminalSettings::keypadShiftAssign, 1, "keypadShiftAssign"},
    {&settings::TerminalSettings::rtsCts, 1, "rtsCts"},
};

void checkLoadedState() {
    for (const Range& range : wordRanges) {
        const int16_t value = settings::terminal.*range.word;
        if (value < 0 || value > range.last) fuzz::fail(range.name);
    }
    for (int i = 0; i < settings::commItemCount; ++i)
        fuzz::check(settings::commChoices[i] >= 0 && settings::commChoices[i] < settings::commMenuItems[i].optionCount,
                    "communication choice in range");
    for (int i = 0; i < settings::featureItemCount; ++i)
        fuzz::check(
            settings::featureChoices[i] >= 0 && settings::featureChoices[i] < settings::featureMenuItems[i].optionCount,
            "feature choice in range");
    for (const auto& slot : settings::sendStrings)
        fuzz::check(std::memchr(slot.data(), 0, slot.size()) != nullptr, "send string ends within its slot");
}

// The choice indices are left out: after a file too short to hold them they
// are not derived from the words until a settings screen opens.
struct Loaded {
    settings::TerminalSettings terminal;
    settings::TabStopTable tabs;
    settings::SendStringTable strings;
};

Loaded snapshot() { return {settings::terminal, settings::tabStops, settings::sendStrings}; }

bool same(const Loaded& a, const Loaded& b) {
    return std::memcmp(&a.terminal, &b.terminal, sizeof a.terminal) == 0 && a.tabs == b.tabs && a.strings == b.strings;
}

constexpr char programPath[] = "A:\\KOMBU.EXE";
constexpr char parameterFile[] = "A:\\KOMBU.prm";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::freshTerminal(1000000);
    fuzz::mm::machine().files[parameterFile] = fuzz::asView(data, size);

    settings::loadParameterFile(programPath);
    checkLoadedState();
    const Loaded first = snapshot();

    settings::saveParameterFile();
    fuzz::check(fuzz::mm::machine().files[parameterFile].size() == std::size_t(settings::parameterFileSize),
                "saved file has the full layout");
    settings::loadParameterFile(programPath);
    checkLoadedState();
    fuzz::check(same(first, snapshot()), "a saved file loads back to the same state");

    // The tab stops steer the cursor: tabs over every column of a few rows.
    try {
        if (line::openLine() != 0) fuzz::fail("the line did not open");
        std::string tabs;
        for (int row = 0; row < 3; ++row) tabs += std::string(84, '\t') + "\x1b[20C\t\r\n";
        fuzz::mm::hostSends(tabs);
        while (line::bytesWaiting() != 0) {
            core::serviceReceive();
            fuzz::checkScreen();
        }
    } catch (const fuzz::mm::ScriptExhausted&) {
    } catch (const fuzz::WorkBoundReached&) {
    }
    return 0;
}
