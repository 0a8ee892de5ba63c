#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/display.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "services/services.h"
#include "services_fixture.h"
#include "settings/settings.h"

namespace kombu::testing {

namespace {

using services::backScroll;

void record(const std::string& bytes) {
    for (unsigned char b : bytes) services::recordBackScroll(b);
}

std::string storedLine(int k) { return backScroll.lines[k].data(); }

}  // namespace

struct RecordCase {
    const char* name;
    std::string received;
    std::string line0;
    std::string line1;
    int writeLine;
    int writeColumn;
};

TEST(BackScrollRecording, StoresLinesAsReceived) {
    const std::string a78(78, 'a');
    const std::string a77(77, 'a');
    const RecordCase cases[] = {
        {"LF ends the line", "AB\nC", "AB", "C", 1, 1},
        {"81st byte starts the next line", std::string(81, 'x'), std::string(80, 'x'), "x", 1, 1},
        {"pair at column 78 moves down", a78 + "\x82\xa0", a78, "\x82\xa0", 1, 2},
        {"pair at column 77 fits", a77 + "\x82\xa0", a77 + "\x82\xa0", "", 0, 79},
        {"lead byte takes an LF as trail", "\x82\nZ", "\x82\nZ", "", 0, 3},
        {"CR stays in the line", "A\r\nB\r\n", "A\r", "B\r", 2, 0},
        {"controls and sequences stored", "\x1b[1mB\x08", "\x1b[1mB\x08", "", 0, 6},
        {"LFs before anything leave it empty", "\n\n\nA", "A", "", 0, 1},
        {"lead byte first survives the clearing", "\x82\xa0X", "\x82\xa0X", "", 0, 3},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        record(c.received);
        EXPECT_EQ(storedLine(0), c.line0);
        EXPECT_EQ(storedLine(1), c.line1);
        EXPECT_EQ(backScroll.writeLine, c.writeLine);
        EXPECT_EQ(backScroll.writeColumn, c.writeColumn);
        EXPECT_EQ(backScroll.isEmpty, 0);
        EXPECT_EQ(backScroll.heldLeadByte, 0);
    }
}

TEST(BackScrollRecording, OnlyLineFeedsKeepItEmpty) {
    Scenario s;
    record("\n\n");
    EXPECT_EQ(backScroll.isEmpty, 1);
    EXPECT_EQ(services::orderBackScrollLines(), -1);
}

TEST(BackScrollRecording, RingWrapsAndReplacesTheOldestLine) {
    Scenario s;
    record("A" + std::string(200, '\n'));
    EXPECT_EQ(backScroll.hasWrapped, 1);
    EXPECT_EQ(backScroll.writeLine, 0);
    EXPECT_EQ(storedLine(0), "");
    EXPECT_EQ(services::orderBackScrollLines(), 199);
    EXPECT_EQ(backScroll.linePointers[0], backScroll.lines[1].data());
    EXPECT_EQ(backScroll.linePointers[198], backScroll.lines[199].data());
    EXPECT_EQ(backScroll.linePointers[199], backScroll.lines[0].data());
}

TEST(BackScrollRecording, LineFeedsBeforeTheFirstByteDoNotCountAsWrapping) {
    Scenario s;
    record(std::string(250, '\n') + "A\nB");
    EXPECT_EQ(backScroll.hasWrapped, 0);
    EXPECT_EQ(services::orderBackScrollLines(), 1);
    EXPECT_STREQ(backScroll.linePointers[0], "A");
}

TEST(BackScrollRecording, EveryReceivedByteIsRecorded) {
    Scenario s;
    s.openLine().host("ab\x1b[2Jcd\r\nef").receive();
    EXPECT_EQ(storedLine(0), "ab\x1b[2Jcd\r");
    EXPECT_EQ(storedLine(1), "ef");
}

namespace {

// 30 recorded lines "line01".."line30", the newest (empty) line 30 being filled.
void recordThirtyLines() {
    for (int k = 1; k <= 30; ++k) record("line" + std::string(k < 10 ? "0" : "") + std::to_string(k) + "\n");
}

std::string lineName(int k) { return "line" + std::string(k < 10 ? "0" : "") + std::to_string(k); }

}  // namespace

TEST(BackScrollView, NothingRecordedDoesNothing) {
    Scenario s;
    settings::terminal.xonXoff = 1;
    s.openLine();
    s.machine().characterPlane[5] = 'Q';
    services::runBackScrollView();  // would throw if it waited for a key
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(s.cell(5, 0), 'Q');
}

TEST(BackScrollView, ShowsTheLinesBeforeTheNewest) {
    Scenario s;
    record("A\r\nB\nC");
    scriptKeys(s, {keyboard::keys::escape}, [&] {
        EXPECT_EQ(s.row(0, true),
                  std::string("[ BACK SCROLL MODE ] ↑↓:スクロール  ESC:キャンセル") + std::string(28, ' '));
        EXPECT_EQ(s.row(1), "A\r");
        EXPECT_EQ(s.row(2), "B");
        EXPECT_EQ(s.row(3), "");  // the line being filled is not shown
    });
    services::runBackScrollView();
}

TEST(BackScrollView, ALeadByteWhoseSecondByteWasNulStaysInItsLine) {
    // The pair's NUL ends the stored line right behind its lead byte.
    Scenario s;
    record(std::string("ab\x82\0cd\nXY\nZ", 11));
    scriptKeys(s, {keyboard::keys::escape}, [&] {
        EXPECT_EQ(s.row(1), "ab");
        EXPECT_EQ(s.row(2), "XY");
    });
    services::runBackScrollView();
}

TEST(BackScrollView, MovesByLineAndPageWithinTheRecordedLines) {
    namespace keys = keyboard::keys;
    struct Step {
        uint16_t key;
        int firstShown;  // line number on row 1 after the key
    };
    // The view opens on lines 8..30; line 1 is the oldest.
    const Step steps[] = {
        {keys::down, 8},     {keys::up, 7}, {0x05, 6},         {keys::f1 + 2, 5}, {keys::f1 + 3, 6}, {0x18, 7},
        {keys::rollDown, 1}, {keys::up, 1}, {keys::rollUp, 8}, {0x12, 1},         {0x03, 8},         {'z', 8},
    };
    Scenario s;
    recordThirtyLines();
    std::vector<uint16_t> script;
    for (const Step& st : steps) script.push_back(st.key);
    script.push_back(keyboard::keys::escape);
    std::vector<std::pair<std::string, std::string>> shown;
    scriptKeys(s, script, [&] { shown.emplace_back(s.row(1), s.row(23)); });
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

TEST(BackScrollView, FewLinesDoNotMove) {
    namespace keys = keyboard::keys;
    Scenario s;
    record("one\ntwo\n");
    std::vector<std::string> firstRows;
    scriptKeys(s, {keys::up, keys::rollDown, keys::down, keys::rollUp, keys::returnKey},
               [&] { firstRows.push_back(s.row(1) + "|" + s.row(2) + "|" + s.row(3)); });
    services::runBackScrollView();
    ASSERT_EQ(firstRows.size(), 5u);
    for (const std::string& rows : firstRows) EXPECT_EQ(rows, "one|two|");
}

TEST(BackScrollView, LeavingRestoresTheScreenExactly) {
    namespace keys = keyboard::keys;
    for (uint16_t leaveKey : {keys::escape, keys::returnKey, keys::f1, static_cast<uint16_t>(keys::f1 + 1)}) {
        SCOPED_TRACE(leaveKey);
        Scenario s;
        settings::terminal.xonXoff = 1;
        s.openLine();
        s.host("\x1b[5;20r\x1b[7mhello\r\nworld\x1b[12;30H").receive();
        recordThirtyLines();
        display::setColour(display::frameColour);
        const auto characters = s.machine().characterPlane;
        const auto attributes = s.machine().attributePlane;
        const display::ScreenState before = display::screen;
        s.sent();
        scriptKeys(s, {keys::rollDown, keys::down, leaveKey}, [&] {
            // The host is paused while the view is up.
            EXPECT_EQ(s.machine().sent, "\x13");
        });
        services::runBackScrollView();
        EXPECT_EQ(byteScript(s.sent()), "XOFF XON");
        EXPECT_EQ(s.machine().characterPlane, characters);
        EXPECT_EQ(s.machine().attributePlane, attributes);
        EXPECT_EQ(std::memcmp(&display::screen, &before, sizeof before), 0);
    }
}

}  // namespace kombu::testing
