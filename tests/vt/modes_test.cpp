#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "terminal_fixture.h"

namespace kombu::testing {
namespace {

using display::screen;
using settings::terminal;

TEST(Modes, AnsiModesIgnoreListsAndOtherNumbers) {
    struct Case {
        const char* bytes;
        int localEcho, newLine;
    };
    const Case cases[] = {
        {"\x1b[12h", 1, 0},  {"\x1b[20h", 0, 1},         {"\x1b[12;20h", 0, 0},
        {"\x1b[4h", 0, 0},   {"\x1b[12h\x1b[12l", 0, 0}, {"\x1b[20h\x1b[20;12l", 0, 1},
        {"\x1b[?12h", 0, 0},
    };
    for (const Case& c : cases) {
        Terminal t;
        t.feed(c.bytes);
        EXPECT_EQ(terminal.localEcho, c.localEcho) << byteScript(c.bytes);
        EXPECT_EQ(terminal.newLine, c.newLine) << byteScript(c.bytes);
    }
}

TEST(Modes, NewLineModeMakesLineFeedReturnTheCarriage) {
    Terminal t;
    t.feed("ab\n");
    EXPECT_EQ(t.cursor(), (Cursor{2, 1}));
    t.feed("\x1b[20hcd\n");
    EXPECT_EQ(t.cursor(), (Cursor{0, 2}));
}

TEST(Modes, PrivateModesTakeTheFirstNumberOnly) {
    struct Case {
        const char* bytes;
        int cursorKeys, autoWrap, cursorVisible;
    };
    const Case cases[] = {
        {"\x1b[?1h", 1, 1, 1},    {"\x1b[?1h\x1b[?1l", 0, 1, 1},  {"\x1b[?7l", 0, 0, 1},
        {"\x1b[?25l", 0, 1, 0},   {"\x1b[?25;1h", 0, 1, 1},       {"\x1b[?1;25h", 1, 1, 1},
        {"\x1b[?7;25l", 0, 0, 1}, {"\x1b[?0l\x1b[?-7l", 0, 1, 1}, {"\x1b[7l", 0, 1, 1},
    };
    for (const Case& c : cases) {
        Terminal t;
        t.feed("\x1b[?25l\x1b[?25h");
        t.feed(c.bytes);
        EXPECT_EQ(terminal.cursorKeyApplication, c.cursorKeys) << byteScript(c.bytes);
        EXPECT_EQ(terminal.autoWrap, c.autoWrap) << byteScript(c.bytes);
        EXPECT_EQ(screen.cursorVisible, c.cursorVisible) << byteScript(c.bytes);
        EXPECT_EQ(t.machine().cursorDisplayed, c.cursorVisible == 1) << byteScript(c.bytes);
    }
}

TEST(Rendition, AttributeTable) {
    struct Case {
        const char* bytes;
        uint16_t attribute;
    };
    const Case cases[] = {
        {"\x1b[1m\x1b[4m", 0xA9},
        {"\x1b[1;4m", 0xA9},
        {"\x1b[1;;4m", 0xE9},
        {"\x1b[4;0m", 0xE1},
        {"\x1b[7m\x1b[m", 0xE1},
        {"\x1b[7m\x1b[;m", 0xE1},
        {"\x1b[7m\x1b[;;m", 0xE1},
        {"\x1b[7m\x1b[0m", 0xE1},
        {"\x1b[31m", 0x41},
        {"\x1b[7m\x1b[27m", 0xE1},
        {"\x1b[1m\x1b[22m", 0xE1},
        {"\x1b[1;4;7;22m", 0xED},
        {"\x1b[5m", 0xE3},
        {"\x1b[5;25m", 0xE1},
        {"\x1b[4;24m", 0xE1},
        {"\x1b[4;5;7;1m", 0xAF},
        {"\x1b[ 4m", 0xE1},
        {"\x1b[-4m", 0xE1},
        {"\x1b[$;4m", 0xE1},
        {"\x1b[65540m", 0xE1},
        // An empty parameter is 0: reverse, then 0 and bold.
        {"\x1b[7m\x1b[;1m", 0xA1},
        {"\x1b[7m\x1b[1;m", 0xE1},
    };
    for (const Case& c : cases) {
        Terminal t;
        t.feed(c.bytes);
        EXPECT_EQ(display::textAttribute(), c.attribute) << byteScript(c.bytes);
    }
}

// Colours: the nearest of the eight, a background shown reversed in its
// colour, and groups taken whole whether they are sound or not.
TEST(Rendition, Colours) {
    struct Case {
        const char* bytes;
        uint16_t attribute;
    };
    const Case cases[] = {
        {"\x1b[31m", 0x41},                // red
        {"\x1b[34m", 0x21},                // blue
        {"\x1b[36m", 0xA1},                // cyan
        {"\x1b[30m", 0x01},                // black, as the screen
        {"\x1b[92m", 0x81},                // bright green as green
        {"\x1b[1;34m", 0x21},              // bold blue: the colour, not cyan
        {"\x1b[34;1m", 0x21},              //
        {"\x1b[1;34m\x1b[39m", 0xA1},      // default colour: bold is cyan again
        {"\x1b[1;34m\x1b[22m", 0x21},      // normal intensity keeps the colour
        {"\x1b[33;4m", 0xC9},              // yellow underlined
        {"\x1b[31m\x1b[0m", 0xE1},         //
        {"\x1b[31m\x1b[m", 0xE1},          //
        {"\x1b[44m", 0x25},                // blue background: reversed in blue
        {"\x1b[37;44m", 0x25},             // white on blue: the background wins
        {"\x1b[30;42m", 0x85},             // black on green, exactly
        {"\x1b[101m", 0x45},               // bright red background
        {"\x1b[31;40m", 0x41},             // a black background is the screen's
        {"\x1b[44m\x1b[49m", 0xE1},        //
        {"\x1b[31;7m", 0x45},              // reversed red
        {"\x1b[7;44m", 0xE5},              // reversed on blue: blue text on white, shown reversed white
        {"\x1b[1;7m", 0xA5},               // bold reversed: cyan reversed
        {"\x1b[38;5;196m", 0x41},          // palette red, its 5 no blink
        {"\x1b[38;5;1m", 0x41},            // the sixteen
        {"\x1b[38;5;9m", 0x41},            //
        {"\x1b[38;5;208m", 0xC1},          // orange as yellow
        {"\x1b[38;5;17m", 0x21},           // dark blue text stays blue
        {"\x1b[38;5;240m", 0xE1},          // dark grey text: white
        {"\x1b[38;5;16m", 0x01},           // black is black
        {"\x1b[48;5;236m", 0xE1},          // a dark grey background: the screen's black
        {"\x1b[48;5;25m", 0x25},           // a blue background
        {"\x1b[38;2;255;128;0m", 0xC1},    // orange
        {"\x1b[38;2;0;0;90m", 0x21},       // dark blue
        {"\x1b[48;2;0;200;0;4m", 0x8D},    // green background, then underline
        {"\x1b[38;5;196;4m", 0x49},        // the group ends where it should
        {"\x1b[38;5m", 0xE1},              // index missing
        {"\x1b[38;5;256m", 0xE1},          // out of range
        {"\x1b[38;5;-1;4m", 0xE1},         // a sign is no parameter byte: the sequence does nothing
        {"\x1b[31m\x1b[38;2;1;2m", 0x41},  // a part missing: nothing changes
        {"\x1b[38;2;300;0;0;4m", 0xE9},    // out of range, taken whole
        {"\x1b[38m", 0xE1},                //
        {"\x1b[38;9;5m", 0xE3},            // unknown kind: only the kind is taken
        {"\x1b[58;5;2m", 0xE1},            // underline colour: none here, and no blink
        {"\x1b[48;5;1;38;5;4m", 0x45},     // two groups
    };
    for (const Case& c : cases) {
        Terminal t;
        t.feed(c.bytes);
        EXPECT_EQ(display::textAttribute(), c.attribute) << byteScript(c.bytes);
    }
}

// The colon forms, as one field each (the status line's attribute list takes
// the same reading).
TEST(Rendition, ColonGroups) {
    struct Case {
        const char* list;
        uint16_t attribute;
    };
    const Case cases[] = {
        {"38:5:196", 0x41}, {"38:2::255:0:0", 0x41}, {"38:2:0:255:0", 0x81},    {"48:5:4", 0x25},
        {"38:5", 0xE1},     {"38:2::255:0", 0xE1},   {"38:5:999;4", 0xE9},      {"38:5:196;5", 0x43},
        {"4:0", 0xE1},      {"4:3", 0xE9},           {"38:2::0:0:255;1", 0x21},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vt::applyAttributeList(0xE1, c.list, ";"), c.attribute) << c.list;
    }
}

// A saved cursor brought back, or a reset, puts another attribute in place:
// the next SGR goes on from that one.
TEST(Rendition, GoesOnFromARestoredAttribute) {
    Terminal t;
    t.feed("\x1b[1m\x1b" "7\x1b[31;44m\x1b" "8\x1b[4m");
    EXPECT_EQ(display::textAttribute(), 0xA9);
    t.feed("\x1b[22m");
    EXPECT_EQ(display::textAttribute(), 0xE9);
    t.feed("\x1b[34m");
    vt::resetGraphicRendition();
    t.feed("\x1b[1m");
    EXPECT_EQ(display::textAttribute(), 0xA1);
}

TEST(Rendition, AppliesToCellsWrittenAfterwards) {
    Terminal t;
    t.feed("a\x1b[7mb");
    EXPECT_EQ(t.attribute(0, 0), 0xE1);
    EXPECT_EQ(t.attribute(1, 0), 0xE5);
}

// The alternate screen: the main screen's rows and cursor kept and given
// back; row 24 belongs to neither.
TEST(AlternateScreen, KeepsTheMainScreenAndCursor) {
    struct Case {
        const char* enter;
        const char* leave;
        Cursor after;  // where the cursor stands once the main screen is back
    };
    const Case cases[] = {
        {"\x1b[?1049h", "\x1b[?1049l", {5, 7}},
        {"\x1b[?47h", "\x1b[?47l", {0, 2}},
        {"\x1b[?1047h", "\x1b[?1047l", {0, 2}},
        {"\x1b[?1048h\x1b[?1047h", "\x1b[?1047l\x1b[?1048l", {5, 7}},
    };
    for (const Case& c : cases) {
        Terminal t;
        t.feed(hostOwnsRow24).letterRows();
        t.machine().characterPlane[80 * 24] = 'S';
        t.feed("\x1b[8;6H").feed(c.enter);
        for (int r = 0; r < 24; ++r) EXPECT_EQ(t.row(r), "") << byteScript(c.enter) << " row " << r;
        EXPECT_EQ(t.row(24), "S") << byteScript(c.enter);
        t.feed("\x1b[Hvim\x1b[31mred\r\n\n");
        EXPECT_EQ(t.row(0), "vimred");
        t.feed(c.leave);
        for (int r = 0; r < 24; ++r) EXPECT_EQ(t.row(r), letters(r)) << byteScript(c.enter) << " row " << r;
        EXPECT_EQ(t.row(24), "S") << byteScript(c.enter);
        EXPECT_EQ(t.cursor(), c.after) << byteScript(c.enter);
    }
}

TEST(AlternateScreen, EnteredTwiceOrLeftUnenteredKeepsTheMainScreen) {
    Terminal t;
    t.letterRows().feed("\x1b[3;4H\x1b[?1049l");
    EXPECT_EQ(t.cursor(), (Cursor{3, 2}));
    EXPECT_EQ(t.row(0), letters(0));
    t.feed("\x1b[?1049hone\x1b[?1049h\x1b[?47htwo\x1b[?1049l");
    for (int r = 0; r < 24; ++r) EXPECT_EQ(t.row(r), letters(r)) << r;
    EXPECT_EQ(t.cursor(), (Cursor{3, 2}));
    EXPECT_EQ(display::alternateScreen.active, 0);
}

// A popup over either screen gives that screen back, and the main screen
// still comes back after it.
TEST(AlternateScreen, PopupsGiveBackTheScreenTheyCovered) {
    Terminal t;
    t.letterRows().feed("\x1b[?1049h\x1b[Hfull screen");
    display::beginPopup();
    display::eraseRectangle(0, 0, 79, 24);
    display::moveCursorAbsolute(0, 5);
    display::putTerminalString("a popup");
    display::endPopup();
    EXPECT_EQ(t.row(0), "full screen");
    EXPECT_EQ(t.row(5), "");
    EXPECT_EQ(t.cursor(), (Cursor{11, 0}));
    t.feed("\x1b[?1049l");
    for (int r = 0; r < 24; ++r) EXPECT_EQ(t.row(r), letters(r)) << r;
}

TEST(Reports, RepliesInSevenBitForm) {
    struct Case {
        const char* bytes;
        std::string reply;
    };
    const std::string primary = "\x1b[?62c";
    const std::string secondary = "\x1b[>15;1;0c";
    const Case cases[] = {
        {"\x1b[c", primary},
        {"\x1b[0c", primary},
        {"\x1bZ", primary},
        {"\x9b" "c", primary},
        {"\x1b[>c", secondary},
        {"\x1b[>0c", secondary},
        {"\x1b[>c\x1bZ", secondary + primary},
        {"\x1b[5n", "\x1b[0n"},
        {"\x9b" "5n", "\x1b[0n"},
        {"\x1b[6n", "\x1b[5;10R"},
        {"\x1b[?15n", "\x1b[?13n"},
        {"\x1b[?25n", "\x1b[?21n"},
        {"\x1b[?26n", "\x1b[?27;17n"},
        {"\x1b[?6n", ""},
        {"\x1b[?5n", ""},
        {"\x1b[15n", ""},
        {"\x1b[7n", ""},
        {"\x1b[n", ""},
    };
    for (const Case& c : cases) {
        Terminal t;
        t.at(9, 4).feed(c.bytes);
        EXPECT_EQ(byteScript(t.sent()), byteScript(c.reply)) << byteScript(c.bytes);
    }
}

// An echoing host sends each reply back: none of them is a request, so each
// request is answered once (a looped-back line would otherwise answer itself
// for ever).
TEST(Reports, OurOwnRepliesEchoedBackAreNoRequests) {
    const char* echoed[] = {
        "\x1b[?62c",        // DA, primary
        "\x1b[>15;1;0c",    // DA, secondary
        "\x1b[0n",          // DSR: operating status
        "\x1b[5;10R",       // CPR
        "\x1b[?13n",        // printer
        "\x1b[?21n",        // user-defined keys
        "\x1b[?27;17n",     // keyboard
        "\x1b[?62;1;2;6c",  // a VT220's own answer
        "\x1b[>1;10;0c",    // another terminal's secondary answer
        "\x1b[>1c",         // DA 2 with a parameter other than 0
        "\x1b[5;1n",        // DSR with a parameter too many
        "\x1b[?15;1n",      // the same in the private form
    };
    for (const char* bytes : echoed) {
        Terminal t;
        t.at(9, 4).feed(bytes);
        EXPECT_EQ(byteScript(t.sent()), "") << byteScript(bytes);
    }
    // A request and its echo: one answer.
    Terminal t;
    t.feed("\x1b[>c");
    const std::string reply = t.sent();
    EXPECT_EQ(byteScript(reply), "ESC [ > 1 5 ; 1 ; 0 c");
    t.feed(reply);
    EXPECT_EQ(t.sent(), "");
}

TEST(Reports, CursorPositionAtTheCorner) {
    Terminal t;
    t.feed("\x1b[24;80H\x1b[6n");
    EXPECT_EQ(byteScript(t.sent()), "ESC [ 2 4 ; 8 0 R");
}

TEST(FillCharacter, PrintableCodesOnly) {
    struct Case {
        const char* bytes;
        uint16_t fill;
    };
    const Case cases[] = {
        {"\x1b[46s", '.'},  {"\x1b[>46s", '.'}, {"\x1b[126s", '~'},   {"\x1b[32s", ' '},
        {"\x1b[300s", '*'}, {"\x1b[127s", '*'}, {"\x1b[31s", '*'},    {"\x1b[0s", '*'},
        {"\x1b[s", '*'},    {"\x1b[-46s", '*'}, {"\x1b[65582s", '*'},  // 0x1002E saturates, not wrapping to a dot
    };
    for (const Case& c : cases) {
        Terminal t;
        t.feed("\x1b[42s");
        t.at(5, 6).feed(c.bytes);
        EXPECT_EQ(screen.fillCharacter, c.fill) << byteScript(c.bytes);
        EXPECT_EQ(t.cursor(), (Cursor{5, 6})) << byteScript(c.bytes);  // CSI s saves nothing and moves nothing
    }
}

TEST(FillCharacter, UsedByLaterErasures) {
    Terminal t;
    t.feed("\x1b[46s\x1b[3;1H\x1b[2K");
    EXPECT_EQ(t.row(2), std::string(80, '.'));
}

// The status line driven by the host: each step's bytes, then the state.
struct StatusStep {
    const char* bytes;
    int hostStatusLine, statusLineActive, bottomLine;
    Cursor cursor;
    const char* console;  // what was written to the console driver
};

void runSteps(Terminal& t, const StatusStep* steps, int count) {
    for (int i = 0; i < count; ++i) {
        const StatusStep& s = steps[i];
        t.feed(s.bytes);
        SCOPED_TRACE(::testing::Message() << "step " << i << ": " << byteScript(s.bytes));
        EXPECT_EQ(terminal.hostStatusLine, s.hostStatusLine);
        EXPECT_EQ(terminal.statusLineActive, s.statusLineActive);
        EXPECT_EQ(screen.bottomLine, s.bottomLine);
        EXPECT_EQ(t.cursor(), s.cursor);
        EXPECT_EQ(t.console(), s.console);
        EXPECT_TRUE(display::screenStateValid());
        EXPECT_LE(screen.cursorRow, screen.bottomLine);
    }
}

TEST(StatusLine, FromTheLocalStartThroughTheHostStates) {
    const StatusStep steps[] = {
        {"\x1b[5;10H", 0, 1, 23, {9, 4}, ""},
        {"\x1b[1$}", 0, 1, 23, {9, 4}, ""},  // only while the host owns the status line
        {"\x1b[2$~", 1, 1, 24, {9, 4}, "\x1b[>1h"},
        {"\x1b[1$}", 1, 1, 24, {9, 4}, ""},          // already "active" from the start: nothing
        {"\x1b[0$}", 0, 0, 23, {0, 0}, "\x1b[>1l"},  // back to the kept main position (home at start)
        {"\x1b[5;10H\x1b[2$~", 1, 0, 24, {9, 4}, "\x1b[>1h"},
        {"\x1b[1$}", 1, 1, 24, {0, 24}, ""},
        {"STATUS", 1, 1, 24, {6, 24}, ""},
        {"\x1b[1$}", 1, 1, 24, {6, 24}, ""},
        {"\x1b[0$}", 0, 0, 23, {9, 4}, "\x1b[>1l"},
        {"\x1b[0$}", 0, 0, 23, {9, 4}, ""},
    };
    Terminal t;
    t.console();
    runSteps(t, steps, static_cast<int>(std::size(steps)));
    EXPECT_EQ(t.row(24), "STATUS");
    EXPECT_EQ(t.consoleCursor(), (Cursor{0, 0}));  // the console cursor waits for the next character
}

TEST(StatusLine, IntermediatesAreNotExamined) {
    const StatusStep steps[] = {
        {"\x1b[2~", 1, 1, 24, {0, 0}, "\x1b[>1h"},
        {"\x1b[0}", 0, 0, 23, {0, 0}, "\x1b[>1l"},
        {"\x1b[2$~\x1b[1}", 1, 1, 24, {0, 24}, "\x1b[>1h"},
        {"\x1b[6n", 1, 1, 24, {0, 24}, ""},
    };
    Terminal t;
    runSteps(t, steps, static_cast<int>(std::size(steps)));
    EXPECT_EQ(byteScript(t.sent()), "ESC [ 2 5 ; 1 R");
}

TEST(StatusLine, LeavingWhileOnTheStatusLineKeepsTheCursorOnTheScreen) {
    const StatusStep steps[] = {
        {"\x1b[2$~\x1b[0$}\x1b[2$~\x1b[7;3H\x1b[1$}", 1, 1, 24, {0, 24}, "\x1b[>1h\x1b[>1l\x1b[>1h"},
        // Row 24 goes back to the console while the cursor stands on it.
        {"\x1b[1$~", 0, 1, 23, {0, 23}, "\x1b[>1l"},
        {"\x1b[1$}", 0, 1, 23, {0, 23}, ""},
        {"\x1b[2$~\x1b[1$}", 1, 1, 24, {0, 23}, "\x1b[>1h"},  // needs a DECSASD 0 first
        {"\x1b[0$}", 0, 0, 23, {2, 6}, "\x1b[>1l"},
        {"\x1b[3$~\x1b[-1$~\x1b[5$}", 0, 0, 23, {2, 6}, ""},
    };
    Terminal t;
    runSteps(t, steps, static_cast<int>(std::size(steps)));
}

TEST(StatusLine, MainPositionOnRow24IsBroughtOntoTheScreen) {
    const StatusStep steps[] = {
        {"\x1b[2$~\x1b[0$}\x1b[2$~\x1b[25;9H", 1, 0, 24, {8, 24}, "\x1b[>1h\x1b[>1l\x1b[>1h"},
        {"\x1b[1$}\x1b[0$}", 0, 0, 23, {8, 23}, "\x1b[>1l"},
    };
    Terminal t;
    runSteps(t, steps, static_cast<int>(std::size(steps)));
}

// RIS gives the status line back as it was at start, the user's choice.
TEST(StatusLine, AfterResetTheStatusLineIsAsAtStart) {
    const StatusStep steps[] = {
        {"\x1b[2$~\x1b[0$}\x1b[2$~\x1b" "c", 0, 1, 23, {0, 0}, "\x1b[>1h\x1b[>1l\x1b[>1h\x1b[>1l"},
        {"\x1b[1$}", 0, 1, 23, {0, 0}, ""},
        {"\x1b[2$~\x1b[0$}\x1b[2$~\x1b[1$}", 1, 1, 24, {0, 24}, "\x1b[>1h\x1b[>1l\x1b[>1h"},
    };
    Terminal t;
    runSteps(t, steps, static_cast<int>(std::size(steps)));
}

}  // namespace
}  // namespace kombu::testing
