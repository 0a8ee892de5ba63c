// What a key means: bytes and VT220 sequences for the host, or one of the
// terminal's local services.  The PC-9801 keys are mapped onto the VT220's by
// position: f1..f4 PF1..PF4, f5..f10 the editing keypad and Enter, the
// numeric keypad's top row PF1..PF4.
#include <cstring>

#include "core/control_codes.h"
#include "display/display.h"
#include "kanji/kanji.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "services/services.h"
#include "settings/settings.h"

namespace kombu::keyboard {
namespace {

using controls::BS;
using controls::CAN;
using controls::CR;
using controls::DEL;
using controls::LF;
using controls::SS2;
using controls::SS3;

constexpr int keypadModeEntries = 18;
constexpr int keypadEnterIndex = 17;
constexpr int16_t selectorLeft = 12;
constexpr int16_t selectorTop = 4;
constexpr int16_t loginPromptRow = 12;

bool shiftHeld() { return (state.shiftState & shiftBit) != 0; }

const settings::TerminalSettings& terminal() { return settings::terminal; }

// The prompt labels go on row 24 only while the terminal does not give it to the host.
void showPromptLabels() {
    if (terminal().hostStatusLine == 0) display::drawKeyLabels(display::promptKeyLabels);
}

// The send-string runner waits on received text only while it is watched.
void runWatchedSendString(const char* text) {
    showPromptLabels();
    line::watchReceivedText(true);
    services::runSendString(text);
    line::watchReceivedText(false);
}

bool isKeypadCharacter(KeyCode key) {
    return key != 0 && key <= 0xFF && std::strchr(keypadCharacters, static_cast<char>(key)) != nullptr;
}

int keypadIndex(KeyCode key) {
    switch (key) {
    case keys::homeClear:
    case keys::shiftHomeClear: return 10;
    case keys::help: return 11;
    case '-': return 12;
    case '/': return 13;
    case '*': return 14;
    case '+': return 15;
    case '.': return 16;
    case '=':
    case keys::returnKey: return keypadEnterIndex;
    default: break;
    }
    if (key >= '1' && key <= '9') return key - '0';
    return 0;  // keypad 0, keypad ',' and anything not listed
}

// A single byte as typed on the main keyboard, after any echo.
void sendPlainByte(uint8_t byte) {
    line::sendByte(byte);
    if (byte == CR && terminal().sendCrLf == 1) {
        if (terminal().localEcho == 1) display::putTerminalByte(LF);
        line::sendByte(LF);
    }
}

// The keypad's Enter (a keyboard of today has one where the PC-9801 has "="):
// the VT keypad's Enter in either mode, whatever the keypad assignment; in
// numeric mode that is what RETURN sends.
void sendKeypadEnter() {
    if (terminal().keypadApplication == 1) {
        line::sendString(keypadSequenceTable[keypadModeEntries + keypadEnterIndex].data());
    } else {
        sendPlainByte(CR);
    }
}

void sendCursorKey(int column) {
    int form = 0;  // 8-bit CSI
    if (terminal().cursorKeyApplication == 1) {
        form = 1;
    } else if (terminal().sevenBitCursorKeys == 1) {
        form = 2;
    }
    line::sendString(cursorKeySequences[form][column]);
}

// keypadShiftAssign 0 reaches the VT220 keypad without SHIFT, 1 with SHIFT;
// the other state gives the plain character.
void keypadPath(KeyCode key) {
    bool shift = shiftHeld();
    if (terminal().keypadShiftAssign == 0) {
        if (!shift) {
            sendKeypadKey(key);
        } else if (key != keys::help && key != keys::shiftHomeClear) {
            sendPlainByte(static_cast<uint8_t>(key & 0xFF));
        }
        return;
    }
    if (shift) {
        sendKeypadKey(key);
    } else if (key == keys::help) {
        line::sendString("\x9b" "28~");
    } else if (key != keys::homeClear) {
        sendPlainByte(static_cast<uint8_t>(key & 0xFF));
    }
}

// The DEC Kanji bytes of a Shift-JIS character.  DEC Kanji carries the 94
// JIS rows only: an IBM-extension code goes as its NEC-selected twin, and a
// character with no place there (a user-defined one, a broken pair) goes as
// the geta mark 〓 rather than as bytes the host would take for controls.
void decKanjiPair(KeyCode key, uint16_t& first, uint16_t& second) {
    constexpr KeyCode getaMark = 0x81AC;
    auto carried = [](uint16_t byte) { return byte >= 0xA1 && byte <= 0xFE; };
    const KeyCode code = kanji::necSelectedForm(key);
    kanji::sjisToDecKanji(code >> 8, code & 0xFF, first, second);
    if (!carried(first) || !carried(second)) kanji::sjisToDecKanji(getaMark >> 8, getaMark & 0xFF, first, second);
}

void sendDoubleByte(KeyCode key) {
    auto lead = static_cast<uint16_t>(key >> 8);
    auto trail = static_cast<uint16_t>(key & 0xFF);
    if (terminal().localEcho == 1) {
        display::putTerminalByte(static_cast<uint8_t>(lead));
        display::putTerminalByte(static_cast<uint8_t>(trail));
    }
    uint16_t first = lead;
    uint16_t second = trail;
    if (terminal().decKanji == 1) decKanjiPair(key, first, second);
    // A failed first byte does not hold back the second.
    line::sendByte(static_cast<uint8_t>(first));
    line::sendByte(static_cast<uint8_t>(second));
}

void sendSingleByte(KeyCode key) {
    auto byte = static_cast<uint8_t>(key);
    if (terminal().localEcho == 1 && byte >= 0x20 && byte <= 0x7E) display::putTerminalByte(byte);
    if (isKeypadCharacter(key) && state.keyFromKeypad == 1) {
        keypadPath(key);
    } else if (byte == CR && state.keyFromKeypad == 1) {
        sendKeypadEnter();
    } else if (byte == CR && shiftHeld()) {
        sendKeypadKey(key);
    } else if (byte == controls::HT && shiftHeld()) {
        line::sendString("\x9b" "Z");  // SHIFT+TAB: CBT, back a tab stop
    } else if (byte == BS) {
        switch (terminal().bsKeyCode) {
        case 0: line::sendByte(BS); break;
        case 1:
        case 2: line::sendByte(DEL); break;
        default: break;
        }
    } else if (terminal().decKanji == 1 && byte >= 0xA1 && byte <= 0xDF) {
        // A lone 0xA1..0xDF is the first half of a Kanji in DEC Kanji: a
        // half-width katakana goes single-shifted from G2, as EUC-JP has it.
        line::sendByte(SS2);
        line::sendByte(byte);
    } else {
        sendPlainByte(byte);
    }
}

constexpr std::array<std::array<char, 4>, 36> buildKeypadSequenceTable() {
    // Numeric mode, then application mode; each entry at most 3 bytes and a NUL.
    constexpr const char* strings[36] = {
        "0",        "1",        "2",        "3",        "4",        "5",        "6",        "7",        "8",
        "9",        "\x8f" "P", "\x8f" "Q", "\x8f" "R", "\x8f" "S", "-",        ",",        ".",        "\r",
        "\x8f" "p", "\x8f" "q", "\x8f" "r", "\x8f" "s", "\x8f" "t", "\x8f" "u", "\x8f" "v", "\x8f" "w", "\x8f" "x",
        "\x8f" "y", "\x8f" "P", "\x8f" "Q", "\x8f" "R", "\x8f" "S", "\x8f" "m", "\x8f" "l", "\x8f" "n", "\x8f" "M"};
    std::array<std::array<char, 4>, 36> table{};
    for (int i = 0; i < 36; ++i) {
        for (int b = 0; b < 3 && strings[i][b] != '\0'; ++b) table[i][b] = strings[i][b];
    }
    return table;
}

}  // namespace

const std::array<std::array<char, 4>, 36> keypadSequenceTable = buildKeypadSequenceTable();

const std::array<std::array<const char*, 4>, 3> cursorKeySequences{{
    {"\x9b" "A", "\x9b" "B", "\x9b" "C", "\x9b" "D"},
    {"\x8f" "A", "\x8f" "B", "\x8f" "C", "\x8f" "D"},
    {"\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D"},
}};

namespace {

// The terminal's own services, which send nothing of the key itself.
bool isLocalKey(KeyCode key) {
    if (key >= keys::shiftF1 && key <= keys::shiftF10) return true;
    if (key == keys::pasteStart || key == keys::pasteEnd) return true;  // the text waits for the line
    if ((state.shiftState & ctrlBit) != 0 && (key == keys::f3 || key == keys::f4)) return true;  // file transfer
    return shiftHeld() && (key == keys::insert || key == keys::up);  // the macro file, the back scroll
}
}  // namespace

int16_t dispatchKey(KeyCode key) {
    if (!isLocalKey(key)) {
        const int16_t readiness = line::lineTakesKey();
        if (readiness != line::lineReady) {
            line::reportKeyNotSent(readiness);
            return 0;
        }
    }
    if (key == ' ' && (state.shiftState & ctrlBit) != 0) {  // CTRL+SPACE: NUL
        line::sendByte(controls::NUL);
    } else if (key == keys::f5 && (state.shiftState & ctrlBit) != 0) {
        line::sendBreak();  // CTRL+f5: BREAK, where the VT220 has it (its F5)
    } else if ((key == keys::f3 || key == keys::f4) && (state.shiftState & ctrlBit) != 0) {
        // CTRL+f3 sends a file, CTRL+f4 receives one (ZMODEM, YMODEM, XMODEM, Kermit)
        if (services::transferByKey(key == keys::f3 ? 1 : 0) != 0) return 1;
    } else if (key >= keys::f1 && key <= keys::f10) {
        sendFunctionKey(key);
    } else if (key == keys::shiftF10) {
        if (settings::confirmExit(exitQuestionLeft, exitQuestionTop) == 0) return 1;
    } else if (key >= keys::shiftF1 && key < keys::shiftF10) {
        runServiceKey(key);
        if (services::takeExitConfirmed()) return 1;
    } else if (key == keys::shiftHomeClear || key == keys::homeClear || key == keys::help) {
        keypadPath(key);
    } else if (key == keys::escape) {
        sendSingleByte(controls::ESC);
    } else if ((key & 0xFF00) == keys::escape) {  // the other ESC-prefixed keys
        sendEditingKey(key);
        if (services::takeExitConfirmed()) return 1;
    } else if (key > 0xFF) {
        sendDoubleByte(key);
    } else {
        sendSingleByte(key);
    }
    return 0;
}

int16_t dispatchTypedKey(KeyCode key) {
    const uint8_t heldShift = state.shiftState;
    const int16_t heldKeypad = state.keyFromKeypad;
    state.shiftState = 0;
    state.keyFromKeypad = 0;
    const int16_t exitConfirmed = dispatchKey(key);
    state.shiftState = heldShift;
    state.keyFromKeypad = heldKeypad;
    return exitConfirmed;
}

void sendFunctionKey(KeyCode key) {
    switch (key) {
    case keys::f1:                                                                                     // PF1
    case keys::f2:                                                                                     // PF2
    case keys::f3:                                                                                     // PF3
    case keys::f4: {                                                                                   // PF4
        const char pf[3] = {static_cast<char>(SS3), static_cast<char>('P' + (key - keys::f1)), '\0'};  // SS3 P..S
        line::sendString(pf);
        break;
    }
    case keys::f5: line::sendString("\x9b" "1~"); break;   // Find
    case keys::f6: line::sendString("\x9b" "4~"); break;   // Select
    case keys::f7: line::sendString("\x9b" "3~"); break;   // Remove
    case keys::f8: line::sendString("\x9b" "29~"); break;  // Do
    case keys::f9: line::sendString("\x9b" "2~"); break;   // Insert Here
    case keys::f10:                                        // Enter
        if (terminal().keypadApplication == 1) {
            line::sendString("\x8f" "M");
        } else {
            line::sendString("\r\n");
        }
        break;
    default: break;
    }
}

void sendEditingKey(KeyCode key) {
    switch (key) {
    case keys::rollUp: line::sendString("\x9b" "6~"); break;    // Next Screen
    case keys::rollDown: line::sendString("\x9b" "5~"); break;  // Prev Screen
    case keys::insert:
        if (shiftHeld()) {
            showPromptLabels();
            services::runMacroFile();
        }
        break;
    case keys::del:
        if (terminal().bsKeyCode == 2) {
            line::sendByte(BS);
        } else {
            line::sendByte(shiftHeld() ? CAN : DEL);
        }
        break;
    case keys::up:
        if (shiftHeld()) {
            services::runBackScrollView();
        } else {
            sendCursorKey(0);
        }
        break;
    case keys::down: sendCursorKey(1); break;
    case keys::right: sendCursorKey(2); break;
    case keys::left: sendCursorKey(3); break;
    case keys::help:
        if (terminal().keypadShiftAssign == 1) line::sendString("\x9b" "28~");
        break;
    case keys::f11: line::sendString("\x9b" "23~"); break;  // F11
    case keys::f12: line::sendString("\x9b" "24~"); break;  // F12
    case keys::pasteStart: services::sendPaste(); break;    // the text up to keys::pasteEnd
    default: break;                                         // HOME/CLR and codes no key is programmed with
    }
}

void sendKeypadKey(KeyCode key) {
    int mode = terminal().keypadApplication == 1 ? 1 : 0;
    line::sendString(keypadSequenceTable[mode * keypadModeEntries + keypadIndex(key)].data());
}

void runServiceKey(KeyCode key) {
    auto& strings = settings::sendStrings;
    switch (key) {
    case keys::shiftF1:  // LGIN
        if (strings[0][0] != '\0') runWatchedSendString(strings[0].data());
        break;
    case keys::shiftF2: {  // SEND
        int16_t picked = services::selectSendString(selectorLeft, selectorTop);
        // Only the fourteen send strings can be picked; anything else is a cancel.
        if (picked >= 0 && picked < settings::sendStringSlots - 1) runWatchedSendString(strings[picked + 1].data());
        break;
    }
    case keys::shiftF3:  // FILE
        showPromptLabels();
        services::fileSend(nullptr);
        break;
    case keys::shiftF4:  // LOG
        if (services::isLogOpen() == 0) {
            services::logOpen(nullptr);
        } else {
            services::logClose();
        }
        break;
    case keys::shiftF5: services::runDosShell(); break;                               // SHLL
    case keys::shiftF6: services::editSendStrings(selectorLeft, selectorTop); break;  // S設定
    case keys::shiftF7:
        settings::promptLine(loginPromptRow, "ログイン文字列の設定", strings[0].data());
        break;                                                         // L設定
    case keys::shiftF8: settings::openFeatureSettingsScreen(); break;  // 機能
    case keys::shiftF9: settings::openCommSettingsScreen(); break;     // 環境
    default: break;
    }
}

}  // namespace kombu::keyboard
