#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "settings/settings.h"
#include "support/scenario.h"

namespace kombu::testing {
namespace {

namespace mm = memory_machine;

constexpr uint16_t shiftF10 = keyboard::keys::shiftF10;
const std::string banner = " ＫＯＭＢＵ/VT282  Version 1.01a Rel.1.1";
const std::string lineFailure = "通信ポートの初期化に失敗しました！";

// The program's place on the machine's disk, and the parameter file beside it.
struct ProgramDirectory {
    std::string program = "A:\\KOMBU\\KOMBU.EXE";
    std::string parameterFile = "A:\\KOMBU\\KOMBU.prm";
    static bool exists(const std::string& name) { return mm::machine().files.count(name) == 1; }
    static std::size_t size(const std::string& name) { return exists(name) ? mm::machine().files.at(name).size() : 0; }
};

// The shutdown steps that reach the machine, in their order, from event 'from' on.
void expectShutdownOrder(int from) {
    int keyLine = mm::eventIndex("writeConsole", "\x1b[>1l", from);
    int lineClosed = mm::eventIndex("rs232Command", "50", keyLine);
    int vectorBack = mm::eventIndex("setVsyncVector", "original", lineClosed);
    int keysBack = mm::eventIndex("installFunctionKeys", {}, vectorBack);
    int committed = mm::eventIndex("commitFunctionKeys", "1", keysBack);
    EXPECT_GE(keyLine, from);
    EXPECT_GT(lineClosed, keyLine);
    EXPECT_GT(vectorBack, lineClosed);
    EXPECT_GT(keysBack, vectorBack);
    EXPECT_GT(committed, keysBack);
}

void expectMachineGivenBack(const mm::Machine& m) {
    EXPECT_EQ(m.consoleFunctionKeys, m.consoleOwnFunctionKeys);
    EXPECT_EQ(m.vsyncVector, m.originalVsyncVector);
    EXPECT_FALSE(m.lineOpen);
}

TEST(StartUp, ProgramsKeysShowsTheBannerHooksVsyncThenOpensTheLine) {
    ProgramDirectory d;
    Scenario s;
    settings::sendStrings[3][0] = 'x';
    settings::tabStops.fill(0xFF);
    core::state.xoffThreshold = 1;
    core::state.xonThreshold = 1;

    EXPECT_EQ(core::startUp(d.program.c_str()), 0);

    int programmed = mm::eventIndex("writeConsole", "\x1b[>3l\x1b[>1l");
    int saved = mm::eventIndex("readFunctionKeys", {}, programmed);
    int installed = mm::eventIndex("installFunctionKeys", {}, saved);
    int hooked = mm::eventIndex("setVsyncVector", "terminal", installed);
    int opened = mm::eventIndex("rs232Initialise", {}, hooked);
    EXPECT_GE(programmed, 0);
    EXPECT_GT(saved, programmed);
    EXPECT_GT(installed, saved);
    EXPECT_GT(hooked, installed);
    EXPECT_GT(opened, hooked);

    EXPECT_EQ(settings::sendStrings[3][0], 0);
    EXPECT_EQ(settings::tabStops[0], 8);
    EXPECT_EQ(settings::tabStops[79], 80);
    EXPECT_EQ(settings::tabStops[81], 88);
    // No parameter file: the default 4 KB buffer's thresholds.
    EXPECT_EQ(core::state.xoffThreshold, 1024);
    EXPECT_EQ(core::state.xonThreshold, 256);
    EXPECT_EQ(s.row(0), banner);
    EXPECT_EQ(s.attribute(1, 0), 0xA5);  // the frame colour, reverse cyan
    EXPECT_EQ(s.cursor(), (Cursor{0, 1}));
    EXPECT_EQ(display::screen.colourNumber, display::textColour);
    EXPECT_EQ(display::screen.bottomLine, 23);

    s.host("hello");
    s.run();
    EXPECT_EQ(s.row(1), "hello");
}

TEST(StartUp, HostStatusLineTakesRow24) {
    ProgramDirectory d;
    Scenario s;
    settings::terminal.hostStatusLine = 1;
    s.startProgram(d.program.c_str());
    EXPECT_EQ(display::screen.bottomLine, 24);
    EXPECT_NE(s.console().find("\x1b[>1h"), std::string::npos);
}

// The port priority is how much of the line a pass without a key takes; a
// pass that finds nothing waiting looks once and goes back to the keys.
TEST(MainLoop, IdlePassTakesAsMuchAsThePortPriorityGives) {
    const int expected[] = {40, 80, 160, 320};
    for (int16_t priority = 0; priority < 4; ++priority) {
        SCOPED_TRACE(priority);
        Scenario s;
        s.openLine();
        settings::terminal.portPriority = priority;
        s.host(std::string(500, 'a'));
        EXPECT_EQ(core::mainLoopPass(), 0);
        EXPECT_EQ(line::bytesWaiting(), 500 - expected[priority]);
        while (line::bytesWaiting() != 0) core::mainLoopPass();
        s.machine().statusRequests = 0;
        EXPECT_EQ(core::mainLoopPass(), 0);
        EXPECT_EQ(s.machine().statusRequests, 1u);
    }
}

TEST(MainLoop, PassWithAKeyHandlesOnlyTheKey) {
    Scenario s;
    s.openLine();
    s.host("zz");
    s.type("a");
    s.machine().statusRequests = 0;
    EXPECT_EQ(core::mainLoopPass(), 0);
    EXPECT_EQ(s.machine().statusRequests, 0u);
    EXPECT_EQ(s.sent(), "a");
    EXPECT_EQ(line::bytesWaiting(), 2);
}

TEST(MainLoop, TheNextKeyTakesAwayAMessageOfTheTerminalsOwn) {
    Scenario s;
    s.openLine();
    display::drawKeyLabels(display::normalKeyLabels);
    const std::string labels = s.row(24);
    display::showSystemMessage("回線が切断されました");
    EXPECT_EQ(core::mainLoopPass(), 0);  // no key: the message stays
    EXPECT_NE(s.row(24), labels);
    s.type("a");
    EXPECT_EQ(core::mainLoopPass(), 0);
    EXPECT_EQ(s.row(24), labels);
    EXPECT_EQ(s.sent(), "a");
}

// A shifted key whose service ends in a message: the labels that follow the
// release of SHIFT go under the message, which stays until the next key.
TEST(MainLoop, AMessageFromAShiftedKeyOutlastsTheLabelSwitch) {
    Scenario s;
    settings::terminal.xonXoff = 0;
    s.openLine();
    display::drawKeyLabels(display::normalKeyLabels);
    const std::string labels = s.row(24);
    s.key(keyboard::keys::shiftF3, SHIFT).type("nofile").key('\r');  // FILE, a name that is not there
    s.run();
    EXPECT_EQ(core::state.labelsShifted, 0);
    EXPECT_EQ(s.row(24).substr(4), " 送信ファイルが見つかりません");
    s.type("a");
    s.run();
    EXPECT_EQ(s.row(24), labels);
}

TEST(MainLoop, HostXoffHoldsEveryKeyButTheSettingScreensAndExit) {
    Scenario s;
    s.openLine();
    std::snprintf(settings::sendStrings[0].data(), 80, "login");
    core::state.xoffReceived = 1;
    s.type("a");
    s.type("漢");
    for (uint16_t code = keyboard::keys::f1; code <= keyboard::keys::shiftF5; ++code)
        s.key(code);  // f1..f10, SHIFT+f1..f5
    s.key(keyboard::keys::up);
    s.machine().statusRequests = 0;
    EXPECT_EQ(core::mainLoopPass(), 0);
    EXPECT_EQ(s.machine().statusRequests, 1u);  // one receive service per held pass
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(byteScript(s.sent()), "");
    EXPECT_TRUE(s.machine().childRuns.empty());

    // The Kanji's second byte went with it: nothing is left to arrive after XON.
    core::state.xoffReceived = 0;
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(byteScript(s.sent()), "");

    core::state.xoffReceived = 1;
    int opened = s.machine().initialisations;
    s.key(keyboard::keys::shiftF9).key('\r');  // the communication settings, confirmed: the line opens again
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.machine().initialisations, opened + 1);
    s.key(shiftF10).type("Y");
    EXPECT_EQ(s.run(), 1);
}

// Each key still taken while held reaches its own screen.
TEST(MainLoop, HeldTerminalStillReachesEachSettingScreen) {
    struct Case {
        const char* name;
        uint16_t key;
        std::string keys;  // typed in the screen before the closing keys
        std::vector<uint16_t> closing;
        bool (*done)();
    };
    const Case cases[] = {
        {"send-string editor",
         keyboard::keys::shiftF6,
         "z",
         {keyboard::keys::down, keyboard::keys::escape},
         [] { return std::string(settings::sendStrings[1].data()) == "z"; }},
        {"login string",
         keyboard::keys::shiftF7,
         "z",
         {'\r'},
         [] { return std::string(settings::sendStrings[0].data()) == "z"; }},
        {"function settings",
         keyboard::keys::shiftF8,
         "",
         {keyboard::keys::right, '\r'},
         [] { return settings::terminal.bsKeyCode == 2; }},
        {"communication settings",
         keyboard::keys::shiftF9,
         "",
         {keyboard::keys::right, '\r'},
         [] { return settings::terminal.lineSpeed == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.openLine();
        core::state.xoffReceived = 1;
        s.key(c.key).type(c.keys);
        for (uint16_t k : c.closing) s.key(k);
        EXPECT_EQ(s.run(), 0);
        EXPECT_TRUE(c.done());
    }
}

TEST(MainLoop, FlowControlTurnedOffWhileHeldFreesTheKeysAtOnce) {
    Scenario s;
    s.openLine();
    core::state.xoffReceived = 1;
    s.key(keyboard::keys::shiftF9);
    for (int i = 0; i < 4; ++i) s.key(keyboard::keys::down);
    s.key(keyboard::keys::right).key('\r');  // フロー制御: なし
    s.type("a");
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(settings::terminal.xonXoff, 0);
    EXPECT_EQ(byteScript(s.sent()), "XOFF XON a");  // the screen's XOFF and its XON, then the key
}

TEST(MainLoop, TheXoffIndicatorFollowsFlowControlSwitchedOffAndOnUnderIt) {
    Scenario s;
    s.openLine();
    s.host("\x13");
    s.run();
    EXPECT_EQ(s.row(24).substr(0, 4), "XOFF");
    s.key(keyboard::keys::shiftF9);
    for (int i = 0; i < 4; ++i) s.key(keyboard::keys::down);
    s.key(keyboard::keys::right).key('\r');  // フロー制御: なし
    s.run();
    EXPECT_EQ(s.row(24, true).substr(0, 4), "    ");  // not held, not shown as held
    s.key(keyboard::keys::shiftF9);
    for (int i = 0; i < 4; ++i) s.key(keyboard::keys::down);
    s.key(keyboard::keys::left).key('\r');  // あり again: the host's XOFF holds until its XON
    s.run();
    EXPECT_EQ(s.row(24).substr(0, 4), "XOFF");
    s.host("\x11");
    s.run();
    EXPECT_EQ(s.row(24, true).substr(0, 4), "    ");
}

TEST(MainLoop, XoffDoesNotHoldWithoutFlowControl) {
    Scenario s;
    settings::terminal.xonXoff = 0;
    core::state.xoffReceived = 1;
    s.type("a");
    s.run();
    EXPECT_EQ(s.sent(), "a");
}

TEST(MainLoop, LabelsFollowTheShiftKeyOnceEachWay) {
    Scenario s;
    s.openLine();
    s.machine().heldShift = SHIFT;
    core::mainLoopPass();
    EXPECT_EQ(s.row(24).substr(4, 6), " LGIN ");
    EXPECT_EQ(core::state.labelsShifted, 1);

    // Not redrawn while SHIFT stays down.
    s.machine().characterPlane[80 * 24 + 5] = 'X';
    core::mainLoopPass();
    EXPECT_EQ(s.cell(5, 24), 'X');

    s.machine().heldShift = 0;
    core::mainLoopPass();
    EXPECT_EQ(s.row(24).substr(4, 6), " PF1  ");
    EXPECT_EQ(core::state.labelsShifted, 0);
    s.machine().characterPlane[80 * 24 + 5] = 'X';
    core::mainLoopPass();
    EXPECT_EQ(s.cell(5, 24), 'X');
}

TEST(MainLoop, HostStatusLineKeepsTheLabelsAway) {
    Scenario s;
    s.openLine();
    settings::terminal.hostStatusLine = 1;
    s.machine().heldShift = SHIFT;
    const std::string before = s.row(24);
    core::mainLoopPass();
    EXPECT_EQ(s.row(24), before);
    EXPECT_EQ(core::state.labelsShifted, 0);
}

TEST(MainLoop, RefusedExitGoesOn) {
    Scenario s;
    s.openLine();
    s.key(shiftF10).type("n");
    EXPECT_EQ(s.run(), 0);
    s.type("q");
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.sent().back(), 'q');
}

TEST(Exit, ConfirmedExitShutsDownInOrderAndWritesTheParameterFile) {
    ProgramDirectory d;
    Scenario s;
    auto& m = s.machine();
    s.startProgram(d.program.c_str());
    s.host("\x1b[2J\x1b[H");
    for (int r = 0; r < 23; ++r) s.host("row " + std::to_string(r) + "\r\n");
    s.host("row 23");
    EXPECT_EQ(s.run(), 0);

    s.key(shiftF10).type("Y");
    int exitFrom = static_cast<int>(m.events.size());
    EXPECT_EQ(s.run(), 1);
    core::shutDown();

    expectShutdownOrder(exitFrom);
    expectMachineGivenBack(m);
    EXPECT_EQ(display::screen.bottomLine, 23);
    EXPECT_EQ(s.row(0), "row 0");
    EXPECT_EQ(s.row(21), "row 21");
    EXPECT_EQ(s.row(22), "");
    EXPECT_EQ(s.row(23), "");
    ASSERT_TRUE(d.exists(d.parameterFile));
    EXPECT_EQ(d.size(d.parameterFile), 1326u);
}

TEST(Exit, EraseStartsAtTheLastRowOfAHostRegionAboveRow22) {
    Scenario s;
    s.startProgram("");
    s.host("\x1b[2J\x1b[H");
    for (int r = 0; r < 23; ++r) s.host("row " + std::to_string(r) + "\r\n");
    s.host("\x1b[6;11r");  // rows 5..10
    s.run();
    core::shutDown();
    EXPECT_EQ(s.row(9), "row 9");
    EXPECT_EQ(s.row(10), "");
    EXPECT_EQ(s.row(21), "");
}

TEST(Exit, RunTerminalEndsOnTheConfirmedExit) {
    ProgramDirectory d;
    Scenario s;
    s.key(shiftF10).type("Y");
    EXPECT_EQ(core::runTerminal(d.program.c_str()), 0);
    expectShutdownOrder(mm::eventIndex("rs232Initialise"));
    expectMachineGivenBack(s.machine());
    EXPECT_EQ(d.size(d.parameterFile), 1326u);
}

// No key is typed: only the machine's word that its host has gone ends the loop.
TEST(Exit, RunTerminalEndsInOrderWhenTheMachinesHostHasEnded) {
    ProgramDirectory d;
    Scenario s;
    // An idle loop that does not heed the word would go on polling for ever.
    int polls = 0;
    s.machine().onPoll = [&polls] {
        if (++polls > 1000) throw mm::ScriptExhausted{"the loop went on after the host had ended"};
    };
    EXPECT_EQ(core::runTerminal(d.program.c_str(), [] { return true; }), 0);
    expectShutdownOrder(mm::eventIndex("rs232Initialise"));
    expectMachineGivenBack(s.machine());
    EXPECT_EQ(d.size(d.parameterFile), 1326u);
}

TEST(Exit, LineThatCannotOpenShowsTheMessageRingsAndShutsDownWithoutAKey) {
    ProgramDirectory d;
    Scenario s;
    auto& m = s.machine();
    m.initialiseResult = 1;
    s.key(shiftF10).type("Y");

    EXPECT_EQ(core::runTerminal(d.program.c_str()), 1);

    EXPECT_EQ(s.row(0), banner);
    EXPECT_EQ(s.row(1), lineFailure);
    EXPECT_EQ(s.attribute(0, 1), 0xE1);  // the host-text colour
    EXPECT_EQ(m.bells, 1);
    int bell = mm::eventIndex("writeConsole", "\x07");
    EXPECT_GT(bell, mm::eventIndex("rs232Initialise"));
    expectShutdownOrder(bell);
    expectMachineGivenBack(m);
    EXPECT_EQ(m.keyQueue.size(), 2u);
    EXPECT_EQ(m.keyOffset, 0u);
    EXPECT_EQ(d.size(d.parameterFile), 1326u);
}

// A whole run: host text, typed keys, both settings screens changed, a log
// open at the exit; shutdown gives everything back in order and the
// parameter file carries the changes into the next start.
TEST(Exit, WholeRunKeepsTheChangedSettingsForTheNextStart) {
    ProgramDirectory d;
    Scenario s;
    auto& m = s.machine();
    s.startProgram(d.program.c_str());

    s.host("login: ");
    s.type("ab");
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.row(1), "login:");  // the keys went before the host text, unechoed
    EXPECT_EQ(s.sent(), "ab");

    // 通信環境設定: 4800 bps, local echo on.
    const int opened = m.initialisations;
    s.key(keyboard::keys::shiftF9).key(keyboard::keys::right);
    for (int i = 0; i < 6; ++i) s.key(keyboard::keys::down);
    s.key(keyboard::keys::left).key('\r');
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(m.initialisations, opened + 1);
    EXPECT_EQ(m.lastInitialisation.speedCode, line::speedCode());
    EXPECT_EQ(byteScript(s.sent()), "XOFF XON");
    s.type("c");
    s.run();
    EXPECT_EQ(s.row(1), "login: c");
    EXPECT_EQ(s.sent(), "c");

    // 機能設定: BS key from "DEL ｺｰﾄﾞ" to "DEL 交換", so the DEL key sends BS.
    s.key(keyboard::keys::shiftF8).key(keyboard::keys::right).key('\r');
    s.key(keyboard::keys::del);
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(byteScript(s.sent()), "XOFF XON BS");
    EXPECT_EQ(s.row(1), "login: c");

    const std::string logName = "A:\\KOMBU\\run.log";
    s.key(keyboard::keys::shiftF4).type(logName).key('\r');
    s.run();
    s.sent();

    s.key(shiftF10).type("Y");
    EXPECT_EQ(s.run(), 1);
    const int shutdownFrom = static_cast<int>(m.events.size());
    bool fileBeforeUnhook = true, fileBeforeLogClosed = false;
    m.onEvent = [&](const mm::PlatformEvent& e) {
        if (e.name == "setVsyncVector" && e.detail == "original") fileBeforeUnhook = d.exists(d.parameterFile);
        if (e.name == "writeConsole" && e.detail == "\x07") fileBeforeLogClosed = d.exists(d.parameterFile);
    };
    core::shutDown();
    m.onEvent = nullptr;

    expectShutdownOrder(shutdownFrom);
    expectMachineGivenBack(m);
    // The log's closing bell comes after the vector is back and before the keys are.
    const int logClosed = mm::eventIndex("writeConsole", "\x07", shutdownFrom);
    EXPECT_GT(logClosed, mm::eventIndex("setVsyncVector", "original", shutdownFrom));
    EXPECT_LT(logClosed, mm::eventIndex("installFunctionKeys", {}, shutdownFrom));
    EXPECT_FALSE(fileBeforeUnhook);
    EXPECT_TRUE(fileBeforeLogClosed);
    EXPECT_TRUE(d.exists(logName));
    EXPECT_EQ(s.row(1), "login: c");
    EXPECT_EQ(s.row(22), "");

    ASSERT_EQ(d.size(d.parameterFile), 1326u);
    settings::TerminalSettings expected = settings::defaultSettings;
    expected.lineSpeed = 1;
    expected.localEcho = 1;
    expected.bsKeyCode = 2;
    const auto disk = m.files;
    Scenario fresh;
    fresh.machine().files = disk;  // the next start finds the same disk
    settings::loadParameterFile(d.program.c_str());
    EXPECT_EQ(std::memcmp(&settings::terminal, &expected, sizeof expected), 0);
    EXPECT_EQ(settings::tabStops[0], 8);
}

}  // namespace
}  // namespace kombu::testing
