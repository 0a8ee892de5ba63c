// Placeholder definitions so the tree links while this subsystem is built.
#include "line/line.h"
#include <type_traits>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace kombu::line {

uint8_t speedCode() { return {}; }
uint8_t modeByte() { return {}; }
uint16_t receiveBufferLength() { return {}; }
// Zero is the success result, so callers proceed as if the line had opened, though the BIOS is not
// called.
uint8_t openLine() { return {}; }
void closeLine() {}
uint16_t bytesWaiting() { return {}; }
// Zero reports the byte as sent.
uint8_t sendByte(uint8_t byte) { return {}; }
uint8_t sendString(const char* text) { return {}; }
uint16_t receiveByte(uint8_t& byte) { return {}; }
// Both fields are zero, so no lineErrorMask bit is set.
LineStatus readLineStatus() { return {}; }
void resetLineErrors() {}
void pauseHost() {}
void resumeHost() {}
void hookVsync() {}
void unhookVsync() {}
void startTickWait(uint16_t periods) {}
void vsyncTick() {}
void clearReceivedText() {}
void appendReceivedText(uint8_t byte) {}
// Zero means found, whatever the text; a miss would be -1.
int16_t receivedTextContains(const char* text) { return {}; }
void resetState() {}

}  // namespace kombu::line
