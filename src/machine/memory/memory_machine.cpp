/*
 * Implements the platform services as operations on one global Machine, which the driving
 * functions set up and the service functions read and change. Host bytes go from the schedule to
 * the wire in passFrame, from the wire to the receive buffer in fillReceiveBuffer, and from there
 * to the caller of rs232Receive or rs232TakeReceived. Time moves only in passFrame, which the wait
 * functions call; a wait for which nothing is left throws ScriptExhausted. The DOS calls at the
 * end work on a map of names to contents. Call reset first, since a plain Machine has no
 * vertical-sync vector and masks every interrupt.
 */
#include "machine/memory/memory_machine.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/control_codes.h"

namespace kombu::memory_machine {
namespace {

// The single state behind both namespaces; the platform functions reach it through machine().
Machine theMachine;

// The hook is given copies because the next line moves the strings away. It runs before the event
// is stored, so a hook that throws leaves that event out of the list.
void record(std::string name, std::string detail = {}) {
    if (theMachine.onEvent) theMachine.onEvent(PlatformEvent{name, detail});
    if (theMachine.recordEvents) theMachine.events.push_back({std::move(name), std::move(detail)});
}

// Upper case with at least two digits, so 0x5 becomes "05" and 0xFB becomes "FB".
std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// The console's own definitions, as found before the terminal programs the keys.
std::array<uint8_t, platform::functionKeyTableSize> consoleDefaults() {
    std::array<uint8_t, platform::functionKeyTableSize> table{};
    // Twenty entries of 16 bytes: the 0xFE byte, a five-letter label at offset 1 and the key's
    // text from offset 6.
    for (int k = 0; k < 20; ++k) {
        uint8_t* entry = table.data() + 16 * k;
        entry[0] = 0xFE;
        // The label's terminating zero lands on offset 6, where the next line starts the text, so
        // these two writes must keep their order.
        std::snprintf(reinterpret_cast<char*>(entry + 1), 6, "con%02d", k);
        std::snprintf(reinterpret_cast<char*>(entry + 6), 10, "key%02d", k);
    }
    // Eleven entries of 6 bytes follow at 20 * 16 = 320, which takes the filled part to 320 + 66 =
    // 386 bytes.
    for (int k = 0; k < 11; ++k) {
        uint8_t* entry = table.data() + 320 + 6 * k;
        std::snprintf(reinterpret_cast<char*>(entry), 6, "ed%02d", k);
    }
    return table;
}

// Host bytes move from the wire into the BIOS buffer while the line is open.
void fillReceiveBuffer() {
    Machine& m = theMachine;
    // Called for every byte taken: the usual case, nothing on the wire, first.
    if (m.wire.empty() || !m.lineOpen || m.hostHeld) return;
    // The buffer can hold more than the capacity after an initialisation with a smaller one;
    // without this test the unsigned subtraction below would wrap to a huge room.
    if (m.receiveBuffer.size() >= m.receiveCapacity) return;
    std::size_t room = m.receiveCapacity - m.receiveBuffer.size();
    // Moves what fits and leaves the rest in order on the wire. With capacity 12, 10 bytes waiting
    // and 5 on the wire, 2 move and 3 stay.
    m.wire.moveTo(m.receiveBuffer, m.wire.size() < room ? m.wire.size() : room);
}

// The same three conditions that deliverVsync tests. The wait functions ask first, so that they
// let a period pass only when an interrupt will come of it.
bool vsyncDeliverable() {
    const Machine& m = theMachine;
    return m.vsyncArmed && !(m.interruptMask & 0x04) && m.vsyncVector != nullptr;
}

// Nothing happens until the next scripted delivery: time jumps to it.
bool skipToNextDelivery() {
    Machine& m = theMachine;
    // With no delivery left the answer is false, and the wait functions then throw
    // ScriptExhausted.
    if (m.scheduleNext >= m.schedule.size()) return false;
    while (m.frame < m.schedule[m.scheduleNext].frame) passFrame();
    return true;
}

// onIdle is asked only when nothing is pending. The last check catches a hook that added input but
// returned false.
bool askForInput() {
    if (inputPending()) return true;
    if (theMachine.onIdle && theMachine.onIdle()) return true;
    return inputPending();
}

}  // namespace

Machine& machine() { return theMachine; }

void reset() {
    // Replaces everything, so hooks, scripted failures, files and external planes set earlier are
    // gone and must be set again after this call.
    theMachine = Machine{};
    theMachine.consoleOwnFunctionKeys = consoleDefaults();
    theMachine.consoleFunctionKeys = theMachine.consoleOwnFunctionKeys;
    // A vertical-sync vector of the system's own, unmasked, as on a booted PC-9801.
    theMachine.originalVsyncVector = [] {};
    theMachine.vsyncVector = theMachine.originalVsyncVector;
    // Bit 2 (0x04) is the one that blocks vertical sync, and 0xFB has only that bit clear.
    theMachine.interruptMask = 0xFB & 0xFF;
}

void typeKey(std::string_view bytes, uint8_t shift, bool keypad) {
    theMachine.keyQueue.push_back({std::string(bytes), shift, keypad});
}

// A Shift-JIS lead byte takes the byte after it into the same key, so "A" followed by 0x82 0xA0
// queues two keys. A lead byte at the very end of the text becomes a key by itself.
void typeText(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<uint8_t>(text[i]);
        bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        if (lead && i + 1 < text.size()) {
            typeKey(text.substr(i, 2));
            ++i;
        } else {
            typeKey(text.substr(i, 1));
        }
    }
}

