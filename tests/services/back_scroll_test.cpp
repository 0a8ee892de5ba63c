/*
 * Checks that rows scrolled off the top of the host's screen are kept, how many are kept, and how
 * the view pages through them. Each case builds a Terminal, feeds it host bytes and reads the
 * result from services::backScroll and backScrollRow, where row 0 is the oldest. The view tests
 * queue keys with scriptKeys before calling runBackScrollView, and its callback inspects the
 * screen each time a key is wanted. Settings, the screen state and the kept rows are shared
 * globals, and the expected counts rely on a new Terminal starting with nothing kept.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "services/services.h"
#include "services_fixture.h"
#include "settings/settings.h"
#include "vt/terminal_fixture.h"

namespace kombu::testing {

namespace {

using services::backScroll;

// Pads to two digits only: 7 gives "line07" and 177 gives "line177".
std::string lineName(int k) { return "line" + std::string(k < 10 ? "0" : "") + std::to_string(k); }

// The host's lines "line01".."lineNN" from the top of a cleared screen, each
// but the last ended by CR LF: all but the last 24 leave the screen.
void hostLines(Terminal& t, int count) {
    std::string bytes = "\x1b[H\x1b[2J";
    for (int k = 1; k <= count; ++k) {
        bytes += lineName(k);
        // A CR LF after the last line would scroll one more row away. As it is, 30 lines leave 6
        // kept.
        if (k < count) bytes += "\r\n";
    }
    t.feed(bytes);
}

struct Words {
    std::vector<uint16_t> characters, attributes;
    bool operator==(const Words&) const = default;
};

// Copies one row of 80 cells from both planes, so the result still holds the old contents after
// the screen scrolls; row 2 is cells 160 to 239.
Words screenRow(const Terminal& t, int r) {
    const auto& m = t.machine();
    return {{m.characterPlane.begin() + 80 * r, m.characterPlane.begin() + 80 * r + 80},
            {m.attributePlane.begin() + 80 * r, m.attributePlane.begin() + 80 * r + 80}};
}

// The text of a kept row of single-byte cells, without its trailing blanks.
std::string keptText(int k) {
    const services::BackScrollRow& row = services::backScrollRow(static_cast<int16_t>(k));
    std::string text(row.characters.begin(), row.characters.end());
    // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, which gives an empty
    // string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

Words keptRow(int k) {
    const services::BackScrollRow& row = services::backScrollRow(static_cast<int16_t>(k));
    return {{row.characters.begin(), row.characters.end()}, {row.attributes.begin(), row.attributes.end()}};
}

}  // namespace

// Rows keep what the screen showed: Kanji cells, colours, the text as the
// host's controls left it (no CR, no sequences).
TEST(BackScrollRecording, KeepsTheRowsAsTheyWereShown) {
    Terminal t;
    settings::terminal.decKanji = 0;
    // The third line is written as "plain", then the cursor goes back five cells and a bold P
    // replaces the first letter. The kept row must hold that final state and not the bytes in the
    // order they came.
    t.feed("\x1b[H\x1b[2J\x1b[31mred\x1b[m \x82\xa0\x88\x9f\r\n\x1b[7mrev\x1b[m\tTAB\r\nplain\x1b[5D\x1b[1mP");
    const Words first = screenRow(t, 0);
    const Words second = screenRow(t, 1);
    const Words third = screenRow(t, 2);
    ASSERT_EQ(t.row(0), "red \x82\xa0\x88\x9f");
    EXPECT_EQ(backScroll.count, 0);
    // The cursor goes to row 24 first, since a line feed scrolls only from the bottom row. Two of
    // them push out the first two rows.
    t.feed("\x1b[24;1H\n\n");
    ASSERT_EQ(backScroll.count, 2);
    EXPECT_TRUE(keptRow(0) == first);
    EXPECT_TRUE(keptRow(1) == second);
    t.feed("\n");
    EXPECT_TRUE(keptRow(2) == third);
    EXPECT_EQ(keptRow(0).attributes[0], 0x41);  // red
}

// Only rows leaving the top of the whole-width screen count: a region lower
// down, the alternate screen and the terminal's own screens keep theirs.
TEST(BackScrollRecording, OnlyTheHostsMainScreenTop) {
    struct Case {
        const char* name;
        const char* bytes;
        int kept;
    };
    // In the IND case the literal is split before the D, because D is a hexadecimal digit and
    // would otherwise be read as part of the \x1b escape.
    const Case cases[] = {
        {"line feeds at the bottom", "\x1b[24;1H\n\n\n", 3},
        {"IND at the bottom", "\x1b[24;1H\x1b" "D", 1},
        {"a region from the top", "\x1b[1;10r\x1b[10;1H\n\n", 2},
        {"a region lower down", "\x1b[5;10r\x1b[10;1H\n\n", 0},
        {"cursor moves and erasures", "\x1b[2J\x1b[24;1H\x1b[A\x1b[K", 0},
        {"the alternate screen", "\x1b[?1049h\x1b[24;1H\n\n\x1b[?1049l", 0},
        {"after the alternate screen", "\x1b[?1049h\n\x1b[?1049l\x1b[24;1H\n", 1},
    };
    for (const Case& c : cases) {
        Terminal t;
        t.letterRows().feed(c.bytes);
        EXPECT_EQ(backScroll.count, c.kept) << c.name;
        // The first row out must be the top row of letterRows, which starts with 'a'.
        if (c.kept > 0) EXPECT_EQ(keptRow(0).characters[0], 'a') << c.name;
    }
    // A scroll of the full screen between beginPopup and endPopup is the terminal's own and must
    // keep nothing.
    Terminal t;
    display::beginPopup();
    display::scrollRegionUp(0, 0, 79, 23);
    display::endPopup();
    EXPECT_EQ(backScroll.count, 0);
}

TEST(BackScrollRecording, RingKeepsTheNewestAndGrowsOnRequest) {
    struct Case {
        int16_t asked;
        int lines;
        int kept;
        int oldest;  // the line on the oldest row kept
    };
    const Case cases[] = {
        {200, 300, 200, 77},                                               // 276 left the screen: the newest 200
        {200, 100, 76, 1},                                                 //
        {50, 300, 200, 77},                                                // never fewer than 200
        {1000, 1200, 1000, 177}, {10000, 300, 276, 1}, {20000, 30, 6, 1},  // at most 10 000
    };
    for (const Case& c : cases) {
        Terminal t;
        services::setBackScrollCapacity(c.asked);
        hostLines(t, c.lines);
        EXPECT_EQ(backScroll.capacity, std::clamp<int16_t>(c.asked, 200, 10000));
        ASSERT_EQ(backScroll.count, c.kept) << c.asked;
        EXPECT_EQ(keptText(0), lineName(c.oldest));
        EXPECT_EQ(keptText(c.kept - 1), lineName(c.lines - 24));
    }
}

TEST(BackScrollView, NothingKeptDoesNothing) {
    Terminal t;
    settings::terminal.xonXoff = 1;
    t.feed("lines\r\nwithout a scroll");
    // Discards what was sent so far, so that the check after the view would catch an XOFF from it.
    t.sent();
    services::runBackScrollView();  // would throw if it waited for a key
    EXPECT_EQ(t.sent(), "");
    EXPECT_EQ(t.row(0), "lines");
}

TEST(BackScrollView, ShowsTheRowsAboveTheScreenAsTheyWere) {
    Terminal t;
    settings::terminal.decKanji = 0;
    t.feed("\x1b[H\x1b[2J\x1b[32m\x82\xa0green\x1b[m\r\nsecond\x1b[24;1H\n\n");
    scriptKeys(t, {keyboard::keys::escape}, [&] {
        EXPECT_EQ(t.row(0, true),
                  std::string("[ BACK SCROLL MODE ] ↑↓:スクロール  ESC:キャンセル") + std::string(28, ' '));
        EXPECT_EQ(t.row(1), "\x82\xa0green");
        // Column 2 of row 1 is the g of "green", just after the Kanji that fills two cells.
        EXPECT_EQ(t.attribute(2, 1), 0x81);
        EXPECT_EQ(t.row(2), "second");
        EXPECT_EQ(t.row(3), "");
    });
    services::runBackScrollView();
}

TEST(BackScrollView, MovesByLineAndPageWithinTheKeptRows) {
    namespace keys = keyboard::keys;
    struct Step {
        uint16_t key;
        int firstShown;  // line number on row 1 after the key
    };
    // 30 rows kept (lines 1..30); the view opens on lines 8..30.
    const Step steps[] = {
        {keys::down, 8},     {keys::up, 7}, {0x05, 6},         {keys::f1 + 2, 5}, {keys::f1 + 3, 6}, {0x18, 7},
        {keys::rollDown, 1}, {keys::up, 1}, {keys::rollUp, 8}, {0x12, 1},         {0x03, 8},         {'z', 8},
    };
    Terminal t;
    hostLines(t, 54);
    ASSERT_EQ(backScroll.count, 30);
    std::vector<uint16_t> script;
    for (const Step& st : steps) script.push_back(st.key);
    script.push_back(keyboard::keys::escape);
    std::vector<std::pair<std::string, std::string>> shown;
    // The callback runs before each key is handed over. Entry 0 is therefore the opening view,
    // entry i + 1 shows the effect of step i, and the final escape lets the last step be seen.
    scriptKeys(t, script, [&] { shown.emplace_back(t.row(1), t.row(23)); });
    services::runBackScrollView();
    ASSERT_EQ(shown.size(), std::size(steps) + 1);
    EXPECT_EQ(shown[0].first, lineName(8));
    EXPECT_EQ(shown[0].second, lineName(30));
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i + 1].first, lineName(steps[i].firstShown));
        EXPECT_EQ(shown[i + 1].second, lineName(steps[i].firstShown + 22));
    }
}

TEST(BackScrollView, FewRowsDoNotMove) {
    namespace keys = keyboard::keys;
    Terminal t;
    hostLines(t, 26);
    std::vector<std::string> firstRows;
    scriptKeys(t, {keys::up, keys::rollDown, keys::down, keys::rollUp, keys::returnKey},
               [&] { firstRows.push_back(t.row(1) + "|" + t.row(2) + "|" + t.row(3)); });
    services::runBackScrollView();
    ASSERT_EQ(firstRows.size(), 5u);
    // Two rows are kept, so there is nowhere to move. Row 3 stays blank although the live screen
    // begins with line03: the view doesn't go on into the live screen.
    for (const std::string& rows : firstRows) EXPECT_EQ(rows, "line01|line02|");
}

TEST(BackScrollView, LeavingRestoresTheScreenExactly) {
    namespace keys = keyboard::keys;
    for (bool alternate : {false, true}) {
        // The cast is needed because adding 1 promotes the key to int, and a braced list in a
        // range-for must have elements of one type.
        for (uint16_t leaveKey : {keys::escape, keys::returnKey, keys::f1, static_cast<uint16_t>(keys::f1 + 1)}) {
            SCOPED_TRACE(leaveKey);
            Terminal t;
            settings::terminal.xonXoff = 1;
            hostLines(t, 60);
            if (alternate) t.feed("\x1b[?1049hfull screen");
            // Sets a scrolling region, a rendition and a cursor position away from their defaults,
            // so that a view which merely reset them would fail the comparison.
            t.feed("\x1b[5;20r\x1b[7mhello\r\nworld\x1b[12;30H");
            display::setColour(display::frameColour);
            const auto characters = t.machine().characterPlane;
            const auto attributes = t.machine().attributePlane;
            const display::ScreenState before = display::screen;
            t.sent();
            scriptKeys(t, {keys::rollDown, keys::down, leaveKey}, [&] {
                // The host is paused while the view is up.
                EXPECT_EQ(t.machine().sent, "\x13");
            });
            services::runBackScrollView();
            EXPECT_EQ(byteScript(t.sent()), "XOFF XON");
            EXPECT_EQ(t.machine().characterPlane, characters);
            EXPECT_EQ(t.machine().attributePlane, attributes);
            EXPECT_EQ(std::memcmp(&display::screen, &before, sizeof before), 0);
            // 60 - 24 = 36 rows, in both passes: neither the alternate screen nor the view itself
            // may add or drop any.
            EXPECT_EQ(backScroll.count, 36);
        }
    }
}

}  // namespace kombu::testing
