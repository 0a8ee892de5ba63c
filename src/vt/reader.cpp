// The pull reader: after ESC (or 8-bit CSI / DCS) the rest of the sequence is
// taken straight from the line, collected in sequenceBuffer and dispatched.
// Sequences are read as ECMA-48 and the VT220 read them: a control sequence
// is parameter bytes 0x30..0x3F, intermediates 0x20..0x2F and one final byte
// 0x40..0x7E; a C0 control inside a sequence is carried out where it stands
// and ESC begins a new sequence; OSC, APC, PM and SOS strings are taken to
// their terminator and dropped.  A CAN or SUB inside a sequence makes
// receiveByte report no byte and set sequenceAborted; every step below stops
// at once when it sees that, so an abandoned sequence never acts.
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

bool isParameterByte(int16_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool isIntermediateByte(int16_t byte) { return byte >= 0x20 && byte <= 0x2F; }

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

// A whole control sequence taken from the line at once, read from here; also
// the one byte a string hands back when its ESC turns out to begin a new
// sequence.
std::array<uint8_t, 256> wholeSequence{};
const uint8_t* prefetched = nullptr;
uint16_t prefetchedCount = 0;

using controls::ESC;
// Longer sequences go byte by byte, which stores what fits.
constexpr uint16_t wholeSequenceLimit = 200;

// Takes bytes of a sequence that have all arrived, recorded as byte by byte;
// a line error costs the controller's flags, not the bytes.
void takeSequenceBytes(const uint8_t* bytes, uint16_t length) {
    line::takeReceivedRun(bytes, length);
    if ((line::readLineStatus().status & line::lineErrorMask) != 0) line::resetLineErrors();
}

// The byte after an ESC that ended a string: read again as the first byte
// of the sequence that ESC begins.
void handBack(uint8_t byte) {
    wholeSequence[0] = byte;
    prefetched = wholeSequence.data();
    prefetchedCount = 1;
}

// The introducer a sequence was broken off by, which begins the next one.
void beginAnew(uint8_t introducer) { state.restartIntroducer = introducer; }

// nextSequencePart for a byte not taken whole.
[[gnu::noinline]] int16_t nextReceivedSequencePart() {
    for (;;) {
        const int16_t byte = nextSequenceByte();
        if (byte == noByte || state.sequenceAborted != 0) return noByte;
        if (byte >= 0x20 && byte < 0x7F) return byte;
        if (byte == ESC) {
            beginAnew(ESC);
            return noByte;
        }
        if (byte < 0x20) {
            core::dispatchC0(static_cast<uint8_t>(byte));
            continue;
        }
        if (byte == controls::DEL) continue;
        if (settings::terminal.decKanji == 1 && (byte == controls::CSI || byte == controls::DCS)) {
            beginAnew(static_cast<uint8_t>(byte));
        }
        return noByte;
    }
}

// The next byte that belongs to the sequence being read, or noByte.  A C0
// control is carried out where it stands and DEL is ignored, as a VT220 does;
// ESC (and on a DEC Kanji line 8-bit CSI and DCS) breaks the sequence off and
// begins a new one; any other byte from 0x80 up ends it.  Bytes taken whole
// are all 0x20..0x7E.
inline int16_t nextSequencePart() {
    if (prefetchedCount != 0) {
        --prefetchedCount;
        return *prefetched++;
    }
    return nextReceivedSequencePart();
}

}  // namespace

bool readWholeControlSequence() {
    if (core::state.textRuns != 1) return false;
    const uint8_t* bytes = nullptr;
    const uint16_t count = std::min(line::peekReceived(bytes), wholeSequenceLimit);
    if (count < 3 || bytes[0] != ESC || bytes[1] != '[') return false;
    // Copied as it is looked at, before it is taken: taking it may move the bytes.
    wholeSequence[0] = ESC;
    wholeSequence[1] = '[';
    uint16_t length = 0;
    for (uint16_t at = 2; at < count && length == 0; ++at) {
        const uint8_t byte = bytes[at];
        if (byte < 0x20 || byte > 0x7E) return false;
        wholeSequence[at] = byte;
        if (isFinalByte(byte)) length = static_cast<uint16_t>(at + 1);
    }
    if (length == 0) return false;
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
    const line::ReceiveResult received = line::receiveByte(byte);
    if (received.result != line::byteReceived) return noByte;
    // A line error costs the controller's flags, not the byte.
    if ((received.status & line::lineErrorMask) != 0) line::resetLineErrors();
    return byte;
}

bool isFinalByte(int16_t byte) { return byte >= 0x40 && byte <= 0x7E; }

