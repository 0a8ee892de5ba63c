// Terminal core: start-up, the polling main loop and shutdown; the dispatcher
// that decides what each received byte is (text, C0 or C1 control, the start
// of an escape sequence, XON/XOFF) and keeps the receive buffer from
// overflowing.  The PC-9801 services it all runs on are in platform.h.
#pragma once

#include <array>
#include <cstdint>

namespace kombu::core {

// ---------------------------------------------------------------------------
// The core's state; its initialisers are the values at program start
// ---------------------------------------------------------------------------

inline constexpr std::array<uint8_t, 4> initialGraphicSets{'B', '0', 'I', 'B'};

struct CoreState {
    int16_t labelsShifted = 0;  // 1 while the label line shows the SHIFT labels
    // The port's presence: 0 while it is there, else the platform's "gone" value
    // (lineGoneUntilDeviceReturns, lineGoneUntilReconnected) until it is back.
    int16_t lineGone = 0;
    uint16_t xoffThreshold = 1024;
    uint16_t xonThreshold = 256;
    int16_t xoffReceived = 0;
    int16_t ctsHeld = 0;               // the far end's CTS is low while RTS/CTS flow control is on
    uint16_t shownXoffState = 0xFFFF;  // what the XOFF indicator shows; 0xFFFF: never drawn
    // The graphic sets G0..G3 as designated: 'B' ASCII, '0' the DEC special
    // graphics, 'J' JIS Roman, 'I' JIS katakana.  G1 holds the special
    // graphics from the start, so SO alone draws lines as it always has.
    std::array<uint8_t, 4> graphicSets = initialGraphicSets;
    int16_t invokedSet = 0;  // the set in GL: 0 after SI, 1 after SO, 2 after LS2, 3 after LS3
    // 1 while the set in GL shows its bytes as other cells than ASCII's.
    int16_t graphicsShifted = 0;
    // SS2 (ESC N) or SS3 (ESC O): the next GL character from G2 or G3; 0 none.
    int16_t singleShiftSet = 0;
    uint16_t displayLeadByte = 0;  // a DEC Kanji first byte waiting for its second
    // SS2 received on a DEC Kanji line: a byte 0xA1..0xDF after it is one
    // half-width katakana (G2 holds JIS katakana, as EUC-JP carries them).
    int16_t singleShiftTwo = 0;
    // 1: text is taken from the line in runs; 0: every byte its own way, the
    // reference the runs are held to.
    int16_t textRuns = 1;
};
inline CoreState state{};

// ---------------------------------------------------------------------------
// Program entry, main loop, shutdown
// ---------------------------------------------------------------------------

constexpr int16_t receiveBatch = 40;
inline constexpr char versionText[] = "1.01a Rel.1.1";

// The whole program: start-up, main loop until the exit is confirmed, shutdown.
// Returns 0 after a normal exit, 1 when the line could not be opened.  The
// machine's 'hostEnded', asked after each pass, also ends the loop: like any
// terminal whose program is gone (a pty host's), KOMBU then shuts down in order.
int runTerminal(const char* programPath, bool (*hostEnded)() = nullptr);
// The steps of runTerminal, for callers that drive the loop themselves.
// startUp returns the line's open result (non-zero: the caller shuts down).
uint8_t startUp(const char* programPath);
int16_t mainLoopPass();  // 1 when the exit has been confirmed
void shutDown();

// receiveBatch << portPriority: the receive services of an idle pass, which
// the send-string runner and file send also do before each character.
int16_t receiveServicesPerPass();

// Takes the port's news once a pass: a message on row 24 when it goes or
// comes back; a gone port holds nothing back any more.
void followLinePresence();
// RETURN while a network host is gone: connect again.
void reconnectHost();

void showBanner();
void initTabStops();

// ---------------------------------------------------------------------------
// Received-data dispatcher and flow control
// ---------------------------------------------------------------------------

// The four xonThreshold values, then the four xoffThreshold values.
inline constexpr std::array<uint16_t, 8> flowThresholdTable{1024, 512, 256, 128, 4096, 2048, 1024, 512};
extern const std::array<uint8_t, 32> specialGraphicsMap;

// One receive service: at most one byte with the sequence it starts, or a
// whole drain.
void serviceReceive();
// 'services' receive services, as many calls of serviceReceive would do them.
void serviceReceives(int16_t services);
// One receive service, or, where text waits, a run of up to 'services'
// characters' bytes that stands for one service per byte; gives the
// services it stood for.
int16_t serviceReceiveUpTo(int16_t services);
void dispatchC0(uint8_t byte);
void dispatchC1(uint8_t byte);
uint8_t mapSpecialGraphic(uint8_t byte);
// SCS: designates G0..G3 ('(' ')' '*' '+'); an unknown set changes nothing.
void designateGraphicSet(int16_t set, uint8_t finalByte);
void invokeGraphicSet(int16_t set);  // SI, SO, LS2, LS3
void singleShift(int16_t set);       // SS2, SS3
// The sets and shifts as at start (RIS, DECSTR).
void resetGraphicSets();
// A GL byte as the cell the set 'designation' shows for it.
uint8_t mapGraphicByte(uint8_t designation, uint8_t byte);
void showXoffIndicator();
void setFlowThresholds();
// 1 while the far end holds the terminal: the host's XOFF with XON/XOFF on,
// a low CTS with RTS/CTS on.  Looks at CTS each time.
int16_t hostHoldsTerminal();
// True while the host's XOFF holds the terminal: XON/XOFF on and no XON since.
bool heldByXoff();

void resetState();

// Every subsystem's variables back to their values at program start (tests).
void resetProgramState();

}  // namespace kombu::core
