// A UTF-8 program in the pty, as the user sees it in an 80 x 25 tmux window:
// each character as wide as the program counts it, a curses box in the
// terminal's line drawing, and a child that is told the truth about its
// terminal, also where kombu runs without its build tree.
#include "tmux_terminal.h"

namespace {

using namespace kombu_tmux;

// The columns the program counts for a UTF-8 text (wcswidth in a UTF-8 locale).
int columnsOf(const std::string& utf8) {
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    locale_t previous = uselocale(locale);
    std::wstring wide(utf8.size() + 1, L'\0');
    std::mbstate_t state{};
    const char* from = utf8.c_str();
    std::size_t length = std::mbsrtowcs(wide.data(), &from, wide.size(), &state);
    int columns = length == static_cast<std::size_t>(-1) ? -1 : wcswidth(wide.c_str(), length);
    uselocale(previous);
    return columns;
}

struct WidthCase {
    const char* what;
    std::string utf8;   // what the program writes
    std::string shown;  // what the screen shows for it
};

// Each text, then back to the start of its row and right by the columns the
// program counted, and a mark: the mark stands right after the text.
TEST_F(TerminalInTmux, APtyChildsCharactersTakeTheColumnsItCountsForThemInEitherKanjiCode) {
    const WidthCase cases[] = {
        {"curses box, top", "┌────────┐", "┌────────┐"},
        {"curses box, side", "│ curses │", "│ curses │"},
        {"curses box, bottom", "└────────┘", "└────────┘"},
        {"htop-like header", "  PID USER      PRI  NI S CPU%▽MEM%   TIME+  Command",
         "  PID USER      PRI  NI S CPU%vMEM%   TIME+  Command"},
        {"half-width katakana", "半角カタカナ：ｱｲｳｴｵ ｶﾞｯｺｳ", "半角カタカナ：ｱｲｳｴｵ ｶﾞｯｺｳ"},
        {"ambiguous symbols", "○●◆※→×°α", "○*♦*>xo?"},
        {"mixed Kanji", "├─ 漢字かな ─┤ ①", "├─ 漢字かな ─┤ 1"},
        {"tree", "│\u00a0\u00a0 └── café.txt", "│   └── cafe.txt"},
        {"heavy, double, rounded, dashed", "╔═╗┏━┓╭─╮ ┄┆", "┌─┐┌─┐┌─┐ ─│"},
        {"systemctl-like", "● nginx.service - “quoted” — text…", "* nginx.service - \"quoted\" - text."},
        {"combining mark", "e\u0301t\u00e9", "ete"},
    };
    std::string rows = "\x1B[H\x1B[2J";
    for (const WidthCase& c : cases) {
        int columns = columnsOf(c.utf8);
        ASSERT_GT(columns, 0) << c.what;
        ASSERT_EQ(columnsOf(c.shown), columns) << c.what;
        rows += c.utf8 + "\r\x1B[" + std::to_string(columns) + "C#\r\n";
    }
    rows += "END";
    for (bool decKanji : {true, false}) {
        SCOPED_TRACE(decKanji ? "DEC Kanji" : "Shift-JIS");
        restart();
        writeFile(folder_ + "/config/kombu/KOMBU.prm", parameterFile(decKanji));
        writeFile(folder_ + "/rows", rows);
        launch("-- sh -c " + shellQuoted("cat rows; sleep 30"));
        ASSERT_TRUE(screenShows("\nEND")) << screen();
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(row(static_cast<int>(i)), cases[i].shown + "#") << cases[i].what;
    }
}

TEST_F(TerminalInTmux, ACursesProgramsBoxIsDrawnInTheTerminalsLineDrawing) {
    if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
    // clang-format off
    writeFile(folder_ + "/box.py",
              "import curses\n"
              "def main(screen):\n"
              "    window = curses.newwin(5, 20, 2, 5)\n"
              "    window.box()\n"
              "    window.addstr(2, 2, 'curses box')\n"
              "    window.refresh()\n"
              "    curses.napms(30000)\n"
              "curses.wrapper(main)\n");
    // clang-format on
    launch("-- python3 box.py");
    const std::string margin(5, ' ');
    const std::string line = margin + "┌" + [] {
        std::string l;
        for (int i = 0; i < 18; ++i) l += "─";
        return l;
    }() + "┐";
    std::string bottom = line;
    bottom.replace(bottom.find("┌"), std::string("┌").size(), "└");
    bottom.replace(bottom.find("┐"), std::string("┐").size(), "┘");
    const std::vector<std::string> box = {line, margin + "│" + std::string(18, ' ') + "│",
                                          margin + "│ curses box" + std::string(7, ' ') + "│",
                                          margin + "│" + std::string(18, ' ') + "│", bottom};
    // The frame may be read while it is still being drawn: wait for all of it.
    auto rowsOfTheBox = [&] {
        std::vector<std::string> shown;
        for (int r = 2; r <= 6; ++r) shown.push_back(row(r));
        return shown;
    };
    eventually([&] { return rowsOfTheBox() == box; });
    EXPECT_EQ(rowsOfTheBox(), box) << screen();
}

// The child's environment and what its curses finds for TERM, as the child
// itself writes them down.
class ChildTerminalInTmux : public TerminalInTmux {
protected:
    void runChild(const std::string& environment) {
        // clang-format off
        launch("-- sh -c " + shellQuoted("env > env.txt; infocmp -x -1 kombu > info.txt 2>&1; echo CHILD-DONE; "
                                         "sleep 30"),
               environment);
        // clang-format on
        ASSERT_TRUE(screenShows("CHILD-DONE")) << screen();
        env_ = readFile(folder_ + "/env.txt");
        info_ = readFile(folder_ + "/info.txt");
    }
    std::string variable(const std::string& name) const {
        std::size_t at = ("\n" + env_).find("\n" + name + "=");
        if (at == std::string::npos) return "(unset)";
        std::size_t start = at + name.size() + 1;
        return env_.substr(start, env_.find('\n', start) - start);
    }
    void expectTheTruth() {
        EXPECT_EQ(variable("TERM"), "kombu");
        // The pane's tmux and the variables of the terminal around kombu are gone.
        for (const char* name : {"TMUX", "TMUX_PANE", "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "COLORTERM",
                                 "VTE_VERSION", "KITTY_WINDOW_ID", "LINES", "COLUMNS"})
            EXPECT_EQ(variable(name), "(unset)") << name;
        EXPECT_EQ(variable("LANG"), "C.UTF-8");
        EXPECT_NE(info_.find("kombu|KOMBU VT282"), std::string::npos) << info_;
        EXPECT_NE(info_.find("acsc=``aajjkkllmmnnqqttuuvvwwxx~~,"), std::string::npos) << info_;
        EXPECT_NE(info_.find("smacs=^N,"), std::string::npos) << info_;
    }
    std::string env_, info_;
};

// clang-format off
const char* const surroundingTerminal =
    "COLORTERM=truecolor TERM_PROGRAM=fake TERM_PROGRAM_VERSION=1 VTE_VERSION=7006 KITTY_WINDOW_ID=3 LINES=50 "
    "COLUMNS=132";
// clang-format on

TEST_F(ChildTerminalInTmux, TheChildIsAKombuTerminalAndNothingElse) {
    runChild(surroundingTerminal);
    expectTheTruth();
}

// The program alone in a folder of its own, with a home that holds nothing:
// it finds its entry where the system keeps entries, or makes it in ~/.terminfo.
TEST_F(ChildTerminalInTmux, ACopiedProgramWithAnEmptyHomeStillGivesItsChildItsEntry) {
    ASSERT_EQ(mkdir((folder_ + "/bin").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder_ + "/home").c_str(), 0700), 0);
    ASSERT_EQ(std::system(("cp " + shellQuoted(KOMBU_PATH) + " " + shellQuoted(folder_ + "/bin/kombu")).c_str()), 0);
    program_ = folder_ + "/bin/kombu";
    runChild(std::string(surroundingTerminal) + " HOME=" + shellQuoted(folder_ + "/home"));
    expectTheTruth();
    bool elsewhere = false;
    for (const char* system :
         {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo", "/usr/local/share/terminfo"})
        elsewhere = elsewhere || access((std::string(system) + "/k/kombu").c_str(), F_OK) == 0;
    if (!elsewhere) {
        EXPECT_EQ(variable("TERMINFO"), folder_ + "/home/.terminfo");
        EXPECT_EQ(access((folder_ + "/home/.terminfo/k/kombu").c_str(), F_OK), 0);
    }
    program_ = KOMBU_PATH;
}

}  // namespace
