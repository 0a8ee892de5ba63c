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

}  // namespace
}  // namespace kombu_tmux
