// What the programs of today's hosts expect of the terminal, seen in the
// user's terminal: colours, the alternate screen, a PC keyboard's keys, an
// 80 x 24 window, the child's exit status, the back scroll and pasting.
#include "tmux_terminal.h"

namespace kombu_tmux {
namespace {

// kombu -- CMD ends with CMD's status, 128 + n for a signal n.
TEST_F(TerminalInTmux, TheChildsExitStatusIsKombus) {
    struct Case {
        const char* command;
        const char* status;
    };
    const Case cases[] = {{"exit 3", "3\n"}, {"exit 0", "0\n"}, {"kill -TERM $$", "143\n"}};
    for (const Case& c : cases) {
        restart();
        launch("-- sh -c " + shellQuoted(c.command));
        ASSERT_TRUE(kombuEnded()) << screen();
        EXPECT_EQ(fileOnceWritten("status"), c.status) << c.command;
    }
}

// ls --color's kind of output: each name in its colour in the user's
// terminal; a background shows as the name reversed in that colour.
TEST_F(TerminalInTmux, ColoursReachTheUsersTerminal) {
    launch(
        "-- sh -c " +
        shellQuoted(
            "printf '\\033[01;34mdir\\033[0m \\033[01;32mexe\\033[0m " "\\033[30;42mow\\033[0m \\033[38;5;196mred\\033[0m plain'; sleep 30"));
    ASSERT_TRUE(screenShows("dir exe ow red plain")) << screen();
    const std::string line = row(1, true);  // under the banner
    EXPECT_EQ(styleAt(line, "dir").foreground, 34) << line;
    EXPECT_EQ(styleAt(line, "exe").foreground, 32) << line;
    EXPECT_EQ(styleAt(line, "red").foreground, 31) << line;
    const ShownStyle ow = styleAt(line, "ow");
    EXPECT_TRUE(ow.reverse) << line;
    EXPECT_EQ(ow.foreground, 32) << line;
    EXPECT_FALSE(styleAt(line, "plain").reverse) << line;
}

// vim draws on the alternate screen: the shell's output comes back after :q.
TEST_F(TerminalInTmux, VimLeavesTheShellsScreenAsItWas) {
    if (!have("vim")) GTEST_SKIP() << "vim is not installed";
    launch("-- sh -c " + shellQuoted("echo before vim; vim -u NONE -i NONE -N -n notes.txt; echo after vim; sleep 30"));
    ASSERT_TRUE(screenShows("notes.txt")) << screen();
    EXPECT_EQ(screen().find("before vim"), std::string::npos) << screen();
    type(":q");
    keys("Enter");
    ASSERT_TRUE(screenShows("after vim")) << screen();
    EXPECT_EQ(row(1), "before vim") << screen();  // under the banner
    EXPECT_EQ(row(2), "after vim") << screen();
}

// readline takes Home, End and Delete from the terminfo entry.
TEST_F(TerminalInTmux, BashEditsWithHomeEndAndDelete) {
    if (!have("bash")) GTEST_SKIP() << "bash is not installed";
    launch("-- bash --norc --noprofile", "INPUTRC=/dev/null PS1='$ '");
    ASSERT_TRUE(screenShows("$")) << screen();
    type("echo abcdef");
    keys("Left Left Left DC Home");
    type("X");
    keys("End");
    type("Y");
    EXPECT_TRUE(screenShows("$ Xecho abcefY")) << screen();
}

// What scrolled off after seq 1 300 is in the back scroll, one number a row.
TEST_F(TerminalInTmux, TheBackScrollShowsTheRowsAsDrawn) {
    launch("-- sh -c " + shellQuoted("seq 1 300; sleep 30"));
    ASSERT_TRUE(screenShows("300")) << screen();
    keys("S-Up");
    ASSERT_TRUE(screenShows("BACK SCROLL MODE")) << screen();
    EXPECT_EQ(row(23), "277") << screen();
    EXPECT_EQ(row(1), "255") << screen();
    keys("PageUp");
    EXPECT_TRUE(eventually([&] { return row(1) == "232"; })) << screen();
    keys("Escape");
    EXPECT_TRUE(eventually([&] { return row(0) == "278"; })) << screen();
}

// A paste reaches a program that asked for bracketed paste between the
// brackets, and one that did not as typed text.
TEST_F(TerminalInTmux, APasteIsBracketedWhenTheProgramAskedForIt) {
    struct Case {
        const char* asks;
        std::string got;
    };
    const Case cases[] = {
        {"printf '\\033[?2004h'; ", "\x1b[200~line one\rline two\r\x1b[201~"},
        {"", "line one\rline two\r"},
    };
    for (const Case& c : cases) {
        restart();
        launch("-- sh -c " + shellQuoted(std::string("stty raw -echo; ") + c.asks + "printf ready; cat > got"));
        ASSERT_TRUE(screenShows("ready")) << screen();
        run(tmux_ + "set-buffer " + shellQuoted("line one\nline two\n"));
        run(tmux_ + "paste-buffer -p");
        std::string got;
        EXPECT_TRUE(eventually([&] { return (got = readFile(folder_ + "/got")).size() >= c.got.size(); }));
        EXPECT_EQ(got, c.got) << c.asks;
    }
}

// A window of 24 rows: the host's 24 rows, and row 24 over the last of them
// while it has something to say.
TEST_F(TerminalInTmux, AWindowOf24RowsShowsTheHostAndRow24WhenItSpeaks) {
    windowRows_ = 24;
    launchWithTcpHost();
    hostSends("\x1b[2J\x1b[H\x1b[31mtop of the host\x1b[m\x1b[24;1Hbottom of the host");
    ASSERT_TRUE(screenShows("bottom of the host")) << screen();
    EXPECT_EQ(row(0), "top of the host") << screen();
    EXPECT_EQ(row(23), "bottom of the host") << screen();
    // The status line made host-writable with the cursor on the main display, then written.
    hostSends("\x1b[2$~\x1b[0$}\x1b[2$~");
    EXPECT_TRUE(eventually([&] { return row(23) == "bottom of the host"; })) << screen();  // a blank row 24
    hostSends("\x1b[1$}the status line");
    EXPECT_TRUE(eventually([&] { return row(23) == "the status line"; })) << screen();
    hostSends("\x1b[0$}");
    EXPECT_TRUE(eventually([&] { return row(23) == "bottom of the host"; })) << screen();
    // A message of the terminal's own shows there too, until the next key.
    tcpHostGoes(false);
    EXPECT_TRUE(eventually([&] { return row(23).find("ホストとの接続が切断されました") != std::string::npos; }))
        << screen();
}

TEST_F(TerminalInTmux, AWindowOf23RowsIsTooSmall) {
    windowRows_ = 23;
    launchWithTcpHost();
    EXPECT_TRUE(screenShows("KOMBU needs a terminal of at least 80 x 24 (this one is 80 x 23)")) << screen();
}

}  // namespace
}  // namespace kombu_tmux
