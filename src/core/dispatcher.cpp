// The received-data dispatcher: each byte taken from the line is text for the
// screen, a C0 or C1 control, the start of an escape sequence or the host's
// XON/XOFF.  When too much is waiting it stops the host and drains the buffer
// onto the screen until little is left.
//
// Where a received byte goes: line::receiveByte takes it (and records it for
// the back scroll, the log and the send-string wait window), then
//   ESC, and 8-bit CSI / DCS in DEC Kanji mode  -> vt:: reader, which pulls the
//                                                  rest of the sequence itself
//   C0 controls and DEL                         -> dispatchC0 below
//   C1 controls (DEC Kanji mode only)           -> dispatchC1 below
//   text                                        -> display::putTerminalByte,
//     DEC Kanji pairs converted to Shift-JIS here first, Shift-JIS pairs put
//     together by the writer; the shifted-in graphic set (either Kanji code)
//     and DEC Kanji's SS2 katakana -> putPlainByte.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/control_codes.h"
#include "core/core.h"
#include "core/platform.h"
#include "display/display.h"
#include "kanji/kanji.h"
#include "line/line.h"
#include "settings/settings.h"
#include "vt/vt.h"

namespace kombu::core {

// The PC-9801 codes shown for the DEC special graphics 0x60..0x7F.  The
// pictures of HT, FF, CR, LF and VT are the cells 0x09, 0x0C, 0x0D, 0x0A and
// 0x0B, which the screen shows as the pictures of those controls; the scan
// lines 1 and 9 are the upper and lower eighth blocks; what has no glyph of
// its own shows the circle 0xED.
const std::array<uint8_t, 32> specialGraphicsMap{
    0xEA, 0x83, 0x09, 0x0C, 0x0D, 0x0A, 0x30, 0xED,  // 0x60..0x67
    0xED, 0x0B, 0x9B, 0x99, 0x98, 0x9A, 0x8F, 0x94,  // 0x68..0x6F
    0xED, 0x95, 0xED, 0x80, 0x93, 0x92, 0x90, 0x91,  // 0x70..0x77
    0x96, 0x3C, 0x3E, 0xED, 0xED, 0xED, 0xA5, 0x7F,  // 0x78..0x7F
};

namespace {

using settings::terminal;

using controls::DEL;
using controls::ESC;
// What a SUB received as a character, and a stray DEC Kanji first byte,
// leave on the screen: a byte spoiled on its way.
constexpr uint8_t spoiledByteMark = 0xE9;
constexpr int16_t indicatorRow = 24;

bool byteTaken(line::ReceiveResult received) { return received.result == line::byteReceived; }

void showHex(uint8_t byte) {
    constexpr char digits[] = "0123456789ABCDEF";
    const char text[3] = {digits[byte >> 4], digits[byte & 0x0F], 0};
    // A lead byte the host left pending before hex display was turned on must
    // not pair with the digits; it completes once hex display is off again.
    display::putOwnText(text);
}

// The GL sets reach a Shift-JIS line too: there the bytes 0x20..0x7E are
// single characters unless a lead byte waits for its trail.
bool shiftJisGraphic(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E && !display::leadBytePending(); }

// The set a single shift took the next character from, given once.
[[gnu::noinline]] void putSingleShifted(uint8_t byte, int16_t set) {
    display::putPlainByte(mapGraphicByte(state.graphicSets[set], byte));
}

// A stray DEC Kanji first byte costs one mark; the byte after it is then
// what it is (text, a C1 control, the first byte of the next pair).  Out of
// line: the path of every other byte stays small.
[[gnu::noinline]] void showStrayFirstByte() { display::putPlainByte(spoiledByteMark); }

void dispatchByte(uint8_t byte) {
    if (byte == ESC) {
        vt::readSequence(byte);
        return;
    }
    if (byte <= 0x1F || byte == DEL) {
        dispatchC0(byte);
        return;
    }
    // SS2 reaches the next byte that is not a control, and only that one.
    const bool singleShifted = state.singleShiftTwo == 1;
    state.singleShiftTwo = 0;
    // SS2 and SS3 (ESC N, ESC O) reach the next character, GL or not.
    const int16_t glShift = state.singleShiftSet;
    state.singleShiftSet = 0;
    if (terminal.decKanji == 1 && state.displayLeadByte != 0) {
        const uint16_t first = state.displayLeadByte;
        state.displayLeadByte = 0;
        if (const uint16_t code = kanji::decKanjiPairAsShiftJis(first, byte); code != 0) {
            display::putTerminalByte(static_cast<uint8_t>(code >> 8));
            display::putTerminalByte(static_cast<uint8_t>(code));
            return;
        }
        showStrayFirstByte();
    }
    if (terminal.decKanji == 1 && singleShifted && byte >= 0xA1 && byte <= 0xDF) {
        display::putPlainByte(byte);  // one half-width katakana
    } else if (terminal.decKanji == 1 && byte >= 0xA0 && byte <= 0xFE) {
        state.displayLeadByte = byte;
    } else if (terminal.decKanji == 1 && byte >= 0x80 && byte <= 0x9F) {
        dispatchC1(byte);
    } else if (glShift != 0 && byte <= 0x7E && (terminal.decKanji == 1 || shiftJisGraphic(byte))) {
        putSingleShifted(byte, glShift);
    } else if (state.graphicsShifted == 1 && (terminal.decKanji == 1 || shiftJisGraphic(byte))) {
        display::putPlainByte(mapGraphicByte(state.graphicSets[state.invokedSet], byte));
    } else {
        // Shift-JIS pairs are put together by the writer itself.
        display::putTerminalByte(byte);
    }
}

}  // namespace

namespace {

// ---- Text in runs ----
//
// Byte by byte, a character of text costs three BIOS calls, its recording and
// a placing of the console cursor.  A run of text that the dispatcher would
// hand to putTerminalByte as it comes is written here in one go instead, with
// the same cells, cursor, back scroll, log and wait window, and counted as
// one receive service per byte.  A run begins only where nothing is held (no
// lead byte of either code, no SS2) and ends before any control but SO and
// SI (which shift the graphic set in and out within it), before a graphic
// that maps to a control, before a pair whose second byte has not arrived,
// and where the caller's count of bytes runs out.

bool textRunCanStart() {
    if (state.textRuns != 1 || state.singleShiftTwo != 0 || state.singleShiftSet != 0 || display::leadBytePending())
        return false;
    return !(terminal.decKanji == 1 && state.displayLeadByte != 0) && !line::recorderHoldsByte();
}

// A double-byte character as putTerminalByte receives it: Shift-JIS, lead first.
bool writesAsPair(uint16_t lead, uint16_t trail) {
    return kanji::isShiftJisLeadByte(static_cast<uint8_t>(lead)) && trail > 0x1F;
}

// Single-byte text that can go in one stretch.
bool plainDecByte(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }
bool plainShiftJisByte(uint8_t byte) { return byte > 0x1F && byte != DEL && !kanji::isShiftJisLeadByte(byte); }

using controls::SI;
using controls::SO;

// Writes the single-byte text at the front of 'bytes' in one stretch, its
// graphic bytes mapped while the graphic set is shifted in; gives its length.
// The length of the printable ASCII (0x20..0x7E) at the front of 'bytes',
// looked at eight bytes at a time; a multiple of eight, the rest left to the
// byte-by-byte look.  A byte below 0x20 borrows into its top bit when 0x20 is
// taken from it, one above 0x7E carries into it when 1 is added.
uint16_t printableWords(const uint8_t* bytes, uint16_t count) {
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t tops = 0x8080808080808080;
    uint16_t length = 0;
    while (count - length >= 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + length, sizeof word);
        const uint64_t below = (word - ones * 0x20) & ~word;
        const uint64_t above = (word + ones * 0x01) | word;
        if (((below | above) & tops) != 0) break;
        length = static_cast<uint16_t>(length + 8);
    }
    return length;
}

template <bool (*plain)(uint8_t)>
uint16_t writeStretch(const uint8_t* bytes, uint16_t count) {
    uint16_t length = 0;
    if (state.graphicsShifted == 0) {
        // Printable ASCII is plain text for either code.
        length = printableWords(bytes, count);
        while (length < count && plain(bytes[length])) ++length;
        if (length != 0) display::putTextBytes(bytes, length);
        return length;
    }
    std::array<uint8_t, 128> mapped;
    const uint8_t designation = state.graphicSets[state.invokedSet];
    while (length < count && length < mapped.size() && plain(bytes[length])) {
        mapped[length] = mapGraphicByte(designation, bytes[length]);
        ++length;
    }
    if (length != 0) display::putTextBytes(mapped.data(), length);
    return length;
}

// SO and SI in a run: G1 or G0 invoked, as dispatchC0 does.
bool takeShift(uint8_t byte) {
    if (byte != SO && byte != SI) return false;
    invokeGraphicSet(byte == SO ? 1 : 0);
    return true;
}

// Writes the DEC Kanji text at the front of 'bytes' and gives its length.
uint16_t writeDecKanjiRun(const uint8_t* bytes, uint16_t count) {
    uint16_t at = 0;
    while (at < count) {
        const uint16_t stretch = writeStretch<plainDecByte>(bytes + at, static_cast<uint16_t>(count - at));
        const uint16_t single = stretch != 0 ? stretch : (takeShift(bytes[at]) ? 1 : 0);
        if (single != 0) {
            at = static_cast<uint16_t>(at + single);
            continue;
        }
        // The pairs that follow one another, written together.
        std::array<uint16_t, 64> pairs;
        uint16_t taken = 0;
        while (taken < pairs.size() && at + 1 < count) {
            const uint16_t code = kanji::decKanjiPairAsShiftJis(bytes[at], bytes[at + 1]);
            if (code == 0 || !writesAsPair(code >> 8, code & 0xFF)) break;
            pairs[taken++] = code;
            at = static_cast<uint16_t>(at + 2);
        }
        if (taken == 0) break;
        display::putTextPairs(pairs.data(), taken);
    }
    return at;
}

// Writes the Shift-JIS text at the front of 'bytes' and gives its length.
uint16_t writeShiftJisRun(const uint8_t* bytes, uint16_t count) {
    uint16_t at = 0;
    while (at < count) {
        const uint16_t stretch = writeStretch<plainShiftJisByte>(bytes + at, static_cast<uint16_t>(count - at));
        if (stretch != 0) {
            at = static_cast<uint16_t>(at + stretch);
            continue;
        }
        if (takeShift(bytes[at])) {
            ++at;
            continue;
        }
        // Lead bytes with their trails; DEL between the two is a control of its own.
        std::array<uint16_t, 64> pairs;
        uint16_t taken = 0;
        while (taken < pairs.size() && at + 1 < count && kanji::isShiftJisLeadByte(bytes[at]) && bytes[at + 1] > 0x1F &&
               bytes[at + 1] != DEL) {
            pairs[taken++] = static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
            at = static_cast<uint16_t>(at + 2);
        }
        if (taken == 0) break;
        display::putTextPairs(pairs.data(), taken);
    }
    return at;
}

// A run of at most 'limit' bytes of text, written and taken; 0 when the next
// byte must go its own way.
// 'bytes' and 'count' are what waits at the front of the receive buffer.
uint16_t takeTextRun(const uint8_t* bytes, uint16_t count, uint16_t limit) {
    if (!textRunCanStart()) return 0;
    count = std::min({count, limit, line::textRunLimit()});
    // Written before it is taken: taking it may move the bytes.
    const uint16_t length = terminal.decKanji == 1 ? writeDecKanjiRun(bytes, count) : writeShiftJisRun(bytes, count);
    if (length == 0) return 0;
    display::placeCursorAfterText();
    line::takeReceivedRun(bytes, length);
    return length;
}

// Line feeds one after the other with the cursor on the scrolling region's
// bottom margin: each would scroll the region one row, so the region is
// scrolled by their count in one go (the rows leaving the top recorded one
// by one, in order).  At most 'limit' of them; 0 when the next byte is not
// such a line feed or it is the only one.
uint16_t takeLineFeedRun(const uint8_t* bytes, uint16_t count, uint16_t limit) {
    using controls::LF;
    if (terminal.newLine == 1 || !display::lineFeedAtBottom()) return 0;
    count = std::min({count, limit, line::textRunLimit()});
    uint16_t length = 0;
    while (length < count && bytes[length] == LF) ++length;
    if (length < 2) return 0;
    display::lineFeedsAtBottom(length);
    line::takeReceivedRun(bytes, length);
    return length;
}

// One receive service, as serviceReceive does it.  Outside a drain a run of
// text of up to 'services' bytes stands for that many services, one per
// byte; inside one, runs end where the count falls below xonThreshold, as
// the byte-by-byte drain would.  Gives the services done.
template <void (*handle)(uint8_t), bool inRuns>
int16_t takeReceivedBytes(int16_t services) {
    uint16_t waiting = line::bytesWaiting();
    if (waiting == 0) return 1;
    bool draining = false;
    if (waiting > state.xoffThreshold) {
        line::pauseHost();
        draining = true;
    }
    int16_t done = 1;
    do {
        const uint16_t limit =
            draining ? static_cast<uint16_t>(waiting - state.xonThreshold + 1) : static_cast<uint16_t>(services);
        // A run of text or of line feeds, or a whole control sequence, at once.
        uint16_t run = 0;
        bool sequenceTaken = false;
        if (inRuns && state.textRuns == 1) {
            const uint8_t* bytes = nullptr;
            const uint16_t count = line::peekReceived(bytes);
            if (count != 0 && bytes[0] == ESC) {
                sequenceTaken = vt::readWholeControlSequence();
            } else if (count != 0 && bytes[0] == controls::LF) {
                run = takeLineFeedRun(bytes, count, limit);
            } else if (count != 0) {
                run = takeTextRun(bytes, count, limit);
            }
        }
        if (run != 0) {
            if (!draining) done = static_cast<int16_t>(run);
        } else if (!sequenceTaken) {
            uint8_t byte = 0;
            // Nothing to take after all: never leave the host paused behind us.
            if (!byteTaken(line::receiveByte(byte))) {
                if (draining) line::resumePausedHost();
                return done;
            }
            handle(byte);
        }
        if (draining) {
            waiting = line::bytesWaiting();
            if (waiting < state.xonThreshold) {
                // A sequence that took every byte and waited for its rest has
                // resumed the host already: one XON, not two.
                line::resumePausedHost();
                draining = false;
            }
        }
    } while (draining);
    return done;
}

}  // namespace