// While the line is closed or the host is held, the bytes stay on the wire until rs232Initialise
// or rs232HoldReceiving lets them through.
void hostSends(std::string_view bytes) {
    theMachine.wire.append(bytes);
    fillReceiveBuffer();
}

// rs232Send compares the trigger with the end of what was sent. takeSent empties that record, so a
// trigger whose bytes fall on both sides of a takeSent does not match.
void respondWhenSent(std::string trigger, std::string reply) {
    theMachine.responses.emplace_back(std::move(trigger), std::move(reply));
}

// The bits add up and are reported with every receive and status read until a command with bit
// 0x10 clears them.
void injectLineError(uint8_t statusBits) { theMachine.lineStatus |= statusBits; }

void portChanges(uint8_t change) { theMachine.lineChanges.push_back(change); }

void deliverVsync() {
    Machine& m = theMachine;
    if (!m.vsyncArmed || (m.interruptMask & 0x04) || m.vsyncVector == nullptr) return;
    // Disarmed before the handler runs, so that a handler calling armVsync gets the next
    // interrupt; clearing the flag afterwards would undo its request.
    m.vsyncArmed = false;
    ++m.vsyncDelivered;
    m.vsyncVector();
}

// Counting from the last waiting delivery keeps the schedule in frame order, which passFrame
// relies on. At frame 10 with none waiting, delays of 5 and then 3 fall due at frames 15 and 18.
void hostSendsAfter(uint64_t periods, std::string_view bytes) {
    Machine& m = theMachine;
    uint64_t from = m.scheduleNext < m.schedule.size() ? m.schedule.back().frame : m.frame;
    m.schedule.push_back({from + periods, std::string(bytes)});
}

void hostTrickles(std::string_view bytes, uint64_t periods) {
    // The view of the loop variable is good enough because hostSendsAfter copies the bytes into
    // the schedule.
    for (char c : bytes) hostSendsAfter(periods, std::string_view(&c, 1));
}

bool deliveriesPending() { return theMachine.scheduleNext < theMachine.schedule.size(); }

void passFrame() {
    Machine& m = theMachine;
    ++m.frame;
    // Makes every delivery that is due, several in one period if need be, before the vertical
    // sync, so the interrupt handler already finds the bytes.
    while (m.scheduleNext < m.schedule.size() && m.schedule[m.scheduleNext].frame <= m.frame) {
        hostSends(m.schedule[m.scheduleNext++].bytes);
    }
    deliverVsync();
}

std::string takeSent() {
    std::string out;
    out.swap(theMachine.sent);
    return out;
}

std::string takeConsoleOutput() {
    std::string out;
    out.swap(theMachine.consoleOutput);
    return out;
}

bool inputPending() {
    const Machine& m = theMachine;
    // Bytes on the wire count only if the line is open and the host is not held, since otherwise
    // they cannot reach the buffer.
    return !m.keyQueue.empty() || !m.receiveBuffer.empty() || (m.lineOpen && !m.hostHeld && !m.wire.empty());
}

