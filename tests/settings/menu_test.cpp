/*
 * Tests the settings menus from the tables up to the finished screens. The tables give titles and
 * options of fixed width; runMenu draws them in a box, moves through them by key and keeps the
 * chosen values in an array. The two screens open such a menu on the current settings and take the
 * choices over on RET, not on ESC. The communication screen then also closes and reopens the line,
 * while the function screen leaves it alone. Tests queue keys or steps before the call and compare
 * settings, line and screen after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "display/display.h"
#include "line/line.h"
#include "settings/menu_test_support.h"
#include "settings/settings.h"

namespace kombu::testing {
namespace {

using settings::commMenuItems;
using settings::featureMenuItems;

// The box of both settings screens: left 10, top 2, right 68.
constexpr int L = 10, T = 2, R = 68;
// Column 29. Options stand ten columns apart, eight for the text and two blank, so four of them
// end at column 66. The columns on both sides, 28 and 67, are left for the scroll marks.
constexpr int firstOption = L + 19;

// The column checks further down rely on these widths: a title or option of another length would
// shift what is drawn behind it.
TEST(MenuTables, EveryTitleFillsFourteenBytesAndEveryOptionEight) {
    auto check = [](const auto& items, std::initializer_list<int> counts) {
        // A failed assertion leaves the lambda here, before the loop could index past the end of
        // the items.
        ASSERT_EQ(items.size(), counts.size());
        int i = 0;
        for (int count : counts) {
            const settings::MenuItem& item = items[i];
            EXPECT_EQ(std::strlen(item.title), 14u) << "item " << i;
            EXPECT_EQ(item.optionCount, count) << "item " << i;
            // At least four options are looked at, even where an item has two, because the spare
            // places must hold blanks and not a null pointer. An item with more, such as the first
            // with 13, is checked to its end.
            for (int j = 0; j < std::max(count, 4); ++j) {
                EXPECT_EQ(std::strlen(item.options[j]), 8u) << "item " << i << " option " << j;
                if (j >= count) {
                    EXPECT_STREQ(item.options[j], "        ") << "item " << i << " option " << j;
                }
            }
            ++i;
        }
    };
    // The order matters as much as the counts: choices are stored by item index, and the tests
    // reach an item by pressing down that many times.
    check(commMenuItems, {13, 4, 3, 2, 3, 5, 2, 2, 2, 2, 2, 2, 4});
    check(featureMenuItems, {3, 2, 2, 2, 4, 2, 2, 2, 2});
}

TEST(MenuTables, FullWidthBlanksOnlyWhereTheScreensUseThem) {
    // "通　　常": the blanks are the two-byte ideographic space 0x81 0x40.
    EXPECT_STREQ(featureMenuItems[2].options[0], "\x92\xCA\x81\x40\x81\x40\x8F\xED");
    // Written as bytes because on the screen one full-width blank looks just like two ordinary
    // ones; both take two columns.
    EXPECT_STREQ(featureMenuItems[3].options[0], "\x92\xCA\x81\x40\x81\x40\x8F\xED");
    EXPECT_STREQ(featureMenuItems[4].options[3], "\x81\x40\x81\x7E\x82\x57\x81\x40");  // "　×８　"
    EXPECT_STREQ(commMenuItems[2].options[0], "\x82\xC8    \x82\xB5");                 // "な    し"
    // Fourteen bytes again: four for the two kanji, nine for the half-width katakana, whose sound
    // marks take a byte of their own, and one blank.
    EXPECT_STREQ(commMenuItems[12].title, "\x8E\xF3\x90\x4D\xCA\xDE\xAF\xCC\xA7\xBB\xB2\xBD\xDE ");
}

TEST(CommunicationScreen, DrawsTheBoxAndFollowsTheCurrentItemAndOption) {
    Scenario s;
    fillScreen(s);
    const Planes before = planes(s);
    atEachWait(s, {
                      [&] {
                          // The frame, its separator, the title and the key help.
                          for (int c = L; c <= R; ++c) {
                              EXPECT_EQ(s.attribute(c, T), frameAttribute) << c;
                              EXPECT_EQ(s.attribute(c, T + 14), frameAttribute) << c;
                          }
                          // Thirteen items fill rows T + 1 to T + 13, which puts the bottom edge
                          // on T + 14. The bar in column L + 17 parts titles from options.
                          for (int r = T + 1; r <= T + 13; ++r) {
                              EXPECT_EQ(s.cell(L, r), 0x20);
                              EXPECT_EQ(s.attribute(L, r), frameAttribute);
                              EXPECT_EQ(s.attribute(R, r), frameAttribute);
                              EXPECT_EQ(s.cell(L + 17, r), '|');
                              EXPECT_EQ(s.attribute(L + 17, r), frameAttribute);
                          }
                          EXPECT_EQ(cells(s, L + 1, T, 12), "通信環境設定");
                          EXPECT_EQ(cells(s, L + 1, T + 14, 38), "↑↓←→:項目選択  RET:確定  ESC:ｷｬﾝｾﾙ");
                          // Two columns each side are hidden, the inner one blanked; beyond them nothing changes.
                          for (int r = T; r <= T + 14; ++r) {
                              for (int c : {L - 2, R + 2}) {
                                  EXPECT_EQ(s.cell(c, r), before.characters[80 * r + c]);
                                  // Clearing the lowest attribute bit hides a cell without
                                  // touching its character.
                                  EXPECT_EQ(s.attribute(c, r), before.attributes[80 * r + c] & 0xFE);
                              }
                              for (int c : {L - 1, R + 1}) {
                                  EXPECT_EQ(s.cell(c, r), 0x20);
                                  EXPECT_EQ(s.attribute(c, r), normalAttribute);
                              }
                              EXPECT_EQ(s.attribute(L - 3, r), before.attributes[80 * r + L - 3]);
                              EXPECT_EQ(s.attribute(R + 3, r), before.attributes[80 * r + R + 3]);
                          }
                          // The rows directly above and below the box keep their attributes.
                          EXPECT_EQ(s.attribute(L, T - 1), before.attributes[80 * (T - 1) + L]);
                          EXPECT_EQ(s.attribute(L, T + 15), before.attributes[80 * (T + 15) + L]);
                          // Items: the first one current, each chosen option highlighted.
                          EXPECT_EQ(cells(s, L + 2, T + 1, 14), "通信速度      ");
                          EXPECT_EQ(s.attribute(L + 2, T + 1), highlightAttribute);
                          EXPECT_EQ(cells(s, L + 2, T + 13, 14), "受信ﾊﾞｯﾌｧｻｲｽﾞ ");
                          EXPECT_EQ(s.attribute(L + 2, T + 13), normalAttribute);
                          // Four options of eight bytes and three gaps of two make 38 columns.
                          EXPECT_EQ(cells(s, firstOption, T + 1, 38), "9600 bps  4800 bps  2400 bps  1200 bps");
                          EXPECT_EQ(s.attribute(firstOption, T + 1), highlightAttribute);
                          EXPECT_EQ(s.attribute(firstOption + 10, T + 1), normalAttribute);
                          // Options beyond an item's count are not drawn.
                          EXPECT_EQ(cells(s, firstOption, T + 3, 38), "な    し  偶    数  奇    数          ");
                          // Defaults: the buffer size item has "4 ｷﾛﾊﾞｲﾄ" chosen.
                          EXPECT_EQ(s.attribute(firstOption + 20, T + 13), highlightAttribute);
                          // The default is the third option, which starts two steps of ten further
                          // right, so the first one is plain.
                          EXPECT_EQ(s.attribute(firstOption, T + 13), normalAttribute);
                          // Down makes item 1 current and right moves its choice from option 0 to
                          // option 1; the next step sees the result of both.
                          press(s, {key::down, key::right});
                      },
                      [&] {
                          EXPECT_EQ(s.attribute(L + 2, T + 1), normalAttribute);
                          EXPECT_EQ(s.attribute(L + 2, T + 2), highlightAttribute);
                          EXPECT_EQ(s.attribute(firstOption, T + 1),
                                    highlightAttribute);  // item 0 keeps its choice shown
                          // The highlight leaves the old option as the new one gets it, so an item
                          // shows one choice at a time.
                          EXPECT_EQ(s.attribute(firstOption, T + 2), normalAttribute);
                          EXPECT_EQ(s.attribute(firstOption + 10, T + 2), highlightAttribute);
                          EXPECT_EQ(cells(s, firstOption + 10, T + 2, 8), "７ビット");
                          s.key(key::esc);
                      },
                  });
    settings::openCommSettingsScreen();
    // ESC ended the menu, and the box, its blanked sides and the hidden columns must all be
    // undone.
    EXPECT_TRUE(planes(s) == before) << "the screen under the box comes back exactly";
}

struct MenuKeysCase {
    const char* name;
    std::vector<uint16_t> keys;  // before the closing RET
    // Items left out of the braces count as 0, so {1, 1} means 1 for the first two items and 0 for
    // the rest.
    settings::CommChoices expected;
};

TEST(MenuEngine, ArrowsAndControlKeysWrapOverItemsAndOptions) {
    // A speed is stored as a value that differs from its place in the row: the order is 12 down to
    // 6, then 0 to 3, then 5 and 4. Starting at 0, six steps right give 1, 2, 3, 5, 4 and round to
    // 12. Eight steps left give 6 up to 12 in seven steps and then round to 4. For the items after
    // it, the value is the option's place, counted from 0.
    const MenuKeysCase cases[] = {
        // The speeds, fastest first: 921600 .. 19200 (values 12..6), the
        // PC-9801's 9600 .. 1200 (0..3), 600 (5), 300 (4).
        {"right goes to the next slower speed", {key::right}, {1}},
        {"left goes to the next faster speed", {key::left}, {6}},
        {"right past 300 bps wraps to 921600", repeated(key::right, 6), {12}},
        {"left past 921600 wraps to 300 bps", repeated(key::left, 8), {4}},
        {"thirteen steps come round again", repeated(key::right, 13), {}},
        {"buffer size wraps left to its fourth option", {key::up, key::left}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}},
        {"control keys act as the arrows", {key::ctrlD, key::ctrlX, key::ctrlD, key::ctrlD, key::ctrlS}, {1, 1}},
        {"up from the first item goes to the last", {key::up, key::right}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"ctrl-E as up", {key::ctrlE, key::left}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}},
        {"down from the last item goes to the first", repeated(key::down, 13) + std::vector<uint16_t>{key::right}, {1}},
        {"parity cycles through three options", repeated(key::down, 2) + repeated(key::right, 3), {}},
        {"parity wraps left to its third option", {key::down, key::down, key::left}, {0, 0, 2}},
        {"flow control cycles through XON/XOFF, none and RTS/CTS",
         repeated(key::down, 4) + repeated(key::right, 2),
         {0, 0, 0, 0, 2}},
        {"stop bits cycle through two options",
         std::vector<uint16_t>{key::down, key::down, key::down} + repeated(key::right, 3),
         {0, 0, 0, 1}},
        {"other keys are ignored", {'a', key::f1, key::homeClear, key::bs, 0x8ABF}, {}},
    };
    for (const auto& c : cases) {
        Scenario s;
        // The choices start at 0 in each case, which is 9600 bps for the speed.
        settings::CommChoices choices{};
        press(s, c.keys);
        s.key(key::ret);
        // The width argument 58 is R - L, so the right edge falls on column 68. The menu writes
        // the result into the array it is given.
        EXPECT_EQ(settings::runMenu("t", L, T, 58, settings::commItemCount, commMenuItems.data(), choices.data()),
                  key::ret)
            << c.name;
        EXPECT_EQ(choices, c.expected) << c.name;
    }
}

// Thirteen speeds do not fit into four places, so the row shows a window on them. A mark at the
// left or right end tells that more options lie that way.
TEST(MenuEngine, TheSpeedsScrollFourAtATimeWithAMarkWhereMoreLie) {
    Scenario s;
    settings::CommChoices choices{};
    choices[0] = 9;  // 115200
    atEachWait(s, {
                      [&] {
                          // 115200 is fourth in the row, so three faster speeds lie to the left
                          // and six slower ones beyond the window; both marks are shown.
                          EXPECT_EQ(cells(s, firstOption - 1, T + 1, 40), "<115200    57600bps  38400bps  19200bps>");
                          EXPECT_EQ(s.attribute(firstOption, T + 1), highlightAttribute);
                          press(s, repeated(key::left, 3));
                      },
                      [&] {
                          // Three steps left reach the fastest speed. The window now starts there,
                          // and the left mark gives way to a blank.
                          EXPECT_EQ(cells(s, firstOption - 1, T + 1, 40), " 921600    460800    230400    115200  >");
                          EXPECT_EQ(s.attribute(firstOption, T + 1), highlightAttribute);
                          EXPECT_EQ(s.attribute(firstOption + 30, T + 1), normalAttribute);
                          s.key(key::left);  // round to 300 bps
                      },
                      [&] {
                          // The window stops with the last option in its fourth place instead of
                          // running past it, so there is no mark on the right.
                          EXPECT_EQ(cells(s, firstOption - 1, T + 1, 40), "<2400 bps  1200 bps  600 bps   300 bps  ");
                          EXPECT_EQ(s.attribute(firstOption + 30, T + 1), highlightAttribute);
                          s.key(key::ret);
                      },
                  });
    EXPECT_EQ(settings::runMenu("t", L, T, 58, settings::commItemCount, commMenuItems.data(), choices.data()),
              key::ret);
    // The stored value for 300 bps is 4, although it stands thirteenth in the row.
    EXPECT_EQ(choices[0], 4);
}

TEST(MenuEngine, AnOutOfRangeChoiceIsNeitherDrawnNorKept) {
    Scenario s;
    fillScreen(s);
    settings::CommChoices choices{};
    // The options are numbered 0 to 2, so 7 matches none of them and no option may be highlighted.
    choices[2] = 7;  // parity has three options
    atEachWait(s, {[&] {
                   for (int j = 0; j < 3; ++j)
                       EXPECT_EQ(s.attribute(firstOption + 10 * j, T + 3), normalAttribute) << j;
                   press(s, {key::down, key::down, key::right, key::esc});
               }});
    EXPECT_EQ(settings::runMenu("t", L, T, 58, settings::commItemCount, commMenuItems.data(), choices.data()),
              key::esc);
    // The array has changed although ESC ended the menu. A caller therefore has to look at the
    // returned key before it uses the choices.
    EXPECT_EQ(choices[2], 0);
}

TEST(MenuEngine, ABoxAtTheLeftEdgeStaysOnTheScreen) {
    Scenario s;
    fillScreen(s);
    // The attribute plane follows the character plane directly. Writing one cell before the start
    // of the attributes would land on this word, so it serves as a guard.
    auto& lastWord = s.machine().characterPlane[platform::planeWords - 1];
    lastWord = 0x7F;
    const Planes before = planes(s);
    settings::CommChoices choices{};
    atEachWait(s, {[&] {
                   EXPECT_EQ(lastWord, 0x7F) << "nothing written in front of the attribute plane";
                   // Left 0 is taken as 1; the hidden strip would start left of column 0.
                   EXPECT_EQ(s.attribute(1, 0), frameAttribute);
                   // With the left edge at column 1, of the two side columns just column 0 is on
                   // the screen, and it is blanked. The other would be column -1, which in row 0
                   // means one cell before the plane.
                   EXPECT_EQ(s.attribute(0, 0), normalAttribute);
                   EXPECT_EQ(s.attribute(79, 24), before.attributes[80 * 24 + 79]);
                   s.key(key::esc);
               }});
    // The top of -3 is moved too: the frame is expected in row 0.
    settings::runMenu("t", 0, -3, 20, 3, commMenuItems.data(), choices.data());
    EXPECT_TRUE(planes(s) == before);
}

// Records the state after the line has been opened, so that tests can count what a settings screen
// adds to it.
class SettingsScreens : public ::testing::Test {
protected:
    void SetUp() override {
        s.openLine();
        s.sent();
        // Opening the line is itself an initialisation, so the count is taken after it. The
        // commands are emptied for the same reason.
        initialisationsBefore = s.machine().initialisations;
        s.machine().commands.clear();
    }
    Scenario s;
    int initialisationsBefore = 0;
};

TEST_F(SettingsScreens, ReturnReopensTheLineEvenWithoutAChange) {
    s.key(key::ret);
    settings::openCommSettingsScreen();
    EXPECT_EQ(s.machine().initialisations, initialisationsBefore + 1);
    ASSERT_FALSE(s.machine().commands.empty());
    // The closing command has to be the first one, before the line is set up again.
    EXPECT_EQ(s.machine().commands.front(), line::closingCommand);
    EXPECT_TRUE(s.machine().lineOpen);
    EXPECT_EQ(byteScript(s.sent()), "XOFF XON");  // XOFF on entry, XON on exit
}

TEST_F(SettingsScreens, ReturnAppliesTheChoicesAndReopensWithThem) {
    // Right sets the speed to its next option, two steps down reach parity, and right moves that
    // from 0 to 1.
    press(s, {key::right, key::down, key::down, key::right});  // 4800 bps, even parity
    s.key(key::ret);
    settings::openCommSettingsScreen();
    EXPECT_EQ(settings::terminal.lineSpeed, 1);
    EXPECT_EQ(settings::terminal.parity, 1);
    EXPECT_EQ(s.machine().initialisations, initialisationsBefore + 1);
    // The line must have been opened with the codes that hold after the screen has closed. If it
    // were reopened before the choices were stored, the old speed and parity would go to the
    // machine.
    EXPECT_EQ(s.machine().lastInitialisation.speedCode, line::speedCode());
    EXPECT_EQ(s.machine().lastInitialisation.modeByte, line::modeByte());
}

// A machine that converts the host's text (a pty host speaks UTF-8) is told
// the code each time it is chosen, both ways.
TEST_F(SettingsScreens, TheKanjiCodeChosenIsTheCodeTheMachineConvertsWith) {
    constexpr int kanjiCodeItem = 5;
    // From DEC Kanji, the default, one option to the right each time, round to it again.
    const struct {
        platform::LineTextCode code;
        // The stored number goes up by one with each step right: 2, 3, 4, then round to 0 and back
        // to 1.
        int16_t word;
    } expected[] = {{platform::LineTextCode::utf8, 2},
                    {platform::LineTextCode::eucJp, 3},
                    {platform::LineTextCode::iso2022Jp, 4},
                    {platform::LineTextCode::shiftJis, 0},
                    {platform::LineTextCode::decKanji, 1}};
    // All rounds share one scenario, and each starts from the code the round before has stored.
    // The rows of the table therefore cannot be reordered.
    for (const auto& e : expected) {
        press(s, repeated(key::down, kanjiCodeItem) + std::vector<uint16_t>{key::right, key::ret});
        settings::openCommSettingsScreen();
        EXPECT_EQ(settings::terminal.decKanji, e.word);
        EXPECT_EQ(s.machine().textCode, e.code);
    }
}

// The host was paused with XOFF when the screen opened; it is let go also when
// flow control is off by the time the screen closes.
TEST_F(SettingsScreens, SwitchingFlowControlOffStillResumesTheHostItPaused) {
    // Item 4 is flow control; one step right goes from XON/XOFF to none.
    press(s, repeated(key::down, 4) + std::vector<uint16_t>{key::right, key::ret});
    settings::openCommSettingsScreen();
    EXPECT_EQ(settings::terminal.xonXoff, 0);
    // The XON is still sent although flow control is off by then. Deciding by the new setting
    // alone would leave the host paused.
    EXPECT_EQ(byteScript(s.sent()), "XOFF XON");
}

TEST_F(SettingsScreens, APtyHostHeldWhileTheScreenIsOpenIsReleasedWhateverFlowControlBecomes) {
    // Here the machine holds the host itself, so no XOFF or XON may appear among the bytes sent.
    s.machine().flowControlInBand = false;
    press(s, repeated(key::down, 4) + std::vector<uint16_t>{key::right, key::ret});
    settings::openCommSettingsScreen();
    EXPECT_EQ(settings::terminal.xonXoff, 0);
    // Held once and no longer held at the end, although the setting was switched off in between.
    EXPECT_EQ(s.machine().holds, 1);
    EXPECT_FALSE(s.machine().hostHeld);
    EXPECT_EQ(s.sent(), "");
}

TEST_F(SettingsScreens, TheStatusLineItemGivesRow24ToTheHostOrTheConsole) {
    // Up from the first item wraps to item 12, and once more gives 11.
    press(s, repeated(key::up, 2) + std::vector<uint16_t>{key::right, key::ret});  // item 11: host
    settings::openCommSettingsScreen();
    EXPECT_EQ(settings::terminal.hostStatusLine, 1);
    // Rows count from 0, so the host gets all 25; below, the limit goes back to 23 and row 24 is
    // the console's again.
    EXPECT_EQ(display::screen.bottomLine, 24);

    // Throws away what the first round wrote to the console, so that the last check sees the
    // second round alone.
    s.console();
    // The item has two options, so another step right wraps from 1 to 0.
    press(s, repeated(key::up, 2) + std::vector<uint16_t>{key::right, key::ret});
    settings::openCommSettingsScreen();
    EXPECT_EQ(settings::terminal.hostStatusLine, 0);
    EXPECT_EQ(display::screen.bottomLine, 23);
    EXPECT_EQ(s.console(), "\x1b[>1l");
}

TEST_F(SettingsScreens, EscapeLeavesEverySettingAndTheNextOpeningShowsThem) {
    const settings::TerminalSettings before = settings::terminal;
    // Changes items 0, 1, 4 and, after one step up, 3, so that ESC has several choices to drop.
    press(s, {key::right, key::down, key::right, key::down, key::down, key::down, key::right, key::up, key::right});
    s.key(key::esc);
    settings::openCommSettingsScreen();
    // Compares the whole structure at once, which also covers settings that these keys do not
    // touch.
    EXPECT_EQ(std::memcmp(&settings::terminal, &before, sizeof before), 0);
    EXPECT_EQ(s.machine().initialisations, initialisationsBefore);

    // The second opening must start from the settings and not from the choices dropped before.
    atEachWait(s, {[&] {
                   EXPECT_EQ(s.attribute(firstOption, T + 1), highlightAttribute);  // 9600 bps again
                   EXPECT_EQ(s.attribute(firstOption + 10, T + 1), normalAttribute);
                   s.key(key::esc);
               }});
    settings::openCommSettingsScreen();
}

TEST_F(SettingsScreens, FunctionScreenAppliesOnReturnOnlyAndLeavesTheLineAlone) {
    const settings::TerminalSettings before = settings::terminal;
    // The first round changes item 4 and leaves with ESC, so it must have no effect on the second.
    press(s, repeated(key::down, 4) + std::vector<uint16_t>{key::right, key::esc});
    settings::openFeatureSettingsScreen();
    EXPECT_EQ(std::memcmp(&settings::terminal, &before, sizeof before), 0);

    fillScreen(s);
    const Planes screenBefore = planes(s);
    atEachWait(s, {[&] {
                   EXPECT_EQ(cells(s, L + 1, T, 8), "機能設定");
                   EXPECT_EQ(s.attribute(L, T + 10), frameAttribute);  // nine items: rows 2..12
                   EXPECT_EQ(cells(s, firstOption, T + 5, 38), "　×１　  　×２　  　×４　  　×８　");
                   // The second option is the current one, value 1. One step right makes it 2; had
                   // the change dropped before been kept, the result would be 3.
                   EXPECT_EQ(s.attribute(firstOption + 10, T + 5), highlightAttribute);
                   press(s, repeated(key::down, 4) + std::vector<uint16_t>{key::right, key::ret});
               }});
    settings::openFeatureSettingsScreen();
    EXPECT_EQ(settings::terminal.portPriority, 2);
    EXPECT_EQ(s.machine().initialisations, initialisationsBefore);
    // The fixture emptied this list, so the line was neither closed nor set up again, even on RET.
    EXPECT_TRUE(s.machine().commands.empty());
    EXPECT_TRUE(planes(s) == screenBefore);
    // The screen was opened twice, and each time the host was paused and let go, after ESC as well
    // as after RET.
    EXPECT_EQ(byteScript(s.sent()), "XOFF XON XOFF XON");
}

TEST(DrawFrame, BlanksTheBorderInTheFrameColourAndReturnsToNormal) {
    Scenario s;
    fillScreen(s);
    const Planes before = planes(s);
    // Starts from another colour, so that the last check proves drawFrame itself goes back to the
    // text colour.
    display::setColour(display::highlightColour);
    // The frame ends in the bottom right corner of the screen, the place where writing a blank
    // could scroll everything up by a line.
    settings::drawFrame(0, 22, 79, 24);
    for (int c = 0; c <= 79; ++c) {
        for (int r : {22, 24}) {
            EXPECT_EQ(s.cell(c, r), 0x20);
            EXPECT_EQ(s.attribute(c, r), frameAttribute);
        }
    }
    EXPECT_EQ(s.attribute(0, 23), frameAttribute);
    EXPECT_EQ(s.attribute(79, 23), frameAttribute);
    EXPECT_EQ(s.cell(1, 23), before.characters[80 * 23 + 1]);  // the inside is left alone
    EXPECT_EQ(s.cell(0, 21), before.characters[80 * 21]);      // nothing scrolled
    EXPECT_EQ(display::screen.colourNumber, display::textColour);
}

}  // namespace
}  // namespace kombu::testing
