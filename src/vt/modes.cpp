// Modes, character attributes, reports and identification, the fill
// character and the host-writable status line.  The modes live in the
// settings words, so what the host sets is what the settings screens show and
// what the parameter file keeps.  Replies always go out in 7-bit form.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/control_codes.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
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
    case 4: screen.insertMode = value; break;                                     // IRM
    case 12: settings::setHostMode(settings::HostMode::localEcho, value); break;  // SRM
    case 20: settings::setHostMode(settings::HostMode::newLine, value); break;    // LNM
    default: break;
    }
}

void setPrivateMode(int16_t finalByte) {
    bool set = finalByte == 'h';
    switch (firstParameter(finalByte)) {
    case 1: settings::setHostMode(settings::HostMode::cursorKeyApplication, set ? 1 : 0); break;  // DECCKM
    case 3: clearForColumns(); break;  // DECCOLM: 80 columns stay, the screen is cleared as for 132
    case 5: display::setScreenReversed(set ? 1 : 0); break;  // DECSCNM
    case 6:                                                  // DECOM
        screen.originMode = set ? 1 : 0;
        homeCursor();
        break;
    case 7: settings::setHostMode(settings::HostMode::autoWrap, set ? 1 : 0); break;  // DECAWM
    case 25:                                                                          // DECTCEM
        if (set) {
            display::showCursor();
        } else {
            display::hideCursor();
        }
        break;
    case 47:    // the alternate screen
    case 1047:  // the same, xterm's later number
        if (set) {
            display::enterAlternateScreen();
        } else {
            display::leaveAlternateScreen();
        }
        break;
    case 2004:  // bracketed paste
        keyboard::state.bracketedPaste = set ? 1 : 0;
        break;
    case 1048:  // the cursor saved and restored, as DECSC and DECRC
        if (set) {
            saveCursor();
        } else {
            restoreCursor();
        }
        break;
    case 1049:  // the alternate screen with the cursor kept for the main one
        if (set && display::alternateScreen.active == 0) {
            saveCursor();
            display::enterAlternateScreen();
        } else if (!set && display::alternateScreen.active == 1) {
            display::leaveAlternateScreen();
            restoreCursor();
        }
        break;
    default: break;
    }
}

namespace {

using Rendition = VtState::Rendition;

// The PC-9801's colour bits (green 0x80, red 0x40, blue 0x20) of an SGR
// colour number (bit 0 red, bit 1 green, bit 2 blue).
constexpr uint16_t colourBitsOf(int16_t colour) {
    return static_cast<uint16_t>(((colour & 1) ? 0x40 : 0) | ((colour & 2) ? 0x80 : 0) | ((colour & 4) ? 0x20 : 0));
}
constexpr int16_t colourOfBits(uint16_t attribute) {
    return static_cast<int16_t>(((attribute & 0x40) ? 1 : 0) | ((attribute & 0x80) ? 2 : 0) |
                                ((attribute & 0x20) ? 4 : 0));
}
constexpr int16_t black = 0;
constexpr int16_t cyan = 6;
constexpr int16_t white = 7;
constexpr uint16_t colourMask = 0xE0;

// A text attribute as the rendition that gives it.  Cyan without another
// colour is how bold shows, so it reads back as bold.
Rendition renditionOf(uint16_t attribute) {
    Rendition r;
    r.attribute = attribute;
    r.underline = (attribute & 0x08) != 0 ? 1 : 0;
    r.blink = (attribute & 0x02) != 0 ? 1 : 0;
    r.inverse = (attribute & 0x04) != 0 ? 1 : 0;
    const uint16_t colour = attribute & colourMask;
    if (colour == 0xA0) {
        r.bold = 1;
    } else if (colour != 0xE0) {
        r.foreground = colourOfBits(attribute);
    }
    return r;
}

// The nearest this screen comes to the rendition: one colour a cell, drawn
// as the text's colour on black or, reversed, as the cell's colour behind
// black text.  A background other than black is therefore shown reversed in
// that colour (the text then black); SGR 7 swaps the two first.
uint16_t attributeOf(const Rendition& r) {
    int16_t text = r.foreground >= 0 ? r.foreground : (r.bold ? cyan : white);
    int16_t cell = r.background >= 0 ? r.background : black;
    if (r.inverse) {
        const int16_t swapped = text;
        text = cell;
        cell = swapped;
    }
    uint16_t a = 0x01;  // displayed
    if (cell == black) {
        a |= colourBitsOf(text);
    } else {
        a |= colourBitsOf(cell) | 0x04;
    }
    if (r.underline) a |= 0x08;
    if (r.blink) a |= 0x02;
    return a;
}

// The nearest of the eight to a colour given as red, green and blue: each
// channel on from half its range.  A text colour that would come out black
// while it is not (dark blue, grey) would vanish on the black screen: it
// keeps its strongest channels instead.
int16_t nearestColour(int16_t red, int16_t green, int16_t blue, bool forText) {
    auto on = [](int16_t channel) { return channel >= 128; };
    int16_t colour = static_cast<int16_t>((on(red) ? 1 : 0) | (on(green) ? 2 : 0) | (on(blue) ? 4 : 0));
    if (colour == black && forText) {
        const int16_t strongest = std::max({red, green, blue});
        if (strongest > 0) {
            colour = static_cast<int16_t>((red == strongest ? 1 : 0) | (green == strongest ? 2 : 0) |
                                          (blue == strongest ? 4 : 0));
        }
    }
    return colour;
}

// An entry of the 256-colour palette: the sixteen (bright as plain), the
// 6 x 6 x 6 cube, the 24 greys.
int16_t paletteColour(int16_t index, bool forText) {
    if (index < 16) return static_cast<int16_t>(index & 7);
    if (index < 232) {
        constexpr std::array<int16_t, 6> levels{0, 95, 135, 175, 215, 255};
        const int16_t cube = static_cast<int16_t>(index - 16);
        return nearestColour(levels[cube / 36], levels[(cube / 6) % 6], levels[cube % 6], forText);
    }
    const auto grey = static_cast<int16_t>(8 + 10 * (index - 232));
    return nearestColour(grey, grey, grey, forText);
}

bool isByte(int16_t value) { return value >= 0 && value <= 255; }

// The fields of an attribute list, one at a time.  An empty field is its
// default, 0: "CSI ; 1 m" is 0 then 1, and "7;;5" in a host text is 7, 0, 5.
struct FieldReader {
    const char* p;
    const char* separators;
    const char* field = nullptr;  // where the field just read began
    const char* end = nullptr;    // and ended

