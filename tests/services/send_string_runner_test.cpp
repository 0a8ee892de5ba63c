#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/core.h"
#include "kanji/kanji.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "services/services.h"
#include "services_fixture.h"
#include "settings/settings.h"

namespace kombu::testing {

namespace {

// A terminal with the line open and the runner started as the SHIFT keys start it.
struct Runner {
    Scenario s;
    Runner() {
        settings::terminal.xonXoff = 0;
        s.openLine();
        line::hookVsync();
    }
    ~Runner() { line::unhookVsync(); }
    std::string run(const char* text) {
        line::state.watchActive = 1;
        services::runSendString(text);
        line::state.watchActive = 0;
        return s.sent();
    }
};

std::string decKanjiOf(const char* sjis) {
    uint16_t first = 0, second = 0;
    kanji::sjisToDecKanji(static_cast<uint8_t>(sjis[0]), static_cast<uint8_t>(sjis[1]), first, second);
    return {static_cast<char>(first), static_cast<char>(second)};
}

}  // namespace

TEST(SendStringRunner, ElementsTypeAndSendTheirBytes) {
    struct Case {
        const char* text;
        int16_t sendCrLf;
        int16_t decKanji;
        std::string expected;
    };
    const Case cases[] = {
        {"abc^M", 0, 0, "abc\r"},
        {"abc^M", 1, 0, "abc\r\n"},  // typed: the Return setting applies
        {"abc'", 1, 0, "abc\r"},     // raw CR, never an LF
        {"^[^_", 0, 0, "\x1b\x1f"},
        {"%1b%41", 0, 0, "\x1b" "A"},
        {"x%7", 0, 0, "x\x07"},   // one digit at the end still counts
        {"%4Gz", 0, 0, "\x04z"},  // digits as far as they are hexadecimal
        {"%G1z", 0, 1, std::string("\0z", 2)},
        {"\\%41", 0, 0, "%41"},
        {"\\^\\'\\*\\@\\[\\\\", 0, 0, "^'*@[\\"},
        {"a]b", 0, 0, "a]b"},
        {"漢字", 0, 0, "漢字"},
        {"\\漢", 0, 0, "漢"},
        {"漢", 0, 1, decKanjiOf("漢")},
        // Nothing valid after ^, @ or \ types nothing; a lone lead byte neither.
        {"a^1b", 0, 0, "ab"},
        {"a^", 0, 0, "a"},
        {"a@0b", 0, 0, "ab"},
        {"a@", 0, 0, "a"},
        {"a\\", 0, 0, "a"},
        {"a%", 0, 0, "a"},
        {"ab\x8a", 0, 0, "ab"},
        {"a[]b", 0, 0, "ab"},    // an empty wait waits for nothing
        {"a[never", 0, 0, "a"},  // no closing bracket ends the run
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Runner r;
        settings::terminal.sendCrLf = c.sendCrLf;
        settings::terminal.decKanji = c.decKanji;
        EXPECT_EQ(byteScript(r.run(c.text)), byteScript(c.expected));
    }
}

TEST(SendStringRunner, KeysTypedDuringARunWaitForTheMainLoop) {
    Runner r;
    r.s.host(std::string(100, '.'));
    r.s.key("q");
    r.s.key(keyboard::keys::escape);
    EXPECT_EQ(r.run("ab*c"), "abc");
    EXPECT_EQ(r.s.machine().keyQueue.size(), 2u);
}

TEST(SendStringRunner, LoginStringAnswersTheHostsPrompts) {
    Runner r;
    r.s.host(std::string(300, '.') + "login: ");
    memory_machine::respondWhenSent("user\r", "\r\nPassword: ");
    memory_machine::respondWhenSent("secret\r", "\r\nWelcome\r\n$ ");
    setSendString(0, "[login:]user'[Password:]secret'");
    line::state.watchActive = 1;
    keyboard::runServiceKey(keyboard::keys::shiftF1);
    EXPECT_EQ(r.s.sent(), "user\rsecret\r");
}

TEST(SendStringRunner, TextOfTheWaitIsSoughtOnlyFromTheRunsStart) {
    Runner r;
    line::state.watchActive = 1;
    r.s.host("ok").receive();
    // Received before the run: the window is cleared, so the wait holds until ESC.
    r.s.key(keyboard::keys::escape);
    EXPECT_EQ(r.run("[ok]x"), "");
}

TEST(SendStringRunner, EscapeDuringAWaitStopsTheRun) {
    Runner r;
    r.s.host("login: ");
    memory_machine::respondWhenSent("user\r", "Pass");
    r.s.key("q");         // other keys are discarded
    r.s.key("\x1b" "A");  // f1 begins with ESC but is not the ESC key
    r.s.key(keyboard::keys::escape);
    EXPECT_EQ(r.run("[login:]user'[Password:]secret'"), "user\r");
}

TEST(SendStringRunner, WaitTextInDecKanjiMatchesWhatTheHostSends) {
    Runner r;
    settings::terminal.decKanji = 1;
    r.s.host(decKanjiOf("漢") + decKanjiOf("字") + ">");
    EXPECT_EQ(r.run("[漢字>]go"), "go");
}

TEST(SendStringRunner, WaitTextLongerThanTheWindowMatchesOnItsEnd) {
    Runner r;
    const std::string prompt = std::string(10, 'a') + std::string(80, 'b');
    r.s.host(prompt);
    EXPECT_EQ(r.run(("[" + prompt + "]go").c_str()), "go");
}

TEST(SendStringRunner, NestedStringsRunAndReturn) {
    Runner r;
    setSendString(1, "a@3c");
    setSendString(3, "b");
    EXPECT_EQ(r.run("<@1>"), "<abc>");
}

TEST(SendStringRunner, EscapeInANestedWaitEndsOnlyTheNestedString) {
    Runner r;
    setSendString(2, "b[never]c");
    r.s.key(keyboard::keys::escape);
    EXPECT_EQ(r.run("a@2d"), "abd");
}

TEST(SendStringRunner, SelfCallingStringsStopAtTheNestingBound) {
    Runner r;
    setSendString(1, "x@1y");
    // The outer string is the first level, slot 1 fills the other seven.
    const int nested = services::sendStringNestingLimit - 1;
    EXPECT_EQ(r.run("@1"), std::string(nested, 'x') + std::string(nested, 'y'));
    EXPECT_EQ(services::sendStringRun.depth, 0);
}

TEST(SendStringRunner, FullSlotWithoutTerminatorStaysInsideIt) {
    Runner r;
    std::memset(settings::sendStrings[14].data(), 'z', settings::sendStringSlotSize);
    setSendString(1, "@");  // '@' then the end
    settings::sendStrings[1][0] = 'q';
    EXPECT_EQ(r.run(settings::sendStrings[14].data()), std::string(80, 'z'));
}

TEST(SendStringRunner, StarPausesThirtyVerticalSyncs) {
    Runner r;
    int ticksAtSend = -1;
    r.s.machine().onSend = [&](uint8_t b) {
        if (b == 'x') ticksAtSend = r.s.machine().vsyncDelivered;
    };
    EXPECT_EQ(r.run("*x"), "x");
    EXPECT_EQ(ticksAtSend, 30);
    EXPECT_EQ(line::state.tickWaitActive, 0);
}

TEST(SendStringRunner, StarAtTheEndRunsOutBeforeTheNextRun) {
    Runner r;
    EXPECT_EQ(r.run("a*"), "a");
    EXPECT_EQ(r.s.machine().vsyncDelivered, 0);
    EXPECT_EQ(line::state.tickWaitActive, 1);
    r.s.vsync(10);
    EXPECT_EQ(r.run("b"), "b");
    EXPECT_EQ(r.s.machine().vsyncDelivered, 30);
}

TEST(SendStringRunner, HostsXoffHoldsTheStringUntilXon) {
    Runner r;
    settings::terminal.xonXoff = 1;
    // After 'a' the host stops the terminal, prints a while, then lets it go on.
    memory_machine::respondWhenSent("a", "\x13" + std::string(600, '.') + "\x11");
    std::string heldSends;
    r.s.machine().onSend = [&](uint8_t b) {
        if (core::state.xoffReceived == 1 && b != 'b') heldSends.push_back(static_cast<char>(b));
    };
    EXPECT_EQ(r.run("abc"), "abc");
    // 'b' may already be under way in the pacing batch; nothing after it goes while held.
    EXPECT_EQ(byteScript(heldSends), "");
    EXPECT_EQ(core::state.xoffReceived, 0);
}

TEST(SendStringRunner, WhileHeldOnlyShiftF6ToF10AreTakenAndAnExitEndsTheRun) {
    Runner r;
    settings::terminal.xonXoff = 1;
    r.s.host("\x13");
    r.s.key("q");
    r.s.key(keyboard::keys::f1);         // not among SHIFT+f6..f10: discarded
    r.s.key(keyboard::keys::shiftF10);   // the exit question ...
    r.s.key(keyboard::keys::returnKey);  // ... answered YES
    const std::string sent = r.run("abc");
    EXPECT_EQ(sent.find_first_of("abc"), std::string::npos) << byteScript(sent);
    EXPECT_EQ(services::sendStringRun.exitConfirmed, 1);
    EXPECT_EQ(services::sendStringRun.depth, 0);
}

TEST(SendKeyPolled, ServicesABatchThenTypesTheKey) {
    Runner r;
    settings::terminal.portPriority = 0;
    r.s.host(std::string(50, '.'));
    std::size_t waitingAtSend = 0;
    r.s.machine().onSend = [&](uint8_t) { waitingAtSend = r.s.machine().receiveBuffer.size(); };
    services::sendKeyPolled('k');
    EXPECT_EQ(r.s.sent(), "k");
    EXPECT_EQ(waitingAtSend, 10u);  // 40 received services, then the key
}

}  // namespace kombu::testing
