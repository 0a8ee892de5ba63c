// The pull reader: after ESC (or 8-bit CSI / DCS) the rest of the sequence is
// taken straight from the line, collected in sequenceBuffer and dispatched.
// A CAN or SUB inside a sequence makes receiveByte report no byte and set
// sequenceAborted; every step below stops at once when it sees that, so an
// abandoned sequence never acts.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/control_codes.h"
#include "core/core.h"
#include "display/display.h"
#include "line/line.h"
#include "settings/settings.h"
#include "vt/vt.h"

namespace kombu::vt {
namespace {

constexpr int16_t noByte = -1;
constexpr int storedBytesLimit = 255;  // the buffer's last byte always stays 0

bool isLetter(int16_t byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }

bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool readDecimal(const char*& text, int16_t& value) {
    const char* p = text;
    while (isWhiteSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9') return false;
    int32_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Past 32768 the result is saturated anyway; stop growing.
        if (magnitude <= 32768) magnitude = magnitude * 10 + (*p - '0');
    }
    value = saturate(negative ? -magnitude : magnitude);
    text = p;
    return true;
}

namespace {

// A whole control sequence taken from the line at once, read from here.
std::array<uint8_t, 256> wholeSequence{};
const uint8_t* prefetched = nullptr;
uint16_t prefetchedCount = 0;

using controls::ESC;
// Longer sequences go byte by byte, which stores what fits.
constexpr uint16_t wholeSequenceLimit = 200;

}  // namespace

bool readWholeControlSequence() {
    if (core::textRuns != 1) return false;
    const uint8_t* bytes = nullptr;
    const uint16_t count = std::min(line::peekReceived(bytes), wholeSequenceLimit);
    if (count < 3 || bytes[0] != ESC || bytes[1] != '[') return false;
    uint16_t length = 0;
    for (uint16_t at = 2; at < count && length == 0; ++at) {
        if (bytes[at] < 0x20 || bytes[at] > 0x7E) return false;
        if (isFinalByte(bytes[at])) length = static_cast<uint16_t>(at + 1);
    }
    if (length == 0) return false;
    // Copied before it is taken: taking it may move the bytes.
    std::memcpy(wholeSequence.data(), bytes, length);
    line::takeReceivedRun(bytes, length, bytes);
    // A line error costs the controller's flags, not the bytes.
    if ((line::readLineStatus().status & line::lineErrorMask) != 0) line::resetLineErrors();
    prefetched = wholeSequence.data() + 1;
    prefetchedCount = static_cast<uint16_t>(length - 1);
    readEscapeSequence();
    prefetchedCount = 0;
    return true;
}

int16_t nextSequenceByte() {
    if (prefetchedCount != 0) {
        --prefetchedCount;
        return *prefetched++;
    }
    uint8_t byte = 0;
    uint16_t status = line::receiveByte(byte);
    if ((status & 0xFF) != 0) return noByte;
    // A line error costs the controller's flags, not the byte.
    if (((status >> 8) & line::lineErrorMask) != 0) line::resetLineErrors();
    return byte;
}

bool isFinalByte(int16_t byte) { return isLetter(byte) || byte == '@' || byte == '}' || byte == '~'; }

void readEscapeSequence() {
    inEscapeSequence = 1;
    int16_t byte = nextSequenceByte();
    if (sequenceAborted == 0) {
        if (byte == '[') {
            readControlSequence();
        } else {
            dispatchEscape(byte);
        }
    }
    // The point where reading began: an abandoned sequence ends here too.
    inEscapeSequence = 0;
    sequenceAborted = 0;
}

void readControlSequence() {
    int16_t byte = nextSequenceByte();
    if (byte == noByte || sequenceAborted != 0) return;
    if (byte == '?') {
        dispatchPrivateSequence();
    } else {
        dispatchControlSequence(byte);
    }
}

namespace {

// The rest of a control sequence taken whole when it has all arrived and
// holds only parameter, intermediate and final bytes: stored from
// 'position' on and recorded as byte by byte.  The final byte, or noByte
// when the bytes must be read one at a time.
int16_t takeWholeSequence(int position) {
    if (core::textRuns != 1) return noByte;
    if (prefetchedCount != 0) {
        // A sequence taken whole: what is left of it ends with its only final byte.
        const uint16_t length = prefetchedCount;
        if (position + length > storedBytesLimit || !isFinalByte(prefetched[length - 1])) return noByte;
        std::memcpy(sequenceBuffer.data() + position, prefetched, length);
        const uint8_t finalByte = prefetched[length - 1];
        prefetched += length;
        prefetchedCount = 0;
        return finalByte;
    }
    const uint8_t* bytes = nullptr;
    const uint16_t count = line::peekReceived(bytes);
    for (int at = 0; at < count && position + at < storedBytesLimit; ++at) {
        const uint8_t byte = bytes[at];
        if (byte < 0x20 || byte > 0x7E) return noByte;
        if (!isFinalByte(byte)) continue;
        const auto length = static_cast<uint16_t>(at + 1);
        std::memcpy(sequenceBuffer.data() + position, bytes, length);
        line::takeReceivedRun(bytes, length, bytes);
        // A line error costs the controller's flags, not the bytes.
        if ((line::readLineStatus().status & line::lineErrorMask) != 0) line::resetLineErrors();
        return byte;
    }
    return noByte;
}

}  // namespace

namespace {

// The buffer cleared by the C library's memset: for a size it knows, the
// compiler stores string by string (rep stos), which costs more than the
// rest of a short sequence.
void clearSequenceBuffer() {
    std::size_t bytes = sequenceBuffer.size();
    asm("" : "+r"(bytes));  // the size hidden from the optimiser
    std::memset(sequenceBuffer.data(), 0, bytes);
}

}  // namespace

int16_t collectParameters(int16_t first) {
    clearSequenceBuffer();
    int position = 0;
    if (first != 0) {
        sequenceBuffer[0] = static_cast<char>(first);
        position = 1;
        if (isFinalByte(first)) return first;
    }
    if (const int16_t finalByte = takeWholeSequence(position); finalByte != noByte) return finalByte;
    int16_t byte = noByte;
    while (position < storedBytesLimit) {
        byte = nextSequenceByte();
        if (byte == noByte || sequenceAborted != 0) return noByte;
        sequenceBuffer[position] = static_cast<char>(byte);
        if (isFinalByte(byte)) return byte;
        ++position;
    }
    // Over-long: the last byte stored is no final byte, so nothing matches it.
    return static_cast<int16_t>(static_cast<uint8_t>(sequenceBuffer[storedBytesLimit - 1]));
}

int16_t firstParameter(int16_t /*finalByte*/) {
    if (isLetter(static_cast<uint8_t>(sequenceBuffer[0]))) return 0;
    const char* text = sequenceBuffer.data();
    int16_t value = 0;
    return readDecimal(text, value) ? value : 0;
}

void dispatchEscape(int16_t byte) {
    switch (byte) {
    case ' ':
    case '#':
    case '(':
    case ')':
    case '*':
    case '+':
        // Designations and line sizes: the PC-9801 screen has one set and one size.
        nextSequenceByte();
        break;
    case '!':
        if (nextSequenceByte() == 'p' && sequenceAborted == 0) display::resetScreen();
        break;
    case '7': saveCursor(); break;
    case '8': restoreCursor(); break;
    case '=': settings::terminal.keypadApplication = 1; break;
    case '>': settings::terminal.keypadApplication = 0; break;
    case 'D': index(); break;
    case 'E': nextLine(); break;
    case 'H': setTabStop(); break;
    case 'M': reverseIndex(); break;
    case 'P': readDeviceControlString(); break;
    case 'Z': identify(); break;
    case 'c': display::resetScreen(); break;
    default: break;  // consumed without effect
    }
}

void dispatchControlSequence(int16_t first) {
    int16_t finalByte = collectParameters(first);
    if (sequenceAborted != 0) return;
    switch (finalByte) {
    case '@': insertCharacters(); break;
    case 'A': cursorUp(); break;
    case 'B': cursorDown(); break;
    case 'C': cursorForward(); break;
    case 'D': cursorBackward(); break;
    case 'H':
    case 'f': cursorPosition(finalByte); break;
    case 'J': eraseDisplay(); break;
    case 'K': eraseLine(); break;
    case 'L': insertLines(); break;
    case 'M': deleteLines(); break;
    case 'P': deleteCharacters(); break;
    case 'X': eraseCharacters(); break;
    case 'c': deviceAttributes(); break;
    case 'g': clearTabStop(); break;
    case 'h':
    case 'l': setMode(finalByte); break;
    case 'm': selectGraphicRendition(); break;
    case 'n': deviceStatusReport(); break;
    case 'r': setScrollingRegion(); break;
    case 's': setFillCharacter(); break;
    case '}': selectActiveStatusDisplay(); break;
    case '~': selectStatusLineType(); break;
    default: break;
    }
}

void dispatchPrivateSequence() {
    int16_t finalByte = collectParameters(0);
    if (sequenceAborted != 0) return;
    switch (finalByte) {
    case 'n': privateStatusReport(); break;
    case 'J': eraseDisplay(); break;  // no selective erase: the same as CSI J
    case 'K': eraseLine(); break;
    case 'h':
    case 'l': setPrivateMode(finalByte); break;
    default: break;
    }
}

void resetState() {
    sequenceBuffer.fill(0);
    inEscapeSequence = 0;
    sequenceAborted = 0;
    mainCursorColumn = 0;
    mainCursorRow = 0;
}

}  // namespace kombu::vt