int16_t serviceReceiveUpTo(int16_t services) {
    if (services < 1) services = 1;
    line::LineStatus lineStatus = line::readLineStatus();
    if (terminal.showControls == 1) {
        // Hex display: every byte shown, none interpreted, errors not looked at.
        return takeReceivedBytes<showHex, false>(services);
    }
    if ((lineStatus.status & line::lineErrorMask) != 0) {
        line::resetLineErrors();
        return 1;
    }
    return takeReceivedBytes<dispatchByte, true>(services);
}

void serviceReceive() { serviceReceiveUpTo(1); }

void serviceReceives(int16_t services) {
    while (services > 0) {
        services = static_cast<int16_t>(services - serviceReceiveUpTo(services));
        // A service that finds nothing waiting does nothing: the rest of the
        // pass's services would do the same, so the pass goes back to the keys.
        if (line::bytesWaiting() == 0) return;
    }
}

void dispatchC0(uint8_t byte) {
    switch (byte) {
    case controls::BEL: platform::writeConsole("\x07"); break;
    case controls::BS: display::backspace(); break;
    case controls::HT: display::horizontalTab(); break;
    case controls::LF:
    case controls::VT:
        if (terminal.newLine == 1) display::putTerminalByte(controls::CR);
        display::putTerminalByte(controls::LF);
        break;
    case controls::FF:
        if (terminal.formFeedAsLineFeed == 1) {
            display::putTerminalByte(controls::LF);
        } else {
            display::eraseInDisplay(2);
            display::moveCursorAbsolute(0, 0);
        }
        break;
    case controls::CR:
        display::putTerminalByte(controls::CR);
        if (terminal.receiveCrLf == 1) display::putTerminalByte(controls::LF);
        break;
    case controls::SO: invokeGraphicSet(1); break;  // SO, LS1
    case controls::SI: invokeGraphicSet(0); break;  // SI, LS0
    case controls::XON:                             // DC1
        if (terminal.xonXoff == 1) {
            state.xoffReceived = 0;
            showXoffIndicator();
        }
        break;
    case controls::XOFF:  // DC3
        if (terminal.xonXoff == 1) {
            state.xoffReceived = 1;
            showXoffIndicator();
        }
        break;
    case controls::SUB: display::putPlainByte(spoiledByteMark); break;
    default: break;  // NUL, ENQ, CAN outside a sequence, DEL and the rest: ignored
    }
}

