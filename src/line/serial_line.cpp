// The RS-232C line, driven only through the BIOS.  The BIOS receives in the
// background into receiveBuffer; everything taken from it passes receiveByte,
// which records it for the back scroll and the log before anyone interprets it.
#include <cstdio>
#include <cstring>

#include "core/control_codes.h"
#include "core/platform.h"
#include "display/display.h"
#include "kanji/kanji.h"
#include "line/line.h"
#include "services/services.h"
#include "settings/settings.h"
#include "vt/vt.h"

namespace kombu::line {
namespace {

using controls::CAN;
using controls::SUB;
using controls::XOFF;
using controls::XON;
// The terminal's own XOFF and XON, kept room for by a reply that waits.
constexpr std::size_t flowControlBytes = 2;
// What a SUB that cuts a sequence short leaves on the screen.
constexpr uint8_t sequenceCutMark = 0xE8;

// The BIOS's speed code of each lineSpeed value: 9600, 4800, 2400, 1200 bps
// as ever; 300, 600, 19200 and 38400 have codes of their own, and the faster
// rates, which only the board's extension can set, go with the fastest code.
constexpr std::array<uint8_t, settings::lineSpeedCount> speedCodes{7, 6, 5, 4, 2, 3, 8, 9, 9, 9, 9, 9, 9};
// A BREAK held for about a third of a second, as a terminal's BREAK key sends it.
constexpr uint16_t breakPeriods = 20;
constexpr std::array<uint8_t, 2> stopBitBits{0x40, 0xC0};
constexpr std::array<uint8_t, 3> parityBits{0x00, 0x30, 0x10};                 // none, even, odd
constexpr std::array<uint8_t, 4> characterLengthBits{0x0C, 0x08, 0x04, 0x00};  // 8, 7, 6, 5 bits
constexpr uint8_t clockFactor16 = 0x02;
constexpr std::array<uint16_t, 4> bufferSizeCodes{8, 4, 2, 1};  // 16, 8, 4, 2 KB in units of 2 KB
constexpr uint16_t bufferHeaderBytes = 0x14;

// A settings word used as a table index; the settings are bounded when loaded,
// this keeps a stray value from reaching outside the table all the same.
template <typename Table>
auto entry(const Table& table, int16_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= table.size()) index = 0;
    return table[static_cast<std::size_t>(index)];
}

using controls::SS2;

// What the log sees (the back scroll keeps the rows drawn instead).
void record(uint8_t byte) {
    if (services::isLogOpen()) services::logByte(byte);
}

// A DEC Kanji first byte and the byte after it, recorded as one Shift-JIS
// character; where the screen shows a mark for a stray first byte, the
// record holds SUB, the substitute character, and the byte goes on as itself.
// Out of line: the path of a single-byte character stays small.
[[gnu::noinline]] bool recordPair(uint16_t first, uint8_t byte) {
    const uint16_t code = kanji::decKanjiPairAsShiftJis(first, byte);
    if (code == 0) {
        record(SUB);
        return false;
    }
    record(static_cast<uint8_t>(code >> 8));
    record(static_cast<uint8_t>(code));
    return true;
}

// What the back scroll and the log see: whole Shift-JIS characters, also when
// the line speaks DEC Kanji.
void recordReceived(uint8_t byte) {
    if (settings::terminal.decKanji != 1) {
        record(byte);
        return;
    }
    if (state.captureSingleShift != 0 && byte > 0x1F) {
        // SS2 and a katakana are the Shift-JIS single byte; a lone SS2 is kept as it came.
        state.captureSingleShift = 0;
        if (byte >= 0xA1 && byte <= 0xDF) {
            record(byte);
            return;
        }
        record(SS2);
    }
    // A control (DEL too) between the two bytes is recorded and the first
    // stays held, as on the screen.
    if (state.captureLeadByte != 0 && byte > 0x1F && byte != controls::DEL) {
        const uint16_t first = state.captureLeadByte;
        state.captureLeadByte = 0;
        if (recordPair(first, byte)) return;
    }
    if (byte == SS2) {
        state.captureSingleShift = 1;
    } else if (byte >= 0xA0 && byte <= 0xFE) {
        state.captureLeadByte = byte;
    } else {
        record(byte);
    }
}

bool byteTaken(const platform::Rs232Received& received) { return received.result == platform::rs232ByteTaken; }

// A byte taken from the BIOS: recorded, and a CAN or SUB inside a sequence
// abandons it (the reader sees no byte and stops).
inline ReceiveResult takeReceived(uint8_t& byte, const platform::Rs232Received& received) {
    byte = received.byte;
    if (state.watchActive == 1) appendReceivedText(byte);
    recordReceived(byte);
    if (vt::readingSequence() && (byte == CAN || byte == SUB)) {
        if (byte == SUB) display::putPlainByte(sequenceCutMark);
        vt::abandonSequence();
        return {sequenceAbortedResult, received.status};
    }
    return {byteReceived, received.status};
}

// Inside a sequence the rest of it may still be on its way: a host at line
// speed, a network, a program writing in pieces.  The wait ends with the
// byte's arrival and gives up after sequenceWaitPeriods; meanwhile keys wait
// and the BIOS goes on filling the buffer.  Without the terminal's own
// vertical-sync handler nothing could bound it, so there is no wait.
platform::Rs232Received awaitSequenceByte(platform::Rs232Received received) {
    if (state.vsyncHooked == 0) return received;
    // A drain that has taken everything is over: a host the terminal holds
    // could never send the rest.
    resumePausedHost();
    startSequenceWait(sequenceWaitPeriods);
    for (;;) {
        platform::waitForReceiveOrVsync();
        received = platform::rs232Receive();
        if (byteTaken(received) || state.sequenceWaitCountdown == 0) break;
    }
    stopSequenceWait();
    return received;
}

// Nothing was waiting: inside a sequence the byte is waited for, otherwise
// (or when the wait gives up) the caller hears that there is none.  Out of
// line: the path of a byte that is there stays small.
[[gnu::noinline]] ReceiveResult receiveAfterWaiting(uint8_t& byte, platform::Rs232Received received) {
    if (vt::readingSequence()) received = awaitSequenceByte(received);
    if (byteTaken(received)) return takeReceived(byte, received);
    byte = received.byte;
    return {received.result, received.status};
}

// The terminal's own XOFF or XON: a byte on lines whose far end takes it so;
// a pty host is held by not reading it, and gets no byte it would take as a key.
void sendFlowControl(uint8_t byte) {
    if (platform::rs232FlowControlInBand()) {
        sendByte(byte);
    } else {
        platform::rs232HoldReceiving(byte == XOFF);
    }
}

}  // namespace

