// Programs written for the VT100 and VT220 drawn in KOMBU as in a plain tmux
// pane: vttest's screens of cursor movement, screen features and the VT102
// editing, tmux nested inside KOMBU, and full-screen programs run with the
// stock vt220 description instead of KOMBU's own.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "tmux_terminal.h"

namespace kombu_tmux {
namespace {

// The rows 1..24 of a capture: what a 24-row host sees (KOMBU's 25th row
// holds its key labels).
std::vector<std::string> hostRows(const std::string& capture) {
    std::vector<std::string> rows;
    std::stringstream lines(capture);
    std::string line;
    while (rows.size() < 24 && std::getline(lines, line)) rows.push_back(line);
    rows.resize(24);
    return rows;
}

std::string joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

// The characters of a UTF-8 row.
std::u32string decoded(const std::string& row) {
    std::u32string out;
    for (std::size_t i = 0; i < row.size();) {
        auto lead = static_cast<uint8_t>(row[i]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = lead < 0x80 ? lead : lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; k < length && i + k < row.size(); ++k) c = (c << 6) | (row[i + k] & 0x3F);
        out.push_back(c);
        i += length;
    }
    return out;
}

// tmux captures a cell of the special graphics as the ASCII byte that was
// sent; KOMBU shows the PC-9801's glyph for it.  True when the rows differ
// only there.
bool differOnlyInGraphics(const std::string& kombuRow, const std::string& tmuxRow) {
    const std::u32string k = decoded(kombuRow), t = decoded(tmuxRow);
    if (k.size() != t.size()) return false;
    for (std::size_t i = 0; i < k.size(); ++i) {
        if (k[i] == t[i]) continue;
        if (t[i] < 0x5F || t[i] > 0x7E || k[i] < 0x80) return false;
    }
    return true;
}

// What a screen is held to.
enum class Expected {
    asInTmux,      // the same rows as the plain pane
    graphics,      // the same but for the special graphics' glyphs
    wrapsAtOnce,   // vttest's autowrap screen: each row's letters at both margins
    originBottom,  // vttest's origin-mode screen: its two lines at the bottom
    wide,          // a 132-column screen: not held to anything
};

struct Menu {
    const char* choice;
    std::vector<Expected> screens;
};

class Vttest : public TerminalInTmux {
protected:
    void SetUp() override {
        TerminalInTmux::SetUp();
        if (IsSkipped()) return;
        if (!have("vttest") || !have("script")) GTEST_SKIP() << "vttest is not installed";
    }

    // vttest in KOMBU (session 0) and in a plain 80 x 24 pane; each writes
    // what it sends to a log of its own, by which a screen is known to be
    // whole: vttest ends each with "Push <RETURN>".
    // vttest outlives a pane that goes (script hands it no hang-up) and then
    // spins on its lost terminal: each writes its number down to be ended.
    void start() {
        writeFile(folder_ + "/vttest.sh", "echo $$ > \"$1.pid\"\nexec vttest\n");
        launch("-- script -f -q -c 'sh vttest.sh kombu' kombu.log");
        run(tmux_ + "new-session -d -s plain -x 80 -y 24 " +
            shellQuoted("cd " + shellQuoted(folder_) + " && script -f -q -c 'sh vttest.sh plain' plain.log; sleep 60"));
        ASSERT_TRUE(eventually([&] { return both("Enter choice number"); })) << capture("0") << capture("plain");
    }

    void TearDown() override {
        if (!folder_.empty()) {
            for (const char* name : {"/kombu.pid", "/plain.pid"}) {
                const int pid = std::atoi(readFile(folder_ + name).c_str());
                if (pid > 0 && runsIn(pid, folder_)) kill(pid, SIGKILL);
            }
        }
        TerminalInTmux::TearDown();
    }

    std::string capture(const std::string& session) { return run(tmux_ + "capture-pane -p -t " + session + ":"); }
    bool both(const std::string& text) {
        return capture("0").find(text) != std::string::npos && capture("plain").find(text) != std::string::npos;
    }
    void typeInBoth(const std::string& text) {
        for (const char* session : {"0", "plain"}) {
            if (!text.empty()) run(tmux_ + "send-keys -t " + session + ": -l " + shellQuoted(text));
            run(tmux_ + "send-keys -t " + session + ": Enter");
        }
    }
    std::size_t prompts(const std::string& log) {
        const std::string bytes = readFile(folder_ + "/" + log);
        std::size_t count = 0;
        for (std::size_t at = bytes.find("Push <RETURN>"); at != std::string::npos;
             at = bytes.find("Push <RETURN>", at + 1))
            ++count;
        return count;
    }

