// The in-memory machine: the platform services over plain memory, driven by a
// test.  The text planes are arrays; typed keys wait in a queue with their
// shift state and keypad flag; a scripted host feeds the receive buffer and
// sees every byte the terminal sends; vertical-sync interrupts are delivered
// one at a time; console output, function-key tables and child runs are kept
// for inspection.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"

namespace kombu::memory_machine {

// Thrown when the terminal waits (for a key, or in a halt) while nothing the
// test scripted can ever arrive: the scenario has run out.
struct ScriptExhausted {
    std::string where;
};

struct TypedKey {
    std::string bytes;    // what the console delivers for the key, as one unit
    uint8_t shift = 0;    // shift-key state while it is read: 0x01 SHIFT, 0x10 CTRL
    bool keypad = false;  // a numeric-keypad key (or HOME/CLR, HELP) is held down
};

struct PlatformEvent {
    std::string name;  // e.g. "writeConsole", "rs232Initialise", "setVsyncVector"
    std::string detail;
};

// Bytes in arrival order; taking one from the front costs the same however
// many wait behind it.
struct ByteQueue {
    std::string bytes;
    std::size_t head = 0;

    std::size_t size() const { return bytes.size() - head; }
    bool empty() const { return head == bytes.size(); }
    char front() const { return bytes[head]; }
    void pop_front() { drop(1); }
    void append(std::string_view more) {
        if (head > 4096 && head * 2 > bytes.size()) {
            bytes.erase(0, head);
            head = 0;
        }
        bytes.append(more);
    }
    const char* data() const { return bytes.data() + head; }
    void popFront(std::size_t n) { drop(n); }
    // Moves the first n bytes to the end of another queue.
    void moveTo(ByteQueue& other, std::size_t n) {
        other.append(std::string_view(bytes).substr(head, n));
        drop(n);
    }

private:
    void drop(std::size_t n) {
        head += n;
        if (head >= bytes.size()) {
            bytes.clear();
            head = 0;
        }
    }
};

struct Machine {
    std::array<uint16_t, platform::planeWords> characterPlane{};
    std::array<uint16_t, platform::planeWords> attributePlane{};

    int16_t consoleCursorColumn = 0;
    int16_t consoleCursorRow = 0;
    bool cursorDisplayed = true;
    bool textReversed = false;  // the whole screen shown in reverse video

    // Keyboard.
    std::vector<TypedKey> keyQueue;  // front first
    std::size_t keyOffset = 0;       // bytes of the front key already read
    bool keyInProgress = false;      // the front key's first byte has been read
    uint8_t heldShift = 0;           // shift state while no key is being read
    bool currentKeypad = false;
    uint8_t currentShift = 0;
    uint64_t consolePolls = 0;

    // Console driver.
    std::array<uint8_t, platform::functionKeyTableSize> consoleFunctionKeys{};     // installed table
    std::array<uint8_t, platform::functionKeyTableSize> consoleOwnFunctionKeys{};  // the console's defaults
    std::vector<uint16_t> commits;                                                 // CL=0Fh AX values in order
    std::string consoleOutput;  // everything written to the standard output
    int bells = 0;

    // RS-232C.
    bool lineOpen = false;
    platform::Rs232Initialisation lastInitialisation{};
    int initialisations = 0;
    uint8_t initialiseResult = 0;  // what the next initialisation answers
    uint8_t sendResult = 0;        // what each send answers
    int failSendAfter = -1;        // >= 0: sends after this many succeed fail with result 1
    // The send buffer: -1 has room without end; otherwise the bytes it still
    // takes before it answers busy (a host that stops reading).  A test gives
    // room back from onIdle, as a host that reads again.
    long sendRoom = -1;
    bool lineFailed = false;        // the far end has gone: every send fails
    std::vector<uint8_t> commands;  // AH=05h commands in order
    ByteQueue wire;                 // host bytes not yet in the receive buffer
    ByteQueue receiveBuffer;        // bytes waiting for the terminal
    std::size_t receiveCapacity = 0;
    uint8_t lineStatus = 0;  // 8251 status error bits waiting to be reset
    std::string sent;        // every byte the terminal sent
    // The terminal's own XON/XOFF: on the line as bytes (a serial device, TCP),
    // or, when false, played by holding the host (a program in a pty).
    bool flowControlInBand = true;
    bool hostHeld = false;  // no host bytes reach the buffer while held
    int holds = 0;          // times the terminal held the host
    bool clearWorkAreaCalled = false;
    uint64_t statusRequests = 0;  // AH=06h status reads so far
    // The board's extension of the line.
    platform::Rs232LineExtension lastExtension{};
    uint8_t clearToSend = 1;  // what the far end's CTS says
    bool breakHeld = false;   // the send-break bit of the last command
    int breaks = 0;           // BREAKs begun
    // Changes of the port's presence, reported one at a time once nothing
    // received waits any more (platform::lineGone... values).
    std::vector<uint8_t> lineChanges;
    bool portGone = false;  // a gone was reported and no initialisation has brought it back
    // The code the terminal last said its host's text travels in.
    platform::LineTextCode textCode = platform::LineTextCode::decKanji;
    // Characters the far end's code could not carry, as the next
    // rs232TakeSubstitutions reports them (a test sets it).
    uint16_t substitutions = 0;

