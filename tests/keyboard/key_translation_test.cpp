/*
 * Checks which bytes the terminal sends to the host for the keys pressed, under the settings and
 * host requests that change them. A test builds a Scenario, writes the global settings::terminal,
 * queues keys with key() or type(), and lets run() take them through the terminal to the line,
 * where sent() collects the result. Settings and the host's earlier bytes have to be in place
 * before the keys are run, because they decide the translation. Two tests walk tables of keys; the
 * others cover BREAK, local echo and a failing line, where the sent bytes alone do not tell the
 * whole result.
 */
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
// The assignment keeps its default here, so keypad 5 alone still sends "5" and only SHIFT with it
// gives SS3 u. The byte after SS3 is the numeric character plus 40H: "5" is 35H and gives 75H, u;
// CR is 0DH and gives 4DH, M.
void applicationKeypad(TerminalSettings& t) { t.keypadApplication = 1; }
// With 0 the VT keypad moves from the shifted keys to the bare ones: the star alone sends "-", and
// SHIFT+HELP, which had sent a PF code, sends nothing.
void normalAssign(TerminalSettings& t) { t.keypadShiftAssign = 0; }
// Both words together give the mirror image of applicationKeypad: bare 7 sends SS3 w and SHIFT+7
// the plain digit.
void normalAssignApplication(TerminalSettings& t) { t.keypadShiftAssign = 0, t.keypadApplication = 1; }
void backspaceSendsBs(TerminalSettings& t) { t.bsKeyCode = 0; }
// Value 2 swaps the two keys: backspace sends 7FH and DEL sends 08H. DEL then does so under SHIFT
// as well, where the default gives 18H.
void deleteSendsBs(TerminalSettings& t) { t.bsKeyCode = 2; }
// 3 is outside the handled values, and the case expects no byte at all rather than a fallback to
// DEL.
void backspaceUnknown(TerminalSettings& t) { t.bsKeyCode = 3; }
// Both words are set so that the case shows which one wins: up sends SS3 A, not ESC [ A.
void cursorApplication(TerminalSettings& t) { t.cursorKeyApplication = 1, t.sevenBitCursorKeys = 1; }
void sevenBitCursor(TerminalSettings& t) { t.sevenBitCursorKeys = 1; }
void crLf(TerminalSettings& t) { t.sendCrLf = 1; }
// The word is a code number, not a flag: 0 is Shift-JIS and 1 DEC Kanji, and the line table
// further down goes on to 4.
void shiftJis(TerminalSettings& t) { t.decKanji = 0; }

struct KeyCase {
    const char* name;
    Setup setup;
    // One byte for plain characters, or a Shift-JIS pair with its first byte in the high half, as
    // 8ABFH for 漢.
    uint16_t key;
    uint8_t shift;
    // The main keyboard and the keypad give the same code for 5, so only this flag tells them
    // apart.
    bool keypad;
    // A std::string, because CTRL+space sends a NUL, which a C string would take for its end. The
    // literals are split after a hex escape, since a following digit or A to F would otherwise be
    // read as part of it.
    std::string sent;
};