void readEscapeSequence() {
    int16_t byte = nextSequencePart();
    if (byte == noByte) return;
    switch (byte) {
    case '[': readControlSequence(); return;      // CSI
    case 'P': readDeviceControlString(); return;  // DCS
    case ']': skipControlString(true); return;    // OSC, which BEL may also end
    case 'X':                                     // SOS
    case '^':                                     // PM
    case '_': skipControlString(false); return;   // APC
    default: break;
    }
    if (!isIntermediateByte(byte)) {
        dispatchEscape(byte);
        return;
    }
    // ESC, intermediates, a final byte 0x30..0x7E; only the first
    // intermediate tells the sequences apart.
    const int16_t intermediate = byte;
    int16_t intermediates = 0;
    while (isIntermediateByte(byte)) {
        ++intermediates;
        byte = nextSequencePart();
        if (byte == noByte) return;
    }
    if (intermediates == 1) dispatchEscapeIntermediate(intermediate, byte);
}

void readSequence(uint8_t introducer) {
    state.inEscapeSequence = 1;
    uint8_t next = introducer;
    for (;;) {
        state.restartIntroducer = 0;
        switch (next) {
        case controls::ESC: readEscapeSequence(); break;
        case controls::DCS: readDeviceControlString(); break;
        case controls::CSI: readControlSequence(); break;
        default: break;
        }
        if (state.restartIntroducer == 0 || state.sequenceAborted != 0) break;
        next = static_cast<uint8_t>(state.restartIntroducer);
    }
    // The point where reading began: an abandoned sequence ends here too.
    prefetchedCount = 0;
    state.restartIntroducer = 0;
    state.inEscapeSequence = 0;
    state.sequenceAborted = 0;
}

void readControlSequence() {
    int16_t byte = nextSequencePart();
    if (byte == noByte) return;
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

// The collected sequence in the order ECMA-48 gives (parameter bytes, then
// intermediates, then the final byte): its final byte, with its first
// intermediate noted; noSequence when a parameter byte follows an
// intermediate, which makes the sequence nobody's.
int16_t examineSequence(int16_t finalByte) {
    state.sequenceIntermediate = 0;
    const char* p = state.sequenceBuffer.data();
    while (isParameterByte(static_cast<uint8_t>(*p))) ++p;
    if (!isIntermediateByte(static_cast<uint8_t>(*p))) return finalByte;  // the usual: no intermediate
    for (; *p != 0; ++p) {
        const auto byte = static_cast<uint8_t>(*p);
        if (isIntermediateByte(byte)) {
            if (state.sequenceIntermediate == 0) state.sequenceIntermediate = byte;
        } else if (isParameterByte(byte)) {
            if (state.sequenceIntermediate != 0) return noSequence;
        } else {
            break;  // the final byte
        }
    }
    return finalByte;
}

}  // namespace

int16_t collectParameters(int16_t first) {
    clearSequenceBuffer();
    state.sequenceIntermediate = 0;
    int position = 0;
    if (first != 0) {
        state.sequenceBuffer[0] = static_cast<char>(first);
        position = 1;
        if (isFinalByte(first)) return first;
    }
    if (const int16_t finalByte = takeWholeSequence(position); finalByte != noByte) return examineSequence(finalByte);
    while (position < storedBytesLimit) {
        const int16_t byte = nextSequencePart();
        if (byte == noByte) return noByte;
        state.sequenceBuffer[position] = static_cast<char>(byte);
        if (isFinalByte(byte)) return examineSequence(byte);
        ++position;
    }
    // Over-long: what does not fit is taken up to the final byte, and the
    // sequence has no effect.
    for (;;) {
        const int16_t byte = nextSequencePart();
        if (byte == noByte) return noByte;
        if (isFinalByte(byte)) return noSequence;
    }
}

int16_t firstParameter(int16_t /*finalByte*/) {
    const char* text = state.sequenceBuffer.data();
    if (!isParameterByte(static_cast<uint8_t>(*text))) return 0;
    int16_t value = 0;
    return readDecimal(text, value) ? value : 0;
}

void skipControlString(bool belEnds) { readControlString(nullptr, 0, belEnds); }

int16_t readControlString(char* buffer, int16_t capacity, bool belEnds) {
    int16_t stored = 0;
    int16_t overflowed = 0;
    for (;;) {
        const int16_t byte = nextSequenceByte();
        if (byte == noByte || state.sequenceAborted != 0) return -1;
        if (byte == ESC) {
            // ESC \ is ST; after any other byte the string is broken off and
            // the ESC begins a new sequence with that byte.
            const int16_t next = nextSequenceByte();
            if (next == noByte || state.sequenceAborted != 0) return -1;
            if (next == '\\') break;
            // The byte after the ESC as a sequence's first byte would be.
            if (next >= 0x20 && next < 0x7F) {
                handBack(static_cast<uint8_t>(next));
                beginAnew(ESC);
            } else if (next == ESC) {
                beginAnew(ESC);
            } else if (next < 0x20) {
                core::dispatchC0(static_cast<uint8_t>(next));
                beginAnew(ESC);
            }
            return -1;
        }
        if (byte == controls::ST && settings::terminal.decKanji == 1) break;
        if (byte == controls::BEL && belEnds) break;
        if (byte < 0x20) continue;  // the string's controls do nothing
        if (stored + 1 < capacity) {
            buffer[stored++] = static_cast<char>(byte);
        } else {
            overflowed = 1;
        }
    }
    if (buffer != nullptr) buffer[stored] = 0;
    return overflowed != 0 ? -1 : stored;
}

