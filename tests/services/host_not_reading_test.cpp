// A host that stops reading fills the BIOS's send buffer.  File send, the
// send-string runner and typed keys then wait for it (or tell the user)
// instead of giving bytes up: nothing is lost or sent in part, the host's
// output still reaches the screen, and ESC and SHIFT+f10 are taken at once.
#include <gtest/gtest.h>

#include <string>

#include "core/core.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "services/services.h"
#include "services_fixture.h"
#include "settings/settings.h"

namespace kombu::testing {

namespace {

using keyboard::keys::escape;
constexpr uint16_t shiftF10 = keyboard::keys::shiftF10;
// Room for this many more bytes before a key no longer fits.
constexpr long roomFor(long bytes) { return line::sendReserve + line::keySendBytes - 1 + bytes; }

struct HostNotReading {
    Scenario s;
    MachineFiles folder;
    int idles = 0;

    HostNotReading() {
        settings::terminal.xonXoff = 0;
        settings::terminal.decKanji = 0;
        s.openLine();
    }
    std::string path(const char* name) const { return folder.path(name); }
    std::string message() const { return s.row(0, true).substr(70, 8); }
    std::string systemMessage() const { return s.row(24); }
    // The host stops reading once 'bytes' more have gone; each time the
    // terminal then waits, 'whileHeld' is asked what happens next (by the
    // number of that wait, from 1).
    void stopsReadingAfter(long bytes, std::function<void(int)> whileHeld) {
        s.machine().sendRoom = roomFor(bytes);
        s.machine().onIdle = [this, whileHeld] {
            whileHeld(++idles);
            return true;
        };
    }
    void readsAgain() { s.machine().sendRoom = -1; }
};

}  // namespace

TEST(HostNotReading, AFileWaitsForTheHostAsLongAsItTakesAndArrivesWhole) {
    HostNotReading h;
    std::string file, expected;
    for (int i = 0; i < 40; ++i) {
        file += "line " + std::to_string(i) + "\n";
        expected += "line " + std::to_string(i) + "\r";
    }
    h.folder.write("send", file);
    h.stopsReadingAfter(10, [&](int wait) {
        if (wait == 2) h.s.host("\x1b[5;1Hthe host talks while it does not read");
        if (wait == 3) h.s.key("q");  // lost, as any key but ESC during a send
        if (wait == 50) h.readsAgain();
    });
    services::fileSend(h.path("send").c_str());
    EXPECT_EQ(h.idles, 50);
    EXPECT_EQ(h.s.sent(), expected);
    EXPECT_EQ(h.message(), "送信終了");
    EXPECT_EQ(h.s.row(4), "the host talks while it does not read");
}

TEST(HostNotReading, EscapeOrTheConfirmedExitStopsAHeldFileSendAtOnce) {
    const struct {
        const char* what;
        std::vector<std::string> keys;  // typed one at each wait
        bool exits;
    } cases[] = {
        {"ESC", {"\x1b"}, false},
        {"SHIFT+f10, yes", {"\x1bT", "y"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostNotReading h;
        h.folder.write("send", std::string(500, 'x'));
        std::size_t next = 0;
        h.stopsReadingAfter(10, [&](int) {
            if (next < c.keys.size()) h.s.key(c.keys[next++]);
        });
        services::fileSend(h.path("send").c_str());
        EXPECT_EQ(h.s.sent(), std::string(10, 'x'));
        EXPECT_EQ(h.message(), "送信中止");
        EXPECT_EQ(services::sendStringRun.exitConfirmed, c.exits ? 1 : 0);
    }
}

TEST(HostNotReading, TheExitQuestionAnsweredNoLeavesTheSendWaitingAndThenWhole) {
    HostNotReading h;
    h.folder.write("send", std::string(30, 'x'));
    bool asked = false;
    h.stopsReadingAfter(10, [&](int wait) {
        if (wait == 1) {
            h.s.key(shiftF10);
            h.s.key("n");
        }
        if (wait == 2) {
            asked = h.s.console().find('\a') != std::string::npos;  // the question's bell
            h.readsAgain();
        }
    });
    services::fileSend(h.path("send").c_str());
    EXPECT_TRUE(asked);
    EXPECT_EQ(h.s.sent(), std::string(30, 'x'));
    EXPECT_EQ(h.message(), "送信終了");
}

TEST(HostNotReading, ALineThatFailsEndsTheSendAndIsReportedOnce) {
    HostNotReading h;
    h.folder.write("send", std::string(30, 'x'));
    h.stopsReadingAfter(5, [&](int) { h.s.machine().lineFailed = true; });
    services::fileSend(h.path("send").c_str());
    EXPECT_EQ(h.s.sent(), std::string(5, 'x'));
    EXPECT_EQ(h.message(), "送信失敗");
    EXPECT_NE(h.systemMessage().find("回線が切れているため、送信できません"), std::string::npos) << h.systemMessage();

    // Once told, the user is not told again for every key.
    display::clearSystemMessage();
    EXPECT_EQ(keyboard::dispatchKey('a'), 0);
    EXPECT_EQ(h.systemMessage().find("回線"), std::string::npos) << h.systemMessage();
    EXPECT_EQ(h.s.sent(), "");
}

TEST(HostNotReading, ASendStringWaitsAndEscapeStopsItWithItsCallersAndSaysSo) {
    HostNotReading h;
    settings::sendStrings[1].fill(0);
    settings::sendStrings[2].fill(0);
    std::snprintf(settings::sendStrings[1].data(), settings::sendStringSlotSize, "ab@2ef");
    std::snprintf(settings::sendStrings[2].data(), settings::sendStringSlotSize, "cd%%41'");

    // Held for a while, then read: every byte, in order.
    h.stopsReadingAfter(1, [&](int wait) {
        if (wait == 20) h.readsAgain();
    });
    services::runSendString(settings::sendStrings[1].data());
    EXPECT_EQ(h.s.sent(), "abcdA\ref");

    // ESC while held stops the nested string and the one that called it.
    h.idles = 0;
    h.stopsReadingAfter(2, [&](int wait) {
        if (wait == 1) h.s.key(escape);
    });
    services::runSendString(settings::sendStrings[1].data());
    EXPECT_EQ(h.s.sent(), "ab");
    EXPECT_NE(h.systemMessage().find("送信文字列の送信を中止しました"), std::string::npos) << h.systemMessage();
}

TEST(HostNotReading, ATypedKeyGoesWholeOrTheUserIsTold) {
    HostNotReading h;
    // F5 (Find) sends CSI 1 ~: four bytes, all or none.
    h.s.machine().sendRoom = roomFor(1);
    EXPECT_EQ(keyboard::dispatchKey(keyboard::keys::f5), 0);
    EXPECT_EQ(byteScript(h.s.sent()), byteScript("\x9b" "1~"));
    EXPECT_EQ(h.systemMessage(), "");
    EXPECT_EQ(keyboard::dispatchKey(keyboard::keys::f5), 0);
    EXPECT_EQ(h.s.sent(), "");
    EXPECT_NE(h.systemMessage().find("ホストが受信しないため、キーを送信できませんでした"), std::string::npos)
        << h.systemMessage();
}

TEST(HostNotReading, ScreensThatPauseTheHostOpenAtOnce) {
    HostNotReading h;
    settings::terminal.xonXoff = 1;
    h.s.machine().sendRoom = line::sendReserve;   // no key fits, the reserve is left
    h.s.machine().onIdle = [] { return false; };  // nobody reads: a wait would never end
    h.s.key(escape);
    EXPECT_EQ(settings::confirmExit(keyboard::exitQuestionLeft, keyboard::exitQuestionTop), 1);
    EXPECT_EQ(byteScript(h.s.sent()), "XOFF XON");
}

}  // namespace kombu::testing

namespace kombu::testing {

// A paste: its keys between the console's two paste codes, as the machine
// queues them.
void paste(Scenario& s, const std::string& text) {
    s.key(keyboard::keys::pasteStart);
    for (unsigned char c : text) s.key(c);
    s.key(keyboard::keys::pasteEnd);
}

TEST(Paste, GoesBracketedOnlyWhenTheHostAskedForIt) {
    struct Case {
        const char* mode;
        std::string sent;
    };
    const Case cases[] = {
        {"", "echo one\rtwo\r"},
        {"\x1b[?2004h", "\x9b" "200~echo one\rtwo\r\x9b" "201~"},
        {"\x1b[?2004h\x1b[?2004l", "echo one\rtwo\r"},
    };
    for (const Case& c : cases) {
        HostNotReading h;
        h.s.host(c.mode).receive();
        paste(h.s, "echo one\rtwo\r");
        h.s.run();
        EXPECT_EQ(byteScript(h.s.sent()), byteScript(c.sent)) << byteScript(c.mode);
    }
}

// A host that reads slowly gets all of a paste, in order, and its output
// still reaches the screen meanwhile.
TEST(Paste, WaitsForASlowHostAndArrivesWhole) {
    HostNotReading h;
    line::hookVsync();  // the terminal's own, which bounds its waits
    h.s.host("\x1b[?2004h").receive();
    std::string text;
    for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\r";
    h.stopsReadingAfter(12, [&](int wait) {
        if (wait == 2) h.s.host("\x1b[5;1Hthe host talks");
        if (wait == 20) h.readsAgain();
    });
    paste(h.s, text);
    h.s.run();
    EXPECT_EQ(h.s.sent(), "\x9b" "200~" + text + "\x9b" "201~");
    EXPECT_EQ(h.s.row(4), "the host talks");
    EXPECT_GE(h.idles, 20);
}

// The user's own key after a paste whose end never came ends it and is
// taken as the key it is.
TEST(Paste, AKeyOfTheUsersEndsAPasteLeftOpen) {
    HostNotReading h;
    h.s.host("\x1b[?2004h").receive();
    h.s.key(keyboard::keys::pasteStart).key('x').key(keyboard::keys::f1);
    h.s.run();
    EXPECT_EQ(byteScript(h.s.sent()), byteScript("\x9b" "200~x\x9b" "201~\x8f" "P"));
}

}  // namespace kombu::testing
