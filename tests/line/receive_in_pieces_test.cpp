// A host whose bytes arrive in pieces: one per vertical-sync period, or cut
// anywhere with pauses between the pieces.  Inside a sequence the reader waits
// for the rest, so the terminal ends exactly as when the same bytes arrive at
// once: the same screen, replies, back scroll and log.  A pause longer than
// the reader's bound drops the sequence, and the terminal goes on.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/core.h"
#include "display/display.h"
#include "line/line.h"
#include "services/services.h"
#include "services/services_fixture.h"
#include "settings/settings.h"
#include "support/scenario.h"
#include "vt/vt.h"

namespace kombu::testing {
namespace {

namespace mm = memory_machine;

// A screenful a full-screen program might send, in DEC Kanji: every kind of
// sequence the reader pulls, replies, the status line, Kanji and scrolling.
std::string screenful() {
    std::string s = "\x1b[2J\x1b[H\x1b(B\x1b)0\x1b#8\x1b[1;33mKOMBU\x1b[m line test\r\n";
    s += "\x1b[5;10H\xb4\xc1\xbb\xfa\xb0\xa1";               // 漢字亜
    s += "\x9b" "7;20Height-bit CSI\x9b" "1m!\x9b" "0m";     // 8-bit CSI
    s += "\x1b[?25l\x1b[?7h\x1b[?25h";                       // private modes
    s += "\x1b[6n\x1b[c\x1b[>c\x1bZ\x1b[?6n";                // replies
    s += "\x1b[2$~\x1bP0;1;7Q4B4F4D4255\x1b\\";              // status line by DCS
    s += "\x90" "0;70;4Q3132\x9c\x1b[0$}";                   // 8-bit DCS
    s += "\x1b=\x1b>\x1b=\x1b!q\x1b" "7\x1b[24;1H\x1b" "8";  // keypad, save / restore
    s += "\x1b[3;20r\x1b[20;1H";
    for (int n = 1; n <= 30; ++n) s += "region line " + std::to_string(n) + " \xa4\xa2\r\n";
    s += "\x1b[r\x1b[10;1H\x1b[2L\x1b[3P\x1b[4@\x1b[5X\x1b[K\x1b[1M";
    s += "\x1b[12;1H\x1b[7mreverse\x1b[27m \x1b[4munder\x1b[m\x1b" "D\x1b" "E\x1b" "M\x1bH\x1b[3g";
    s += "\x1b[15;5H\x1b[1;5C\x1b[2A\x1b[3B\x1b[D\x1b[5;1f\x1b[J";
    for (int n = 1; n <= 25; ++n) s += "line " + std::to_string(n) + "\r\n";
    s += "\x1b[20;30Hend";
    return s;
}

// Everything the terminal leaves that a host could tell apart.
struct Outcome {
    std::vector<uint16_t> characters, attributes;
    Cursor cursor{};
    std::string sent, backScroll, log;
    display::ScreenState screen{};
    settings::TerminalSettings settings{};