// A row is 80 words, so column 5 of row 2 is word 165. Neither argument is checked against the
// screen.
uint16_t characterWord(int column, int row) { return platform::characterPlane()[80 * row + column]; }
uint16_t attributeWord(int column, int row) { return platform::attributePlane()[80 * row + column]; }

// An empty detail matches any detail, and a negative start counts as 0. Passing the last result
// plus one finds the next match.
int eventIndex(std::string_view name, std::string_view detail, int from) {
    const auto& events = theMachine.events;
    for (int i = from < 0 ? 0 : from; i < static_cast<int>(events.size()); ++i) {
        if (events[i].name == name && (detail.empty() || events[i].detail == detail)) return i;
    }
    return -1;
}

bool eventHappened(std::string_view name, std::string_view detail) { return eventIndex(name, detail) >= 0; }

// Closed files keep their slot in openFiles, so the size of that vector is not the number open.
int Machine::filesOpen() const {
    int count = 0;
    for (const auto& file : openFiles) count += file.open ? 1 : 0;
    return count;
}

}  // namespace kombu::memory_machine

// ---------------------------------------------------------------------------
// The platform services over the machine above
// ---------------------------------------------------------------------------

namespace kombu::platform {

using memory_machine::machine;

uint16_t* characterPlane() {
    auto& m = machine();
    return m.externalCharacterPlane != nullptr ? m.externalCharacterPlane : m.characterPlane.data();
}
uint16_t* attributePlane() {
    auto& m = machine();
    return m.externalAttributePlane != nullptr ? m.externalAttributePlane : m.attributePlane.data();
}

void placeConsoleCursor(int16_t column, int16_t row) {
    machine().consoleCursorColumn = column;
    machine().consoleCursorRow = row;
}

void cursorDisplayOn() { machine().cursorDisplayed = true; }
void cursorDisplayOff() { machine().cursorDisplayed = false; }
void showTextReversed(uint8_t reversed) { machine().textReversed = reversed != 0; }

// While a key is being read its own shift state answers, from its first byte until the empty read
// after its last one; otherwise heldShift does.
uint8_t shiftKeyState() {
    auto& m = machine();
    return m.keyInProgress ? m.currentShift : m.heldShift;
}

uint8_t keyGroupState(uint8_t group) {
    auto& m = machine();
    bool keypad = m.keyInProgress && m.currentKeypad;
    // A keypad key reports as keypad 5 (group 8, bit 7); the terminal only asks
    // whether any keypad key is down.
    if (keypad && group == 8) return 0x80;
    return 0;
}

// Returns the next byte of the front key, or 0 when there is none. A key of 0x82 0xA0 followed by
// "A" reads as 0x82, 0xA0, 0, 0x41, 0.
uint8_t directConsoleInput() {
    auto& m = machine();
    ++m.consolePolls;
    // Runs before the queue is looked at, so a key the hook types can be returned by this same
    // poll.
    if (m.onPoll) m.onPoll();
    if (m.keyQueue.empty()) {
        m.keyInProgress = false;
        return 0;
    }
    memory_machine::TypedKey& key = m.keyQueue.front();
    if (m.keyOffset >= key.bytes.size()) {
        // The unit is used up: one empty read marks the end of the key, so a
        // key's second byte is never taken from the next key.
        m.keyQueue.erase(m.keyQueue.begin());
        m.keyOffset = 0;
        m.keyInProgress = false;
        return 0;
    }
    if (m.keyOffset == 0) {
        m.keyInProgress = true;
        m.currentShift = key.shift;
        m.currentKeypad = key.keypad;
    }
    return static_cast<uint8_t>(key.bytes[m.keyOffset++]);
}

// The caller's table must have room for functionKeyTableSize bytes; the whole table is copied
// whatever was installed.
void readFunctionKeys(uint8_t* table) {
    std::memcpy(table, machine().consoleFunctionKeys.data(), functionKeyTableSize);
    memory_machine::record("readFunctionKeys");
}

// Only the installed table changes. consoleOwnFunctionKeys keeps the defaults, so a test can
// compare the two after the terminal puts them back.
void installFunctionKeys(const uint8_t* table) {
    std::memcpy(machine().consoleFunctionKeys.data(), table, functionKeyTableSize);
    memory_machine::record("installFunctionKeys");
}

// The event detail is the value in decimal, unlike the hexadecimal details of the RS-232C
// commands.
void commitFunctionKeys(uint16_t ax) {
    machine().commits.push_back(ax);
    memory_machine::record("commitFunctionKeys", std::to_string(ax));
}

void writeConsole(const char* text) {
    auto& m = machine();
    m.consoleOutput += text;
    for (const char* p = text; *p; ++p) {
        if (*p == '\x07') ++m.bells;
    }
    memory_machine::record("writeConsole", text);
}

void rs232ClearWorkAreaFlags() {
    machine().clearWorkAreaCalled = true;
    memory_machine::record("rs232ClearWorkAreaFlags");
}

// The request is stored, counted and recorded before the outcome is decided, so a refused
// initialisation shows up too. A refusal leaves the line, its capacity and the port state as they
// were.
uint8_t rs232Initialise(const Rs232Initialisation& request) {
    auto& m = machine();
    m.lastInitialisation = request;
    ++m.initialisations;
    memory_machine::record("rs232Initialise", memory_machine::hex(request.function) + " " +
                                                  memory_machine::hex(request.speedCode) + " " +
                                                  memory_machine::hex(request.modeByte));
    if (m.initialiseResult != 0) return m.initialiseResult;
    m.lineOpen = true;
    // An initialisation that succeeds after a reported loss queues lineBack, which rs232LineChange
    // hands out later.
    if (m.portGone) {
        m.portGone = false;
        m.lineChanges.push_back(lineBack);
    }
    // Twenty bytes of the buffer are not available for data: a length of 256 gives 236, and 20 or
    // less gives 0 instead of wrapping.
    m.receiveCapacity = request.bufferLength > 20 ? request.bufferLength - 20u : 0u;
    // Must follow the opening and the new capacity, as both decide how much of what the host sent
    // earlier now moves in.
    memory_machine::fillReceiveBuffer();
    return 0;
}

// The scripted failures are tested from the widest to the narrowest: a dead line, a full send
// buffer, the countdown, then the fixed result. Only a byte that passes them all is added to what
// was sent and seen by onSend and the responses.
uint8_t rs232Send(uint8_t byte) {
    auto& m = machine();
    if (m.lineFailed) return rs232SendFailed;
    if (m.sendRoom == 0) return rs232SendBusy;
    if (m.sendRoom > 0) --m.sendRoom;
    // The countdown stays at 0 once it gets there. Starting from 2, two sends get past it, and the
    // third and all later ones return 1.
    if (m.failSendAfter == 0) return 1;
    if (m.failSendAfter > 0) --m.failSendAfter;
    if (m.sendResult != 0) return m.sendResult;
    m.sent.push_back(static_cast<char>(byte));
    if (m.onSend) m.onSend(byte);
    // Every trigger that matches the end of what was sent replies, in the order registered. For
    // the trigger "AB", sending B after "xA" matches. With the line open and room in the buffer,
    // the reply is waiting before this call returns.
    for (const auto& [trigger, reply] : m.responses) {
        if (m.sent.size() >= trigger.size() &&
            m.sent.compare(m.sent.size() - trigger.size(), trigger.size(), trigger) == 0) {
            memory_machine::hostSends(reply);
        }
    }
    return 0;
}

Rs232SendState rs232SendState() {
    const auto& m = machine();
    if (m.lineFailed) return {rs232SendFailed, 0};
    // Room without end, or more than 16 bits can carry, is reported as 0xFFFF.
    if (m.sendRoom < 0 || m.sendRoom > 0xFFFF) return {0, 0xFFFF};
    return {0, static_cast<uint16_t>(m.sendRoom)};
}

Rs232Received rs232Receive() {
    auto& m = machine();
    // Bytes reach the buffer when the host sends them, when the line opens and
    // whenever a byte taken makes room.
    if (m.receiveBuffer.empty()) return {rs232NothingReceived, 0, m.lineStatus};
    auto byte = static_cast<uint8_t>(m.receiveBuffer.front());
    m.receiveBuffer.pop_front();
    // The byte just taken may have freed a place, so a full buffer is topped up from the wire
    // here.
    memory_machine::fillReceiveBuffer();
    return {rs232ByteTaken, byte, m.lineStatus};
}

// The pointer leads into the queue's own storage, so it holds only until the receive buffer next
// changes, for example through rs232TakeReceived or hostSends. Nothing is removed here.
Rs232ReceivedBytes rs232PeekReceived() {
    const auto& buffer = machine().receiveBuffer;
    const std::size_t count = buffer.size() < 0xFFFF ? buffer.size() : 0xFFFF;
    return {reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<uint16_t>(count)};
}

// Removes bytes already looked at through rs232PeekReceived, then refills from the wire. A count
// larger than what waits empties the buffer.
void rs232TakeReceived(uint16_t count) {
    auto& buffer = machine().receiveBuffer;
    buffer.popFront(count < buffer.size() ? count : buffer.size());
    memory_machine::fillReceiveBuffer();
}

void rs232Command(uint8_t command) {
    auto& m = machine();
    m.commands.push_back(command);
    memory_machine::record("rs232Command", memory_machine::hex(command));
    // Bit 0x40 makes the byte a reset, so its send-break bit is then ignored and a held BREAK
    // ends.
    const bool breakBit = (command & sendBreakBit) != 0 && (command & 0x40) == 0;
    // Counts a BREAK when it begins, not each command that keeps it up: on, on, off, on makes two.
    if (breakBit && !m.breakHeld) ++m.breaks;
    m.breakHeld = breakBit;
    if (command & 0x40) {
        // Internal reset: the USART stops receiving until initialised again.
        m.lineOpen = false;
    }
    if (command & 0x10) m.lineStatus = 0;  // error reset
}

Rs232Status rs232Status() {
    ++machine().statusRequests;
    return {0, machine().lineStatus};
}

uint16_t rs232ReceiveCount() {
    // The hook comes first, so bytes it makes the host send are already in the count.
    if (machine().onPoll) machine().onPoll();
    return static_cast<uint16_t>(machine().receiveBuffer.size());
}

void rs232SetLineExtension(const Rs232LineExtension& extension) {
    machine().lastExtension = extension;
    memory_machine::record("rs232SetLineExtension",
                           std::to_string(extension.bitsPerSecond) + (extension.rtsCts ? " rts" : ""));
}

uint8_t rs232ClearToSend() { return machine().clearToSend; }

void rs232SetTextCode(LineTextCode code) { machine().textCode = code; }

uint16_t rs232TakeSubstitutions() { return std::exchange(machine().substitutions, uint16_t{0}); }

uint8_t rs232LineChange() {
    auto& m = machine();
    // A change waits until everything the host sent has been read, including what is still on the
    // wire, so the terminal sees the last bytes before it hears that the port has gone.
    if (m.lineChanges.empty() || !m.receiveBuffer.empty() || !m.wire.empty()) return lineUnchanged;
    uint8_t change = m.lineChanges.front();
    m.lineChanges.erase(m.lineChanges.begin());
    // Any other change, such as lineBack, clears the flag, so a later rs232Initialise does not
    // announce the return a second time.
    m.portGone = change == lineGoneUntilDeviceReturns || change == lineGoneUntilReconnected;
    memory_machine::record("rs232LineChange", std::to_string(change));
    return change;
}

InterruptHandler readVsyncVector() { return machine().vsyncVector; }

void setVsyncVector(InterruptHandler handler) {
    machine().vsyncVector = handler;
    // Any handler other than the one reset installed is recorded as "terminal", so a test can look
    // for "original" to see the vector put back.
    memory_machine::record("setVsyncVector", handler == machine().originalVsyncVector ? "original" : "terminal");
}

uint8_t readInterruptMask() { return machine().interruptMask; }

void writeInterruptMask(uint8_t mask) {
    // Masking does not disarm: an interrupt armed while bit 0x04 is set stays armed and comes in
    // the first period after unmasking.
    machine().interruptMask = mask;
    memory_machine::record("writeInterruptMask", memory_machine::hex(mask));
}

void endOfInterrupt() { ++machine().endOfInterrupts; }

// Arms a single interrupt. Arming twice before it is delivered still gives one, though armWrites
// counts both.
void armVsync() {
    machine().vsyncArmed = true;
    ++machine().armWrites;
}

// Only notes the state; deliverVsync goes by the interrupt mask and not by this flag.
void disableInterrupts() { machine().interruptsEnabled = false; }
void enableInterrupts() { machine().interruptsEnabled = true; }

// With no vertical sync to deliver, pending input ends the halt without time passing; after that
// time jumps to the next scripted bytes.
void waitForInterrupt() {
    // Time passes while the processor halts: an armed vertical sync comes first.
    if (memory_machine::vsyncDeliverable()) {
        memory_machine::passFrame();
        return;
    }
    if (memory_machine::askForInput()) return;
    if (memory_machine::skipToNextDelivery()) return;
    throw memory_machine::ScriptExhausted{"waitForInterrupt"};
}

void waitForReceiveOrVsync() {
    auto& m = machine();
    if (!m.receiveBuffer.empty()) return;
    // A host that answers whenever the terminal waits answers before the next period.
    if (m.onIdle && m.onIdle() && !m.receiveBuffer.empty()) return;
    if (memory_machine::vsyncDeliverable()) {
        memory_machine::passFrame();
        return;
    }
    if (memory_machine::skipToNextDelivery()) return;
    throw memory_machine::ScriptExhausted{"waitForReceiveOrVsync"};
}

void waitForSendRoom() {
    // A host that reads again when the terminal waits gives its room back from onIdle.
    auto& m = machine();
    // The hook's word is taken without looking at sendRoom, so a return from this wait does not
    // promise that the next send is accepted.
    if (m.onIdle && m.onIdle()) return;
    if (memory_machine::vsyncDeliverable()) {
        memory_machine::passFrame();
        return;
    }
    if (memory_machine::skipToNextDelivery()) return;
    throw memory_machine::ScriptExhausted{"waitForSendRoom"};
}

bool rs232FlowControlInBand() { return machine().flowControlInBand; }

// No transfer program runs in memory: no host asks for one, and a program
// is always missing.
uint8_t rs232TransferAsked() { return transferNotAsked; }
void rs232WantTransferLine() {}
uint8_t rs232TransferLineReady() { return 1; }
void rs232DeclineTransfer() {}
int16_t startTransfer(const char* const*, int16_t, uint8_t) { return transferProgramMissing; }
TransferProgress transferProgress() { return {}; }
void stopTransfer() {}
TransferResult finishTransfer() { return {}; }

void rs232HoldReceiving(bool hold) {
    auto& m = machine();
    memory_machine::record("rs232HoldReceiving", hold ? "hold" : "release");
    // Repeating a hold that is already in force is not counted again.
    if (hold && !m.hostHeld) ++m.holds;
    m.hostHeld = hold;
    // On release this moves in what gathered on the wire; on a hold it does nothing, because
    // hostHeld is already set.
    memory_machine::fillReceiveBuffer();
}

int runChildProgram(const char* program, const char* const* arguments) {
    auto& m = machine();
    std::string line = program;
    // The list ends at a null pointer and may itself be null. "prog" with "a" and "b" is kept as
    // "prog a b", while the event carries the program name alone.
    for (const char* const* a = arguments; a && *a; ++a) line += std::string(" ") + *a;
    m.childRuns.push_back(line);
    memory_machine::record("runChildProgram", program);
    if (m.childResult < 0) return -1;
    // Runs only for a child that could start. The result is read afterwards, so the hook may still
    // set it.
    if (m.duringChild) m.duringChild();
    return m.childResult;
}

}  // namespace kombu::platform

