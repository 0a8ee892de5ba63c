// The escape-sequence interpreter: a pull reader.  When the dispatcher meets
// ESC (or, in DEC Kanji mode, 8-bit CSI or DCS) it calls in here, and the
// reader takes the rest of the sequence straight from the line, collects it in
// sequenceBuffer and runs its handler before returning.
#pragma once

#include <array>
#include <cstdint>

#include "core/core.h"

namespace kombu::vt {

// ---------------------------------------------------------------------------
// Reader and dispatch
// ---------------------------------------------------------------------------

// The interpreter's state; its initialisers are the values at program start.
struct VtState {
    std::array<char, 256> sequenceBuffer{};
    int16_t inEscapeSequence = 0;
    // Set by receiveByte when a CAN or SUB arrives inside a sequence: the
    // sequence is abandoned.  Every reader tests it after each byte it takes
    // and returns at once; readSequence, where reading began, clears it
    // together with inEscapeSequence.
    int16_t sequenceAborted = 0;
    // Where the cursor stood on the main display while the host writes the
    // status line (CSI 1 $ }).
    int16_t mainCursorColumn = 0;
    int16_t mainCursorRow = 0;
    // What the host's SGR asked for, beside the attribute it gives on this
    // screen: one attribute byte cannot tell a default colour from white, nor
    // keep a background.  'attribute' is the text attribute it last gave; when
    // the text attribute is another (the host restored a saved cursor, a reset
    // put the default back), the rendition is read back from it.
    struct Rendition {
        uint16_t attribute = 0xE1;
        int16_t foreground = -1;  // -1 the default, else 0..7 in SGR order (black, red, ... white)
        int16_t background = -1;
        int16_t bold = 0;
        int16_t underline = 0;
        int16_t blink = 0;
        int16_t inverse = 0;
    } rendition;
    // The introducer that broke the sequence being read off (ESC, or on a
    // DEC Kanji line 8-bit CSI or DCS): the next sequence, read at once.
    int16_t restartIntroducer = 0;
    // The first intermediate byte (0x20..0x2F) of the control sequence just
    // collected, 0 when it has none.
    int16_t sequenceIntermediate = 0;
    // What DECSC keeps beside the cursor and the attribute (which the screen
    // keeps): the graphic sets and shifts, origin mode and a pending wrap.
    std::array<uint8_t, 4> savedGraphicSets = core::initialGraphicSets;
    int16_t savedInvokedSet = 0;
    int16_t savedSingleShiftSet = 0;
    int16_t savedOriginMode = 0;
    int16_t savedWrapPending = 0;
};
inline VtState state{};

// Reads and carries out the sequence that 'introducer' begins: ESC, or on a
// DEC Kanji line the 8-bit CSI (0x9B) or DCS (0x90).
void readSequence(uint8_t introducer);
// For the line: a byte that has not arrived is waited for only inside a
// sequence, and a CAN or SUB there abandons it.
inline bool readingSequence() { return state.inEscapeSequence == 1; }
inline void abandonSequence() { state.sequenceAborted = 1; }
// The steps of readSequence after the introducer.
void readEscapeSequence();
// When the bytes waiting begin with a whole control sequence (ESC [, its
// parameter and intermediate bytes and its final byte, all arrived), takes it
// in one step, records it as byte by byte and carries it out; false, with
// nothing taken, otherwise.
bool readWholeControlSequence();
void readControlSequence();
void readDeviceControlString();  // DCS: ESC P, 0x90; up to ST
int16_t nextSequenceByte();      // 0..255, or -1 when there is no byte
bool isFinalByte(int16_t byte);  // 0x40..0x7E
// What collectParameters gives for a sequence taken whole that is nobody's:
// over-long, or its bytes out of ECMA-48's order.
constexpr int16_t noSequence = 0;
int16_t collectParameters(int16_t first);  // final byte, -1, or noSequence
// The first parameter: the number the buffer starts with, 0 when it starts
// with no digit (an empty parameter, a private marker, the final byte).
int16_t firstParameter(int16_t finalByte);
void dispatchEscape(int16_t byte);
// ESC, one intermediate 0x20..0x2F, a final byte: designations, line sizes,
// the form of the replies.
void dispatchEscapeIntermediate(int16_t intermediate, int16_t finalByte);
void dispatchControlSequence(int16_t first);
void dispatchIntermediateSequence(int16_t intermediate, int16_t finalByte);
// A control sequence whose parameters begin with '>', '<' or '='.
void dispatchMarkedSequence(char marker, int16_t finalByte);
void dispatchPrivateSequence();
// OSC (BEL ends it too), APC, PM, SOS: taken up to ST and dropped.
void skipControlString(bool belEnds);
// A control string's bytes up to its ST (ESC \, 0x9C on a DEC Kanji line,
// BEL where it ends the string), at most capacity - 1 of them kept in buffer
// with a 0 behind; the string's C0 controls do nothing.  The count kept, or
// -1 when the string is cut off, abandoned or longer than the buffer.
int16_t readControlString(char* buffer, int16_t capacity, bool belEnds);

// Reads a decimal at text as a formatted scan of "%d" does: leading white
// space, an optional sign, then digits.  On success text points behind the
// digits; without a digit it returns false and text stays.  Values beyond 16
// bits saturate at -32768 and 32767 rather than wrapping.
bool readDecimal(const char*& text, int16_t& value);
// A wider intermediate result brought back into a 16-bit word, saturating.
constexpr int16_t saturate(int32_t value) {
    return static_cast<int16_t>(value < INT16_MIN ? INT16_MIN : value > INT16_MAX ? INT16_MAX : value);
}

// ---------------------------------------------------------------------------
// Cursor, erase, edit, index, margins, tabs, save / restore
// (each reads its parameters from sequenceBuffer)
// ---------------------------------------------------------------------------

void cursorUp();                         // CUU
void cursorDown();                       // CUD
void cursorForward();                    // CUF
void cursorBackward();                   // CUB
void cursorPosition(int16_t finalByte);  // CUP, HVP
void eraseDisplay();                     // ED, DECSED
void eraseLine();                        // EL, DECSEL
void insertCharacters();                 // ICH
void deleteCharacters();                 // DCH
void eraseCharacters();                  // ECH
void insertLines();                      // IL
void deleteLines();                      // DL
void index();                            // IND: ESC D, 0x84
void nextLine();                         // NEL: ESC E, 0x85
void setTabStop();                       // HTS: ESC H, 0x88
void reverseIndex();                     // RI: ESC M, 0x8D
void clearTabStop();                     // TBC
void setScrollingRegion();               // DECSTBM
void saveCursor();                       // DECSC
void restoreCursor();                    // DECRC
void alignmentPattern();                 // DECALN: ESC # 8

// ---------------------------------------------------------------------------
// Modes, attributes, reports, fill character, status line
// ---------------------------------------------------------------------------

void setMode(int16_t finalByte);         // SM / RM
void setPrivateMode(int16_t finalByte);  // DECSET / DECRST: DEC private set / reset
void selectGraphicRendition();           // SGR
uint16_t applyAttributeList(uint16_t attribute, const char* text, const char* separators);
// SGR 0 in every respect: the host's colours and attributes back to the
// default, for the resets (RIS, DECSTR).
void resetGraphicRendition();
void deviceAttributes();           // DA: CSI c, CSI > c
void identify();                   // DECID: ESC Z
void deviceStatusReport();         // DSR: CSI Ps n
void privateStatusReport();        // DSR, DEC private: CSI ? Ps n
void setFillCharacter();           // CSI Ps s, the terminal's own
void selectActiveStatusDisplay();  // DECSASD: CSI Ps $ }
void selectStatusLineType();       // DECSSDT: CSI Ps $ ~
// RIS (ESC c): the screen cleared and every mode back to the user's choice.
void resetToInitialState();
void softReset();  // DECSTR: CSI ! p

// ---------------------------------------------------------------------------
// Device control strings
// ---------------------------------------------------------------------------

void decodeHexText(char* text);
void placeHostText(int16_t selector, int16_t column, uint16_t attribute, const char* text);

void resetState();

}  // namespace kombu::vt
