// Modes, character attributes, reports and identification, the fill
// character and the host-writable status line.  The modes live in the
// settings words, so what the host sets is what the settings screens show and
// what the parameter file keeps.  Replies always go out in 7-bit form.
#include <algorithm>
#include <array>

#include "core/control_codes.h"
#include "display/display.h"
#include "line/line.h"
#include "settings/settings.h"
#include "vt/vt.h"

namespace kombu::vt {
namespace {

using display::screen;
using settings::terminal;

constexpr uint16_t plainAttribute = 0xE1;
constexpr int16_t statusRow = 24;

bool bufferContains(char c) {
    for (char b : state.sequenceBuffer) {
        if (b == 0) return false;
        if (b == c) return true;
    }
    return false;
}

bool isSeparator(char c, const char* separators) {
    for (const char* s = separators; *s != 0; ++s) {
        if (*s == c) return true;
    }
    return false;
}

// Appends the decimal digits of a non-negative value.
char* appendDecimal(char* out, int16_t value) {
    char digits[6];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value = static_cast<int16_t>(value / 10);
    } while (value > 0);
    while (count > 0) *out++ = digits[--count];
    return out;
}

// The cursor may not stay on row 24 once the console has it back.
void keepCursorOnScreen() { display::clampCursor(1, screen.cursorColumn, screen.cursorRow); }

// The collected sequence is exactly this text.
bool requestIs(const char* text) {
    const char* p = state.sequenceBuffer.data();
    while (*text != 0 && *p == *text) {
        ++p;
        ++text;
    }
    return *text == 0 && *p == 0;
}

// The buffer holds digits and a final byte: one parameter, no more.
bool singleParameter() {
    const char* p = state.sequenceBuffer.data();
    while (*p >= '0' && *p <= '9') ++p;
    return p != state.sequenceBuffer.data() && p[0] != 0 && p[1] == 0;
}

// The cursor to the home cell: the top margin's first column in origin mode.
void homeCursor() {
    if (screen.originMode == 1) {
        display::moveCursorInRegion(0, screen.topMargin);
    } else {
        display::moveCursorAbsolute(0, 0);
    }
}

// DECCOLM: the screen cleared, the margins reset and the cursor home, as
// the VT220 does when it changes its width.
void clearForColumns() {
    screen.topMargin = 0;
    screen.bottomMargin = static_cast<int16_t>(std::min<int>(screen.bottomLine, 23));
    display::eraseInDisplay(2);
    homeCursor();
}

// The modes DECSTR and RIS share.
void resetModes() {
    screen.insertMode = 0;
    screen.originMode = 0;
    screen.wrapPending = 0;
    screen.topMargin = 0;
    screen.bottomMargin = static_cast<int16_t>(std::min<int>(screen.bottomLine, 23));
    display::textAttribute() = plainAttribute;
    core::resetGraphicSets();
    display::showCursor();
    state.savedGraphicSets = core::initialGraphicSets;
    state.savedInvokedSet = 0;
    state.savedSingleShiftSet = 0;
    state.savedOriginMode = 0;
    state.savedWrapPending = 0;
    screen.savedCursorColumn = 0;
    screen.savedCursorRow = 0;
    screen.savedTextAttribute = plainAttribute;
}

}  // namespace

void setMode(int16_t finalByte) {
    // A list of modes is ignored as a whole.
    if (bufferContains(';')) return;
    int16_t value = finalByte == 'h' ? 1 : 0;
    switch (firstParameter(finalByte)) {
    case 4: screen.insertMode = value; break;    // IRM
    case 12: terminal.localEcho = value; break;  // SRM
    case 20: terminal.newLine = value; break;    // LNM
    default: break;
    }
}

void setPrivateMode(int16_t finalByte) {
    bool set = finalByte == 'h';
    switch (firstParameter(finalByte)) {
    case 1: terminal.cursorKeyApplication = set ? 1 : 0; break;  // DECCKM
    case 3: clearForColumns(); break;  // DECCOLM: 80 columns stay, the screen is cleared as for 132
    case 5: display::setScreenReversed(set ? 1 : 0); break;  // DECSCNM
    case 6:                                                  // DECOM
        screen.originMode = set ? 1 : 0;
        homeCursor();
        break;
    case 7: terminal.autoWrap = set ? 1 : 0; break;  // DECAWM
    case 25:                                         // DECTCEM
        if (set) {
            display::showCursor();
        } else {
            display::hideCursor();
        }
        break;
    default: break;
    }
}

uint16_t applyAttributeList(uint16_t attribute, const char* text, const char* separators) {
    uint16_t a = attribute;
    const char* p = text;
    bool fieldEmpty = true;
    while (*p != 0) {
        if (isSeparator(*p, separators)) {
            // An empty field is its default, 0: "CSI ; 1 m" is 0 then 1.
            if (fieldEmpty) a = plainAttribute;
            fieldEmpty = true;
            ++p;
            continue;
        }
        fieldEmpty = false;
        const char* field = p;
        while (*p != 0 && !isSeparator(*p, separators)) ++p;
        int16_t v = 0;
        readDecimal(field, v);
        // No separator is a digit, a sign or white space, so the number stays inside its field.
        switch (v) {
        case 0: a = plainAttribute; break;                            // all off
        case 1: a = static_cast<uint16_t>((a & 0x1F) | 0xA0); break;  // bold, shown as cyan
        case 4: a |= 0x08; break;                                     // underline
        case 5: a |= 0x02; break;                                     // blink
        case 7: a |= 0x04; break;                                     // reverse
        case 22: a |= 0xE0; break;                                    // bold off
        case 24: a &= 0xF7; break;                                    // underline off
        case 25: a &= 0xFD; break;                                    // blink off
        case 27: a &= 0xFB; break;                                    // reverse off
        default: break;  // colours and the rest have no place on this screen
        }
    }
    return a;
}