void dispatchC1(uint8_t byte) {
    switch (byte) {
    case controls::IND: vt::index(); break;
    case controls::NEL: vt::nextLine(); break;
    case controls::HTS: vt::setTabStop(); break;
    case controls::RI: vt::reverseIndex(); break;
    case controls::SS2: state.singleShiftTwo = 1; break;
    case controls::DCS: vt::readSequence(byte); break;
    case controls::CSI: vt::readSequence(byte); break;
    default: break;  // SS3, ST and the rest: consumed
    }
}

uint8_t mapSpecialGraphic(uint8_t byte) {
    if (byte >= 0x60 && byte <= 0x7F) return specialGraphicsMap[byte - 0x60];
    if (byte == 0x5F) return ' ';  // the blank of the special graphics
    return byte;
}

uint8_t mapGraphicByte(uint8_t designation, uint8_t byte) {
    switch (designation) {
    case '0': return mapSpecialGraphic(byte);  // DEC special graphics
    case 'I':                                  // JIS katakana: the half-width katakana cells
        return byte >= 0x21 && byte <= 0x5F ? static_cast<uint8_t>(byte + 0x80) : byte;
    default: return byte;  // ASCII; JIS Roman, which the screen shows as ASCII
    }
}

namespace {

// The sets whose bytes show as other cells than ASCII's.
bool setMapsBytes(uint8_t designation) { return designation == '0' || designation == 'I'; }

void noteInvokedSet() { state.graphicsShifted = setMapsBytes(state.graphicSets[state.invokedSet]) ? 1 : 0; }

}  // namespace

