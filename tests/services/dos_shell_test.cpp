/*
 * Checks that running the DOS shell pauses the host, gives the child a cleared screen and the
 * console's own function keys, and afterwards puts the terminal's screen, colours and keys back.
 * The Shell helper sets up a terminal whose state differs from the defaults, and the machine's
 * duringChild hook looks at things while the child is running. Comparisons use copies taken before
 * runDosShell.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/display.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "services/services.h"
#include "services_fixture.h"
#include "settings/settings.h"

namespace kombu::testing {

namespace {

// A running terminal with some host output, a scrolling region and a rendition set.
struct Shell {
    Scenario s;
    Shell() {
        settings::terminal.xonXoff = 1;
        keyboard::programFunctionKeys(display::functionKeyLabels.data());
        s.openLine();
        // Underline is still on after the 'u', and the region and cursor are off their defaults,
        // so there is state to lose.
        s.host("\x1b[3;18r\x1b[7mreverse\x1b[m\r\nplain\x1b[4mu\x1b[10;40H").receive();
        // The output of the set-up is thrown away here and on the next line, so later checks see
        // only what the shell run produces.
        s.sent();
        s.console();
    }
};

std::string titleRow() {
    std::string text = " [ DOS SHELL ] EXIT ｺﾏﾝﾄﾞで KOMBU へ戻ります";
    return text + std::string(80 - text.size(), ' ');
}

}  // namespace

TEST(DosShell, HandsTheScreenAndKeysToTheShellAndTakesThemBack) {
    // With 0 the child runs and calls the hook; with -1 it doesn't run. The attempt is recorded
    // and everything is restored in both cases.
    for (int childResult : {0, -1}) {
        SCOPED_TRACE(childResult);
        Shell t;
        auto& m = t.s.machine();
        m.childResult = childResult;
        const auto characters = m.characterPlane;
        const auto attributes = m.attributePlane;
        const display::ScreenState state = display::screen;
        const auto colours = display::attributeTable;
        const auto terminalKeys = m.consoleFunctionKeys;
        // If the keys or colours already equalled the defaults, the checks for their return would
        // prove nothing.
        ASSERT_NE(terminalKeys, m.consoleOwnFunctionKeys);
        ASSERT_NE(colours, display::defaultAttributeTable);  // the host's underline

        bool ran = false;
        m.duringChild = [&] {
            ran = true;
            EXPECT_EQ(m.sent, "\x13");  // the host was paused first
            EXPECT_EQ(m.consoleFunctionKeys, m.consoleOwnFunctionKeys);
            EXPECT_EQ(t.s.row(0, true), titleRow());
            for (int r = 1; r <= 23; ++r) EXPECT_EQ(t.s.row(r), "") << r;
            EXPECT_EQ(t.s.cursor(), (Cursor{0, 1}));
        };
        services::runDosShell();
        EXPECT_EQ(ran, childResult == 0);
        ASSERT_EQ(m.childRuns.size(), 1u);
        EXPECT_EQ(m.childRuns[0], "command.com command.com");

        EXPECT_EQ(byteScript(t.s.sent()), "XOFF XON");
        EXPECT_EQ(m.characterPlane, characters);
        EXPECT_EQ(m.attributePlane, attributes);
        EXPECT_EQ(std::memcmp(&display::screen, &state, sizeof state), 0);
        EXPECT_EQ(display::attributeTable, colours);
        EXPECT_EQ(m.consoleFunctionKeys, terminalKeys);
        EXPECT_EQ(settings::terminal.autoWrap, 1);
    }
}

TEST(DosShell, KeysChangedInTheShellAreWhatTheConsoleGetsBack) {
    Shell t;
    auto& m = t.s.machine();
    // The child changes the console's keys. The terminal's keys come back after it, and
    // restoreFunctionKeys must then give the console the changed set, so a copy saved before the
    // child ran would be out of date.
    m.duringChild = [&] { std::memcpy(m.consoleFunctionKeys.data() + 1, "mine!", 5); };
    services::runDosShell();
    keyboard::restoreFunctionKeys();
    EXPECT_EQ(std::memcmp(m.consoleFunctionKeys.data() + 1, "mine!", 5), 0);
}

TEST(DosShell, HostStatusLineGetsRow24Back) {
    for (int16_t hostLine : {0, 1}) {
        SCOPED_TRACE(hostLine);
        Shell t;
        settings::terminal.hostStatusLine = hostLine;
        services::runDosShell();
        const std::string console = t.s.console();
        // The key line comes back with the keys; the host then takes row 24 again.
        EXPECT_EQ(console.size() >= 5 && console.compare(console.size() - 5, 5, "\x1b[>1h") == 0, hostLine == 1)
            << byteScript(console);
    }
}

}  // namespace kombu::testing
