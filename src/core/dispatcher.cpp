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
#include <array>

#include "core/core.h"
#include "core/platform.h"
#include "display/display.h"
#include "kanji/kanji.h"
#include "line/line.h"
#include "settings/settings.h"
#include "vt/vt.h"

namespace kombu::core {

// The PC-9801 codes shown for the DEC special graphics 0x60..0x7F.  The
// pictures of HT, FF, CR, LF and VT have no glyph and keep their control codes.
const std::array<uint8_t, 32> specialGraphicsMap{
    0xEA, 0x83, 0x09, 0x0C, 0x0D, 0x0A, 0x30, 0xED,  // 0x60..0x67
    0xED, 0x0B, 0x9B, 0x99, 0x98, 0x9A, 0x8F, 0xED,  // 0x68..0x6F
    0xED, 0x95, 0xED, 0xED, 0x93, 0x92, 0x90, 0x91,  // 0x70..0x77
    0x96, 0x3C, 0x3E, 0xED, 0xED, 0xED, 0xA5, 0x7F,  // 0x78..0x7F
};

namespace {

using display::screen;
using settings::terminal;

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t DEL = 0x7F;
constexpr uint8_t SUB = 0x1A;
constexpr uint8_t substituteMark = 0xE9;
constexpr int16_t indicatorRow = 24;

bool byteTaken(uint16_t status) { return (status & 0xFF) == 0; }

void showHex(uint8_t byte) {
    constexpr char digits[] = "0123456789ABCDEF";
    const char text[3] = {digits[byte >> 4], digits[byte & 0x0F], 0};
    // A lead byte the host left pending before hex display was turned on must
    // not pair with the digits; it completes once hex display is off again.
    const uint16_t pendingLead = screen.pendingLeadByte;
    screen.pendingLeadByte = 0;
    display::putTerminalString(text);
    screen.pendingLeadByte = pendingLead;
}

// SO selects the special graphics on a Shift-JIS line too: there the bytes
// 0x60..0x7E are single characters unless a lead byte waits for its trail.
bool shiftJisGraphic(uint8_t byte) {
    return byte >= 0x60 && byte <= 0x7E && screen.pendingLeadByte == 0;
}

// A stray DEC Kanji first byte costs one mark; the byte after it is then
// what it is (text, a C1 control, the first byte of the next pair).  Out of
// line: the path of every other byte stays small.
[[gnu::noinline]] void showStrayFirstByte() { display::putPlainByte(substituteMark); }

void dispatchByte(uint8_t byte) {
    if (byte == ESC) {
        vt::readEscapeSequence();
        return;
    }
    if (byte <= 0x1F || byte == DEL) {
        dispatchC0(byte);
        return;
    }
    // SS2 reaches the next byte that is not a control, and only that one.
    const bool singleShifted = singleShiftTwo == 1;
    singleShiftTwo = 0;
    if (terminal.decKanji == 1 && displayLeadByte != 0) {
        const uint16_t first = displayLeadByte;
        displayLeadByte = 0;
        if (kanji::isDecKanjiPair(first, byte)) {
            uint16_t lead = 0;
            uint16_t trail = 0;
            kanji::decKanjiToSjis(first, byte, lead, trail);
            display::putTerminalByte(static_cast<uint8_t>(lead));
            display::putTerminalByte(static_cast<uint8_t>(trail));
            return;
        }
        showStrayFirstByte();
    }
    if (terminal.decKanji == 1 && singleShifted && byte >= 0xA1 && byte <= 0xDF) {
        display::putPlainByte(byte);  // one half-width katakana
    } else if (terminal.decKanji == 1 && byte >= 0xA0 && byte <= 0xFE) {
        displayLeadByte = byte;
    } else if (terminal.decKanji == 1 && byte >= 0x80 && byte <= 0x9F) {
        dispatchC1(byte);
    } else if (graphicsShifted == 1 && (terminal.decKanji == 1 || shiftJisGraphic(byte))) {
        display::putPlainByte(mapSpecialGraphic(byte));
    } else {
        // Shift-JIS pairs are put together by the writer itself.
        display::putTerminalByte(byte);
    }
}

// 8-bit CSI and DCS begin reading here, so an abandoned sequence ends here.
template <typename Reader>
void readIntroducedSequence(Reader reader) {
    vt::inEscapeSequence = 1;
    reader();
    vt::inEscapeSequence = 0;
    vt::sequenceAborted = 0;
}

}  // namespace

namespace {

// The reader resumes the host itself when a sequence has taken every byte of
// a drain and must wait for the rest: the host gets one XON, not two.
void resumeDrainedHost() {
    if (line::hostPaused == 1) line::resumeHost();
}

// Takes one byte, or, when more than xoffThreshold are waiting, drains: the
// host is paused and bytes are taken until fewer than xonThreshold are left.
template <void (*handle)(uint8_t)>
void takeReceivedBytes() {
    const uint16_t waiting = line::bytesWaiting();
    if (waiting == 0) return;
    bool draining = false;
    if (waiting > xoffThreshold) {
        line::pauseHost();
        draining = true;
    }
    do {
        uint8_t byte = 0;
        // Nothing to take after all: never leave the host paused behind us.
        if (!byteTaken(line::receiveByte(byte))) {
            if (draining) resumeDrainedHost();
            return;
        }
        handle(byte);
        if (draining && line::bytesWaiting() < xonThreshold) {
            resumeDrainedHost();
            draining = false;
        }
    } while (draining);
}

}  // namespace

void serviceReceive() {
    line::LineStatus lineStatus = line::readLineStatus();
    if (terminal.showControls == 1) {
        // Hex display: every byte shown, none interpreted, errors not looked at.
        takeReceivedBytes<showHex>();
        return;
    }
    if ((lineStatus.status & line::lineErrorMask) != 0) {
        line::resetLineErrors();
        return;
    }
    takeReceivedBytes<dispatchByte>();
}

void dispatchC0(uint8_t byte) {
    switch (byte) {
    case 0x07:
        platform::writeConsole("\x07");
        break;
    case 0x08: {
        int16_t column = screen.cursorColumn;
        int16_t row = screen.cursorRow;
        if (column == 0 && row == 0) break;
        --column;
        if (column < screen.leftLimit) {
            // Back over the left edge to the end of the row above, never above row 0.
            column = screen.rightLimit;
            row = row > 0 ? static_cast<int16_t>(row - 1) : int16_t{0};
        }
        display::moveCursorAbsolute(column, row);
        break;
    }
    case 0x09: {
        int16_t column = screen.cursorColumn;
        uint8_t stop = column >= 0 && column < settings::tabStopCount ? settings::tabStops[column] : 0xFF;
        if (stop == 0xFF) {
            display::moveCursorAbsolute(screen.rightLimit, screen.cursorRow);
        } else if (stop <= screen.rightLimit) {
            display::moveCursorAbsolute(stop, screen.cursorRow);
        }
        break;
    }
    case 0x0A:
    case 0x0B:
        if (terminal.newLine == 1) display::putTerminalByte(0x0D);
        display::putTerminalByte(0x0A);
        break;
    case 0x0C:
        if (terminal.formFeedAsLineFeed == 1) {
            display::putTerminalByte(0x0A);
        } else {
            display::eraseInDisplay(2);
            display::moveCursorAbsolute(0, 0);
        }
        break;
    case 0x0D:
        display::putTerminalByte(0x0D);
        if (terminal.receiveCrLf == 1) display::putTerminalByte(0x0A);
        break;
    case 0x0E: graphicsShifted = 1; break;
    case 0x0F: graphicsShifted = 0; break;
    case line::XON:
        if (terminal.xonXoff == 1) {
            xoffReceived = 0;
            showXoffIndicator();
        }
        break;
    case line::XOFF:
        if (terminal.xonXoff == 1) {
            xoffReceived = 1;
            showXoffIndicator();
        }
        break;
    case SUB:
        display::putPlainByte(substituteMark);
        break;
    default:
        break;  // CAN outside a sequence and the rest: ignored
    }
}

void dispatchC1(uint8_t byte) {
    switch (byte) {
    case 0x84: vt::index(); break;
    case 0x85: vt::nextLine(); break;
    case 0x88: vt::setTabStop(); break;
    case 0x8D: vt::reverseIndex(); break;
    case 0x8E: singleShiftTwo = 1; break;  // SS2
    case 0x90: readIntroducedSequence(vt::readDeviceControlString); break;
    case 0x9B: readIntroducedSequence(vt::readControlSequence); break;
    default: break;  // SS3, ST and the rest: consumed
    }
}

uint8_t mapSpecialGraphic(uint8_t byte) {
    if (byte >= 0x60 && byte <= 0x7F) return specialGraphicsMap[byte - 0x60];
    return byte;
}

void showXoffIndicator() {
    // What row 24 shows: 1 the host's XOFF (while it holds: flow control
    // switched off frees the keys and takes it away), 2 a low CTS, 0 nothing.
    const uint16_t held = terminal.xonXoff == 1 && xoffReceived == 1 ? 1 : (ctsHeld == 1 ? 2 : 0);
    if (held == shownXoffState) return;
    // An indicator shown before flow control was switched off is taken away.
    const bool wasShown = shownXoffState == 1 || shownXoffState == 2;
    shownXoffState = held;
    if (terminal.xonXoff != 1 && terminal.rtsCts != 1 && !wasShown) return;

    const int16_t visible = screen.cursorVisible;
    const int16_t column = screen.cursorColumn;
    const int16_t row = screen.cursorRow;
    const int16_t bottomLine = screen.bottomLine;
    const int16_t colour = screen.colourNumber;
    // A Shift-JIS lead byte the host left pending must not pair with "XOFF".
    const uint16_t pendingLead = screen.pendingLeadByte;

    screen.bottomLine = indicatorRow;
    display::setColour(display::xoffColour);
    display::hideCursor();
    display::moveCursorAbsolute(0, indicatorRow);
    screen.pendingLeadByte = 0;
    display::putTerminalString(held == 1 ? "XOFF" : (held == 2 ? "CTS " : "    "));
    screen.pendingLeadByte = pendingLead;

    screen.bottomLine = bottomLine;
    display::setColour(colour);
    display::moveCursorAbsolute(column, row);
    if (visible == 1) display::showCursor();
}

int16_t hostHoldsTerminal() {
    // The device's CTS is asked only while RTS/CTS is on and the port is there.
    const int16_t ctsLow =
        terminal.rtsCts == 1 && lineGone == 0 && platform::rs232ClearToSend() == 0 ? 1 : 0;
    // Also after the settings screen changed the flow control, an indicator
    // once drawn follows what holds now (it returns at once when nothing changed).
    if (ctsLow != ctsHeld || shownXoffState != 0xFFFF) {
        ctsHeld = ctsLow;
        showXoffIndicator();
    }
    if (terminal.xonXoff == 1 && xoffReceived == 1) return 1;
    return ctsHeld;
}

void setFlowThresholds() {
    int16_t size = terminal.receiveBufferSize;
    // A stray settings word must not index past the table.
    if (size < 0 || size > 3) size = 0;
    xonThreshold = flowThresholdTable[size];
    xoffThreshold = flowThresholdTable[4 + size];
}

}  // namespace kombu::core