void designateGraphicSet(int16_t set, uint8_t finalByte) {
    if (set < 0 || set > 3) return;
    switch (finalByte) {
    case 'B':  // ASCII
    case '0':  // DEC special graphics
    case 'J':  // JIS Roman
    case 'I':  // JIS katakana
        state.graphicSets[set] = finalByte;
        break;
    default: return;  // sets the screen has no cells for keep what was there
    }
    noteInvokedSet();
}

void invokeGraphicSet(int16_t set) {
    if (set < 0 || set > 3) return;
    state.invokedSet = set;
    noteInvokedSet();
}

void singleShift(int16_t set) {
    if (set == 2 || set == 3) state.singleShiftSet = set;
}

void resetGraphicSets() {
    state.graphicSets = initialGraphicSets;
    state.invokedSet = 0;
    state.singleShiftSet = 0;
    noteInvokedSet();
}

void showXoffIndicator() {
    // What row 24 shows: 1 the host's XOFF (while it holds: flow control
    // switched off frees the keys and takes it away), 2 a low CTS, 0 nothing.
    const uint16_t held = heldByXoff() ? 1 : (state.ctsHeld == 1 ? 2 : 0);
    if (held == state.shownXoffState) return;
    // An indicator shown before flow control was switched off is taken away.
    const bool wasShown = state.shownXoffState == 1 || state.shownXoffState == 2;
    state.shownXoffState = held;
    if (terminal.xonXoff != 1 && terminal.rtsCts != 1 && !wasShown) return;

    // A Shift-JIS lead byte the host left pending must not pair with "XOFF".
    display::showMessageAt(0, indicatorRow, display::xoffColour, held == 1 ? "XOFF" : (held == 2 ? "CTS " : "    "));
}

bool heldByXoff() { return terminal.xonXoff == 1 && state.xoffReceived == 1; }

int16_t hostHoldsTerminal() {
    // The device's CTS is asked only while RTS/CTS is on and the port is there.
    const int16_t ctsLow = terminal.rtsCts == 1 && state.lineGone == 0 && platform::rs232ClearToSend() == 0 ? 1 : 0;
    // Also after the settings screen changed the flow control, an indicator
    // once drawn follows what holds now (it returns at once when nothing changed).
    if (ctsLow != state.ctsHeld || state.shownXoffState != 0xFFFF) {
        state.ctsHeld = ctsLow;
        showXoffIndicator();
    }
    if (heldByXoff()) return 1;
    return state.ctsHeld;
}

void setFlowThresholds() {
    int16_t size = terminal.receiveBufferSize;
    // A stray settings word must not index past the table.
    if (size < 0 || size > 3) size = 0;
    state.xonThreshold = flowThresholdTable[size];
    state.xoffThreshold = flowThresholdTable[4 + size];
}

}  // namespace kombu::core