// Defaults: " Shift+ " keypad, 8-bit cursor keys, numeric keypad, BS sends DEL.
const KeyCase keyCases[] = {
    {"up", defaults, keyboard::keys::up, 0, false, "\x9b" "A"},
    {"down", defaults, keyboard::keys::down, 0, false, "\x9b" "B"},
    {"right", defaults, keyboard::keys::right, 0, false, "\x9b" "C"},
    {"shift left", defaults, keyboard::keys::left, SHIFT, false, "\x9b" "D"},
    {"roll up", defaults, keyboard::keys::rollUp, 0, false, "\x9b" "6~"},
    {"roll down", defaults, keyboard::keys::rollDown, 0, false, "\x9b" "5~"},
    {"f1", defaults, keyboard::keys::f1, 0, false, "\x8f" "P"},
    {"f4", defaults, keyboard::keys::f4, 0, false, "\x8f" "S"},
    {"f5 find", defaults, keyboard::keys::f5, 0, false, "\x9b" "1~"},
    {"f6 select", defaults, keyboard::keys::f6, 0, false, "\x9b" "4~"},
    {"f7 remove", defaults, keyboard::keys::f7, 0, false, "\x9b" "3~"},
    {"f8 do", defaults, keyboard::keys::f8, 0, false, "\x9b" "29~"},
    {"f9 insert here", defaults, keyboard::keys::f9, 0, false, "\x9b" "2~"},
    {"f10 enter", defaults, keyboard::keys::f10, 0, false, "\r\n"},
    {"f11", defaults, keyboard::keys::f11, 0, false, "\x9b" "23~"},
    {"f12", defaults, keyboard::keys::f12, 0, false, "\x9b" "24~"},
    {"shift tab: CBT", defaults, '\t', SHIFT, false, "\x9b" "Z"},
    {"tab", defaults, '\t', 0, false, "\t"},
    {"f10 enter, application", applicationKeypad, keyboard::keys::f10, 0, false, "\x8f" "M"},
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
    {"help", defaults, keyboard::keys::help, 0, true, "\x9b" "28~"},
    {"shift help", defaults, keyboard::keys::help, SHIFT, true, "\x8f" "Q"},
    {"home/clr", defaults, keyboard::keys::homeClear, 0, true, ""},
    {"shift home/clr", defaults, keyboard::keys::shiftHomeClear, SHIFT, true, "\x8f" "P"},
    {"shift return", defaults, '\r', SHIFT, false, "\r"},
    {"return", defaults, '\r', 0, false, "\r"},
    {"backspace", defaults, 0x08, 0, false, "\x7f"},
    {"delete", defaults, keyboard::keys::del, 0, false, "\x7f"},
    {"shift delete", defaults, keyboard::keys::del, SHIFT, false, "\x18"},
    {"ctrl space", defaults, ' ', CTRL, false, std::string(1, '\0')},
    {"escape key", defaults, keyboard::keys::escape, 0, false, "\x1b"},
    {"main keyboard 5 with shift", defaults, '5', SHIFT, false, "5"},
    {"ins alone", defaults, keyboard::keys::insert, 0, false, ""},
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
    {"normal home/clr", normalAssign, keyboard::keys::homeClear, 0, true, "\x8f" "P"},
    {"normal help", normalAssign, keyboard::keys::help, 0, true, "\x8f" "Q"},
    {"normal shift help", normalAssign, keyboard::keys::help, SHIFT, true, ""},
    {"normal shift home/clr", normalAssign, keyboard::keys::shiftHomeClear, SHIFT, true, ""},
    {"bs key code 0", backspaceSendsBs, 0x08, 0, false, "\x08"},
    {"bs key code 2, backspace", deleteSendsBs, 0x08, 0, false, "\x7f"},
    {"bs key code 2, delete", deleteSendsBs, keyboard::keys::del, 0, false, "\x08"},
    {"bs key code 2, shift delete", deleteSendsBs, keyboard::keys::del, SHIFT, false, "\x08"},
    {"bs key code out of range", backspaceUnknown, 0x08, 0, false, ""},
    {"application cursor over seven-bit", cursorApplication, keyboard::keys::up, 0, false, "\x8f" "A"},
    {"seven-bit cursor", sevenBitCursor, keyboard::keys::up, 0, false, "\x1b[A"},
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
    {"ctrl f5", defaults, keyboard::keys::f5, CTRL, false, ""},
};

TEST(KeyTranslation, EachKeySendsItsBytesInEveryMode) {
    for (const auto& c : keyCases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        // No case undoes its setup, so the table relies on a new Scenario starting from the
        // default settings: a DEC Kanji case with defaults comes right after a Shift-JIS one.
        c.setup(settings::terminal);
        s.key(c.key, c.shift, c.keypad);
        EXPECT_EQ(s.run(), 0);
        EXPECT_EQ(byteScript(s.sent()), byteScript(c.sent));
    }
}

