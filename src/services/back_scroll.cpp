// Back scroll: the last 200 received lines, recorded byte by byte before the
// interpreter sees them, and the full-screen view that pages through them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/control_codes.h"
#include "display/display.h"
#include "kanji/kanji.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "services/services.h"

namespace kombu::services {

namespace {

constexpr int16_t lastLine = backScrollLines - 1;
constexpr int16_t lastColumn = 79;
constexpr int16_t viewTop = 1;  // rows 1..23 show recorded lines
constexpr int16_t viewBottom = 23;
constexpr int16_t viewRows = viewBottom - viewTop + 1;

void startNewLine() {
    BackScrollBuffer& b = backScroll;
    b.writeColumn = 0;
    if (++b.writeLine > lastLine) {
        b.writeLine = 0;
        b.hasWrapped = 1;
    }
    // After the ring has wrapped the line still holds text of 200 lines ago.
    b.lines[b.writeLine][0] = 0;
}

void storeByte(uint8_t byte) {
    BackScrollBuffer& b = backScroll;
    b.lines[b.writeLine][b.writeColumn] = static_cast<char>(byte);
    b.lines[b.writeLine][b.writeColumn + 1] = 0;
    b.isEmpty = 0;
    if (++b.writeColumn > lastColumn) startNewLine();
}

}  // namespace

void recordBackScroll(uint8_t byte) {
    BackScrollBuffer& b = backScroll;
    if (b.isEmpty == 1) {
        // Nothing stored yet (perhaps only LFs): start from a clean ring.
        for (auto& l : b.lines) l.fill(0);
        b.writeLine = 0;
        b.writeColumn = 0;
        b.hasWrapped = 0;
    }
    if (b.heldLeadByte != 0) {
        // The second byte of a pair, whatever it is: a pair never splits and
        // never starts right of column 77.
        if (b.writeColumn + 2 > lastColumn) startNewLine();
        b.lines[b.writeLine][b.writeColumn] = static_cast<char>(b.heldLeadByte);
        ++b.writeColumn;
        b.lines[b.writeLine][b.writeColumn] = 0;
        b.heldLeadByte = 0;
    } else if (kanji::isShiftJisLeadByte(byte)) {
        b.heldLeadByte = byte;
        return;
    } else if (byte == controls::LF) {
        startNewLine();
        return;
    }
    storeByte(byte);
}

void recordBackScrollText(const uint8_t* bytes, uint16_t count) {
    BackScrollBuffer& b = backScroll;
    uint16_t at = 0;
    while (at < count) {
        // A held lead byte or an empty ring take the byte's own way.
        if (b.isEmpty == 1 || b.heldLeadByte != 0) {
            recordBackScroll(bytes[at++]);
            continue;
        }
        if (kanji::isShiftJisLeadByte(bytes[at])) {
            if (at + 1 == count) {
                b.heldLeadByte = bytes[at++];
                continue;
            }
            // A pair never splits and never starts right of column 77.
            if (b.writeColumn + 2 > lastColumn) startNewLine();
            b.lines[b.writeLine][b.writeColumn] = static_cast<char>(bytes[at]);
            ++b.writeColumn;
            storeByte(bytes[at + 1]);
            at = static_cast<uint16_t>(at + 2);
            continue;
        }
        // Single-byte text up to the line's end goes in one piece; eight
        // bytes without bit 7 at a time hold no lead byte.
        const uint16_t room = static_cast<uint16_t>(std::min<int>(lastColumn + 1 - b.writeColumn, count - at));
        uint16_t length = 0;
        for (uint64_t word = 0; length + 8 <= room; length = static_cast<uint16_t>(length + 8)) {
            std::memcpy(&word, bytes + at + length, sizeof word);
            if ((word & 0x8080808080808080ull) != 0) break;
        }
        while (length < room && (length == 0 || !kanji::isShiftJisLeadByte(bytes[at + length]))) ++length;
        std::memcpy(b.lines[b.writeLine].data() + b.writeColumn, bytes + at, length);
        b.writeColumn = static_cast<int16_t>(b.writeColumn + length);
        b.lines[b.writeLine][b.writeColumn] = 0;
        at = static_cast<uint16_t>(at + length);
        if (b.writeColumn > lastColumn) startNewLine();
    }
}

int16_t orderBackScrollLines() {
    BackScrollBuffer& b = backScroll;
    if (b.isEmpty != 0) return -1;
    int16_t entry = 0;
    if (b.hasWrapped == 1 && b.writeLine != lastLine) {
        for (int16_t k = b.writeLine + 1; k <= lastLine; ++k) b.linePointers[entry++] = b.lines[k].data();
        for (int16_t k = 0; k <= b.writeLine; ++k) b.linePointers[entry++] = b.lines[k].data();
        return lastLine;
    }
    for (int16_t k = 0; k <= b.writeLine; ++k) b.linePointers[entry++] = b.lines[k].data();
    return b.writeLine;
}

namespace {

// A pair whose second byte was a NUL ends its stored line right behind the
// lead byte; drawn as it stands, that lead byte would take the first byte of
// the next line drawn as its second.
void drawRecordedLine(const char* line) {
    char shown[backScrollLineBytes];
    int16_t length = 0;
    while (length < backScrollLineBytes - 1 && line[length] != 0) {
        shown[length] = line[length];
        ++length;
    }
    int16_t at = 0;
    while (at < length) {
        if (!kanji::isShiftJisLeadByte(static_cast<uint8_t>(shown[at]))) {
            ++at;
        } else if (at + 1 < length) {
            at += 2;
        } else {
            length = at;  // the lone lead byte is not drawn
        }
    }
    shown[length] = 0;
    display::putLocalString(shown);
}

void lineEarlier(int16_t& top) {
    if (top <= 0) return;
    display::scrollRegionDown(0, viewTop, 79, viewBottom);
    display::moveCursorAbsolute(0, viewTop);
    --top;
    drawRecordedLine(backScroll.linePointers[top]);
}

void lineLater(int16_t& top, int16_t maxTop) {
    if (top >= maxTop) return;
    display::scrollRegionUp(0, viewTop, 79, viewBottom);
    display::moveCursorAbsolute(0, viewBottom);
    ++top;
    drawRecordedLine(backScroll.linePointers[top + viewRows - 1]);
}

}  // namespace

void runBackScrollView() {
    if (backScroll.isEmpty == 1) return;
    line::pauseHost();
    const int16_t newest = orderBackScrollLines();

    char modeLine[81];
    std::snprintf(modeLine, sizeof modeLine, "%-80.80s", "[ BACK SCROLL MODE ] ↑↓:スクロール  ESC:キャンセル");

    display::beginPopup();
    display::setColour(display::highlightColour);
    display::moveCursorAbsolute(0, 0);
    display::putLocalString(modeLine);
    display::setColour(display::textColour);
    display::drawKeyLabels(display::backScrollKeyLabels);
    display::eraseRectangle(0, viewTop, 79, viewBottom);

    // The newest line is the one being filled: it is never shown.
    int16_t top = newest >= viewRows ? static_cast<int16_t>(newest - viewRows) : 0;
    const int16_t maxTop = top;
    for (int16_t i = 0; i < viewRows; ++i) {
        if (top + i < newest) {
            display::moveCursorAbsolute(0, static_cast<int16_t>(viewTop + i));
            drawRecordedLine(backScroll.linePointers[top + i]);
        }
    }

    namespace keys = keyboard::keys;
    for (bool leave = false; !leave;) {
        uint8_t shift = 0;
        switch (keyboard::readKey(&shift)) {
        case keys::escape:
        case keys::returnKey:
        case keys::f1:
        case keys::f2: leave = true; break;
        case keys::up:
        case keys::f3:
        case keys::ctrlE: lineEarlier(top); break;
        case keys::down:
        case keys::f4:
        case keys::ctrlX: lineLater(top, maxTop); break;
        case keys::rollDown:
        case keys::ctrlR:
            for (int16_t i = 0; i < viewRows; ++i) lineEarlier(top);
            break;
        case keys::rollUp:
        case keys::ctrlC:
            for (int16_t i = 0; i < viewRows; ++i) lineLater(top, maxTop);
            break;
        default: break;
        }
    }

    display::endPopup();
    line::resumeHost();
}

}  // namespace kombu::services
