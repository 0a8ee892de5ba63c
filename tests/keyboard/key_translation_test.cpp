#include <gtest/gtest.h>

#include "display/display.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "settings/settings.h"
#include "support/scenario.h"

namespace kombu::testing {
namespace {

using settings::TerminalSettings;
using Setup = void (*)(TerminalSettings&);

void defaults(TerminalSettings&) {}
void applicationKeypad(TerminalSettings& t) { t.keypadApplication = 1; }
void normalAssign(TerminalSettings& t) { t.keypadShiftAssign = 0; }
void normalAssignApplication(TerminalSettings& t) { t.keypadShiftAssign = 0, t.keypadApplication = 1; }
void backspaceSendsBs(TerminalSettings& t) { t.bsKeyCode = 0; }
void deleteSendsBs(TerminalSettings& t) { t.bsKeyCode = 2; }
void backspaceUnknown(TerminalSettings& t) { t.bsKeyCode = 3; }
void cursorApplication(TerminalSettings& t) { t.cursorKeyApplication = 1, t.sevenBitCursorKeys = 1; }
void sevenBitCursor(TerminalSettings& t) { t.sevenBitCursorKeys = 1; }
void crLf(TerminalSettings& t) { t.sendCrLf = 1; }
void shiftJis(TerminalSettings& t) { t.decKanji = 0; }

struct KeyCase {
    const char* name;
    Setup setup;
    uint16_t key;
    uint8_t shift;
    bool keypad;
    std::string sent;
};

// Defaults: " Shift+ " keypad, 8-bit cursor keys, numeric keypad, BS sends DEL.
const KeyCase keyCases[] = {
    {"up", defaults, 0x1B34, 0, false, "\x9b" "A"},
    {"down", defaults, 0x1B37, 0, false, "\x9b" "B"},
    {"right", defaults, 0x1B36, 0, false, "\x9b" "C"},
    {"shift left", defaults, 0x1B35, SHIFT, false, "\x9b" "D"},
    {"roll up", defaults, 0x1B30, 0, false, "\x9b" "6~"},
    {"roll down", defaults, 0x1B31, 0, false, "\x9b" "5~"},
    {"f1", defaults, 0x1B41, 0, false, "\x8f" "P"},
    {"f4", defaults, 0x1B44, 0, false, "\x8f" "S"},
    {"f5 find", defaults, 0x1B45, 0, false, "\x9b" "1~"},
    {"f6 select", defaults, 0x1B46, 0, false, "\x9b" "4~"},
    {"f7 remove", defaults, 0x1B47, 0, false, "\x9b" "3~"},
    {"f8 do", defaults, 0x1B48, 0, false, "\x9b" "29~"},
    {"f9 insert here", defaults, 0x1B49, 0, false, "\x9b" "2~"},
    {"f10 enter", defaults, 0x1B4A, 0, false, "\r\n"},
    {"f10 enter, application", applicationKeypad, 0x1B4A, 0, false, "\x8f" "M"},
    {"keypad 5", defaults, '5', 0, true, "5"},
    {"shift keypad 5", defaults, '5', SHIFT, true, "5"},
    {"shift keypad 9", defaults, '9', SHIFT, true, "9"},
    {"keypad star plain", defaults, '*', 0, true, "*"},
    {"shift keypad star", defaults, '*', SHIFT, true, "-"},
    {"shift keypad plus", defaults, '+', SHIFT, true, ","},
    {"shift keypad comma", defaults, ',', SHIFT, true, "0"},
    {"shift keypad period", defaults, '.', SHIFT, true, "."},
    {"shift keypad equals", defaults, '=', SHIFT, true, "\r"},
    {"shift keypad minus", defaults, '-', SHIFT, true, "\x8f" "R"},
    {"shift keypad slash", defaults, '/', SHIFT, true, "\x8f" "S"},
    {"help", defaults, 0x1B39, 0, true, "\x9b" "28~"},
    {"shift help", defaults, 0x1B39, SHIFT, true, "\x8f" "Q"},
    {"home/clr", defaults, 0x1B38, 0, true, ""},
    {"shift home/clr", defaults, 0x1B28, SHIFT, true, "\x8f" "P"},
    {"shift return", defaults, '\r', SHIFT, false, "\r"},
    {"return", defaults, '\r', 0, false, "\r"},
    {"backspace", defaults, 0x08, 0, false, "\x7f"},
    {"delete", defaults, 0x1B33, 0, false, "\x7f"},
    {"shift delete", defaults, 0x1B33, SHIFT, false, "\x18"},
    {"ctrl space", defaults, ' ', CTRL, false, std::string(1, '\0')},
    {"escape key", defaults, 0x1B00, 0, false, "\x1b"},
    {"main keyboard 5 with shift", defaults, '5', SHIFT, false, "5"},
    {"ins alone", defaults, 0x1B32, 0, false, ""},
    {"unprogrammed code", defaults, 0x1B7A, 0, false, ""},
    {"kanji as dec kanji", defaults, 0x8ABF, 0, false, "\xb4\xc1"},
    {"kanji as shift-jis", shiftJis, 0x8ABF, 0, false, "\x8a\xbf"},
    // In DEC Kanji a half-width katakana goes single-shifted (SS2), still one byte wide.
    {"half-width ka as dec kanji", defaults, 0xB6, 0, false, "\x8e\xb6"},
    {"half-width mark as dec kanji", defaults, 0xDF, 0, false, "\x8e\xdf"},
    {"half-width ka as shift-jis", shiftJis, 0xB6, 0, false, "\xb6"},
    // DEC Kanji has the 94 JIS rows only: 髙 of the IBM rows goes as its NEC
    // twin, a user-defined character as 〓, never as control bytes.
    {"ibm-row kanji as dec kanji", defaults, 0xFBFC, 0, false, "\xfc\xe2"},
    {"ibm-row kanji as shift-jis", shiftJis, 0xFBFC, 0, false, "\xfb\xfc"},
    {"user-defined as dec kanji", defaults, 0xF040, 0, false, "\xa2\xae"},
    // After ESC = the host's keypad is in application mode.
    {"application shift keypad 5", applicationKeypad, '5', SHIFT, true, "\x8f" "u"},
    {"application keypad 5", applicationKeypad, '5', 0, true, "5"},
    {"application shift return", applicationKeypad, '\r', SHIFT, false, "\x8f" "M"},
    {"application shift keypad 0", applicationKeypad, '0', SHIFT, true, "\x8f" "p"},
    {"application shift keypad 9", applicationKeypad, '9', SHIFT, true, "\x8f" "y"},
    {"application shift keypad star", applicationKeypad, '*', SHIFT, true, "\x8f" "m"},
    // " Normal ": the VT220 keypad without SHIFT.
    {"normal keypad 7", normalAssign, '7', 0, true, "7"},
    {"normal keypad 7, application", normalAssignApplication, '7', 0, true, "\x8f" "w"},
    {"normal shift keypad 7", normalAssignApplication, '7', SHIFT, true, "7"},
    {"normal keypad star", normalAssign, '*', 0, true, "-"},
    {"normal home/clr", normalAssign, 0x1B38, 0, true, "\x8f" "P"},
    {"normal help", normalAssign, 0x1B39, 0, true, "\x8f" "Q"},
    {"normal shift help", normalAssign, 0x1B39, SHIFT, true, ""},
    {"normal shift home/clr", normalAssign, 0x1B28, SHIFT, true, ""},
    {"bs key code 0", backspaceSendsBs, 0x08, 0, false, "\x08"},
    {"bs key code 2, backspace", deleteSendsBs, 0x08, 0, false, "\x7f"},
    {"bs key code 2, delete", deleteSendsBs, 0x1B33, 0, false, "\x08"},
    {"bs key code 2, shift delete", deleteSendsBs, 0x1B33, SHIFT, false, "\x08"},
    {"bs key code out of range", backspaceUnknown, 0x08, 0, false, ""},
    {"application cursor over seven-bit", cursorApplication, 0x1B34, 0, false, "\x8f" "A"},
    {"seven-bit cursor", sevenBitCursor, 0x1B34, 0, false, "\x1b[A"},
    {"return with cr lf", crLf, '\r', 0, false, "\r\n"},
    // The keypad's Enter (RETURN from the keypad) is the VT keypad's Enter
    // in either mode and with either assignment, SHIFT or not.
    {"keypad enter", defaults, '\r', 0, true, "\r"},
    {"shift keypad enter", defaults, '\r', SHIFT, true, "\r"},
    {"keypad enter with cr lf", crLf, '\r', 0, true, "\r\n"},
    {"keypad enter, application", applicationKeypad, '\r', 0, true, "\x8f" "M"},
    {"normal keypad enter", normalAssign, '\r', 0, true, "\r"},
    {"normal shift keypad enter, application", normalAssignApplication, '\r', SHIFT, true, "\x8f" "M"},
    {"keypad equals stays the pc-9801's", defaults, '=', 0, true, "="},
    // CTRL+f5 is BREAK (see LineBreak below): nothing is sent as bytes.
    {"ctrl f5", defaults, 0x1B45, CTRL, false, ""},
};

TEST(KeyTranslation, EachKeySendsItsBytesInEveryMode) {
    for (const auto& c : keyCases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        c.setup(settings::terminal);
        s.key(c.key, c.shift, c.keypad);
        EXPECT_EQ(s.run(), 0);
        EXPECT_EQ(byteScript(s.sent()), byteScript(c.sent));
    }
}

TEST(KeyTranslation, CtrlF5SendsALineBreak) {
    Scenario s;
    s.openLine();
    line::hookVsync();
    s.key(0x1B45, CTRL);
    s.run();
    EXPECT_EQ(s.machine().breaks, 1);
    EXPECT_FALSE(s.machine().breakHeld);
    s.key(0x1B45);  // f5 alone is Find
    s.run();
    EXPECT_EQ(s.machine().breaks, 1);
    EXPECT_EQ(byteScript(s.sent()), byteScript("\x9b" "1~"));
}

TEST(KeyTranslation, LocalEchoShowsPrintableKeysAndOnlyTheLineFeedOfReturn) {
    Scenario s;
    display::eraseInDisplay(2);
    settings::terminal.localEcho = 1;
    settings::terminal.sendCrLf = 1;
    s.type("ab");
    s.key('\r');
    s.key(0x1B00);  // ESC is not printable: sent, not shown
    s.type("漢");
    s.run();
    EXPECT_EQ(byteScript(s.sent()), byteScript("ab\r\n\x1b\xb4\xc1"));
    EXPECT_EQ(s.row(0), "ab");
    EXPECT_EQ(s.row(1), "  漢");
}

TEST(KeyTranslation, FailedSendIsDroppedAndTheTerminalGoesOn) {
    Scenario s;
    s.machine().failSendAfter = 0;
    s.key(0x1B41);
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.sent(), "");
    s.machine().failSendAfter = -1;
    s.type("x");
    s.run();
    EXPECT_EQ(s.sent(), "x");
}

}  // namespace
}  // namespace kombu::testing