    bool operator==(const Outcome& o) const {
        return characters == o.characters && attributes == o.attributes && cursor == o.cursor && sent == o.sent &&
               backScroll == o.backScroll && log == o.log && std::memcmp(&screen, &o.screen, sizeof screen) == 0 &&
               std::memcmp(&settings, &o.settings, sizeof settings) == 0;
    }
};

std::string backScrollText() {
    std::string text;
    for (int16_t k = 0; k < services::backScroll.count; ++k) {
        for (uint16_t word : services::backScrollRow(k).characters) text.push_back(static_cast<char>(word));
        text += "\n";
    }
    return text;
}

// Starts the program with a log open, lets 'deliver' script the host and
// runs the main loop until everything has arrived.
template <typename Deliver>
Outcome runWith(Deliver deliver) {
    Scenario s;
    MachineFiles folder;
    // A buffer the screenful fits in a quarter of: no drain, so no XOFF and
    // XON among the replies when the bytes arrive at once.
    settings::terminal.receiveBufferSize = 0;
    s.startProgram("");
    services::logOpen(folder.path("log").c_str());
    s.sent();
    deliver(s);
    s.runUntilDelivered();
    services::logClose();
    Outcome o;
    o.characters.assign(s.machine().characterPlane.begin(), s.machine().characterPlane.begin() + 2000);
    o.attributes.assign(s.machine().attributePlane.begin(), s.machine().attributePlane.begin() + 2000);
    o.cursor = s.cursor();
    o.sent = s.sent();
    o.backScroll = backScrollText();
    o.log = folder.read("log");
    o.screen = display::screen;
    o.settings = settings::terminal;
    EXPECT_EQ(vt::state.inEscapeSequence, 0);
    return o;
}

// Cuts at random points, each piece after a pause of 1..maxPause periods.
void cutAnywhere(Scenario& s, const std::string& bytes, unsigned seed, uint64_t maxPause) {
    std::mt19937 random(seed);
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t length = 1 + random() % 12;
        s.hostAfter(1 + random() % maxPause, std::string_view(bytes).substr(at, length));
        at += length;
    }
}

TEST(ReceiveInPieces, EveryWayOfDeliveringTheSameBytesEndsTheSame) {
    const std::string bytes = screenful();
    const Outcome atOnce = runWith([&](Scenario& s) { s.host(bytes); });
    ASSERT_NE(atOnce.sent.find("\x1b[7;"), std::string::npos) << byteScript(atOnce.sent);  // the CPR reply
    ASSERT_NE(atOnce.backScroll.find("KOMBU line test"), std::string::npos);

    struct Way {
        const char* name;
        std::function<void(Scenario&)> deliver;
    };
    const Way ways[] = {
        {"one byte per period", [&](Scenario& s) { s.hostTrickles(bytes); }},
        {"cut anywhere, short pauses", [&](Scenario& s) { cutAnywhere(s, bytes, 1, 3); }},
        {"cut anywhere, pauses up to most of the bound",
         [&](Scenario& s) { cutAnywhere(s, bytes, 2, line::sequenceWaitPeriods - 1); }},
        {"a pause of the whole bound after every byte",
         [&](Scenario& s) {
             s.hostTrickles(bytes.substr(0, 400), line::sequenceWaitPeriods).hostAfter(1, bytes.substr(400));
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const Outcome o = runWith(way.deliver);
        EXPECT_TRUE(o == atOnce);
        EXPECT_EQ(byteScript(o.sent), byteScript(atOnce.sent));
        EXPECT_EQ(o.backScroll, atOnce.backScroll);
        EXPECT_TRUE(o.log == atOnce.log);
    }
}

// The whole sequence is read in the one dispatcher call that met its ESC:
// the terminal does nothing else meanwhile, and typed keys wait for it.
TEST(ReceiveInPieces, TheReaderWaitsInsideTheCallAndKeysWait) {
    Scenario s;
    s.startProgram("");
    s.host("\x1b[").hostAfter(20, "5;").hostAfter(20, "10HX").type("a");
    core::serviceReceive();
    EXPECT_EQ(s.machine().frame, 40u);
    EXPECT_EQ(s.cursor(), (Cursor{9, 4}));
    core::serviceReceive();
    EXPECT_EQ(s.row(4), std::string(9, ' ') + "X");
    EXPECT_EQ(s.sent(), "");
    s.run();
    EXPECT_EQ(s.sent(), "a");
}

// CAN and SUB that arrive after a pause still abandon the sequence.
TEST(ReceiveInPieces, CanAndSubAfterAPauseStillAbandonTheSequence) {
    for (char abort : {'\x18', '\x1a'}) {
        Scenario s;
        s.startProgram("");
        s.host("\x1b[2J\x1b[5;10H\x1b[1;").hostAfter(30, std::string(1, abort)).hostAfter(5, "X");
        s.runUntilDelivered();
        EXPECT_EQ(s.row(4), std::string(9, ' ') + (abort == '\x1a' ? "\xe8X" : "X"));
    }
}

// A pause longer than the bound: the sequence is dropped as when nothing
// follows an ESC, its rest is text, and the terminal takes keys again.
TEST(ReceiveInPieces, APauseLongerThanTheBoundDropsTheSequenceAndTheTerminalGoesOn) {
    Scenario s;
    s.startProgram("");
    s.host("\x1b[2J\x1b[5;10H\x1b[3;").hostAfter(line::sequenceWaitPeriods + 1, "7HX");
    s.runUntilDelivered();
    EXPECT_EQ(s.row(4), std::string(9, ' ') + "7HX");
    EXPECT_EQ(vt::state.inEscapeSequence, 0);
    EXPECT_EQ(line::state.sequenceWaitCountdown, 0);
    s.type("k");
    s.run();
    EXPECT_EQ(s.sent(), "k");
}

}  // namespace
}  // namespace kombu::testing
