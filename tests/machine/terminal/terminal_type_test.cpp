// The pty child's terminal type: the kombu entry found where it is, compiled
// from the copy built into the program where it is not, and an environment
// that no longer speaks of the user's own terminal.
#include <algorithm>
#include <string>
#include <vector>

#include "machine/posix/terminal/terminal_type.h"
#include "tmux_terminal.h"

using namespace kombu::posix;

namespace {

using kombu_tmux::readFile;
using kombu_tmux::run;

// What infocmp reads from the folder's entry, or "" when it cannot.
std::string infocmpIn(const std::string& folder) { return run("infocmp -x -1 -A '" + folder + "' kombu 2>/dev/null"); }

// Each test works in a new folder under /tmp, so the places it names for the entry, the home one
// included, all lie below root_ and disappear with it.
class TerminfoFolders : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/kombu-terminfo-test-XXXXXX";
        // mkdtemp writes the chosen letters over the X's, so the name has to be a writable array.
        // root_ is set only after success: GoogleTest calls TearDown even when SetUp fails, and rm
        // -rf then gets an empty name and removes nothing.
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
    }
    void TearDown() override { run("rm -rf '" + root_ + "'"); }
    // Only builds a path and creates nothing, so a test gets a missing folder just by naming one.
    std::string folder(const std::string& name) const { return root_ + "/" + name; }
    std::string root_;
};

TEST_F(TerminfoFolders, TheBuiltInSourceCompilesIntoAFolderInOneStep) {
    const std::string target = folder("home/.terminfo");  // neither exists yet
    EXPECT_FALSE(holdsKombuEntry(target));
    ASSERT_TRUE(compileKombuEntry(target));
    EXPECT_TRUE(holdsKombuEntry(target));
    std::string entry = infocmpIn(target);
    // infocmp -1 prints one capability to a line, each ended by a comma. Searching with the comma
    // pins the end of the value: "smacs=^N," would not match a longer string that merely starts
    // with ^N.
    EXPECT_NE(entry.find("acsc=``aajjkkllmmnnqqttuuvvwwxx~~,"), std::string::npos) << entry;
    EXPECT_NE(entry.find("smacs=^N,"), std::string::npos) << entry;
    EXPECT_NE(entry.find("xenl"), std::string::npos) << entry;
    EXPECT_NE(entry.find("smir=\\E[4h,"), std::string::npos) << entry;
    EXPECT_NE(entry.find("civis=\\E[?25l,"), std::string::npos) << entry;
    // An empty entry would pass this check as well; the searches above have already failed in that
    // case.
    EXPECT_EQ(entry.find("tsl="), std::string::npos) << entry;
    // Nothing of the work is left beside the entry; a second run replaces it.
    ASSERT_TRUE(compileKombuEntry(target));
    // ls -A lists dot files too, so a hidden work file left in the folder would show up here.
    EXPECT_EQ(run("ls -A '" + target + "'"), "k\n");
    EXPECT_EQ(run("ls -A '" + target + "/k'"), "kombu\n");
}