void selectGraphicRendition() {
    bool onlySeparators = true;
    for (const char* p = state.sequenceBuffer.data(); *p != 0 && *p != 'm'; ++p) {
        if (*p != ';') onlySeparators = false;
    }
    if (onlySeparators) {
        display::textAttribute() = plainAttribute;
        return;
    }
    display::textAttribute() = applyAttributeList(display::textAttribute(), state.sequenceBuffer.data(), ";m");
}

// Only a request is answered: CSI c, CSI 0 c, CSI > c and CSI > 0 c.  A
// sequence with other parameters is nobody's request (an echoing host sends
// our own reply back), so a looped-back line gets each answer once.
void deviceAttributes() {
    if (requestIs(">c") || requestIs(">0c")) {
        line::sendString("\x1b[>15;1;0c");
    } else if (requestIs("c") || requestIs("0c")) {
        identify();
    }
}

// A VT220 (level 62) with none of its options: no 132 columns, no printer,
// no selective erase, no user-defined keys, no soft or national sets.
void identify() { line::sendString("\x1b[?62c"); }

void deviceStatusReport() {
    // One parameter and nothing else: our own reports echoed back (ESC [ 0 n,
    // ESC [ row ; column R) are no requests.
    if (!singleParameter()) return;
    switch (firstParameter('n')) {
    case 5: line::sendString("\x1b[0n"); break;  // operating status: good
    case 6: {                                    // CPR, the cursor position report
        std::array<char, 16> report{};
        char* out = report.data();
        *out++ = static_cast<char>(controls::ESC);
        *out++ = '[';
        // In origin mode rows count from the top margin.
        const int16_t rowBase = screen.originMode == 1 ? screen.topMargin : int16_t{0};
        out = appendDecimal(out, static_cast<int16_t>(screen.cursorRow - rowBase + 1));
        *out++ = ';';
        out = appendDecimal(out, static_cast<int16_t>(screen.cursorColumn + 1));
        *out++ = 'R';
        line::sendString(report.data());
        break;
    }
    default: break;
    }
}

void privateStatusReport() {
    if (!singleParameter()) return;
    switch (firstParameter('n')) {
    case 15: line::sendString("\x1b[?13n"); break;     // no printer
    case 25: line::sendString("\x1b[?21n"); break;     // user-defined keys locked
    case 26: line::sendString("\x1b[?27;17n"); break;  // Japanese keyboard
    default: break;
    }
}

void setFillCharacter() {
    const char* text = state.sequenceBuffer.data();
    if (*text == '>') ++text;
    int16_t code = 0;
    if (!readDecimal(text, code)) return;
    if (code >= 0x20 && code <= 0x7E) screen.fillCharacter = static_cast<uint16_t>(code);
}

void selectStatusLineType() {
    switch (firstParameter('$')) {
    case 0:  // no status line
    case 1:  // the indicator line: here the console's key line
        display::showConsoleKeyLine();
        terminal.hostStatusLine = 0;
        keepCursorOnScreen();
        break;
    case 2:  // the host-writable status line
        display::releaseBottomLine();
        terminal.hostStatusLine = 1;
        break;
    default: break;
    }
}

void selectActiveStatusDisplay() {
    if (terminal.hostStatusLine != 1) return;
    switch (firstParameter('$')) {
    case 1:  // to the status line
        // Only while row 24 is the terminal's (ESC c gives it back to the console).
        if (terminal.statusLineActive == 0 && screen.bottomLine == statusRow) {
            state.mainCursorRow = screen.cursorRow;
            state.mainCursorColumn = screen.cursorColumn;
            screen.cursorRow = statusRow;
            screen.cursorColumn = 0;
            terminal.statusLineActive = 1;
        }
        break;
    case 0:  // back to the main display
        if (terminal.statusLineActive == 1) {
            display::moveCursorAbsolute(0, 0);
            // Stored without placing the console cursor: it follows the next character.
            screen.cursorRow = state.mainCursorRow;
            screen.cursorColumn = state.mainCursorColumn;
            terminal.statusLineActive = 0;
            terminal.hostStatusLine = 0;
            display::showConsoleKeyLine();
            keepCursorOnScreen();
        }
        break;
    default: break;
    }
}

void softReset() {
    resetModes();
    // The keys as at power-up; autowrap as the user chose it.
    terminal.cursorKeyApplication = 0;
    terminal.keypadApplication = 0;
    terminal.autoWrap = settings::chosenSettings.autoWrap;
}

void resetToInitialState() {
    using settings::chosenSettings;
    display::resetScreen();
    resetModes();
    display::setScreenReversed(0);
    screen.fillCharacter = 0x20;
    display::eraseInDisplay(2);
    core::initTabStops();
    // The modes a host switches, back to what the user chose (local echo
    // given for this run stays as given).
    terminal.autoWrap = chosenSettings.autoWrap;
    terminal.newLine = chosenSettings.newLine;
    terminal.cursorKeyApplication = chosenSettings.cursorKeyApplication;
    terminal.keypadApplication = chosenSettings.keypadApplication;
    if (settings::runChoices.given[settings::commLocalEchoItem] != 1) terminal.localEcho = chosenSettings.localEcho;
    // The status line as at start.
    terminal.hostStatusLine = chosenSettings.hostStatusLine;
    terminal.statusLineActive = 1;
    if (terminal.hostStatusLine == 1) display::releaseBottomLine();
    display::moveCursorAbsolute(0, 0);
}

}  // namespace kombu::vt