uint8_t speedCode() { return entry(speedCodes, settings::terminal.lineSpeed); }

uint32_t bitsPerSecond() {
    return static_cast<uint32_t>(entry(settings::lineSpeedRates, settings::terminal.lineSpeed));
}

uint8_t modeByte() {
    const auto& s = settings::terminal;
    return static_cast<uint8_t>(entry(stopBitBits, s.stopBits) + entry(parityBits, s.parity) +
                                entry(characterLengthBits, s.dataBits) + clockFactor16);
}

uint16_t receiveBufferLength() {
    return static_cast<uint16_t>((entry(bufferSizeCodes, settings::terminal.receiveBufferSize) << 11) +
                                 bufferHeaderBytes);
}

uint8_t openLine() {
    platform::rs232ClearWorkAreaFlags();
    platform::Rs232LineExtension extension{};
    extension.bitsPerSecond = bitsPerSecond();
    extension.rtsCts = settings::terminal.rtsCts == 1 ? 1 : 0;
    platform::rs232SetLineExtension(extension);
    platform::Rs232Initialisation request{};
    request.function = settings::terminal.xonXoff == 1 ? 0x00 : 0x01;
    request.speedCode = speedCode();
    request.modeByte = modeByte();
    request.commandByte = runningCommand;
    request.bh = 0x02;
    request.bl = 0x1E;
    request.bufferLength = receiveBufferLength();
    request.buffer = state.receiveBuffer.data();
    const uint8_t result = platform::rs232Initialise(request);
    if (result == 0) {
        state.lineFailureReported = 0;
        state.substitutionReported = 0;
    }
    return result;
}

void closeLine() { platform::rs232Command(closingCommand); }

uint16_t bytesWaiting() { return platform::rs232ReceiveCount(); }

uint8_t sendByte(uint8_t byte) {
    if (settings::terminal.showControls == 1) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        // The echo must not complete a character the host has half sent.
        display::putOwnText(display::frameColour, hex);
    }
    if (services::isLogOpen() && settings::terminal.logSentData == 1) services::logByte(byte);
    const uint8_t result = platform::rs232Send(byte);
    if (platform::rs232TakeSubstitutions() != 0) reportSubstitution();
    return result;
}

void selectSevenBitControls(bool sevenBit) { state.sevenBitControls = sevenBit ? 1 : 0; }

bool sendsSevenBitControls() {
    // A host of its own code reads 0x80..0x9F as parts of characters.
    return state.sevenBitControls == 1 || settings::terminal.decKanji >= settings::kanjiChoiceUtf8;
}