    // Drives the menu screen by screen; gives the count of screens drawn as expected.
    int drive(const Menu& menu) {
        const std::size_t before = prompts("kombu.log");
        typeInBoth(menu.choice);
        int matching = 0;
        for (std::size_t screen = 0; screen < menu.screens.size(); ++screen) {
            SCOPED_TRACE(::testing::Message() << "menu " << menu.choice << ", screen " << screen + 1);
            const std::size_t whole = before + screen + 1;
            EXPECT_TRUE(eventually([&] { return prompts("kombu.log") >= whole && prompts("plain.log") >= whole; }));
            const Expected expected = menu.screens[screen];
            std::vector<std::string> shown, plain;
            // Drawn in KOMBU at its next frame: looked at again until it holds.
            const bool held = eventually([&] {
                shown = hostRows(capture("0"));
                plain = hostRows(capture("plain"));
                return holds(expected, shown, plain);
            });
            EXPECT_TRUE(held) << "KOMBU:\n" << joined(shown) << "tmux:\n" << joined(plain);
            if (held && expected == Expected::asInTmux) ++matching;
            typeInBoth("");
        }
        EXPECT_TRUE(eventually([&] { return both("Enter choice number"); })) << capture("0");
        return matching;
    }

    static bool holds(Expected expected, const std::vector<std::string>& shown, const std::vector<std::string>& plain) {
        switch (expected) {
        case Expected::asInTmux: return shown == plain;
        case Expected::graphics:
            for (std::size_t r = 0; r < shown.size(); ++r) {
                if (!differOnlyInGraphics(shown[r], plain[r])) return false;
            }
            return shown != plain;
        case Expected::wrapsAtOnce:
            // Rows 3..20 show I..Z at the left margin and i..z at the right
            // one.  (tmux takes BS from the pending wrap to the last column
            // and so wraps early here.)
            for (int letter = 0; letter < 18; ++letter) {
                const std::string row = shown[static_cast<std::size_t>(2 + letter)];
                const std::string expectedRow = std::string(1, static_cast<char>('I' + letter)) + std::string(78, ' ') +
                                                static_cast<char>('i' + letter);
                if (row != expectedRow) return false;
            }
            return true;
        case Expected::originBottom:
            // (tmux homes DECSTBM to the top row even in origin mode.)
            return shown[22].rfind("This line should be the one above the bottom of the screen.", 0) == 0 &&
                   shown[23] == "Origin mode test. This line should be at the bottom of the screen.";
        case Expected::wide: return true;
        }
        return false;
    }
};

using E = Expected;

TEST_F(Vttest, CursorMovementsScreenFeaturesAndVt102EditingDrawAsInTmux) {
    start();
    const Menu menus[] = {
        {"1", {E::asInTmux, E::wide, E::wrapsAtOnce, E::wide, E::asInTmux, E::asInTmux}},
        {"2",
         {E::asInTmux, E::asInTmux, E::asInTmux, E::asInTmux, E::asInTmux, E::asInTmux, E::asInTmux, E::asInTmux,
          E::asInTmux, E::asInTmux, E::originBottom, E::asInTmux, E::asInTmux, E::asInTmux, E::graphics}},
        {"8", std::vector<Expected>(14, E::asInTmux)},
    };
    for (const Menu& menu : menus) {
        int asInTmux = 0;
        for (Expected e : menu.screens) asInTmux += e == E::asInTmux ? 1 : 0;
        EXPECT_EQ(drive(menu), asInTmux) << "menu " << menu.choice;
    }
}

// tmux inside KOMBU, with KOMBU's description and with the stock vt220 one:
// one status line, on the host's last row, and the window above it.
TEST_F(TerminalInTmux, NestedTmuxKeepsItsStatusLineOnTheLastRow) {
    for (const char* term : {"kombu", "vt220"}) {
        SCOPED_TRACE(term);
        // A server of its own, in the test's folder.
        const std::string socket = folder_ + "/inner.sock";
        const std::string inner = "tmux -u -f /dev/null -S " + shellQuoted(socket) + " new-session " +
                                  shellQuoted("seq 1 30; echo NESTED-DONE; sleep 60");
        launch("-- env TERM=" + std::string(term) + " " + inner);
        ASSERT_TRUE(screenShows("NESTED-DONE")) << screen();
        std::vector<std::string> rows;
        // The status line is drawn after the window's text.
        EXPECT_TRUE(eventually([&] {
            rows = hostRows(screen());
            return rows[23].rfind("[0] ", 0) == 0;
        })) << screen();
        EXPECT_EQ(rows[20], "30");
        EXPECT_EQ(rows[21], "NESTED-DONE");
        EXPECT_EQ(rows[0], "10");
        for (int r = 0; r < 23; ++r) EXPECT_EQ(rows[static_cast<std::size_t>(r)].find("[0] "), std::string::npos) << r;
        run("tmux -S " + shellQuoted(socket) + " kill-server 2>/dev/null");
        restart();
    }
}

// DECSCNM: the whole screen in reverse video and back, blanks included.
TEST_F(TerminalInTmux, ReverseScreenModeReversesEveryCellAndComesBack) {
    launchWithTcpHost();
    hostSends("\x1b[2J\x1b[H\x1b[?5hREV\x1b[7mNORM");
    ASSERT_TRUE(screenShows("REVNORM")) << screen();
    EXPECT_TRUE(eventually([&] { return styleAt(row(0, true), "REV").reverse; })) << row(0, true);
    EXPECT_FALSE(styleAt(row(0, true), "NORM").reverse) << row(0, true);  // a reversed cell shows plain
    hostSends("\x1b[?5l");
    EXPECT_TRUE(eventually([&] { return !styleAt(row(0, true), "REV").reverse; })) << row(0, true);
    EXPECT_TRUE(styleAt(row(0, true), "NORM").reverse) << row(0, true);
}

// vim and less drawn with TERM=vt220 show what they show with TERM=kombu,
// after a page down that makes them redraw and scroll.
TEST_F(TerminalInTmux, FullScreenProgramsDrawTheSameWithTheStockVt220Description) {
    const struct {
        const char* command;
        const char* ready;     // how the last row reads once the program takes keys
        const char* pageDown;  // and the key that pages down
        const char* top;       // the first line then shown
    } programs[] = {{"vim -u NONE -i NONE -N numbers.txt", "\"numbers.txt\"", "C-f", "line 22 "},
                    {"less numbers.txt", "numbers.txt", "Space", "line 24 "}};
    std::string lines;
    // Every third line fills all 80 columns: the wrap waits there.
    for (int n = 1; n <= 60; ++n) {
        const std::string start = "line " + std::to_string(n) + " ";
        lines += start + std::string(n % 3 == 0 ? 80 - start.size() : static_cast<std::size_t>(n), 'x') + "\n";
    }
    for (const auto& program : programs) {
        const std::string name = std::string(program.command).substr(0, std::string(program.command).find(' '));
        if (!have(name.c_str())) continue;
        std::vector<std::string> withKombu;
        for (const char* term : {"kombu", "vt220"}) {
            SCOPED_TRACE(std::string(program.command) + " with TERM=" + term);
            writeFile(folder_ + "/numbers.txt", lines);
            launch("-- env TERM=" + std::string(term) + " " + program.command);
            std::vector<std::string> rows;
            ASSERT_TRUE(eventually([&] {
                rows = hostRows(screen());
                return rows[0].rfind("line 1 ", 0) == 0 && rows[23].rfind(program.ready, 0) == 0;
            })) << screen();
            keys(program.pageDown);
            // The new page drawn from its first row to its last.
            const std::string bottom = "line " + std::to_string(std::stoi(program.top + 5) + 22) + " ";
            EXPECT_TRUE(eventually([&] {
                rows = hostRows(screen());
                return rows[0].rfind(program.top, 0) == 0 && rows[22].rfind(bottom, 0) == 0;
            })) << screen();
            if (withKombu.empty()) {
                withKombu = rows;
            } else {
                EXPECT_EQ(joined(rows), joined(withKombu));
            }
            restart();
        }
    }
}

}  // namespace
}  // namespace kombu_tmux