TEST_F(TerminfoFolders, AFileThatIsNoKombuEntryDoesNotCount) {
    const std::string fake = folder("fake");
    ASSERT_EQ(mkdir(fake.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((fake + "/k").c_str(), 0700), 0);
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before the check below. Path and name are right, which leaves only the content to be
    // refused.
    std::ofstream(fake + "/k/kombu") << "kombu|not compiled at all\n";
    EXPECT_FALSE(holdsKombuEntry(fake));
    EXPECT_FALSE(holdsKombuEntry(""));
}

TEST_F(TerminfoFolders, TheFirstFolderInTheOrderThatHoldsTheEntryIsTaken) {
    const std::string withEntry = folder("with-entry");
    ASSERT_TRUE(compileKombuEntry(withEntry));
    TerminfoSearch search;
    search.besideProgram = folder("beside");
    search.system = {folder("system-a"), folder("system-b")};
    search.installed = folder("installed");
    search.home = folder("home/.terminfo");
    search.scratch = folder("scratch-XXXXXX");
    // Starts as true so that the first EXPECT_FALSE below proves the call wrote the flag.
    bool temporary = true;

    const struct {
        const char* what;
        // A pointer to member lets one loop body put the folder into a different field each round.
        std::string TerminfoSearch::* place;
    } order[] = {
        {"beside the program", &TerminfoSearch::besideProgram},
        {"the installed prefix's", &TerminfoSearch::installed},
        {"the user's", &TerminfoSearch::home},
    };
    for (const auto& o : order) {
        SCOPED_TRACE(o.what);
        // A fresh copy each round, so that only the place under test names the folder with the
        // entry.
        TerminfoSearch s = search;
        s.*(o.place) = withEntry;
        EXPECT_EQ(findOrMakeKombuEntry(s, temporary), withEntry);
        EXPECT_FALSE(temporary);
    }
    TerminfoSearch system = search;
    // The second of the two system folders: the search has to go on past system-a, which does not
    // exist.
    system.system[1] = withEntry;
    system.installed = withEntry + "-not-this";
    EXPECT_EQ(findOrMakeKombuEntry(system, temporary), withEntry);
}

TEST_F(TerminfoFolders, WhereNoneHoldsItTheEntryIsMadeInTheUsersFolderOrForTheRunOnly) {
    TerminfoSearch search;
    search.besideProgram = folder("beside");
    search.installed = folder("installed");
    search.home = folder("home/.terminfo");
    search.scratch = folder("scratch-XXXXXX");
    bool temporary = true;
    // The home folder and its parent are both missing here, so they have to be made along with the
    // entry.
    EXPECT_EQ(findOrMakeKombuEntry(search, temporary), search.home);
    EXPECT_FALSE(temporary);
    EXPECT_NE(infocmpIn(search.home).find("kombu|"), std::string::npos);

    // No home to write in: a folder of the run's own, taken away afterwards.
    search.home.clear();
    std::string made = findOrMakeKombuEntry(search, temporary);
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(temporary);
    // rfind with position 0 can match only at the start, which makes this a prefix test; the
    // letters that replace the X's are not known beforehand.
    EXPECT_EQ(made.rfind(folder("scratch-"), 0), 0u) << made;
    EXPECT_TRUE(holdsKombuEntry(made));
    removeTemporaryEntry(made);
    EXPECT_NE(access(made.c_str(), F_OK), 0);
}

TEST(ChildEnvironment, TheUsersTerminalIsForgottenAndKombuNamed) {
    // Near names check that variables are not dropped by a bare prefix: TMUX and TMUX_PANE go but
    // TMUX_TMPDIR stays, TERM goes but TERMINAL stays.
    const char* const environment[] = {"HOME=/home/user",
                                       "TERM=xterm-256color",
                                       "TERMINFO=/usr/lib/kitty/terminfo",
                                       "COLUMNS=132",
                                       "LINES=50",
                                       "TMUX=/tmp/tmux-0/default,1,0",
                                       "TMUX_PANE=%1",
                                       "TMUX_TMPDIR=/run/user",
                                       "TERM_PROGRAM=tmux",
                                       "TERM_PROGRAM_VERSION=3.3a",
                                       "COLORTERM=truecolor",
                                       "VTE_VERSION=7006",
                                       "KITTY_WINDOW_ID=1",
                                       "KONSOLE_VERSION=230804",
                                       "WEZTERM_PANE=0",
                                       "LANG=ja_JP.UTF-8",
                                       "TERMCAP=xx",
                                       "PATH=/usr/bin",
                                       "COLORFGBG=15;0",
                                       "TERMINAL=x",
                                       nullptr};
    std::vector<std::string> child = childEnvironment(environment, "/opt/terminfo");
    // The comparison includes order: the kept variables as they came, then the two new ones at the
    // end.
    const std::vector<std::string> expected = {
        "HOME=/home/user", "TMUX_TMPDIR=/run/user", "LANG=ja_JP.UTF-8", "PATH=/usr/bin", "TERMINAL=x",
        "TERM=kombu",      "TERMINFO=/opt/terminfo"};
    EXPECT_EQ(child, expected);
    // Without an entry, a type that claims nothing the terminal lacks.
    std::vector<std::string> bare = childEnvironment(environment, "");
    EXPECT_EQ(bare.back(), "TERM=dumb");
    EXPECT_EQ(std::count_if(bare.begin(), bare.end(), [](const std::string& e) { return e.starts_with("TERMINFO="); }),
              0);
}

TEST(KombuTerminfo, ThePrintedSourceIsTheShippedOneAndCompiles) {
    char name[] = "/tmp/kombu-terminfo-print-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string folder = name;
    EXPECT_EQ(run(std::string(KOMBU_PATH) + " --terminfo"),
              readFile(std::string(KOMBU_SOURCE_DIR) + "/src/machine/posix/terminal/kombu.terminfo"));
    // A pipeline's status is that of its last command, so 0 means that tic accepted the source it
    // read from standard input.
    EXPECT_EQ(std::system((std::string(KOMBU_PATH) + " --terminfo | tic -x -o '" + folder + "' -").c_str()), 0);
    EXPECT_NE(infocmpIn(folder).find("kombu|KOMBU VT282"), std::string::npos);
    // Reached even when a check above fails, since EXPECT does not leave the test; the one ASSERT
    // can fail only when no folder was made.
    run("rm -rf '" + folder + "'");
}

}  // namespace
