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

// Takes bytes of a sequence that have all arrived, recorded as byte by byte;
// a line error costs the controller's flags, not the bytes.
void takeSequenceBytes(const uint8_t* bytes, uint16_t length) {
    line::takeReceivedRun(bytes, length, bytes);
    if ((line::readLineStatus().status & line::lineErrorMask) != 0) line::resetLineErrors();
}

}  // namespace

bool readWholeControlSequence() {
    if (core::state.textRuns != 1) return false;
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
    takeSequenceBytes(bytes, length);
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
    int16_t byte = nextSequenceByte();
    if (state.sequenceAborted != 0) return;
    if (byte == '[') {
        readControlSequence();  // CSI
    } else {
        dispatchEscape(byte);
    }
}

void readSequence(uint8_t introducer) {
    state.inEscapeSequence = 1;
    switch (introducer) {
    case controls::ESC: readEscapeSequence(); break;
    case controls::DCS: readDeviceControlString(); break;
    case controls::CSI: readControlSequence(); break;
    default: break;
    }
    // The point where reading began: an abandoned sequence ends here too.
    state.inEscapeSequence = 0;
    state.sequenceAborted = 0;
}

void readControlSequence() {
    int16_t byte = nextSequenceByte();
    if (byte == noByte || state.sequenceAborted != 0) return;
    if (byte == '?') {
        dispatchPrivateSequence();  // CSI ?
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
    if (core::state.textRuns != 1) return noByte;
    if (prefetchedCount != 0) {
        // A sequence taken whole: what is left of it ends with its only final byte.
        const uint16_t length = prefetchedCount;
        if (position + length > storedBytesLimit || !isFinalByte(prefetched[length - 1])) return noByte;
        std::memcpy(state.sequenceBuffer.data() + position, prefetched, length);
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
        std::memcpy(state.sequenceBuffer.data() + position, bytes, length);
        takeSequenceBytes(bytes, length);
        return byte;
    }
    return noByte;
}

// The buffer cleared by the C library's memset: for a size it knows, the
// compiler stores string by string (rep stos), which costs more than the
// rest of a short sequence.
void clearSequenceBuffer() {
    std::size_t bytes = state.sequenceBuffer.size();
    asm("" : "+r"(bytes));  // the size hidden from the optimiser
    std::memset(state.sequenceBuffer.data(), 0, bytes);
}

}  // namespace

int16_t collectParameters(int16_t first) {
    clearSequenceBuffer();
    int position = 0;
    if (first != 0) {
        state.sequenceBuffer[0] = static_cast<char>(first);
        position = 1;
        if (isFinalByte(first)) return first;
    }
    if (const int16_t finalByte = takeWholeSequence(position); finalByte != noByte) return finalByte;
    int16_t byte = noByte;
    while (position < storedBytesLimit) {
        byte = nextSequenceByte();
        if (byte == noByte || state.sequenceAborted != 0) return noByte;
        state.sequenceBuffer[position] = static_cast<char>(byte);
        if (isFinalByte(byte)) return byte;
        ++position;
    }
    // Over-long: the last byte stored is no final byte, so nothing matches it.
    return static_cast<int16_t>(static_cast<uint8_t>(state.sequenceBuffer[storedBytesLimit - 1]));
}

int16_t firstParameter(int16_t /*finalByte*/) {
    if (isLetter(static_cast<uint8_t>(state.sequenceBuffer[0]))) return 0;
    const char* text = state.sequenceBuffer.data();
    int16_t value = 0;
    return readDecimal(text, value) ? value : 0;
}

void dispatchEscape(int16_t byte) {
    switch (byte) {
    case ' ': {  // S7C1T, S8C1T
        const int16_t form = nextSequenceByte();
        if (state.sequenceAborted == 0 && (form == 'F' || form == 'G')) line::selectSevenBitControls(form == 'F');
        break;
    }
    case '#':  // DECDHL, DECSWL, DECDWL, DECALN
    case '(':  // SCS G0
    case ')':  // SCS G1
    case '*':  // SCS G2
    case '+':  // SCS G3
        // Designations and line sizes: the PC-9801 screen has one set and one size.
        nextSequenceByte();
        break;
    case '!':  // ESC ! p: reset as RIS
        if (nextSequenceByte() == 'p' && state.sequenceAborted == 0) display::resetScreen();
        break;
    case '7': saveCursor(); break;                              // DECSC
    case '8': restoreCursor(); break;                           // DECRC
    case '=': settings::terminal.keypadApplication = 1; break;  // DECKPAM
    case '>': settings::terminal.keypadApplication = 0; break;  // DECKPNM
    case 'D': index(); break;                                   // IND
    case 'E': nextLine(); break;                                // NEL
    case 'H': setTabStop(); break;                              // HTS
    case 'M': reverseIndex(); break;                            // RI
    case 'P': readDeviceControlString(); break;                 // DCS
    case 'Z': identify(); break;                                // DECID
    case 'c': display::resetScreen(); break;                    // RIS
    default: break;  // SS2 (N), SS3 (O), ST (\), LS2, LS3 and the rest: consumed without effect
    }
}

void dispatchControlSequence(int16_t first) {
    int16_t finalByte = collectParameters(first);
    if (state.sequenceAborted != 0) return;
    switch (finalByte) {
    case '@': insertCharacters(); break;           // ICH
    case 'A': cursorUp(); break;                   // CUU
    case 'B': cursorDown(); break;                 // CUD
    case 'C': cursorForward(); break;              // CUF
    case 'D': cursorBackward(); break;             // CUB
    case 'H':                                      // CUP
    case 'f': cursorPosition(finalByte); break;    // HVP
    case 'J': eraseDisplay(); break;               // ED
    case 'K': eraseLine(); break;                  // EL
    case 'L': insertLines(); break;                // IL
    case 'M': deleteLines(); break;                // DL
    case 'P': deleteCharacters(); break;           // DCH
    case 'X': eraseCharacters(); break;            // ECH
    case 'c': deviceAttributes(); break;           // DA
    case 'g': clearTabStop(); break;               // TBC
    case 'h':                                      // SM
    case 'l': setMode(finalByte); break;           // RM
    case 'm': selectGraphicRendition(); break;     // SGR
    case 'n': deviceStatusReport(); break;         // DSR
    case 'r': setScrollingRegion(); break;         // DECSTBM
    case 's': setFillCharacter(); break;           // the fill character, the terminal's own
    case '}': selectActiveStatusDisplay(); break;  // DECSASD
    case '~': selectStatusLineType(); break;       // DECSSDT
    default: break;  // DECSTR (CSI ! p), DECSCL (CSI " p), DECSCA (CSI " q) and the rest: no effect
    }
}

void dispatchPrivateSequence() {
    int16_t finalByte = collectParameters(0);
    if (state.sequenceAborted != 0) return;
    switch (finalByte) {
    case 'n': privateStatusReport(); break;      // DSR, DEC private
    case 'J': eraseDisplay(); break;             // DECSED: no selective erase, the same as ED
    case 'K': eraseLine(); break;                // DECSEL: the same as EL
    case 'h':                                    // DECSET
    case 'l': setPrivateMode(finalByte); break;  // DECRST
    default: break;
    }
}

void resetState() { state = VtState{}; }

}  // namespace kombu::vt
