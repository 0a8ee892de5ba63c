/*
 * Draws on row 24 and lays messages over the screen through the display functions, then reads the
 * cells, attributes and both cursors back from the Scenario. The functions share display::screen,
 * so the checks also cover what drawing must leave there: the cursor, its visibility, the bottom
 * line and the colour. Some tests stop the host's two-byte character after its first byte, draw,
 * and then send the second; the character comes out right only if drawing left the held byte
 * alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "display/display.h"
#include "support/scenario.h"

namespace kombu::testing {
namespace {

using namespace display;

// Writes both planes directly, without the display functions, so the cursor, the colour and a held
// lead byte stay as they were. A cell's index is 80 * row + column, so row 24 starts at 1920.
void paintRow(Scenario& s, int r, char letter, uint16_t attribute) {
    for (int c = 0; c < 80; ++c) {
        s.machine().characterPlane[80 * r + c] = static_cast<uint8_t>(letter);
        s.machine().attributePlane[80 * r + c] = attribute;
    }
}

TEST(KeyLabels, EachSetLandsInItsColumnsOfRow24InReverseWhite) {
    struct Case {
        const char* name;
        const KeyLabelSet* set;
        std::string row24;  // '#' where nothing may be written
    };
    const Case cases[] = {
        {"normal", &normalKeyLabels,
         "#### PF1  # PF2  # PF3  # PF4  # FIND #### SEL  # RMV  # DO   # INS  # ENTR ####"},
        {"shift", &shiftKeyLabels, "#### LGIN # SEND # FILE # LOG  # SHLL #### S設定# L設定# 機能 # 環境 # 終了 ####"},
        {"prompt", &promptKeyLabels, "#### ESC→# ｷｬﾝｾﾙ#      #      #      ####      #      #      #      #      ####"},
        {"back scroll", &backScrollKeyLabels,
         "#### ESC→# ｷｬﾝｾﾙ#  ↑  #  ↓  #      ####      #      #      #      #      ####"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        // The '#' cells with attribute 0x41 act as a marker: whatever still shows both after
        // drawing was not written, which is how the gaps between labels and the four columns at
        // each end are checked.
        paintRow(s, 24, '#', 0x41);
        // A colour other than textColour has to be current here, or the colour check below could
        // not tell setting textColour from putting the old colour back.
        setColour(highlightColour);
        moveCursorAbsolute(12, 7);
        drawKeyLabels(*c.set);
        EXPECT_EQ(s.row(24), c.row24);
        for (int col = 0; col < 80; ++col) {
            // The characters decide which cells count as label, blanks inside a label included; a
            // space written with the wrong attribute, or a gap whose attribute alone changed,
            // therefore fails too.
            bool label = s.cell(col, 24) != '#';
            EXPECT_EQ(s.attribute(col, 24), label ? 0xE5 : 0x41) << col;
        }
        EXPECT_EQ(s.cursor(), (Cursor{12, 7}));
        EXPECT_EQ(s.consoleCursor(), (Cursor{12, 7}));
        EXPECT_EQ(screen.bottomLine, 23);
        EXPECT_EQ(screen.cursorVisible, 1);
        EXPECT_TRUE(s.machine().cursorDisplayed);
        EXPECT_EQ(screen.colourNumber, textColour);  // 3 afterwards, whatever it was
        EXPECT_EQ(screen.pendingLeadByte, 0);
    }
}

TEST(KeyLabels, AHiddenCursorStaysHiddenAndAHeldHostByteStaysHeld) {
    Scenario s;
    eraseRectangle(0, 0, 79, 24);
    hideCursor();
    // 0x8A is the first byte of a Shift-JIS pair and stays held until 0xBF completes it as 漢. The
    // labels drawn in between contain two-byte characters of their own, which must not be paired
    // with it.
    putTerminalByte(0x8A);
    drawKeyLabels(shiftKeyLabels);
    EXPECT_EQ(screen.cursorVisible, 0);
    EXPECT_FALSE(s.machine().cursorDisplayed);
    EXPECT_EQ(s.row(24).substr(4, 6), " LGIN ");
    putTerminalByte(0xBF);
    EXPECT_EQ(s.row(0), "漢");
}

TEST(KeyLabels, TheConsoleIsProgrammedWithTheNormalThenTheShiftLabels) {
    for (int k = 0; k < 10; ++k) {
        // The programmed table holds 20 entries in one sequence: 0 to 9 are the normal labels and
        // 10 to 19 the shifted ones, so entry 13 must equal shiftKeyLabels[3]. A label changed in
        // one table has to change in the other.
        EXPECT_STREQ(functionKeyLabels[k], normalKeyLabels[k]);
        EXPECT_STREQ(functionKeyLabels[10 + k], shiftKeyLabels[k]);
    }
    EXPECT_STREQ(shiftKeyLabels[9], "\x8F\x49\x97\xB9 ");  // 終了 as Shift-JIS
}

TEST(BottomLine, ReleasingBlanksRow24AndTheResetGivesItBack) {
    Scenario s;
    paintRow(s, 24, '#', 0x41);
    paintRow(s, 3, '3', 0x45);
    // With '*' as fill character, the empty row expected below shows that releasing the line
    // blanks it with spaces.
    screen.fillCharacter = '*';
    releaseBottomLine();
    EXPECT_EQ(screen.bottomLine, 24);
    EXPECT_EQ(s.console(), "\x1b[>1h");
    EXPECT_EQ(s.row(24), "");
    EXPECT_EQ(s.attribute(0, 24), blankAttribute);
    EXPECT_EQ(s.attribute(79, 24), blankAttribute);

    // Everything resetScreen puts back, and what it must leave alone.
    attributeTable[textAttributeEntry] = 0x05;
    // A second entry is changed besides the text attribute, so that the comparison with
    // defaultAttributeTable fails if the reset restores the text entry alone.
    attributeTable[11] = 0x01;
    setColour(9);
    screen.topMargin = 4;
    screen.bottomMargin = 12;
    moveCursorAbsolute(33, 24);
    hideCursor();
    screen.savedCursorColumn = 5;
    screen.savedCursorRow = 6;
    screen.savedTextAttribute = 0xE9;
    screen.pendingLeadByte = 0x8A;
    screen.localLeadByte = 0x93;
    resetScreen();

    EXPECT_EQ(screen.bottomLine, 23);
    EXPECT_EQ(s.console(), "\x1b[>1l");
    EXPECT_TRUE(attributeTable == defaultAttributeTable);
    EXPECT_EQ(screen.colourNumber, 3);
    EXPECT_EQ(screen.topMargin, 0);
    EXPECT_EQ(screen.bottomMargin, 23);
    EXPECT_EQ(screen.leftLimit, 0);
    EXPECT_EQ(screen.rightLimit, 79);
    EXPECT_EQ(s.cursor(), (Cursor{0, 0}));
    // After the reset the two cursors disagree: screen says 0,0 while the console's is still at
    // 33,24. Code that relies on the console cursor has to place it itself.
    EXPECT_EQ(s.consoleCursor(), (Cursor{33, 24}));  // not placed again
    EXPECT_EQ(screen.cursorVisible, 1);
    EXPECT_TRUE(s.machine().cursorDisplayed);
    EXPECT_EQ(screen.fillCharacter, '*');
    EXPECT_EQ(screen.savedCursorColumn, 5);
    EXPECT_EQ(screen.savedCursorRow, 6);
    EXPECT_EQ(screen.savedTextAttribute, 0xE9);
    // Bytes held for the host and for local text both survive the reset, so a character cut in two
    // by it can still be completed.
    EXPECT_EQ(screen.pendingLeadByte, 0x8A);
    EXPECT_EQ(screen.localLeadByte, 0x93);
    EXPECT_EQ(s.row(3), std::string(80, '3'));  // nothing erased
}

TEST(StatusMessage, WritesInItsColourAndPutsCursorAndColourBack) {
    Scenario s;
    eraseRectangle(0, 0, 79, 24);
    setColour(frameColour);
    moveCursorAbsolute(5, 9);
    putTerminalByte(0x8A);  // the host's character is half received
    showMessageAt(70, 0, highlightColour, "ログ開始");
    EXPECT_EQ(s.row(0), std::string(70, ' ') + "ログ開始");
    // Four full-width characters take eight cells, columns 70 to 77, so 78 is the first cell the
    // message must not colour.
    EXPECT_EQ(s.attribute(70, 0), 0xC5);
    EXPECT_EQ(s.attribute(77, 0), 0xC5);
    EXPECT_EQ(s.attribute(78, 0), blankAttribute);
    EXPECT_EQ(screen.colourNumber, frameColour);
    EXPECT_EQ(s.cursor(), (Cursor{5, 9}));
    EXPECT_EQ(s.consoleCursor(), (Cursor{5, 9}));
    putTerminalByte(0xBF);
    EXPECT_EQ(s.row(9), "     漢");
    // The completed character carries the frame colour's attribute, not the 0xC5 of the message
    // drawn between its two bytes.
    EXPECT_EQ(s.attribute(5, 9), 0xA5);
}

TEST(SystemMessage, StandsOnRow24AndGivesBackWhatNobodyWroteSince) {
    Scenario s;
    eraseRectangle(0, 0, 79, 24);
    drawKeyLabels(normalKeyLabels);
    // Passing true keeps trailing spaces. These labels are plain ASCII, so a byte offset in the
    // string is also a column, which the substr calls below depend on.
    const std::string labels = s.row(24, true);
    setColour(frameColour);
    moveCursorAbsolute(5, 9);
    putTerminalByte(0x8A);  // the host's character is half received

    showSystemMessage("ログファイルに書き込めません");
    EXPECT_EQ(s.row(24), "     ログファイルに書き込めません");
    // The message's colour runs from column 4 to 78, wider than its text, which starts at column
    // 5.
    EXPECT_EQ(s.attribute(4, 24), 0xC5);
    EXPECT_EQ(s.attribute(78, 24), 0xC5);
    EXPECT_EQ(s.row(23), "");  // nothing wrapped or scrolled
    EXPECT_EQ(screen.colourNumber, frameColour);
    EXPECT_EQ(screen.bottomLine, 23);
    EXPECT_EQ(s.cursor(), (Cursor{5, 9}));
    EXPECT_EQ(s.consoleCursor(), (Cursor{5, 9}));

    // The XOFF indicator's columns and a label are written meanwhile: they stay.
    screen.bottomLine = 24;
    showMessageAt(0, 24, xoffColour, "XOFF");
    showMessageAt(70, 24, labelColour, "*");
    screen.bottomLine = 23;
    clearSystemMessage();
    // Clearing restores a cell only where the message still stands. Columns 0 to 3 keep XOFF, 4 to
    // 69 get their labels back (66 cells), 70 keeps the '*', and the labels resume at 71.
    EXPECT_EQ(s.row(24, true), "XOFF" + labels.substr(4, 66) + "*" + labels.substr(71));
    EXPECT_EQ(systemMessage.shown, 0);
    putTerminalByte(0xBF);
    EXPECT_EQ(s.row(9), "     漢");
}

TEST(SystemMessage, ALongTextIsCutBeforeColumn79AtACharacterBoundary) {
    Scenario s;
    eraseRectangle(0, 0, 79, 24);
    std::string text;
    // Fifty full-width characters need 100 columns, more than the row has, so the text must be
    // cut.
    for (int k = 0; k < 50; ++k) text += "漢";
    showSystemMessage(text.c_str());
    std::string row = s.row(24, true);
    EXPECT_EQ(row.substr(0, 5), "     ");
    EXPECT_EQ(row.substr(5, 72), text.substr(0, 72));  // 36 characters, none cut in half
    EXPECT_EQ(s.cell(79, 24), ' ');
    EXPECT_EQ(s.cursor(), (Cursor{0, 0}));
}

TEST(SystemMessage, LabelsDrawnOverItEndIt) {
    Scenario s;
    showSystemMessage("回線が切断されました");
    drawKeyLabels(shiftKeyLabels);
    const std::string shifted = s.row(24, true);
    // The new labels have replaced the message, so clearing must change nothing; bringing back the
    // cells saved under the message would damage the shifted labels.
    clearSystemMessage();
    EXPECT_EQ(s.row(24, true), shifted);
}

}  // namespace
}  // namespace kombu::testing
