#include <gtest/gtest.h>

#include <string>

#include "display/display.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "services/services.h"
#include "services/services_fixture.h"
#include "settings/settings.h"
#include "support/scenario.h"

namespace kombu::testing {
namespace {

constexpr uint16_t ESCAPE = keyboard::keys::escape;
constexpr uint16_t UP = keyboard::keys::up;

// A terminal with the line open and a blank screen, keys pressed through the
// main loop; without flow control, so the screens' pause and resume send nothing.
struct Terminal {
    Scenario s;
    Terminal() {
        settings::terminal.xonXoff = 0;
        s.openLine();
        display::eraseInDisplay(2);
    }
    bool promptLabelsShown() const { return s.row(24).find("ESC→") != std::string::npos; }
};

TEST(ServiceKeys, LoginStringRunsWatchedUnderThePromptLabels) {
    Terminal t;
    setSendString(0, "user");
    std::string watched;
    t.s.machine().onSend = [&](uint8_t) { watched += line::state.watchActive == 1 ? '1' : '0'; };
    t.s.key(keyboard::keys::shiftF1);
    t.s.run();
    EXPECT_EQ(t.s.sent(), "user");
    EXPECT_EQ(watched, "1111");
    EXPECT_EQ(line::state.watchActive, 0);
    EXPECT_TRUE(t.promptLabelsShown());
}

TEST(ServiceKeys, EmptyLoginStringDoesNothing) {
    Terminal t;
    t.s.key(keyboard::keys::shiftF1);
    t.s.run();
    EXPECT_EQ(t.s.sent(), "");
    EXPECT_FALSE(t.promptLabelsShown());
}

TEST(ServiceKeys, SendStringPickedInTheSelectorRunsItsSlot) {
    Terminal t;
    setSendString(1, "first");
    setSendString(2, "second");
    t.s.key(keyboard::keys::shiftF2).key(keyboard::keys::down).key('\r');  // SEND, down, RET: the second string
    t.s.run();
    EXPECT_EQ(t.s.sent(), "second");

    t.s.key(keyboard::keys::shiftF2).key(ESCAPE);
    t.s.run();
    EXPECT_EQ(t.s.sent(), "");
}

TEST(ServiceKeys, LogKeyOpensByNameThenCloses) {
    Terminal t;
    t.s.key(keyboard::keys::shiftF4).type("session.log").key('\r');
    t.s.run();
    EXPECT_EQ(services::isLogOpen(), 1);
    t.s.key(keyboard::keys::shiftF4);
    t.s.run();
    EXPECT_EQ(services::isLogOpen(), 0);
    EXPECT_EQ(t.s.machine().files.count("session.log"), 1u);
}

TEST(ServiceKeys, LoginStringKeyEditsSlotZero) {
    Terminal t;
    t.s.key(keyboard::keys::shiftF7).type("guest").key('\r');
    t.s.run();
    EXPECT_STREQ(settings::sendStrings[0].data(), "guest");
    EXPECT_EQ(t.s.sent(), "");
}

TEST(ServiceKeys, ShellKeyRunsCommandCom) {
    Terminal t;
    t.s.key(keyboard::keys::shiftF5);
    t.s.run();
    ASSERT_EQ(t.s.machine().childRuns.size(), 1u);
    EXPECT_EQ(t.s.machine().childRuns[0].rfind("command.com", 0), 0u);
}

TEST(ServiceKeys, CommunicationSettingsConfirmedReopenTheLine) {
    Terminal t;
    int opened = t.s.machine().initialisations;
    t.s.key(keyboard::keys::shiftF9).key('\r');
    t.s.run();
    EXPECT_EQ(t.s.machine().initialisations, opened + 1);
}

// Screens that the key opens and ESC closes: nothing reaches the host and the
// screen is as it was.
TEST(ServiceKeys, LocalScreensSendNothingAndRestoreTheScreen) {
    struct Case {
        const char* name;
        uint16_t key;
        uint8_t shift;
        bool promptLabels;
    };
    const Case cases[] = {
        {"file send", keyboard::keys::shiftF3, 0, true},
        {"send-string editor", keyboard::keys::shiftF6, 0, false},
        {"feature settings", keyboard::keys::shiftF8, 0, false},
        {"back scroll", UP, SHIFT, false},
        {"macro file", keyboard::keys::insert, SHIFT, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t;
        // A row kept in the back scroll, and text on the screen.
        t.s.host("kept\r\n" + std::string(23, '\n') + "\x1b[Htext");
        t.s.run();
        t.s.key(c.key, c.shift).key(ESCAPE);
        t.s.run();
        EXPECT_EQ(byteScript(t.s.sent()), "");
        EXPECT_EQ(t.s.row(0), "text");
        EXPECT_EQ(t.promptLabelsShown(), c.promptLabels);
    }
}

TEST(ServiceKeys, PromptLabelsStayOffAHostStatusLine) {
    Terminal t;
    settings::terminal.hostStatusLine = 1;
    t.s.key(keyboard::keys::shiftF3).key(ESCAPE);
    t.s.run();
    EXPECT_FALSE(t.promptLabelsShown());
}

TEST(ServiceKeys, AStringTypesPlainKeysWhateverShiftStartedIt) {
    Terminal t;
    settings::terminal.keypadApplication = 1;
    setSendString(0, "5^M");
    t.s.key(keyboard::keys::shiftF1, SHIFT);
    t.s.run();
    // SHIFT held from SHIFT+f1 neither makes the CR the keypad Enter (SS3 M) nor
    // the digit a keypad key.
    EXPECT_EQ(byteScript(t.s.sent()), byteScript("5\r"));
}

TEST(ServiceKeys, AnExitConfirmedWhileAStringIsHeldEndsTheProgram) {
    Terminal t;
    settings::terminal.xonXoff = 1;
    setSendString(0, "a'b");
    memory_machine::respondWhenSent("\r", "\x13");  // the host stops the string after its CR
    t.s.key(keyboard::keys::shiftF1);
    t.s.key(keyboard::keys::shiftF10);  // SHIFT+f10 while held
    t.s.key("Y");
    EXPECT_EQ(t.s.run(), 1);
    EXPECT_EQ(t.s.sent().find('b'), std::string::npos);
}

}  // namespace
}  // namespace kombu::testing
