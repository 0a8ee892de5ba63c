// What the far end tells the terminal besides its bytes: a low CTS holds the
// keys as the host's XOFF does, and a port that goes or comes back is shown
// on row 24 while the user keeps control.
#include <gtest/gtest.h>

#include <string>

#include "core/core.h"
#include "core/platform.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "settings/settings.h"
#include "support/scenario.h"

namespace kombu::testing {
namespace {

namespace mm = memory_machine;

std::string indicator(const Scenario& s) { return s.row(24, true).substr(0, 4); }
// The message of the terminal's own, after its leading blank at column 4.
std::string message(const Scenario& s) { return s.row(24).substr(std::min<std::size_t>(5, s.row(24).size())); }

TEST(ClearToSend, ALowCtsHoldsTheKeysWithItsIndicatorUntilItRises) {
    Scenario s;
    settings::terminal.xonXoff = 0;
    settings::terminal.rtsCts = 1;
    s.openLine();
    s.machine().clearToSend = 0;
    s.type("a");
    s.key(keyboard::keys::f1);
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(indicator(s), "CTS ");
    const int screens = mm::eventIndex("writeConsole", "\x07");
    s.key(keyboard::keys::shiftF10).type("n");  // the exit question is still reached
    EXPECT_EQ(s.run(), 0);
    EXPECT_GT(mm::eventIndex("writeConsole", "\x07", screens + 1), screens);

    s.machine().clearToSend = 1;
    s.type("b");
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.sent(), "b");
    EXPECT_EQ(indicator(s), "    ");

    // Switched off on the settings screen while CTS is low: the keys are
    // free at once and the indicator goes.
    s.machine().clearToSend = 0;
    EXPECT_EQ(core::mainLoopPass(), 0);
    EXPECT_EQ(indicator(s), "CTS ");
    s.key(keyboard::keys::shiftF9);
    for (int i = 0; i < 4; ++i) s.key(keyboard::keys::down);
    s.key(keyboard::keys::left).key('\r');  // フロー制御: RTS/CTS -> なし
    s.type("c");
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(settings::terminal.rtsCts, 0);
    EXPECT_EQ(s.sent(), "c");
    EXPECT_EQ(indicator(s), "    ");
}

TEST(LinePresence, AGoneDeviceIsToldAfterItsLastBytesAndItsReturnToo) {
    Scenario s;
    s.openLine();
    s.host("last words");
    s.host("\x13");  // the host's XOFF, and then it is gone
    mm::portChanges(platform::lineGoneUntilDeviceReturns);
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(core::mainLoopPass(), 0);  // the pass after the last byte was taken
    EXPECT_EQ(s.row(0), "last words");
    EXPECT_EQ(message(s), "回線が切断されました　デバイスが戻れば同じ設定で再接続します");
    EXPECT_EQ(core::state.xoffReceived, 0);  // nobody is left to send XON

    // A key takes the message away; typed into the dead line it comes back.
    s.type("x");
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(message(s), "回線が切断されました　デバイスが戻れば同じ設定で再接続します");

    mm::portChanges(platform::lineBack);
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(message(s), "回線が戻りました　同じ設定で再接続しました");
    EXPECT_EQ(core::state.lineGone, 0);
    s.type("y");
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.row(24).find("回線"), std::string::npos);
}

TEST(LinePresence, ReturnConnectsAGoneHostAgain) {
    Scenario s;
    s.openLine();
    mm::portChanges(platform::lineGoneUntilReconnected);
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(message(s), "ホストとの接続が切断されました　RET:再接続");

    // The host cannot be reached: said so, and RETURN tries again.
    s.machine().initialiseResult = 1;
    const int opened = s.machine().initialisations;
    s.sent();
    s.key('\r');
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.machine().initialisations, opened + 1);
    EXPECT_EQ(message(s), "ホストに接続できません　RET:再接続");

    s.machine().initialiseResult = 0;
    s.key('\r');
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.machine().initialisations, opened + 2);
    EXPECT_EQ(message(s), "ホストに再接続しました");
    EXPECT_EQ(s.sent(), "");  // RETURN went to the reconnection, not to the host
    s.key('\r');
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.sent(), "\r");
}

}  // namespace
}  // namespace kombu::testing