// A reply to the host (a report, an identification) goes whole: when the
// BIOS cannot take all of it now, it waits until the host has read enough,
// so that no answer is cut or lost and each goes after the one before.  It
// leaves room for the terminal's own XOFF and XON, which take the reserve
// without waiting.  A line that fails meanwhile ends the wait; the send
// then reports it.
uint8_t sendString(const char* text) {
    const char* p = text;
    const auto first = static_cast<uint8_t>(*p);
    const bool sevenBitForm =
        (first == controls::CSI || first == controls::SS3 || first == controls::DCS) && sendsSevenBitControls();
    const std::size_t length = std::strlen(text) + (sevenBitForm ? 1 : 0);
    for (;;) {
        const platform::Rs232SendState sending = platform::rs232SendState();
        if (sending.result != 0 || sending.room >= length + flowControlBytes) break;
        platform::waitForSendRoom();
    }
    if (sevenBitForm) {
        // The 8-bit introducer's 7-bit form: ESC [, ESC O, ESC P.
        uint8_t result = sendByte(controls::ESC);
        if (result == 0) result = sendByte(static_cast<uint8_t>(first - 0x40));
        if (result != 0) return result;
        ++p;
    }
    for (; *p != '\0'; ++p) {
        uint8_t result = sendByte(static_cast<uint8_t>(*p));
        if (result != 0) return result;
    }
    return 0;
}

ReceiveResult receiveByte(uint8_t& byte) {
    const platform::Rs232Received received = platform::rs232Receive();
    if (!byteTaken(received)) return receiveAfterWaiting(byte, received);
    return takeReceived(byte, received);
}

uint16_t peekReceived(const uint8_t*& bytes) {
    const platform::Rs232ReceivedBytes waiting = platform::rs232PeekReceived();
    bytes = waiting.bytes;
    return waiting.count;
}

uint16_t textRunLimit() { return services::logRoomBeforeBlock(); }

bool recorderHoldsByte() {
    return settings::terminal.decKanji == 1 && (state.captureLeadByte != 0 || state.captureSingleShift != 0);
}

void takeReceivedRun(const uint8_t* bytes, uint16_t count) {
    if (state.watchActive == 1) {
        for (uint16_t i = 0; i < count; ++i) appendReceivedText(bytes[i]);
    }
    const bool logOpen = services::isLogOpen();
    if (recorderHoldsByte() || (logOpen && settings::terminal.decKanji == 1)) {
        // Something held, or DEC Kanji pairs to log in Shift-JIS: each byte
        // the way receiveByte records it.
        for (uint16_t i = 0; i < count; ++i) recordReceived(bytes[i]);
    } else if (logOpen) {
        services::logBytes(bytes, count);
    }
    platform::rs232TakeReceived(count);
}

LineStatus readLineStatus() {
    platform::Rs232Status status = platform::rs232Status();
    return {status.status, status.result};
}

void resetLineErrors() { platform::rs232Command(runningCommand); }

void sendBreak() {
    platform::rs232Command(runningCommand | platform::sendBreakBit);
    // The vertical sync times it; it is hooked for the program's whole run.
    if (platform::readVsyncVector() == vsyncTick) {
        startTickWait(breakPeriods);
        finishTickWait();
    }
    platform::rs232Command(runningCommand);
}

void pauseHost() {
    if (settings::terminal.xonXoff != 1) return;
    state.hostPaused = 1;
    sendFlowControl(XOFF);
}

void resumeHost() {
    // A host paused while flow control was on is let go also when the setting
    // was switched off meanwhile: nothing else would ever start it again.
    if (settings::terminal.xonXoff != 1 && state.hostPaused == 0) return;
    state.hostPaused = 0;
    sendFlowControl(XON);
}

void resumePausedHost() {
    if (state.hostPaused == 1) resumeHost();
}

int16_t lineTakesKey() {
    const platform::Rs232SendState sending = platform::rs232SendState();
    if (sending.result != 0) return lineFailed;
    return sending.room >= sendReserve + keySendBytes ? lineReady : lineBusy;
}

void reportLineFailure() {
    if (state.lineFailureReported == 1) return;
    state.lineFailureReported = 1;
    display::showSystemMessage("回線が切れているため、送信できません");
}

void reportSubstitution() {
    if (state.substitutionReported == 1) return;
    state.substitutionReported = 1;
    display::showSystemMessage("ホストの文字コードにない文字を〓で送りました");
}

void reportKeyNotSent(int16_t readiness) {
    if (readiness == lineFailed) {
        reportLineFailure();
        return;
    }
    display::showSystemMessage("ホストが受信しないため、キーを送信できませんでした");
}

}  // namespace kombu::line
