// Inside the screen side of the real machine: what the console driver, the
// curses screen and the signal handling tell each other.
#pragma once

#include <termios.h>

#include <cstdint>

#include "machine/posix/terminal/key_decoder.h"

namespace kombu::posix::detail {

// ---- The console driver (console.cpp) ----
struct ConsoleView {
    const uint16_t* characters;
    const uint16_t* attributes;
    int cursorColumn;
    int cursorRow;
    bool cursorOn;
    bool reversed;  // the whole screen in reverse video
};
ConsoleView consoleView();
// True while row 24 has nothing to say: it shows the console's own key line
// as the console draws it, or, given to the program, nothing but blanks.  A
// window of 24 rows then shows row 23 in its last row, else row 24.
bool bottomRowQuiet();
// A typed key goes through the installed function-key table into the key queue.
void queueKey(const Pc98Key& key);
bool keyWaiting();  // a unit queued or being read
// Everything back to the state at program start (used by tests).
void resetConsole();

// ---- The machine's turn (events.cpp) ----
// Before the console input takes a key: signals and typed keys are taken in,
// then what changed is drawn; with no key, nothing received and nothing being
// sent, the machine waits for the next event first.
void turnBeforeKeyPoll();

// ---- The user's terminal (screen.cpp) ----
bool screenOpen();
void ringBell();
// Draws what changed: at most once a frame while the terminal is busy with
// received bytes; when it is 'idle' (every byte taken), once the line has
// gone quiet.
void drawChanges(bool idle);
// Takes what the user typed from the terminal, without waiting.
void readTypedKeys();
// SHIFT and CTRL as the user's terminal reports them without a key (the
// Linux console), 0 where it cannot.
uint8_t heldShiftKeys();
// True where heldShiftKeys() can tell: SHIFT alone changes the label line
// there, so an idle wait must end often enough to notice it.
bool shiftKeysReadable();
// Waits in poll() for a key, a received byte, a vertical sync, room to send,
// a signal or a resized terminal.  It has a timeout only while something is
// due that no descriptor announces: a bell held to the end of a frame, the
// Linux console's SHIFT, a gone serial device to be looked for.
void waitForNextEvent();

// ---- Signals (signals.cpp) ----
// Before curses starts: SIGTSTP and SIGCONT are the program's own, so curses
// installs no handler of its own for them.
void installSuspendHandling();
void installSignalHandling();
// The descriptor that becomes readable when a terminating signal arrived or
// the terminal was resized; a wait that saw it readable calls takeSignalMarks.
int signalDescriptor();
void takeSignalMarks();
// Runs the termination hook, restores the terminal and exits when a
// terminating signal has arrived.
void serviceSignals();
// A hang-up or an error on the user's terminal: the end, as on SIGHUP, at
// the next serviceSignals.
void noteTerminalLost();
// What a crash handler writes to give the terminal back; set while curses runs.
void setEmergencyRestore(const char* bytes, int terminalFd, const termios* modes);
void setChildOwnsTerminal(bool owns);

}  // namespace kombu::posix::detail
