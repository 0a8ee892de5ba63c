// What the parts of the real machine share with each other (not with the
// terminal, which sees only core/platform.h).
#pragma once

#include <signal.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

namespace kombu::posix {

// The keyboard side waits in poll() when nothing is pending; these are the
// other descriptors that end such a wait: a received byte on the port, and the
// vertical-sync timer (readable after each delivered interrupt).  -1 when none.
int lineWaitDescriptor();
int vsyncWaitDescriptor();
// The send buffer's: readable once room the terminal waited for is made (or
// the line fails).
int sendRoomDescriptor();
// All are eventfds: reading one (8 bytes) re-arms it.  The line's is also
// re-armed when the terminal reads the receive count or takes a byte, and it
// stays quiet while the receive buffer is full.

// True once after the terminal has sent a byte: the keyboard poll that asks
// is part of a file send or a string being typed, and must not idle.
bool sentSinceKeyPoll();

// The terminal has taken every received byte: true as soon as another
// arrives within 'time', false when the line stays quiet that long (or
// cannot receive).  It spins rather than sleeps, so that a host writing in
// bursts is followed without a wake-up between them.
bool bytesArriveWithin(std::chrono::microseconds time);
// How many bytes the line has received so far: a change tells that bytes came.
std::size_t lineBytesReceived();

// Milliseconds until a serial device that has gone is to be looked for
// again (at the next rs232LineChange), 0 when that is due; -1 when nothing
// is looked for.  The idle wait ends by then.
int msUntilPortLook();
// Milliseconds the idle wait may last while a host's ZMODEM header waits for
// the terminal to take it up; -1 when none waits.
int msUntilHeaderLook();

// A pty host's program has ended and everything it wrote has been taken from
// the receive buffer: the terminal should end as after a confirmed exit.
// Never true for a serial device or TCP, whose line just goes dead.
bool hostEnded();
// How that host ended (a pty child's exit status, 128 + n for a signal n),
// once it has; -1 otherwise.
int hostExitStatus();

// The keyboard side tells the line about each double-byte character the user
// types (Shift-JIS lead and trail): in Shift-JIS, 0x9B and 0x8F also lead the
// 8-bit CSI and SS3 of the keys, and a pty host wants those as ESC [ / ESC O.
void noteTypedCharacter(uint8_t lead, uint8_t trail);

// What must happen before the process ends on a terminating signal (the log
// completed, the parameter file saved, the line closed); set by the program's
// entry, run once by the signal handling, which then restores the user's
// terminal and exits.
using TerminationHook = void (*)();
void setTerminationHook(TerminationHook hook);
// Runs the hook set above, at most once in the process's life.
void runTerminationHook();

// In a forked child before exec: every signal back to its default
// disposition and none blocked, as a shell expects to start.
void resetSignalsForChild();

// While one lives, this thread blocks every signal but the crash signals; a
// thread started meanwhile inherits that.  The signals the program handles
// are thus taken on its own thread only, where their work is done.
class SignalsHeldForNewThread {
public:
    SignalsHeldForNewThread();
    ~SignalsHeldForNewThread();
    SignalsHeldForNewThread(const SignalsHeldForNewThread&) = delete;
    SignalsHeldForNewThread& operator=(const SignalsHeldForNewThread&) = delete;

private:
    sigset_t before_;
};

template <typename... Arguments>
std::thread threadWithoutSignals(Arguments&&... arguments) {
    SignalsHeldForNewThread held;
    return std::thread(std::forward<Arguments>(arguments)...);
}

// The errno of the last replaceFile that failed (0 after one that succeeded).
int lastReplaceError();

// The user's text (files, names of files) is UTF-8 where the locale says so,
// as the pty host's child is told.
bool userTextIsUtf8();
// A name the user typed, in Shift-JIS, as the file system spells it.
std::string nameOnDisk(const char* name);

// Why the user's terminal cannot be the PC-9801 screen (not a terminal, no
// TERM, a type terminfo does not know or that cannot place the cursor);
// empty when it can.  Asked before anything is changed.
std::string screenProblem();

// The screen side: the user's terminal taken over for the PC-9801 screen at
// start and given back at the end; around a child program (the shell escape)
// it is given back in its normal mode and taken again.
void openScreen();
void closeScreen();
// The rows above the cursor stay in sight for a child (the shell escape's
// title); a stopped program gives the terminal back as it found it.
void suspendScreen(bool keepRows = true);
void resumeScreen();

}  // namespace kombu::posix
