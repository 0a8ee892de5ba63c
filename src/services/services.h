// Terminal services: back scroll, the DOS shell escape, the log file, file
// send and macro files, the send-string runner and the send-string screens.
#pragma once

#include <array>
#include <cstdint>

namespace kombu::services {

// ---------------------------------------------------------------------------
// Back scroll
// ---------------------------------------------------------------------------

constexpr int backScrollLines = 200;
constexpr int backScrollLineBytes = 81;

struct BackScrollBuffer {
    std::array<std::array<char, backScrollLineBytes>, backScrollLines> lines{};
    int16_t writeLine = 0;
    int16_t writeColumn = 0;
    int16_t hasWrapped = 0;
    int16_t isEmpty = 1;
    uint16_t heldLeadByte = 0;
    std::array<const char*, backScrollLines> linePointers{};  // oldest first
};
inline BackScrollBuffer backScroll{};

void recordBackScroll(uint8_t byte);
// recordBackScroll for each of 'count' bytes, none of them LF.
void recordBackScrollText(const uint8_t* bytes, uint16_t count);
int16_t orderBackScrollLines();  // index of the newest line in linePointers
void runBackScrollView();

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
