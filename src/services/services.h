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
    std::array<std::array<char, backScrollLineBytes>, backScrollLines> lines;
    int16_t writeLine;
    int16_t writeColumn;
    int16_t hasWrapped;
    int16_t isEmpty;
    uint16_t heldLeadByte;
    std::array<const char*, backScrollLines> linePointers;  // oldest first
};
inline BackScrollBuffer backScroll{.lines = {}, .writeLine = 0, .writeColumn = 0, .hasWrapped = 0,
                                   .isEmpty = 1, .heldLeadByte = 0, .linePointers = {}};

void recordBackScroll(uint8_t byte);
int16_t orderBackScrollLines();  // index of the newest line in linePointers
void runBackScrollView();

// ---------------------------------------------------------------------------
// DOS shell
// ---------------------------------------------------------------------------

void runDosShell();

// ---------------------------------------------------------------------------
// Log file, file send, macro files
// ---------------------------------------------------------------------------

void logByte(uint8_t byte);
void logOpen(const char* name);   // nullptr: ask for the name
void logClose();
int16_t isLogOpen();
void fileSend(const char* name);  // nullptr: ask for the name
void runMacroFile();

// ---------------------------------------------------------------------------
// Send strings
// ---------------------------------------------------------------------------

void runSendString(const char* text);
void sendKeyPolled(uint16_t code);
void editSendStrings(int16_t left, int16_t top);
int16_t selectSendString(int16_t left, int16_t top);  // 0..13, or -1

void resetState();

}  // namespace kombu::services
