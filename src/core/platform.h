// The services the terminal calls, in two parts.  The first is the PC-9801's
// own: text video memory, the keyboard and CRT BIOS, the MS-DOS console
// driver, the RS-232C BIOS, the interrupt controller and vertical sync, DOS's
// child programs and file handles.  The second is what a later board and this
// program add to them: the line's rate, flow control and presence, received
// bytes read in place, the host's character code, the send buffer and its
// room, the terminal's XOFF by holding the port, a file-transfer program on
// the line, the whole-file save and the reversed screen.  Two machines stand behind these functions: the real one
// (src/machine/posix) and the in-memory one every test runs on
// (src/machine/memory).  A program links exactly one.
#pragma once

#include <cstdint>

namespace kombu::platform {

// ===========================================================================
// I. The PC-9801's own services
// ===========================================================================

// ---- Text video memory (A000h character plane, A200h attribute plane) ----
// Cell (column, row) is word 80 * row + column of each plane; the screen is
// 80 x 25 cells.  The planes are 2048 words each: the 2000 cells and the 48
// words behind them that a whole-screen copy takes along.
constexpr int screenColumns = 80;
constexpr int screenRows = 25;
constexpr int planeWords = 2048;

uint16_t* characterPlane();
uint16_t* attributePlane();

// ---- Cursor: console extension INT DCh CL=10h AH=03h; CRT BIOS INT 18h AH=11h/12h ----
void placeConsoleCursor(int16_t column, int16_t row);
void cursorDisplayOn();
void cursorDisplayOff();

// ---- Keyboard BIOS INT 18h ----
// AH=02h: bit 0 SHIFT, bit 4 CTRL.
uint8_t shiftKeyState();
// AH=04h: the bits of the keys of that group now held down.
uint8_t keyGroupState(uint8_t group);

// ---- DOS INT 21h AH=06h DL=FFh: the next console byte, 0 when none waits ----
uint8_t directConsoleInput();

// ---- Console function-key table, INT DCh ----
constexpr int functionKeyTableSize = 386;
void readFunctionKeys(uint8_t* table);           // CL=0Ch, AX=0
void installFunctionKeys(const uint8_t* table);  // CL=0Dh, AX=0
void commitFunctionKeys(uint16_t ax);            // CL=0Fh, AX=0 after installing, 1 after restoring

// ---- Console output on the standard output ----
// The console's own sequences ("\e[>1h", "\e[>1l", "\e[>3l\e[>1l") and BEL.
void writeConsole(const char* text);

// ---- RS-232C BIOS INT 19h ----
struct Rs232Initialisation {
    uint8_t function;       // AH: 00h with XON/XOFF, 01h without
    uint8_t speedCode;      // AL
    uint8_t modeByte;       // CH: 8251 mode instruction
    uint8_t commandByte;    // CL: 8251 command instruction
    uint8_t bh;             // BH
    uint8_t bl;             // BL
    uint16_t bufferLength;  // DX: data bytes plus the 20-byte header
    uint8_t* buffer;        // ES:DI: the program's receive area
};
// Clears bit 7 of 0000:055Bh and bit 0 of 0000:05C1h, as done before initialising.
void rs232ClearWorkAreaFlags();
uint8_t rs232Initialise(const Rs232Initialisation& request);  // AH=00h/01h, result in AH
uint8_t rs232Send(uint8_t byte);                              // AH=03h, result in AH (see the send buffer below)

// AH=04h's results: a byte was taken, or none was waiting.
constexpr uint8_t rs232ByteTaken = 0;
constexpr uint8_t rs232NothingReceived = 3;
struct Rs232Received {
    uint8_t result;  // AH: rs232ByteTaken or rs232NothingReceived
    uint8_t byte;    // CH
    uint8_t status;  // CL: 8251 status
};
Rs232Received rs232Receive();        // AH=04h
void rs232Command(uint8_t command);  // AH=05h, AL = 8251 command instruction
// The 8251's send-break bit of the command byte holds the line in BREAK; on a
// telnet connection its setting sends the telnet BREAK.
constexpr uint8_t sendBreakBit = 0x08;

struct Rs232Status {
    uint8_t result;  // AH
    uint8_t status;  // CH: 8251 status
};
Rs232Status rs232Status();  // AH=06h
// The count word the BIOS keeps at offset 0Eh of the receive area, read with
// interrupts held off.
uint16_t rs232ReceiveCount();

// ---- 8259 interrupt controller and the CRT's vertical sync ----
using InterruptHandler = void (*)();
InterruptHandler readVsyncVector();  // vector 0Ah
void setVsyncVector(InterruptHandler handler);
uint8_t readInterruptMask();  // port 02h; bit 2 = vertical sync
void writeInterruptMask(uint8_t mask);
void endOfInterrupt();  // port 00h <- 20h
void armVsync();        // port 64h: arms the next vertical-sync interrupt
void disableInterrupts();
void enableInterrupts();
// HLT: the processor idles until the next interrupt (a vertical sync, a key,
// a received byte).  Loops that wait for one of those call it.
void waitForInterrupt();

// ---- Waiting inside an escape sequence ----
// HLT with the keyboard's interrupt held off: the processor idles until a
// byte is received or a vertical-sync interrupt has been delivered.  Keys
// typed meanwhile stay queued for later.
void waitForReceiveOrVsync();

// ---- MS-DOS load and execute ----
// Runs the program (looked up in the current directory, then along PATH) with
// the given NULL-terminated argument list and waits for its end.  Returns its
// exit code, or -1 when it could not be started.
int runChildProgram(const char* program, const char* const* arguments);

// ---- MS-DOS files: the handle functions of INT 21h ----
// The parameter file is stored byte for byte.  The text files (the log, a file
// to send, a macro file) and the names typed for them are the user's: on a
// machine whose user keeps text in another character set than the terminal's
// Shift-JIS, the machine converts here, as DOS's text mode converts the line
// ends; a byte that is not text in either set passes unchanged (the
// program's addition to the handles).
enum class FileAccess : uint8_t {
    readBinary,  // AH=3Dh AL=0: the bytes as stored
    readText,    // AH=3Dh AL=0 in text mode: CR LF reads as LF, Ctrl-Z ends the file
    appendText,  // AH=3Dh AL=1 (AH=3Ch when missing), then AH=42h to the end
};
// The DOS error codes the services answer with, as negative results.
constexpr int16_t dosFileNotFound = 2;
constexpr int16_t dosPathNotFound = 3;
constexpr int16_t dosTooManyOpenFiles = 4;
constexpr int16_t dosAccessDenied = 5;
constexpr int16_t dosInvalidHandle = 6;
constexpr int16_t dosWriteFault = 0x1D;
constexpr int16_t dosReadFault = 0x1E;
constexpr int16_t dosDiskFull = 0x27;
// A handle (0 or more), or minus a DOS error code.
int16_t openFile(const char* name, FileAccess access);
// AH=3Fh: the bytes read (0 at the end), or minus an error code.
int16_t readFile(int16_t handle, uint8_t* buffer, uint16_t count);
// AH=40h: 'count' when every byte is written, else minus an error code
// (dosDiskFull when the disk or the file size limit has no room).
int16_t writeFile(int16_t handle, const uint8_t* bytes, uint16_t count);
// AH=3Eh: 0, or minus an error code (what a conversion held back could not be written).
int16_t closeFile(int16_t handle);
// ===========================================================================
// II. Beyond the PC-9801: the later board's and this program's services
// ===========================================================================

// ---- The line beyond the 8251 BIOS: today's rates, RTS/CTS, its presence ----
// What a later board adds to the RS-232C line.  The speed codes stop at
// 38400 bps: the rate itself and RTS/CTS flow control are given to the board
// before each initialisation, which takes them.
struct Rs232LineExtension {
    uint32_t bitsPerSecond;  // 0: the speed code's rate
    uint8_t rtsCts;          // 1: the far end's CTS holds what is sent, our RTS holds it
};
void rs232SetLineExtension(const Rs232LineExtension& extension);
// 1 while the far end's CTS lets the line send, and on a line that cannot tell.
uint8_t rs232ClearToSend();
// What became of the port since the last call.  "Gone" comes once, after
// every byte received before it has been taken.  A gone serial device is
// opened again with the last initialisation's settings when it reappears; a
// gone network host is connected again by the next initialisation (as is a
// gone device, if it is there again).  "Back" follows either.
constexpr uint8_t lineUnchanged = 0;
constexpr uint8_t lineGoneUntilDeviceReturns = 1;
constexpr uint8_t lineGoneUntilReconnected = 2;
constexpr uint8_t lineBack = 3;
uint8_t rs232LineChange();

// ---- RS-232C BIOS: received bytes read in place ----
// What a later BIOS adds for fast lines: the bytes at the front of the
// receive area without taking them, and the taking of several at once.
// rs232PeekReceived gives the waiting bytes that lie one after the other in
// the area (fewer than rs232ReceiveCount where the area wraps round, none
// when nothing waits); they stay valid until the next call of the BIOS.
// rs232TakeReceived(n) takes the first n of them, as n calls of rs232Receive.
struct Rs232ReceivedBytes {
    const uint8_t* bytes;
    uint16_t count;
};
Rs232ReceivedBytes rs232PeekReceived();
void rs232TakeReceived(uint16_t count);

// ---- The line's character code, for a machine that converts it ----
// A host that speaks neither Shift-JIS nor DEC Kanji (a program in a pty
// speaks UTF-8) has its text converted by the machine, from and to the code
// the terminal is set to.  The terminal says the code each time the setting
// is made; until then the machine takes DEC Kanji, the setting's default.
// A host that speaks UTF-8, EUC-JP or ISO-2022-JP on any port is converted
// by the machine from and to Shift-JIS, which the terminal then speaks.
enum class LineTextCode : uint8_t { shiftJis, decKanji, utf8, eucJp, iso2022Jp };
void rs232SetTextCode(LineTextCode code);
// The characters sent since the last call that the host's code could not
// carry and that went as the geta mark instead.
uint16_t rs232TakeSubstitutions();

// ---- The RS-232C BIOS's send buffer ----
// The BIOS sends from a buffer of its own, which a host that does not read
// fills.  rs232Send then answers rs232SendBusy: the byte was not taken and is
// to be sent again once there is room; waitForInterrupt also ends when room
// is made.  rs232SendFailed: the line takes nothing any more (the far end has
// gone, or no line is open).
constexpr uint8_t rs232SendFailed = 1;
constexpr uint8_t rs232SendBusy = 2;
struct Rs232SendState {
    uint8_t result;  // 0, or rs232SendFailed
    uint16_t room;   // bytes rs232Send takes now without answering busy
};
Rs232SendState rs232SendState();

// ---- A file-transfer program on the line ----
// What a later machine adds: lrzsz (ZMODEM, YMODEM, XMODEM) and Kermit run
// with the line as their standard input and output.  The machine watches the
// host's bytes for the ZMODEM header that opens a transfer (unless told not
// to); once it has been seen the line is read no further, and the terminal
// is told when every byte before it has been taken.
constexpr uint8_t transferNotAsked = 0;
constexpr uint8_t transferHostSends = 1;     // ZRQINIT: the host runs sz
constexpr uint8_t transferHostReceives = 2;  // ZRINIT: the host runs rz
uint8_t rs232TransferAsked();
// The line is wanted for a transfer program: the line is read no further,
// and rs232TransferLineReady answers 1 once the terminal has taken what was
// read before.
void rs232WantTransferLine();
uint8_t rs232TransferLineReady();
// The host's ZMODEM session is cancelled (its rz or sz ends) and the line
// is read again.
void rs232DeclineTransfer();
// Starts the program (arguments[0], looked up along PATH) joined to the
// line.  Arguments from 'firstName' on are file names the user typed.  When
// 'receiving', files arrive in the download folder.
constexpr int16_t transferStarted = 0;
constexpr int16_t transferProgramMissing = 1;
constexpr int16_t transferCannotStart = 2;
int16_t startTransfer(const char* const* arguments, int16_t firstName, uint8_t receiving);
constexpr int transferNameBytes = 48;
struct TransferProgress {
    uint8_t running;               // 0 once the program has ended
    uint32_t done;                 // bytes of the file under way
    uint32_t total;                // its size, 0 when not known
    uint32_t elapsedMs;            // since the file began
    char name[transferNameBytes];  // the file under way, in Shift-JIS, printable; "" before one
};
TransferProgress transferProgress();
// ESC: the protocol's cancel to the far end, the program ended.
void stopTransfer();
struct TransferResult {
    uint8_t succeeded;   // the program ended well
    uint8_t stopped;     // by stopTransfer
    uint8_t lineGone;    // the line went while it ran
    uint16_t filesKept;  // received files now in the download folder
    uint16_t renamed;    // of them, put beside a file of the same name
    uint8_t partialRemoved;
    char lastName[transferNameBytes];  // the last file kept, as named in the folder
};
// Waits for the program's end, puts what it received in the download
// folder and gives the line back to the terminal.
TransferResult finishTransfer();

// ---- The terminal's own XON/XOFF on a line that cannot carry it ----
// True where the far end takes the terminal's XOFF and XON as bytes on the
// line (a serial device; TCP, which may end at a terminal server).  Where it
// does not (a program in a pty, which would read them as typed keys), the
// terminal holds the host with rs232HoldReceiving: while held, the port is
// not read and the host is stopped by what it cannot write.
bool rs232FlowControlInBand();
void rs232HoldReceiving(bool hold);

// ---- Waiting for room to send ----
// HLT until the BIOS's send buffer has room made (the host reads again), the
// line fails or a vertical-sync interrupt has been delivered.  Keys typed
// meanwhile stay queued for later.
void waitForSendRoom();

// ---- Files: the whole-file save ----
// The whole file written anew: into a fresh file in the same folder, on the
// disk, and only then in the name's place, so a failure leaves the old file
// whole.  A link standing at the name is replaced, never written through.
// 0, or minus an error code.
int16_t replaceFile(const char* name, const uint8_t* bytes, uint16_t count);

// ---- The screen: all of it reversed ----
// The whole text screen shown in reverse video (1) or as its attributes say (0).
void showTextReversed(uint8_t reversed);

}  // namespace kombu::platform
