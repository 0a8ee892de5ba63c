// The user's own terminal around kombu: a type kombu cannot drive is named
// before anything changes; the shell escape keeps its title on the top row
// while the shell runs and gives the screen back as it was; a host's flood of
// bells rings the user's terminal at most once a frame.
#include <algorithm>

#include "tmux_terminal.h"

namespace {

using namespace kombu_tmux;

TEST_F(TerminalInTmux, ATerminalTypeKombuCannotDriveIsNamedAndNothingIsChanged) {
    const struct {
        const char* what;
        std::string environment;
        std::string wrapper;
        std::string message;
    } cases[] = {
        {"unset", "", "sh -c " + shellQuoted("unset TERM; exec \"$@\"") + " sh", "kombu: TERM is not set"},
        {"empty", "TERM=", "", "kombu: TERM is not set"},
        {"unknown", "TERM=no-such-terminal", "", "kombu: unknown terminal type 'no-such-terminal'"},
        {"no cursor addressing", "TERM=dumb", "", "kombu: the terminal type 'dumb' cannot place the cursor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        std::string address = tcpHost();
        launch(address, c.environment, c.wrapper);
        ASSERT_TRUE(screenShows(c.message)) << screen();
        expectTerminalGivenBack();
        EXPECT_EQ(readFile(folder_ + "/status"), "1\n");
        pollfd connecting{listener_, POLLIN, 0};
        EXPECT_EQ(poll(&connecting, 1, 0), 0) << "the host was called";
        EXPECT_EQ(access((folder_ + "/config/kombu/KOMBU.prm").c_str(), F_OK), -1) << "settings were written";
    }
}

TEST_F(TerminalInTmux, TheShellEscapeKeepsItsTitleOnTheTopRowAndGivesTheScreenBack) {
    launchWithTcpHost("SHELL=/bin/sh");
    ASSERT_TRUE(screenShows("PF1")) << screen();
    hostSends("\x1b[2J\x1b[5;10H\x1b[7mthe host's text\x1b[m\x1b[12;1Hand more of it");
    ASSERT_TRUE(screenShows("and more of it")) << screen();
    const std::string before = screen(true);
    const std::string title = " [ DOS SHELL ] EXIT ｺﾏﾝﾄﾞで KOMBU へ戻ります";

    keys("S-F5");
    ASSERT_TRUE(eventually([&] { return row(0).starts_with(title); })) << screen();
    EXPECT_TRUE(styleAt(row(0, true), "DOS SHELL").reverse) << row(0, true);
    // More output than the screen holds scrolls below the title.
    type("seq 1 60; echo shell-done");
    keys("Enter");
    // The output's own line, not the typed command that names it.
    ASSERT_TRUE(screenShows("\nshell-done")) << screen();
    EXPECT_TRUE(row(0).starts_with(title)) << screen();
    EXPECT_EQ(row(1).find("seq 1 60"), std::string::npos) << "nothing scrolled\n" << screen();
    EXPECT_NE(screen().find("\n60\n"), std::string::npos) << screen();

    type("exit");
    keys("Enter");
    ASSERT_TRUE(eventually([&] { return screen(true) == before; })) << screen();
    hostSends("\x1b[13;1Hafter the shell");
    EXPECT_TRUE(screenShows("after the shell")) << screen();
}

// 100 000 BELs from the host: the user's terminal hears one a frame at most.
TEST_F(TerminalInTmux, AFloodOfBellsRingsOncePerFrameAtMost) {
    launchWithTcpHost();
    ASSERT_TRUE(screenShows("PF1")) << screen();
    run(tmux_ + "pipe-pane -o " + shellQuoted("cat > " + shellQuoted(folder_ + "/output")));
    hostSends("\x07");  // one bell alone rings
    ASSERT_TRUE(eventually([&] { return readFile(folder_ + "/output").find('\x07') != std::string::npos; }));
    auto start = Clock::now();
    for (int i = 0; i < 10; ++i) hostSends(std::string(10000, '\x07'));
    hostSends("\x1b[5;1Hthe flood is over");
    ASSERT_TRUE(screenShows("the flood is over")) << screen();
    auto frames = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() / 16;
    std::string output = readFile(folder_ + "/output");
    auto bells = std::count(output.begin(), output.end(), '\x07');
    RecordProperty("bells_rung", std::to_string(bells));
    EXPECT_LE(bells, frames + 2) << "over " << frames << " frames";
}

}  // namespace