// The 7-bit or 8-bit form of the keys' controls is the line's: 8-bit on
// Shift-JIS and DEC Kanji lines, 7-bit for hosts of their own code (whose
// bytes 0x80..0x9F are parts of characters) and after the host's S7C1T on
// any line; S8C1T gives the line's own form back.  Text goes as Shift-JIS
// to the machine, which converts it for such a host.
TEST(KeyTranslation, ControlsGoInTheFormTheLineAndTheHostAsk) {
    const struct {
        const char* name;
        int16_t code;          // the Kanji-code word
        // ESC SP F is S7C1T and ESC SP G is S8C1T. In the last row CAN arrives before the final
        // byte, so the request never completes.
        const char* received;  // what the host sent before the keys
        bool sevenBit;
    } lines[] = {
        {"shift-jis", 0, "", false},
        {"dec kanji", 1, "", false},
        {"utf-8", 2, "", true},
        {"euc-jp", 3, "", true},
        {"iso-2022-jp", 4, "", true},
        {"dec kanji after S7C1T", 1, "\x1b F", true},
        {"shift-jis after S7C1T", 0, "\x1b F", true},
        {"dec kanji after S7C1T and S8C1T", 1, "\x1b F\x1b G", false},
        {"utf-8 after S8C1T", 2, "\x1b G", true},
        {"a cut S7C1T changes nothing", 1, "\x1b \x18", false},
    };
    // An 8-bit control and its 7-bit form differ by 40H after an ESC: CSI 9BH becomes ESC 5BH,
    // "[", and SS3 8FH becomes ESC 4FH, "O". Return holds no such control, so its two forms are
    // equal.
    const struct {
        const char* name;
        uint16_t key;
        uint8_t shift;
        bool keypad;
        std::string eightBit;
        std::string sevenBit;
    } keys[] = {
        {"up", keyboard::keys::up, 0, false, "\x9b" "A", "\x1b[A"},
        {"roll up", keyboard::keys::rollUp, 0, false, "\x9b" "6~", "\x1b[6~"},
        {"f1", keyboard::keys::f1, 0, false, "\x8f" "P", "\x1bOP"},
        {"f4", keyboard::keys::f4, 0, false, "\x8f" "S", "\x1bOS"},
        {"f8", keyboard::keys::f8, 0, false, "\x9b" "29~", "\x1b[29~"},
        {"help", keyboard::keys::help, 0, true, "\x9b" "28~", "\x1b[28~"},
        {"shift keypad minus", '-', SHIFT, true, "\x8f" "R", "\x1bOR"},
        {"return", '\r', 0, false, "\r", "\r"},
    };
    for (const auto& l : lines) {
        // Every line meets every key in a Scenario of its own, 10 by 8 runs, so a mode requested
        // by one host cannot reach the next case.
        for (const auto& k : keys) {
            SCOPED_TRACE(std::string(l.name) + ", " + k.name);
            Scenario s;
            settings::terminal.decKanji = l.code;
            // receive() works off the host's bytes before the key is queued, so a requested form
            // is already in force when the key is translated.
            s.openLine().host(l.received).receive();
            s.key(k.key, k.shift, k.keypad);
            EXPECT_EQ(s.run(), 0);
            EXPECT_EQ(byteScript(s.sent()), byteScript(l.sevenBit ? k.sevenBit : k.eightBit));
        }
    }
    // Application cursor keys and keypad, and the DEC Kanji pair a host of its own code never gets.
    for (int16_t code : {2, 3, 4}) {
        SCOPED_TRACE(code);
        Scenario s;
        settings::terminal.decKanji = code;
        // ESC [ ? 1 h turns on application cursor keys and ESC = the application keypad, here by
        // the host's request instead of through the settings.
        s.openLine().host("\x1b[?1h\x1b=").receive();
        // Up, SHIFT+keypad 5 and f10 become ESC O A, ESC O u and ESC O M. The Kanji and the
        // half-width katakana stay in Shift-JIS, so B1H goes without the 8EH that a DEC Kanji line
        // puts before it.
        s.key(keyboard::keys::up).key('5', SHIFT, true).key(keyboard::keys::f10).key(0x93FA).key(0xB1);
        EXPECT_EQ(s.run(), 0);
        EXPECT_EQ(byteScript(s.sent()), byteScript("\x1bOA\x1bOu\x1bOM\x93\xfa\xb1"));
    }
}

TEST(KeyTranslation, CtrlF5SendsALineBreak) {
    Scenario s;
    s.openLine();
    line::hookVsync();
    s.key(keyboard::keys::f5, CTRL);
    s.run();
    EXPECT_EQ(s.machine().breaks, 1);
    // A break that was started but never ended would leave the line held, so the end is checked as
    // well as the count.
    EXPECT_FALSE(s.machine().breakHeld);
    s.key(keyboard::keys::f5);  // f5 alone is Find
    s.run();
    EXPECT_EQ(s.machine().breaks, 1);
    // sent() is read here for the first time, so it covers both presses and shows that BREAK
    // itself put no bytes on the line.
    EXPECT_EQ(byteScript(s.sent()), byteScript("\x9b" "1~"));
}

TEST(KeyTranslation, LocalEchoShowsPrintableKeysAndOnlyTheLineFeedOfReturn) {
    Scenario s;
    display::eraseInDisplay(2);
    settings::terminal.localEcho = 1;
    // Return needs this to send a line feed at all, and that line feed is the part the echo shows.
    settings::terminal.sendCrLf = 1;
    s.type("ab");
    s.key('\r');
    s.key(keyboard::keys::escape);  // ESC is not printable: sent, not shown
    s.type("漢");
    s.run();
    EXPECT_EQ(byteScript(s.sent()), byteScript("ab\r\n\x1b\xb4\xc1"));
    EXPECT_EQ(s.row(0), "ab");
    // The echoed line feed moves the cursor down without returning it to the left edge. After "ab"
    // it stands in column 2, so the Kanji comes after two blanks.
    EXPECT_EQ(s.row(1), "  漢");
}

TEST(KeyTranslation, FailedSendIsDroppedAndTheTerminalGoesOn) {
    Scenario s;
    // 0 makes the very first byte fail, so neither SS3 nor P of f1 gets out; -1 below turns the
    // failure off again.
    s.machine().failSendAfter = 0;
    s.key(keyboard::keys::f1);
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.sent(), "");
    s.machine().failSendAfter = -1;
    s.type("x");
    s.run();
    // Only "x" arrives: the bytes of f1 were dropped, not kept for another try.
    EXPECT_EQ(s.sent(), "x");
}

}  // namespace
}  // namespace kombu::testing
