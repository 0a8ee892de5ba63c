// Serial line and timing: the RS-232C line through the BIOS, the vertical-sync
// tick for timed waits and the received-text window the send-string runner
// waits on.  Every received byte passes receiveByte, which records it for the
// back scroll and the log and cuts an escape sequence short on CAN or SUB.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/platform.h"

namespace kombu::line {

// ---------------------------------------------------------------------------
// RS-232C line
// ---------------------------------------------------------------------------

constexpr int receiveBufferBytes = 16404;  // 16 KB of data and the BIOS's 20-byte header

constexpr uint8_t lineErrorMask = 0x38;   // parity, overrun, framing
constexpr uint8_t runningCommand = 0x37;  // TxEN, DTR, RxEN, error reset, RTS
constexpr uint8_t closingCommand = 0x50;  // internal reset with error reset
// What receiveByte gives besides the byte: its result and the 8251 status.
// The result is byteReceived, the BIOS's own when nothing was waiting
// (platform::rs232NothingReceived, also after a wait inside a sequence gave
// up), or sequenceAbortedResult when a CAN or SUB has abandoned the sequence
// being read: no byte for the reader, and the reader stops.
constexpr uint8_t byteReceived = platform::rs232ByteTaken;
constexpr uint8_t sequenceAbortedResult = 0xFE;
struct ReceiveResult {
    uint8_t result;
    uint8_t status;  // 8251 status
};

uint8_t speedCode();             // from lineSpeed
uint32_t bitsPerSecond();        // from lineSpeed, for the board's extension
uint8_t modeByte();              // 8251 mode from stopBits, parity, dataBits
uint16_t receiveBufferLength();  // data bytes plus header, from receiveBufferSize

uint8_t openLine();  // BIOS result, 0 = success
void closeLine();
uint16_t bytesWaiting();
uint8_t sendByte(uint8_t byte);  // BIOS result, 0 = sent
// 0, or the first non-zero result.  A string that begins with an 8-bit
// introducer (CSI, SS3, DCS) is a control, and goes in the form the line
// wants (sendsSevenBitControls): ESC [, ESC O, ESC P there.
uint8_t sendString(const char* text);
// The form of the controls the terminal sends.  S7C1T makes them 7-bit on
// any line; S8C1T gives back the line code's own form: 8-bit on a Shift-JIS
// or DEC Kanji line, 7-bit for a host of its own code (UTF-8, EUC-JP,
// ISO-2022-JP), where the bytes 0x80..0x9F are parts of characters.
void selectSevenBitControls(bool sevenBit);
bool sendsSevenBitControls();
ReceiveResult receiveByte(uint8_t& byte);
// Bytes in runs: the dispatcher (text) and the reader (the rest of a control
// sequence) read the bytes at the front of the receive buffer in place
// (peekReceived), act on those they can take whole, then take them with
// takeReceivedRun, which records them as receiveByte records each one (DEC
// Kanji pairs in Shift-JIS); none of them is CAN or SUB.  A run of
// text ends before the byte that would write the log's next block
// (textRunLimit), so that a log that cannot be written says so where it
// would byte by byte.
uint16_t peekReceived(const uint8_t*& bytes);
uint16_t textRunLimit();
// True while the recorder holds a DEC Kanji first byte or an SS2 for the byte
// after it: a run of text then waits for that byte to go its own way.
bool recorderHoldsByte();
void takeReceivedRun(const uint8_t* bytes, uint16_t count);
struct LineStatus {
    uint8_t status;  // 8251 status byte
    uint8_t result;  // BIOS result code
};
LineStatus readLineStatus();
void resetLineErrors();
// A line BREAK of about a third of a second (a telnet BREAK on a telnet
// connection); the key that asked for it waits until it is over.
void sendBreak();
// XOFF when xonXoff is on.  Where the line does not carry flow control as
// bytes (a pty host) the host is held by no longer reading from it.
void pauseHost();
// XON when xonXoff is on, and always after a pause of the terminal's own,
// whatever the setting has become meanwhile.
void resumeHost();
// XON only after a pause of the terminal's own (a drain the reader has
// emptied), so a host that was never paused gets no XON.
void resumePausedHost();

// Inside an escape sequence, control sequence or device control string, a
// byte that has not arrived yet is waited for, at most this many vertical-sync
// periods (about one second): some thirty characters at 300 bps and several
// even at 75 bps, and a TCP retransmission or two.  A host that really sends
// a lone ESC costs that long.
constexpr uint16_t sequenceWaitPeriods = 56;

// ---------------------------------------------------------------------------
// The BIOS's send buffer: whole keys only
// ---------------------------------------------------------------------------

// A key, or a character of a file or a send string, goes to the line only
// while the BIOS has room for all a key may send (keySendBytes) above a
// reserve.  Replies to the host and XON/XOFF take from the reserve without
// waiting, so a screen that pauses the host opens at once on a host that
// does not read.
constexpr uint16_t sendReserve = 64;
constexpr uint16_t keySendBytes = 8;
constexpr int16_t lineReady = 0;   // a whole key fits
constexpr int16_t lineBusy = 1;    // the host is not reading for now
constexpr int16_t lineFailed = 2;  // the line takes nothing any more
int16_t lineTakesKey();

void reportLineFailure();
// A character went as the geta mark: the host's code has no place for it.
void reportSubstitution();
// A key the user typed that did not go to the host: the user is told why.
void reportKeyNotSent(int16_t readiness);

// ---------------------------------------------------------------------------
// Vertical-sync tick and the received-text window
// ---------------------------------------------------------------------------

void hookVsync();
void unhookVsync();
// The timed wait of a send string's * and of a BREAK: tickWaitActive is 1
// until 'periods' vertical syncs have passed.
void startTickWait(uint16_t periods);
// Waits until the timed wait under way, if any, is over.
void finishTickWait();
void startSequenceWait(uint16_t periods);
void stopSequenceWait();
void vsyncTick();
// While a send string or a macro file runs, its [text] waits look at what
// the host sends: received text goes into the window only then.
void watchReceivedText(bool on);
void clearReceivedText();
void appendReceivedText(uint8_t byte);
int16_t receivedTextContains(const char* text);  // 0 when found, -1 otherwise

// ---------------------------------------------------------------------------
// The line's state; its initialisers are the values at program start
// ---------------------------------------------------------------------------

struct LineState {
    std::array<uint8_t, receiveBufferBytes> receiveBuffer{};
    // A DEC Kanji first byte held until its second, so the recorders get Shift-JIS.
    uint16_t captureLeadByte = 0;
    // A DEC Kanji SS2 held to see whether a half-width katakana follows.
    uint16_t captureSingleShift = 0;
    int16_t hostPaused = 0;  // 1 between pauseHost and resumeHost
    // 1 once the user has been told that the line failed; a line that fails is
    // reported once for each opening.
    int16_t lineFailureReported = 0;
    // 1 after S7C1T, 0 after S8C1T and at the start.
    int16_t sevenBitControls = 0;
    // 1 once the user has been told that a character went as the geta mark
    // because the host's code has no place for it; once for each opening.
    int16_t substitutionReported = 0;

    // Shared with the interrupt handler.
    std::atomic<uint16_t> tickCountdown{0};
    std::atomic<uint16_t> tickWaitActive{0};
    // The reader's wait for the rest of a sequence, counted by the same handler
    // beside the send-string runner's timed wait and independent of it.
    std::atomic<uint16_t> sequenceWaitCountdown{0};
    platform::InterruptHandler savedVsyncVector = nullptr;
    uint8_t savedPicMask = 0;
    // 1 while vsyncTick owns the vector: only then can the reader's wait be bounded.
    int16_t vsyncHooked = 0;

    std::array<uint8_t, 81> receivedTextWindow{};
    int16_t windowLength = -1;  // -1: never cleared
    int16_t watchActive = 0;    // 1 while received text goes into the window
};
inline LineState state{};

// The line's state back to its start: its atomics cannot be assigned, so a
// fresh record is built in its place (nothing may be counting meanwhile).
void resetState();

}  // namespace kombu::line