    bool next(int16_t& value) {
        if (*p == 0) return false;
        field = p;
        // The usual field, digits alone, read as they are passed.
        int32_t digits = 0;
        while (*p >= '0' && *p <= '9' && digits <= 32768) digits = digits * 10 + (*p++ - '0');
        if (*p == 0 || isSeparator(*p, separators)) {
            end = p;
            value = saturate(digits);
            if (*p != 0) ++p;
            return true;
        }
        while (*p != 0 && !isSeparator(*p, separators)) ++p;
        end = p;
        value = 0;  // a field without digits counts as 0
        const char* text = field;
        readDecimal(text, value);
        if (*p != 0) ++p;  // the separator that ends the field
        return true;
    }
};

// The parts of a field written with colons (38:2::r:g:b, 4:3): -1 for an
// empty or unreadable one.  The count of parts, at most 'capacity'.
int subParameters(const char* field, const char* end, int16_t* parts, int capacity) {
    int count = 0;
    const char* p = field;
    while (count < capacity) {
        const char* text = p;
        int16_t value = -1;
        if (p < end && *p != ':') readDecimal(text, value);
        parts[count++] = value;
        while (p < end && *p != ':') ++p;
        if (p >= end) break;
        ++p;
    }
    return count;
}

bool hasColon(const char* field, const char* end) {
    for (const char* p = field; p < end; ++p) {
        if (*p == ':') return true;
    }
    return false;
}

// 38, 48 (and 58, the underline's colour, which this screen has not) with
// the colour that follows: 5 and a palette index, or 2 and red, green,
// blue; with semicolons or as one field with colons.  A group with a part
// missing or out of range is taken whole and changes nothing.  The colour,
// or -1.
int16_t readColourGroup(FieldReader& fields, bool forText) {
    if (hasColon(fields.field, fields.end)) {
        std::array<int16_t, 6> parts{};
        const int count = subParameters(fields.field, fields.end, parts.data(), static_cast<int>(parts.size()));
        if (count >= 3 && parts[1] == 5) return isByte(parts[2]) ? paletteColour(parts[2], forText) : -1;
        if (parts[1] != 2 || count < 5) return -1;
        const int first = count >= 6 ? 3 : 2;  // 38:2:id:r:g:b or 38:2:r:g:b
        if (!isByte(parts[first]) || !isByte(parts[first + 1]) || !isByte(parts[first + 2])) return -1;
        return nearestColour(parts[first], parts[first + 1], parts[first + 2], forText);
    }
    int16_t kind = 0;
    if (!fields.next(kind)) return -1;
    if (kind == 5) {
        int16_t index = 0;
        if (!fields.next(index)) return -1;
        return isByte(index) ? paletteColour(index, forText) : -1;
    }
    if (kind != 2) return -1;
    std::array<int16_t, 3> rgb{};
    for (int16_t& channel : rgb) {
        if (!fields.next(channel)) return -1;
    }
    if (!isByte(rgb[0]) || !isByte(rgb[1]) || !isByte(rgb[2])) return -1;
    return nearestColour(rgb[0], rgb[1], rgb[2], forText);
}

// True when a field changed the rendition.
bool applyRenditionList(Rendition& r, const char* text, const char* separators) {
    FieldReader fields{text, separators};
    bool changed = false;
    int16_t v = 0;
    while (fields.next(v)) {
        // No separator is a digit, a sign or white space, so the number stays inside its field.
        const Rendition before = r;
        switch (v) {
        case 0: r = Rendition{}; break;  // all off
        case 1: r.bold = 1; break;       // bold, shown as cyan on text without a colour
        case 4: {                        // underline; 4:0 is its end
            std::array<int16_t, 2> parts{};
            const bool off = hasColon(fields.field, fields.end) &&
                             subParameters(fields.field, fields.end, parts.data(), 2) == 2 && parts[1] == 0;
            r.underline = off ? 0 : 1;
            break;
        }
        case 5: r.blink = 1; break;       // blink
        case 7: r.inverse = 1; break;     // reverse
        case 22: r.bold = 0; break;       // normal intensity
        case 24: r.underline = 0; break;  // underline off
        case 25: r.blink = 0; break;      // blink off
        case 27: r.inverse = 0; break;    // reverse off
        case 38:                          // text colour, from the palette or as red, green, blue
            if (const int16_t colour = readColourGroup(fields, true); colour >= 0) r.foreground = colour;
            break;
        case 39: r.foreground = -1; break;  // default text colour
        case 48:                            // background colour
            if (const int16_t colour = readColourGroup(fields, false); colour >= 0) r.background = colour;
            break;
        case 49: r.background = -1; break;              // default background
        case 58: readColourGroup(fields, true); break;  // underline colour: none on this screen
        default:
            if (v >= 30 && v <= 37) r.foreground = static_cast<int16_t>(v - 30);     // text colours
            if (v >= 90 && v <= 97) r.foreground = static_cast<int16_t>(v - 90);     // bright, as the same eight
            if (v >= 40 && v <= 47) r.background = static_cast<int16_t>(v - 40);     // backgrounds
            if (v >= 100 && v <= 107) r.background = static_cast<int16_t>(v - 100);  // bright backgrounds
            break;  // the rest have no place on this screen
        }
        if (std::memcmp(&before, &r, sizeof r) != 0 || v == 0) changed = true;
    }
    return changed;
}

}  // namespace

