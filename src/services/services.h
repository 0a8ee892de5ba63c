// Terminal services: back scroll, the DOS shell escape, the log file, file
// send and macro files, the send-string runner and the send-string screens.
#pragma once

#include <array>
#include <cstdint>

namespace kombu::services {

// ---------------------------------------------------------------------------
// Back scroll
// ---------------------------------------------------------------------------

// The rows that left the top of the screen, as they were shown: character
// and attribute words, Kanji halves and colours as the screen had them.  A
// ring of 'capacity' rows (200 unless the user asks for more, at most
// backScrollMostRows) in a fixed area of the most rows: the area is zero at
// start and only the rows written are ever touched.
constexpr int16_t backScrollRows = 200;
constexpr int16_t backScrollMostRows = 10000;
constexpr int backScrollColumns = 80;

// The attribute byte alone is kept: the word's high half is always 0.
struct BackScrollRow {
    std::array<uint16_t, backScrollColumns> characters;
    std::array<uint8_t, backScrollColumns> attributes;
};
// 10 000 rows of 240 bytes: 2.4 MB, in the program's zeroed static memory.
inline std::array<BackScrollRow, backScrollMostRows> backScrollArea{};

struct BackScrollBuffer {
    int16_t capacity = backScrollRows;  // rows kept before the oldest is replaced
    int16_t count = 0;                  // rows kept, up to capacity
    int16_t next = 0;                   // where the next row goes
};
inline BackScrollBuffer backScroll{};

// Sets how many rows are kept (backScrollRows..backScrollMostRows; others
// are brought into that range) and empties the back scroll.
void setBackScrollCapacity(int16_t rows);
// A row leaving the top of the screen (80 character and attribute words).
void recordScrolledRow(const uint16_t* characters, const uint16_t* attributes);
// Row k of those kept, 0 the oldest; k below backScroll.count.
const BackScrollRow& backScrollRow(int16_t k);
void runBackScrollView();

// ---------------------------------------------------------------------------
// Pasted text
// ---------------------------------------------------------------------------

// The keys up to keyboard::keys::pasteEnd, each sent as typed once the line
// takes it (a paste is never cut short by a slow line or a host's XOFF), and
// between CSI 200 ~ and CSI 201 ~ when the host asked for that.
void sendPaste();

// ---------------------------------------------------------------------------
// DOS shell
// ---------------------------------------------------------------------------

void runDosShell();

// ---------------------------------------------------------------------------
// Log file, file send, macro files
// ---------------------------------------------------------------------------

constexpr int logBlockBytes = 128;
constexpr int fileNameBytes = 80;  // what the name prompt edits: 79 bytes and a NUL

struct LogState {
    int16_t file = -1;  // the DOS handle, -1 while closed
    int16_t isOpen = 0;
    int16_t fillCount = 0;  // bytes waiting in buffer, 0..128
    std::array<uint8_t, logBlockBytes> buffer{};
    // The last name given; kept for the whole run so the prompt offers it again.
    std::array<char, fileNameBytes> fileName{};
};
inline LogState logFile{};

// The name prompted for by file send and the macro file; cleared before each prompt.
inline std::array<char, fileNameBytes> sendFileName{};

constexpr int macroLineBytes = 128;
constexpr int macroPieceBytes = 126;  // one read takes at most this much of a line, its LF included

void logByte(uint8_t byte);
// logByte for each of 'count' bytes that do not fill the block (the caller
// leaves the byte that writes it to logByte).
void logBytes(const uint8_t* bytes, uint16_t count);
// How many bytes logBytes takes before the one that writes the next block;
// 0xFFFF while no log is open.
uint16_t logRoomBeforeBlock();
void logOpen(const char* name);  // nullptr: ask for the name
void logClose();
int16_t isLogOpen();
// Writes the buffered bytes and closes the log without a message or bell.
// Allocates nothing, so the machine layer may call it on its way out from a
// signal.
void flushLogForExit();
void fileSend(const char* name);  // nullptr: ask for the name
void runMacroFile();

// ---------------------------------------------------------------------------
// Send strings
// ---------------------------------------------------------------------------

constexpr int waitTextBytes = 81;
constexpr int16_t sendStringNestingLimit = 8;  // @n runs nested deeper than this are skipped
constexpr uint16_t tickWaitPeriods = 30;       // the pause of a *

struct SendStringRun {
    std::array<char, waitTextBytes> waitText{};  // the text of the [text] wait under way
    uint16_t lastKey = 0;                        // the last code typed or read in a wait
    int16_t depth = 0;                           // 0 outside a run, 1 for the outermost
    // 1 once the user confirmed the exit from the held state or while the
    // host was not reading; the run, a file send and a macro file around it
    // stop, and the caller may end the program.
    int16_t exitConfirmed = 0;
};
inline SendStringRun sendStringRun{};
// True once, after a run, file send or macro file ended on a confirmed exit:
// the key that started it ends the program.
bool takeExitConfirmed();

void runSendString(const char* text);

// How a wait for the line to take the next key ended: the key may go, the
// user stopped the sending with ESC, the user confirmed the exit question
// of SHIFT+f10, or the line failed.
constexpr int16_t sendGoesOn = 0;
constexpr int16_t sendStoppedByUser = 1;
constexpr int16_t sendExitConfirmed = 2;
constexpr int16_t sendLineFailed = 3;
// While the host does not read, waits for room for a whole key: the line
// keeps being serviced, so what the host sends reaches the screen, and ESC
// and SHIFT+f10 are taken at once.  Any other key typed meanwhile is lost.
int16_t waitUntilLineTakesKey();
// A key that stops a send: ESC alone, or SHIFT+f10 with the exit confirmed.
// Any other key waiting is taken and lost.
int16_t sendStopKey();
// One pacing batch, then the key as typed once the line takes it.
int16_t sendKeyPolled(uint16_t code);
void editSendStrings(int16_t left, int16_t top);
int16_t selectSendString(int16_t left, int16_t top);  // 0..13, or -1

// ---------------------------------------------------------------------------
// File transfer (ZMODEM, YMODEM, XMODEM, Kermit)
// ---------------------------------------------------------------------------

// A ZMODEM session the host has opened (its sz: the file is received; its
// rz: the user names what to send).  1 when the user confirmed the exit
// while it ran.
int16_t serviceTransferRequest();
// CTRL+f3 (sending 1) and CTRL+f4 (0): the protocol and the file chosen by
// the user.  1 when the user confirmed the exit while it ran.
int16_t transferByKey(int16_t sending);

void resetState();

}  // namespace kombu::services
