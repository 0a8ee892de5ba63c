// Text taken from the line in runs must leave everything exactly as the
// same bytes taken one at a time: the planes, the cursor, the held bytes,
// the back scroll, the log, the wait window and what went to the host (the
// replies and the flow control among them).  Random streams, rich in text of
// both Kanji codes and in what interrupts it, arrive cut at random points,
// in bursts that make the receive buffer drain, with sequences waiting for
// their rest; both ways are run from the same start and compared.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/core.h"
#include "display/display.h"
#include "line/line.h"
#include "services/services.h"
#include "settings/settings.h"
#include "support/scenario.h"
#include "vt/vt.h"

namespace kombu::testing {
namespace {

constexpr std::array<const char*, 36> interruptions{
    "\r\n", "\r\n", "\n", "\r", "\b", "\t", "\x07", "\x0e", "\x0f", "\x7f", "\x18", "\x1a", "\x1b[H", "\x1b[5;10H",
    "\x1b[2J", "\x1b[K", "\x1b[1m", "\x1b[7m", "\x1b[m", "\x1b[3;20r", "\x1b[r", "\x1b[2L", "\x1b[3M", "\x1b[4P",
    "\x1b[2@", "\x1b[5X", "\x1bM", "\x1b" "D", "\x1b[6n", "\x1b[c", "\x1b[?7l", "\x1b[?7h", "\x1b[1$}\x1b[2$~",
    "\x1b[0$}",
    // Line feeds one after the other, also more than
    // the scrolling region has rows.
    "\n\n\n", "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"};

std::string textStream(std::mt19937& random, std::size_t length) {
    std::string out;
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    while (out.size() < length) {
        switch (below(12)) {
        case 0:
        case 1:
        case 2:
        case 3:  // a word of ASCII
            for (int k = 1 + below(12); k > 0; --k) out.push_back(static_cast<char>('!' + below(94)));
            out.push_back(' ');
            break;
        case 4:  // Shift-JIS pairs (on a DEC Kanji line: C1 controls and stray bytes)
            for (int k = 1 + below(6); k > 0; --k) {
                out.push_back(static_cast<char>(0x88 + below(8)));
                out.push_back(static_cast<char>(0x40 + below(0xBC)));
            }
            break;
        case 5:  // DEC Kanji pairs (on a Shift-JIS line: kana and lead bytes)
            for (int k = 1 + below(6); k > 0; --k) {
                out.push_back(static_cast<char>(0xB0 + below(0x40)));
                out.push_back(static_cast<char>(0xA1 + below(0x5E)));
            }
            break;
        case 6:  // half-width katakana, single-shifted or not
            if (below(2) == 0) out.push_back('\x8e');
            out.push_back(static_cast<char>(0xA1 + below(0x3F)));
            break;
        case 7: out.push_back(static_cast<char>(below(256))); break;
        case 8:
        case 9: out += interruptions[static_cast<std::size_t>(below(static_cast<int>(interruptions.size())))]; break;
        case 10:
            out += std::string(static_cast<std::size_t>(70 + below(20)), static_cast<char>('a' + below(26)));
            break;
        default: out += "\x1b[" + std::to_string(1 + below(25)) + ";" + std::to_string(1 + below(80)) + "H"; break;
        }
    }
    return out;
}

struct Settings {
    int16_t decKanji, autoWrap, receiveCrLf, hostStatusLine;
    bool log, watch;
};

// Everything a run leaves behind.
struct Outcome {
    std::vector<uint16_t> characters, attributes;
    display::ScreenState screen;
    int16_t consoleColumn, consoleRow;
    uint16_t displayLeadByte, captureLeadByte, captureSingleShift;
    int16_t graphicsShifted, singleShiftTwo, xoffReceived;
    services::BackScrollBuffer backScroll;
    std::vector<uint16_t> keptRows;  // the back scroll's rows, oldest first
    std::string log, sent, console;
    std::vector<std::size_t> sentAfter;  // for each byte sent, the host bytes not yet taken
    std::vector<std::size_t> passAfter;  // the same after each pass of the main loop: where keys are looked at
    std::array<uint8_t, 81> window;
    int16_t windowLength;
};

Outcome runStream(const Settings& s, uint32_t seed, int16_t textRuns) {
    Scenario scenario;
    auto& terminal = settings::terminal;
    terminal.decKanji = s.decKanji;
    terminal.autoWrap = s.autoWrap;
    terminal.receiveCrLf = s.receiveCrLf;
    terminal.receiveBufferSize = 3;  // 2 KB: drains from 513 waiting bytes down to 127
    core::setFlowThresholds();
    core::initTabStops();
    display::eraseInDisplay(2);
    line::hookVsync();  // a sequence cut at a chunk's end waits for the rest
    scenario.openLine();
    if (s.hostStatusLine == 1) {
        terminal.hostStatusLine = 1;
        display::releaseBottomLine();
    }
    if (s.log) services::logOpen("run.log");
    line::state.watchActive = s.watch ? 1 : 0;
    core::state.textRuns = textRuns;

    std::mt19937 random(seed);
    std::vector<std::string> chunks;
    const std::string stream = textStream(random, 40000);
    for (std::size_t at = 0; at < stream.size();) {
        // Mostly pieces as a line delivers them, now and then a burst that drains.
        const int longest = random() % 8 == 0 ? 1500 : 200;
        const std::size_t length = 1 + random() % static_cast<unsigned>(longest);
        chunks.push_back(stream.substr(at, length));
        at += length;
    }
    std::vector<std::size_t> sentAfter, passAfter;
    scenario.machine().onSend = [&](uint8_t) {
        sentAfter.push_back(scenario.machine().receiveBuffer.size() + scenario.machine().wire.size());
    };
    std::size_t next = 0;
    scenario.machine().onIdle = [&] {
        if (next == chunks.size()) return false;
        scenario.host(chunks[next++]);
        return true;
    };
    while (next < chunks.size()) {
        scenario.host(chunks[next++]);
        // Idle passes of the main loop, each of its 80 services.
        for (int pass = 0; pass < 100000 && line::bytesWaiting() != 0; ++pass) {
            core::serviceReceives(core::receiveServicesPerPass());
            passAfter.push_back(scenario.machine().receiveBuffer.size() + scenario.machine().wire.size());
        }
    }
    scenario.machine().onIdle = nullptr;
    if (s.log) services::logClose();

    Outcome o;
    const auto& m = scenario.machine();
    o.characters.assign(m.characterPlane.begin(), m.characterPlane.end());
    o.attributes.assign(m.attributePlane.begin(), m.attributePlane.end());
    o.screen = display::screen;
    o.consoleColumn = m.consoleCursorColumn;
    o.consoleRow = m.consoleCursorRow;
    o.displayLeadByte = core::state.displayLeadByte;
    o.captureLeadByte = line::state.captureLeadByte;
    o.captureSingleShift = line::state.captureSingleShift;
    o.graphicsShifted = core::state.graphicsShifted;
    o.singleShiftTwo = core::state.singleShiftTwo;
    o.xoffReceived = core::state.xoffReceived;
    o.backScroll = services::backScroll;
    for (int16_t k = 0; k < services::backScroll.count; ++k) {
        const services::BackScrollRow& row = services::backScrollRow(k);
        o.keptRows.insert(o.keptRows.end(), row.characters.begin(), row.characters.end());
        o.keptRows.insert(o.keptRows.end(), row.attributes.begin(), row.attributes.end());
    }
    if (auto found = m.files.find("run.log"); found != m.files.end()) o.log = found->second;
    o.sent = scenario.sent();
    o.sentAfter = sentAfter;
    o.passAfter = passAfter;
    o.console = scenario.console();
    o.window = line::state.receivedTextWindow;
    o.windowLength = line::state.windowLength;
    return o;
}

std::string firstDifferentCell(const Outcome& a, const Outcome& b) {
    for (std::size_t i = 0; i < a.characters.size(); ++i) {
        if (a.characters[i] != b.characters[i] || a.attributes[i] != b.attributes[i]) {
            return "cell " + std::to_string(i % 80) + "," + std::to_string(i / 80);
        }
    }
    return "none";
}

class TextRuns : public ::testing::TestWithParam<int> {};

TEST_P(TextRuns, LeaveEverythingAsByteByByte) {
    const int bits = GetParam();
    const Settings s{static_cast<int16_t>(bits & 1),
                     static_cast<int16_t>((bits >> 1) & 1),
                     static_cast<int16_t>((bits >> 2) & 1),
                     static_cast<int16_t>((bits >> 3) & 1),
                     (bits & 16) != 0,
                     (bits & 16) != 0};
    for (uint32_t seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(seed);
        const Outcome bytes = runStream(s, seed * 131u + static_cast<uint32_t>(bits), 0);
        const Outcome runs = runStream(s, seed * 131u + static_cast<uint32_t>(bits), 1);
        EXPECT_TRUE(bytes.characters == runs.characters && bytes.attributes == runs.attributes)
            << firstDifferentCell(bytes, runs);
        EXPECT_EQ(std::memcmp(&bytes.screen, &runs.screen, sizeof bytes.screen), 0);
        EXPECT_EQ(bytes.consoleColumn, runs.consoleColumn);
        EXPECT_EQ(bytes.consoleRow, runs.consoleRow);
        EXPECT_EQ(bytes.displayLeadByte, runs.displayLeadByte);
        EXPECT_EQ(bytes.captureLeadByte, runs.captureLeadByte);
        EXPECT_EQ(bytes.captureSingleShift, runs.captureSingleShift);
        EXPECT_EQ(bytes.graphicsShifted, runs.graphicsShifted);
        EXPECT_EQ(bytes.singleShiftTwo, runs.singleShiftTwo);
        EXPECT_EQ(bytes.xoffReceived, runs.xoffReceived);
        EXPECT_EQ(bytes.backScroll.count, runs.backScroll.count);
        EXPECT_EQ(bytes.backScroll.next, runs.backScroll.next);
        EXPECT_TRUE(bytes.keptRows == runs.keptRows);
        EXPECT_EQ(bytes.log, runs.log);
        EXPECT_EQ(bytes.sent, runs.sent) << byteScript(bytes.sent) << "\n" << byteScript(runs.sent);
        EXPECT_EQ(bytes.sentAfter, runs.sentAfter);  // XOFF, XON and replies at the same bytes
        EXPECT_EQ(bytes.passAfter, runs.passAfter);  // keys looked at between the same bytes
        EXPECT_EQ(bytes.console, runs.console);
        EXPECT_EQ(bytes.window, runs.window);
        EXPECT_EQ(bytes.windowLength, runs.windowLength);
        // The streams do reach the states that matter.
        EXPECT_NE(bytes.sent.find('\x13'), std::string::npos) << "no drain";
        if (s.log) {
            EXPECT_GT(bytes.log.size(), 20000u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, TextRuns, ::testing::Range(0, 32), [](const auto& info) {
    const int b = info.param;
    return std::string(b & 1 ? "DecKanji" : "ShiftJis") + (b & 2 ? "Wrap" : "NoWrap") + (b & 4 ? "CrLf" : "Cr") +
           (b & 8 ? "HostStatusLine" : "KeyLine") + (b & 16 ? "LogAndWindow" : "");
});

}  // namespace
}  // namespace kombu::testing