uint16_t applyAttributeList(uint16_t attribute, const char* text, const char* separators) {
    Rendition r = renditionOf(attribute);
    if (!applyRenditionList(r, text, separators)) return attribute;
    return attributeOf(r);
}

void resetGraphicRendition() {
    state.rendition = Rendition{};
    display::textAttribute() = plainAttribute;
}

void selectGraphicRendition() {
    bool onlySeparators = true;
    for (const char* p = state.sequenceBuffer.data(); *p != 0 && *p != 'm'; ++p) {
        if (*p != ';') onlySeparators = false;
    }
    if (onlySeparators) {
        resetGraphicRendition();
        return;
    }
    Rendition& r = state.rendition;
    // Another attribute was put in place (DECRC, a reset): it is what the host has now.
    if (r.attribute != display::textAttribute()) r = renditionOf(display::textAttribute());
    if (applyRenditionList(r, state.sequenceBuffer.data(), ";m")) {
        r.attribute = attributeOf(r);
        display::textAttribute() = r.attribute;
    }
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
        settings::selectHostStatusLine(0);
        keepCursorOnScreen();
        break;
    case 2:  // the host-writable status line
        display::releaseBottomLine();
        settings::selectHostStatusLine(1);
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
            settings::selectStatusLineActive(1);
        }
        break;
    case 0:  // back to the main display
        if (terminal.statusLineActive == 1) {
            display::moveCursorAbsolute(0, 0);
            // Stored without placing the console cursor: it follows the next character.
            screen.cursorRow = state.mainCursorRow;
            screen.cursorColumn = state.mainCursorColumn;
            settings::selectStatusLineActive(0);
            settings::selectHostStatusLine(0);
            display::showConsoleKeyLine();
            keepCursorOnScreen();
        }
        break;
    default: break;
    }
}

void softReset() {
    resetModes();
    resetGraphicRendition();
    // The keys as at power-up; autowrap as the user chose it.
    settings::softResetHostModes();
}

void resetToInitialState() {
    // The main screen is the one cleared; nothing of the host's paste mode stays.
    display::leaveAlternateScreen();
    display::resetScreen();
    resetModes();
    resetGraphicRendition();
    keyboard::state.bracketedPaste = 0;
    display::setScreenReversed(0);
    screen.fillCharacter = 0x20;
    display::eraseInDisplay(2);
    core::initTabStops();
    // The modes a host switches and the status line, back to what the user
    // chose (local echo given for this run stays as given).
    settings::resetHostModes();
    if (terminal.hostStatusLine == 1) display::releaseBottomLine();
    display::moveCursorAbsolute(0, 0);
}

}  // namespace kombu::vt