void dispatchEscape(int16_t byte) {
    switch (byte) {
    case '7': saveCursor(); break;                                                     // DECSC
    case '8': restoreCursor(); break;                                                  // DECRC
    case '=': settings::setHostMode(settings::HostMode::keypadApplication, 1); break;  // DECKPAM
    case '>': settings::setHostMode(settings::HostMode::keypadApplication, 0); break;  // DECKPNM
    case 'D': index(); break;                                                          // IND
    case 'E': nextLine(); break;                                                       // NEL
    case 'H': setTabStop(); break;                                                     // HTS
    case 'M': reverseIndex(); break;                                                   // RI
    case 'N': core::singleShift(2); break;                                             // SS2
    case 'O': core::singleShift(3); break;                                             // SS3
    case 'Z': identify(); break;                                                       // DECID
    case 'c': resetToInitialState(); break;                                            // RIS
    case 'n': core::invokeGraphicSet(2); break;                                        // LS2
    case 'o': core::invokeGraphicSet(3); break;                                        // LS3
    default: break;  // ST (\), the locking shifts into GR (~ } |) and the rest: consumed without effect
    }
}

void dispatchEscapeIntermediate(int16_t intermediate, int16_t finalByte) {
    switch (intermediate) {
    case ' ':  // ESC SP F, ESC SP G: the form of the replies
        switch (finalByte) {
        case 'F': line::selectSevenBitControls(true); break;   // S7C1T
        case 'G': line::selectSevenBitControls(false); break;  // S8C1T
        default: break;
        }
        break;
    case '#':  // the line sizes (DECDHL, DECSWL, DECDWL): the PC-9801 screen has one
        if (finalByte == '8') alignmentPattern();  // DECALN
        break;
    case '(': core::designateGraphicSet(0, static_cast<uint8_t>(finalByte)); break;  // SCS G0
    case ')': core::designateGraphicSet(1, static_cast<uint8_t>(finalByte)); break;  // SCS G1
    case '*': core::designateGraphicSet(2, static_cast<uint8_t>(finalByte)); break;  // SCS G2
    case '+': core::designateGraphicSet(3, static_cast<uint8_t>(finalByte)); break;  // SCS G3
    case '!':                                                                        // ESC ! p: reset as RIS
        if (finalByte == 'p') resetToInitialState();
        break;
    default: break;
    }
}

void dispatchControlSequence(int16_t first) {
    int16_t finalByte = collectParameters(first);
    if (finalByte == noByte || finalByte == noSequence) return;
    const char marker = state.sequenceBuffer[0];
    if (marker >= '<' && marker <= '>') {  // '<', '=', '>'
        dispatchMarkedSequence(marker, finalByte);
        return;
    }
    if (state.sequenceIntermediate != 0) {
        dispatchIntermediateSequence(state.sequenceIntermediate, finalByte);
        return;
    }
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
    case '}': selectActiveStatusDisplay(); break;  // DECSASD, also without its '$'
    case '~': selectStatusLineType(); break;       // DECSSDT, also without its '$'
    default: break;
    }
}

void dispatchIntermediateSequence(int16_t intermediate, int16_t finalByte) {
    switch (intermediate) {
    case '!':
        if (finalByte == 'p') softReset();  // DECSTR
        break;
    case '$':
        if (finalByte == '}') selectActiveStatusDisplay();  // DECSASD
        if (finalByte == '~') selectStatusLineType();       // DECSSDT
        break;
    default: break;  // DECSCL (CSI " p), DECSCA (CSI " q), DECSCUSR (CSI SP q) and the rest: no effect
    }
}

void dispatchMarkedSequence(char marker, int16_t finalByte) {
    if (marker != '>') return;
    switch (finalByte) {
    case 'c': deviceAttributes(); break;  // DA, secondary
    case 's': setFillCharacter(); break;  // the fill character, also after '>'
    default: break;
    }
}

void dispatchPrivateSequence() {
    int16_t finalByte = collectParameters(0);
    if (finalByte == noByte || finalByte == noSequence || state.sequenceIntermediate != 0) return;
    switch (finalByte) {
    case 'n': privateStatusReport(); break;      // DSR, DEC private
    case 'J': eraseDisplay(); break;             // DECSED: no selective erase, the same as ED
    case 'K': eraseLine(); break;                // DECSEL: the same as EL
    case 'h':                                    // DECSET
    case 'l': setPrivateMode(finalByte); break;  // DECRST
    default: break;
    }
}

void resetState() {
    state = VtState{};
    prefetchedCount = 0;
}

}  // namespace kombu::vt
