// Placeholder definitions so the tree links while this subsystem is built.
#include "vt/vt.h"
#include <type_traits>

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace kombu::vt {

// Gives the escape and control sequence operations bodies that do nothing: the void ones return at
// once, and those with a result return a value-initialised one, 0 or false, whatever the
// arguments. No state is read or written, so the order of calls makes no difference.
void readEscapeSequence() {}
void readControlSequence() {}
void readDeviceControlString() {}
int16_t nextSequenceByte() { return {}; }
// False for every byte, 'A' (0x41) included, so a loop that waits for true here would not end.
bool isFinalByte(int16_t byte) { return {}; }
int16_t collectParameters(int16_t first) { return {}; }
int16_t firstParameter(int16_t finalByte) { return {}; }
void dispatchEscape(int16_t byte) {}
void dispatchControlSequence(int16_t first) {}
void dispatchPrivateSequence() {}
void cursorUp() {}
void cursorDown() {}
void cursorForward() {}
void cursorBackward() {}
void cursorPosition(int16_t finalByte) {}
void eraseDisplay() {}
void eraseLine() {}
void insertCharacters() {}
void deleteCharacters() {}
void eraseCharacters() {}
void insertLines() {}
void deleteLines() {}
void index() {}
void nextLine() {}
void setTabStop() {}
void reverseIndex() {}
void clearTabStop() {}
void setScrollingRegion() {}
void saveCursor() {}
void restoreCursor() {}
void setMode(int16_t finalByte) {}
void setPrivateMode(int16_t finalByte) {}
void selectGraphicRendition() {}
// The result is 0, not the attribute passed in: 0x07 gives 0.
uint16_t applyAttributeList(uint16_t attribute, const char* text, const char* separators) { return {}; }
void deviceAttributes() {}
void identify() {}
void deviceStatusReport() {}
void privateStatusReport() {}
void setFillCharacter() {}
void selectActiveStatusDisplay() {}
void selectStatusLineType() {}
// Writes no terminator, so the buffer keeps whatever the caller had in it.
void readStringUntil(int16_t stopByte, int16_t maximumCount, char* buffer) {}
void decodeHexText(char* text) {}
void placeHostText(int16_t selector, int16_t column, uint16_t attribute, const char* text) {}
void resetState() {}

}  // namespace kombu::vt
