// Row 24: handing it between the console's key line and the terminal, the
// terminal's own label sets, the screen reset, and short status messages.
#include <cstdio>
#include <string>

#include "core/platform.h"
#include "display/display.h"
#include "display/screen_check.h"

static_assert(sizeof("漢") == 3 && static_cast<unsigned char>("漢"[0]) == 0x8A,
              "the terminal's texts must be compiled as Shift-JIS");

namespace kombu::display {

namespace {

constexpr bool allFiveBytes(const KeyLabelSet& labels) {
    for (const char* label : labels) {
        if (std::char_traits<char>::length(label) != 5) return false;
    }
    return true;
}

constexpr KeyLabelSet normalLabels{"PF1  ", "PF2  ", "PF3  ", "PF4  ", "FIND ",
                                   "SEL  ", "RMV  ", "DO   ", "INS  ", "ENTR "};
constexpr KeyLabelSet shiftLabels{"LGIN ", "SEND ", "FILE ", "LOG  ", "SHLL ",
                                  "S設定", "L設定", "機能 ", "環境 ", "終了 "};
constexpr KeyLabelSet promptLabels{"ESC→",  "ｷｬﾝｾﾙ", "     ", "     ", "     ",
                                   "     ", "     ", "     ", "     ", "     "};
constexpr KeyLabelSet backScrollLabels{"ESC→",  "ｷｬﾝｾﾙ", " ↑  ",  " ↓  ",  "     ",
                                       "     ", "     ", "     ", "     ", "     "};

static_assert(allFiveBytes(normalLabels) && allFiveBytes(shiftLabels) && allFiveBytes(promptLabels) &&
                  allFiveBytes(backScrollLabels),
              "every key label is exactly 5 bytes");

constexpr std::array<const char*, 20> allFunctionKeyLabels{
    normalLabels[0], normalLabels[1], normalLabels[2], normalLabels[3], normalLabels[4],
    normalLabels[5], normalLabels[6], normalLabels[7], normalLabels[8], normalLabels[9],
    shiftLabels[0],  shiftLabels[1],  shiftLabels[2],  shiftLabels[3],  shiftLabels[4],
    shiftLabels[5],  shiftLabels[6],  shiftLabels[7],  shiftLabels[8],  shiftLabels[9]};

constexpr int16_t labelGroupStarts[2] = {4, 42};
constexpr int16_t labelPitch = 7;

constexpr int16_t messageRow = 24;
constexpr int16_t messageColumn = 4;  // after the XOFF indicator, where the labels start
// Up to column 78: a character in column 79 would wrap the cursor off row 24.
constexpr int messageBytes = 75;

bool isLeadByte(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

void copyRow24(std::array<uint16_t, 80>& characters, std::array<uint16_t, 80>& attributes) {
    for (int16_t column = 0; column < 80; ++column) {
        CellAddress cell = cellAddress(column, messageRow);
        characters[column] = *cell.character;
        attributes[column] = *cell.attribute;
    }
}

}  // namespace

const KeyLabelSet normalKeyLabels = normalLabels;
const KeyLabelSet shiftKeyLabels = shiftLabels;
const KeyLabelSet promptKeyLabels = promptLabels;
const KeyLabelSet backScrollKeyLabels = backScrollLabels;
const std::array<const char*, 20> functionKeyLabels = allFunctionKeyLabels;

void showConsoleKeyLine() {
    systemMessage.shown = 0;  // the console draws its key line anew
    screen.bottomLine = 23;
    platform::writeConsole("\x1b[>1l");
    checkScreenState();
}

void releaseBottomLine() {
    systemMessage.shown = 0;
    screen.bottomLine = 24;
    platform::writeConsole("\x1b[>1h");
    eraseLinePart(24, 0, 79, 0x20);
}

void resetScreen() {
    attributeTable = defaultAttributeTable;
    screen.colourNumber = textColour;
    screen.rightLimit = 79;
    screen.bottomLine = 23;
    screen.bottomMargin = 23;
    screen.cursorRow = 0;
    screen.cursorColumn = 0;
    screen.leftLimit = 0;
    screen.topMargin = 0;
    showCursor();
    showConsoleKeyLine();
}

void drawKeyLabels(const KeyLabelSet& labels) {
    systemMessage.shown = 0;  // drawn over
    const HostPlace place = beginOwnText();
    setColour(labelColour);
    for (int group = 0; group < 2; ++group) {
        for (int k = 0; k < 5; ++k) {
            char text[8];
            std::snprintf(text, sizeof text, " %-5.5s", labels[group * 5 + k]);
            moveCursorAbsolute(static_cast<int16_t>(labelGroupStarts[group] + labelPitch * k), 24);
            putTerminalString(text);
        }
    }
    endOwnText(place);
    setColour(textColour);  // the labels leave the text colour, whatever it was
}

}  // namespace kombu::display

namespace kombu::display {

void showSystemMessage(const char* text) {
    SystemMessage& message = systemMessage;
    // A second message replaces the first; what stood before the first comes back.
    if (message.shown == 0) copyRow24(message.savedCharacters, message.savedAttributes);

    char line[messageBytes + 1];
    int length = 0;
    line[length++] = ' ';
    for (const char* p = text; *p != 0 && length < messageBytes - 1;) {
        auto byte = static_cast<uint8_t>(*p);
        if (isLeadByte(byte)) {
            if (p[1] == 0 || length + 2 > messageBytes - 1) break;  // never half a character
            line[length++] = *p++;
        }
        line[length++] = *p++;
    }
    while (length < messageBytes) line[length++] = ' ';
    line[length] = 0;

    showMessageAt(messageColumn, messageRow, highlightColour, line);

    copyRow24(message.shownCharacters, message.shownAttributes);
    message.shown = 1;
}

void drawKeyLabelsBelowMessage(const KeyLabelSet& labels) {
    SystemMessage& message = systemMessage;
    if (message.shown == 0) {
        drawKeyLabels(labels);
        return;
    }
    const std::array<uint16_t, 80> characters = message.shownCharacters;
    const std::array<uint16_t, 80> attributes = message.shownAttributes;
    clearSystemMessage();  // the row as it stood under the message, then the new labels
    drawKeyLabels(labels);
    // The new labels are what the message gives back when it goes.
    copyRow24(message.savedCharacters, message.savedAttributes);
    for (int16_t column = messageColumn; column < messageColumn + messageBytes; ++column) {
        CellAddress cell = cellAddress(column, messageRow);
        *cell.character = characters[column];
        *cell.attribute = attributes[column];
    }
    copyRow24(message.shownCharacters, message.shownAttributes);
    message.shown = 1;
}

void clearSystemMessage() {
    SystemMessage& message = systemMessage;
    if (message.shown == 0) return;
    message.shown = 0;
    for (int16_t column = 0; column < 80; ++column) {
        CellAddress cell = cellAddress(column, messageRow);
        // A cell written since (the host's status line, the XOFF indicator) is kept.
        if (*cell.character != message.shownCharacters[column] || *cell.attribute != message.shownAttributes[column])
            continue;
        *cell.character = message.savedCharacters[column];
        *cell.attribute = message.savedAttributes[column];
    }
}

}  // namespace kombu::display