// ---------------------------------------------------------------------------
// DOS files over the machine's map of names
// ---------------------------------------------------------------------------

namespace kombu::platform {
namespace {

constexpr int16_t firstHandle = 5;  // 0..4 are DOS's standard devices
constexpr std::size_t handleCount = 8;
using controls::CR;
using controls::LF;
constexpr uint8_t dosEndOfFile = controls::SUB;  // CTRL+Z

// Slot 0 is handle 5, so handle 7 is slot 2. Gives null for a handle out of range or already
// closed. The pointer leads into openFiles, and opening another file may move that vector.
memory_machine::Machine::OpenFile* openFileOf(int16_t handle) {
    auto& files = machine().openFiles;
    const int index = handle - firstHandle;
    if (index < 0 || index >= static_cast<int>(files.size()) || !files[index].open) return nullptr;
    return &files[index];
}

}  // namespace

int16_t openFile(const char* name, FileAccess access) {
    auto& m = machine();
    memory_machine::record("openFile", name);
    // A scripted failure wins over everything else, even for a name that does not exist.
    if (auto failure = m.openFailures.find(name); failure != m.openFailures.end())
        return static_cast<int16_t>(-failure->second);
    if (access != FileAccess::appendText && m.files.count(name) == 0) return -dosFileNotFound;
    std::size_t index = 0;
    while (index < m.openFiles.size() && m.openFiles[index].open) ++index;
    // The search above stops at the first free slot, so index 8 means that all eight are in use.
    if (index == handleCount) return -dosTooManyOpenFiles;
    if (index == m.openFiles.size()) m.openFiles.emplace_back();
    // Slots of closed files are used again, so position and ended must start afresh.
    m.openFiles[index] = {.name = name, .access = access, .position = 0, .ended = false, .open = true};
    m.files[name];  // an appended file is created when missing
    return static_cast<int16_t>(firstHandle + index);
}

int16_t readFile(int16_t handle, uint8_t* buffer, uint16_t count) {
    auto& m = machine();
    auto* file = openFileOf(handle);
    if (file == nullptr || file->access == FileAccess::appendText) return -dosInvalidHandle;
    const std::string& contents = m.files[file->name];
    std::size_t end = contents.size();
    auto failure = m.readFailures.find(file->name);
    // Bytes before the scripted failure point can still be read; the end is pulled back to it.
    if (failure != m.readFailures.end() && failure->second < end) end = failure->second;
    uint16_t got = 0;
    while (got < count && file->position < end && !file->ended) {
        auto byte = static_cast<uint8_t>(contents[file->position++]);
        if (file->access == FileAccess::readText) {
            if (byte == dosEndOfFile) {
                // The mark lasts as long as the file is open, so later reads return 0 even if
                // bytes follow the Ctrl-Z.
                file->ended = true;
                break;
            }
            // CR LF is taken as a pair in one step and stored as LF, so it is not split between
            // two calls even with one place left in the buffer. A CR without LF stays as it is.
            if (byte == CR && file->position < end && contents[file->position] == LF) byte = LF, ++file->position;
        }
        buffer[got++] = byte;
    }
    // The fault is held back while there are bytes to return. With a failure after 4 bytes, a read
    // of 8 returns 4 and the next one returns the error.
    if (got == 0 && failure != m.readFailures.end() && file->position >= failure->second) return -dosReadFault;
    return static_cast<int16_t>(got);
}

int16_t writeFile(int16_t handle, const uint8_t* bytes, uint16_t count) {
    auto& m = machine();
    auto* file = openFileOf(handle);
    if (file == nullptr || file->access != FileAccess::appendText) return -dosInvalidHandle;
    if (m.writeFailure != 0) return static_cast<int16_t>(-m.writeFailure);
    // On a nearly full disk the part that fits is still written: with room for 3, a write of 5
    // appends 3 bytes, leaves no room and returns the disk-full error.
    std::size_t room = m.diskRoom < 0 || m.diskRoom >= count ? count : static_cast<std::size_t>(m.diskRoom);
    m.files[file->name].append(reinterpret_cast<const char*>(bytes), room);
    if (m.diskRoom >= 0) m.diskRoom -= static_cast<long long>(room);
    return room == count ? static_cast<int16_t>(count) : -dosDiskFull;
}

int16_t closeFile(int16_t handle) {
    auto* file = openFileOf(handle);
    if (file == nullptr) return -dosInvalidHandle;
    memory_machine::record("closeFile", file->name);
    // The slot stays in openFiles for the next openFile to use; closing the same handle again
    // before that gives the invalid-handle error.
    file->open = false;
    return 0;
}

int16_t replaceFile(const char* name, const uint8_t* bytes, uint16_t count) {
    auto& m = machine();
    memory_machine::record("replaceFile", name);
    if (m.replaceFailure != 0) return static_cast<int16_t>(-m.replaceFailure);
    // All or nothing, unlike writeFile: if the new contents do not fit, the old ones stay
    // untouched.
    if (m.diskRoom >= 0 && m.diskRoom < count) return -dosDiskFull;
    m.files[name].assign(reinterpret_cast<const char*>(bytes), count);
    return 0;
}

}  // namespace kombu::platform