    // Vertical sync and the interrupt controller.
    platform::InterruptHandler vsyncVector = nullptr;
    platform::InterruptHandler originalVsyncVector = nullptr;
    uint8_t interruptMask = 0xFF;
    bool vsyncArmed = false;
    int armWrites = 0;
    int endOfInterrupts = 0;
    int vsyncDelivered = 0;
    bool interruptsEnabled = true;

    // Time, in vertical-sync periods: it passes while the terminal halts.
    // Scripted host bytes reach the wire in the period they are due.
    uint64_t frame = 0;
    struct Delivery {
        uint64_t frame;
        std::string bytes;
    };
    std::vector<Delivery> schedule;  // in order of their frame
    std::size_t scheduleNext = 0;    // the first delivery not yet made

    // Child programs.
    std::vector<std::string> childRuns;
    int childResult = 0;  // -1: the child cannot be started
    std::function<void()> duringChild;

    // DOS's files, kept here by name.  The user's character set is the
    // terminal's own, as on the PC-9801: text files are Shift-JIS and only
    // the text mode's line ends are converted.
    std::map<std::string, std::string> files;
    std::map<std::string, int16_t> openFailures;      // a name whose open answers this DOS error code
    std::map<std::string, std::size_t> readFailures;  // reading this file fails after this many bytes
    long long diskRoom = -1;                          // bytes the disk still takes; -1 without limit
    int16_t writeFailure = 0;                         // a DOS error code every writeFile answers with
    int16_t replaceFailure = 0;                       // a DOS error code every replaceFile answers with
    struct OpenFile {
        std::string name;
        platform::FileAccess access = platform::FileAccess::readBinary;
        std::size_t position = 0;  // read: the next byte of the contents
        bool ended = false;        // read in text mode: a Ctrl-Z was met
        bool open = false;
    };
    std::vector<OpenFile> openFiles;  // by handle
    int filesOpen() const;

    // Scripted host and hooks.
    std::function<void(uint8_t)> onSend;  // called for each byte sent
    std::function<bool()> onIdle;         // asked for more input when the terminal waits; true if it added some
    std::vector<std::pair<std::string, std::string>> responses;  // when sent ends with .first, host sends .second

    std::vector<PlatformEvent> events;  // platform calls in order
    bool recordEvents = true;

    // When set, the text planes are these blocks of planeWords words instead
    // of the arrays above (a fuzzer gives exactly sized heap blocks, so the
    // address checker sees any access outside the planes).
    uint16_t* externalCharacterPlane = nullptr;
    uint16_t* externalAttributePlane = nullptr;
    // Called each time the terminal polls the console for a key or the line
    // for its byte count; a driver may throw from it to end a run that would
    // otherwise never stop.
    std::function<void()> onPoll;
    std::function<void(const PlatformEvent&)> onEvent;  // called for each platform call as it happens
};

Machine& machine();

// A fresh machine: blank planes, no keys, line closed, vector unset.
void reset();

// ---- Driving it ----
void typeKey(std::string_view bytes, uint8_t shift = 0, bool keypad = false);
void typeText(std::string_view text);    // each byte (or Shift-JIS pair) one key
void hostSends(std::string_view bytes);  // onto the wire; moves into the buffer while the line is open
void respondWhenSent(std::string trigger, std::string reply);
void injectLineError(uint8_t statusBits);  // parity 0x08, overrun 0x10, framing 0x20
void portChanges(uint8_t change);          // the port goes or comes back (after what waits)
void deliverVsync();                       // one interrupt, if armed, unmasked and hooked
// A host in time: the bytes reach the wire 'periods' vertical-sync periods
// after the previous scripted delivery (after now when none is waiting).
void hostSendsAfter(uint64_t periods, std::string_view bytes);
// The same bytes one at a time, 'periods' apart, the first 'periods' from now.
void hostTrickles(std::string_view bytes, uint64_t periods = 1);
bool deliveriesPending();
// One period passes: the deliveries due in it reach the wire, then the
// vertical sync is delivered if armed.
void passFrame();
std::string takeSent();  // what was sent since the last call
std::string takeConsoleOutput();
bool inputPending();  // keys queued or host bytes waiting somewhere

// ---- Reading it ----
uint16_t characterWord(int column, int row);
uint16_t attributeWord(int column, int row);
bool eventHappened(std::string_view name, std::string_view detail = {});
// Index of the first event with that name (and detail, when given) at or after 'from', or -1.
int eventIndex(std::string_view name, std::string_view detail = {}, int from = 0);

}  // namespace kombu::memory_machine
