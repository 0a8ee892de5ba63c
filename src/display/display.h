// Display: the PC-9801 text screen as the terminal sees it.  Cells live in the
// platform's two text planes (there is no shadow buffer); this subsystem keeps
// the cursor, limits, scrolling region and colour table, edits rectangles of
// cells, writes characters with autowrap and double-byte cells, and owns the
// 25th row's switching between the console's key line and the host.
#pragma once

#include <array>
#include <cstdint>

#include "core/platform.h"

namespace kombu::display {

// ---------------------------------------------------------------------------
// Screen model
// ---------------------------------------------------------------------------

struct ScreenState {
    int16_t cursorColumn;
    int16_t cursorRow;
    int16_t leftLimit;
    int16_t rightLimit;
    int16_t topMargin;
    int16_t bottomMargin;
    int16_t bottomLine;      // 23 while the console shows its key line, 24 while the terminal owns row 24
    int16_t colourNumber;    // index into attributeTable
    uint16_t fillCharacter;  // character word of blanked cells
    int16_t cursorVisible;
    int16_t savedCursorColumn;
    int16_t savedCursorRow;
    uint16_t savedTextAttribute;
    uint16_t pendingLeadByte;  // Shift-JIS lead byte held by putTerminalByte
    uint16_t localLeadByte;    // the same for putLocalByte
    // 1 while the last column has been written and the wrap waits for the
    // next printable character (the cursor stays on the last column).  Every
    // move of the cursor clears it.
    int16_t wrapPending;
    int16_t insertMode;      // IRM: text shifts the rest of its row right
    int16_t originMode;      // DECOM: rows counted from the top margin, the cursor kept in the region
    int16_t screenReversed;  // DECSCNM: the whole screen shown in reverse
};

inline constexpr ScreenState initialScreenState{.cursorColumn = 0,
                                                .cursorRow = 0,
                                                .leftLimit = 0,
                                                .rightLimit = 79,
                                                .topMargin = 0,
                                                .bottomMargin = 23,
                                                .bottomLine = 23,
                                                .colourNumber = 3,
                                                .fillCharacter = 0x20,
                                                .cursorVisible = 1,
                                                .savedCursorColumn = 0,
                                                .savedCursorRow = 0,
                                                .savedTextAttribute = 0xE1,
                                                .pendingLeadByte = 0,
                                                .localLeadByte = 0,
                                                .wrapPending = 0,
                                                .insertMode = 0,
                                                .originMode = 0,
                                                .screenReversed = 0};

inline ScreenState screen = initialScreenState;

constexpr uint16_t blankAttribute = 0xE1;

// Colour numbers the terminal passes.
constexpr int16_t textColour = 3;        // host text and normal drawing
constexpr int16_t xoffColour = 7;        // the XOFF indicator
constexpr int16_t frameColour = 9;       // banner, frames, prompts, echo of sent bytes
constexpr int16_t highlightColour = 10;  // status messages, highlighted menu texts
constexpr int16_t labelColour = 11;      // function-key labels

inline constexpr std::array<uint16_t, 16> defaultAttributeTable{0x01, 0xA1, 0xC1, 0xE1, 0x01, 0xA1, 0xC1, 0xE1,
                                                                0x01, 0xA5, 0xC5, 0xE5, 0x01, 0xA5, 0xC5, 0xE5};
inline std::array<uint16_t, 16> attributeTable = defaultAttributeTable;

// Entry 3 of the table is the attribute of host text.
constexpr int textAttributeEntry = 3;
inline uint16_t& textAttribute() { return attributeTable[textAttributeEntry]; }

struct CellAddress {
    uint16_t* character;
    uint16_t* attribute;
};
CellAddress cellAddress(int16_t column, int16_t row);

void clampCursor(int16_t absolute, int16_t column, int16_t row);
void moveCursorAbsolute(int16_t column, int16_t row);
void moveCursorInRegion(int16_t column, int16_t row);
void showCursor();
void hideCursor();
void setColour(int16_t colourNumber);
// DECSCNM: the whole screen shown in reverse (1) or as its cells say (0).
void setScreenReversed(int16_t reversed);
void saveScreen();
void restoreScreen();
void saveScreenState();
void restoreScreenState();
void beginPopup();
void endPopup();
// 1 between beginPopup and endPopup: the screen is the terminal's own.
inline int16_t popupShown = 0;

// True while the stored state keeps every operation inside the screen:
// leftLimit <= cursorColumn <= rightLimit within columns 0..79, cursorRow and
// bottomLine within rows 0..24, 0 <= topMargin < bottomMargin <= 24 (24 only
// while a host text is placed) and colourNumber 0..15.  cursorRow may stand
// below bottomLine: row 24 given back to the console leaves the cursor there
// until its next move, which the cursor operations clamp to bottomLine.
bool screenStateValid();

// ---------------------------------------------------------------------------
// Screen editing (none of these moves the cursor)
// ---------------------------------------------------------------------------

void scrollRegionUp(int16_t left, int16_t top, int16_t right, int16_t bottom);
// scrollRegionUp 'rows' times, full-width regions in one move of each plane.
void scrollRegionUpBy(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t rows);
void scrollRegionDown(int16_t left, int16_t top, int16_t right, int16_t bottom);
void eraseRectangle(int16_t left, int16_t top, int16_t right, int16_t bottom);
void hideRectangle(int16_t left, int16_t top, int16_t right, int16_t bottom);
void insertBlankCell();
void deleteCell();
void eraseLinePart(int16_t row, int16_t fromColumn, int16_t toColumn, uint16_t fill);
void eraseToLineEnd();
void eraseToLineStart();
void eraseWholeLine();
void eraseInLine(int16_t mode);
void eraseLineFrom(int16_t row, int16_t fromColumn);
void eraseInDisplay(int16_t mode);
// DECALN: the rows 0..bottomLine filled with 'E' in the blank attribute.
void fillWithAlignmentPattern();

// ---------------------------------------------------------------------------
// Character output
// ---------------------------------------------------------------------------

void putCell(uint16_t code);
// Host text (from the dispatcher) and the terminal's own texts: holds a
// Shift-JIS lead byte until its trail, wraps with autoWrap, scrolls the region.
void putTerminalByte(uint8_t byte);
void putTerminalString(const char* text);
// The same writes with the row's end given: a text the terminal placed to fit
// its row (the last character of a status-line text, the shell's title)
// stops at the last column whatever autowrap the host set.
enum class RowEnd : uint8_t { asSet, noWrap };
void putTerminalByte(uint8_t byte, RowEnd rowEnd);
void putTerminalString(const char* text, RowEnd rowEnd);
// A code the dispatcher has already mapped to one cell (graphic set, SUB
// mark): written as a cell whatever its value, the pictures of the controls
// 0x00..0x1F included.
void putPlainByte(uint8_t code);
// Host text the dispatcher takes from the line in runs: each character
// written as putTerminalByte writes it (a code above 0xFF is a Shift-JIS
// pair, lead byte first), the console cursor placed once after the run.
void putTextCharacter(uint16_t code);
// putTextCharacter for each of 'count' single-byte characters (no control,
// no Shift-JIS lead byte), a row's stretch at a time.
void putTextBytes(const uint8_t* bytes, uint16_t count);
// putTextCharacter for each of 'count' Shift-JIS pairs.
void putTextPairs(const uint16_t* codes, uint16_t count);
void placeCursorAfterText();
// The back-scroll view's writer: controls shown as cells, never scrolls.
void putLocalByte(uint8_t byte);
void putLocalString(const char* text);
void lineFeedOrReturn(int16_t outsideRegion, uint8_t byte);
// 'count' line feeds with the cursor inside the scrolling region on its
// bottom margin (lineFeedAtBottom): the region scrolled by the count at once.
bool lineFeedAtBottom();
void lineFeedsAtBottom(uint16_t count);
// BS: one column back, from the left limit to the right limit of the row above.
void backspace();
// HT: to the column settings::tabStops gives for the cursor's, or to the
// right limit when there is no stop before it.
void horizontalTab();

// ---------------------------------------------------------------------------
// The terminal's own text over the host's
// ---------------------------------------------------------------------------

// Where the host's text goes on from: its cursor and whether it shows, its
// last row and scrolling region's bottom, its colour and text attribute, and
// a Shift-JIS lead byte it has half sent (which our text must not complete;
// the host's next byte does).
struct HostPlace {
    int16_t cursorColumn;
    int16_t cursorRow;
    int16_t cursorVisible;
    int16_t bottomLine;
    int16_t bottomMargin;
    int16_t colourNumber;
    uint16_t textAttribute;
    uint16_t leadByte;
    int16_t wrapPending;
    int16_t insertMode;
};
// The last row our own text may reach: row 24, also while the console owns it.
constexpr int16_t ownTextLastRow = 24;
// Keeps the host's place, holds its lead byte aside, hides the cursor and
// opens row 24; the caller then moves, colours and writes as it needs.
HostPlace beginOwnText();
// Gives the host's place back, its cursor shown again if it was.
void endOwnText(const HostPlace& place);
// Our own text at a place of its own, in a colour of its own.
void showMessageAt(int16_t column, int16_t row, int16_t colourNumber, const char* text);
// Our own text at the cursor, which moves on as the host's text would; the
// host's lead byte is kept.  With a colour, the colour is given back after.
void putOwnText(const char* text);
void putOwnText(int16_t colourNumber, const char* text);
// True while the host's Shift-JIS lead byte waits for its trail.
bool leadBytePending();

// ---------------------------------------------------------------------------
// The alternate screen
// ---------------------------------------------------------------------------

// A full-screen program (vim, less, htop) draws on a screen of its own and
// gives the host's rows back as they were when it ends.  The text planes are
// the screen shown, so the main screen's rows wait here meanwhile.  Row 24,
// the key line or the host's status line, belongs to neither.
constexpr int16_t alternateRows = 24;
struct AlternateScreen {
    int16_t active = 0;  // 1 while the alternate screen is shown
    std::array<uint16_t, platform::screenColumns * alternateRows> characters{};
    std::array<uint16_t, platform::screenColumns * alternateRows> attributes{};
};
inline AlternateScreen alternateScreen{};
// Keeps the main screen's rows and shows the alternate screen blank; nothing
// when it is shown already.
void enterAlternateScreen();
// Gives the main screen's rows back; nothing when the main screen is shown.
// The resets (RIS) call it too.
void leaveAlternateScreen();

// ---------------------------------------------------------------------------
// Bottom line
// ---------------------------------------------------------------------------

// Ten labels of exactly 5 bytes, f1..f10.
using KeyLabelSet = std::array<const char*, 10>;
extern const KeyLabelSet normalKeyLabels;
extern const KeyLabelSet shiftKeyLabels;
extern const KeyLabelSet promptKeyLabels;
extern const KeyLabelSet backScrollKeyLabels;
// normalKeyLabels followed by shiftKeyLabels: what the function keys are programmed with.
extern const std::array<const char*, 20> functionKeyLabels;

void showConsoleKeyLine();
void releaseBottomLine();
void resetScreen();
void drawKeyLabels(const KeyLabelSet& labels);

// A message of the terminal's own on row 24, over the key line or the host's
// status line, for what the user must know at once (a log that cannot be
// written, a line that has gone).  It stays until clearSystemMessage, which
// the main loop calls at the next key, or until row 24 is drawn anew (labels,
// a change of owner).  Columns 0..3 stay the XOFF indicator's.
struct SystemMessage {
    int16_t shown = 0;                           // 1 while a message stands on row 24
    std::array<uint16_t, 80> savedCharacters{};  // row 24 before the message
    std::array<uint16_t, 80> savedAttributes{};
    std::array<uint16_t, 80> shownCharacters{};  // row 24 as the message left it
    std::array<uint16_t, 80> shownAttributes{};
};
inline SystemMessage systemMessage{};
void showSystemMessage(const char* text);
// Gives row 24 back as it was, cell by cell, where nobody has written since.
void clearSystemMessage();
// The labels that follow the SHIFT key, drawn under a message that stands:
// the message, often the outcome of the shifted key just released, stays
// until the next key and then gives way to these labels.
void drawKeyLabelsBelowMessage(const KeyLabelSet& labels);

void resetState();

}  // namespace kombu::display
