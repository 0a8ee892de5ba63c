// The whole program and the user's files: the parameter file saved safely
// (through a link, under a file size limit), the host's modes kept out of the
// next session, a log on a disk that fills up, a UTF-8 file sent as the same
// characters, and nothing of ours left open in a child.
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tmux_terminal.h"

namespace {

using namespace kombu_tmux;

class FilesInTmux : public TerminalInTmux {
protected:
    std::string parameterPath() const { return folder_ + "/config/kombu/KOMBU.prm"; }

    std::vector<std::string> namesIn(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    void answerPrompt(const std::string& title, const std::string& text) {
        ASSERT_TRUE(screenShows(title)) << screen();
        type(text);
        keys("Enter");
    }

    // The exit key, confirmed: status 0 and the terminal as the shell had it.
    void exitInOrder() {
        keys("S-F10");
        ASSERT_TRUE(screenShows("本当に終了しますか")) << screen();
        keys("y");
        expectTerminalGivenBack();
        EXPECT_EQ(readFile(folder_ + "/status"), "0\n");
    }

    // Ready for a second run in the same folder, with a new TCP host.
    void forNextRun() {
        run(tmux_ + "kill-server 2>/dev/null");
        tmux_.insert(tmux_.size() - 1, "-next");  // a server of its own, not one still going away
        for (int* fd : {&peer_, &listener_}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
        for (const char* name : {"status", "after", "before", "pid"}) std::remove((folder_ + "/" + name).c_str());
    }
};

TEST_F(FilesInTmux, AParameterFileThatIsALinkIsReplacedAndItsTargetLeftAlone) {
    const std::string target = folder_ + "/passwd";
    const std::string passwd = "root:x:0:0:root:/root:/bin/sh\n";
    writeFile(target, passwd);
    ASSERT_EQ(symlink(target.c_str(), parameterPath().c_str()), 0);
    launchWithTcpHost();
    ASSERT_TRUE(screenShows("PF1")) << screen();
    exitInOrder();

    EXPECT_EQ(readFile(target), passwd);
    struct stat info{};
    ASSERT_EQ(lstat(parameterPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 1326);
    EXPECT_EQ(namesIn(folder_ + "/config/kombu"), std::vector<std::string>{"KOMBU.prm"});
}

// A file size limit below the file's size: the save fails, the old file is
// whole, nothing is left beside it, the program ends in order and says why.
TEST_F(FilesInTmux, UnderAFileSizeLimitTheSaveFailsAndTheOldFileAndTheTerminalStay) {
    if (!have("prlimit")) GTEST_SKIP() << "prlimit is not installed";
    const std::string saved = parameterFile(false);
    writeFile(parameterPath(), saved);
    launchWithTcpHost("prlimit --fsize=1024 --");
    ASSERT_TRUE(screenShows("PF1")) << screen();
    exitInOrder();

    EXPECT_EQ(readFile(parameterPath()), saved);
    EXPECT_EQ(namesIn(folder_ + "/config/kombu"), std::vector<std::string>{"KOMBU.prm"});
    EXPECT_TRUE(screenShows("kombu: the settings could not be saved in")) << screen();
}

TEST_F(FilesInTmux, ModesTheHostSwitchedDoNotReachTheNextSession) {
    launchWithTcpHost();
    ASSERT_TRUE(screenShows("PF1")) << screen();
    // Local echo, new-line mode, no autowrap, application cursor keys and
    // keypad, the host's status line; a tab stop at column 10 only.
    hostSends("\x1B[12h\x1B[20h\x1B[?7l\x1B[?1h\x1B=\x1B[2$~\x1B[3g\x1B[1;10H\x1BH\x1B[5;1Hmodes set");
    ASSERT_TRUE(screenShows("modes set")) << screen();
    EXPECT_EQ(row(24), "");
    exitInOrder();
    std::string expected = parameterFile(true);
    for (int column = 0; column < 82; ++column) expected[column] = static_cast<char>(column < 9 ? 9 : 0xFF);
    EXPECT_EQ(readFile(parameterPath()), expected);

    forNextRun();
    launchWithTcpHost();
    ASSERT_TRUE(screenShows("PF1")) << screen();  // row 24 is the terminal's again
    type("secret");
    keys("Up");
    EXPECT_EQ(hostReceivesUntil('A'), "secret\x9B");  // CSI A: normal cursor keys
    EXPECT_EQ(screen().find("secret"), std::string::npos) << screen();
}

// The log stops where the disk (or the file size limit) ends it, says so on
// the 25th row instead of "ログ終了", and keeps what fitted.
class LogOnAFullDisk : public FilesInTmux {
protected:
    void logUntilFull(const std::string& logName, const std::string& environment, std::size_t room) {
        launchWithTcpHost(environment);
        ASSERT_TRUE(screenShows("PF1")) << screen();
        keys("S-F4");
        answerPrompt("ログファイル名入力", logName);
        ASSERT_TRUE(screenShows("ログ開始")) << screen();
        std::string text;
        for (int n = 0; text.size() < 4 * room; ++n) text += "line " + std::to_string(n) + " of the session\r\n";
        hostSends(text);
        ASSERT_TRUE(screenShows("ディスクの空き領域が不足しています　ログを中止しました")) << screen();
        const std::string log = readFile(folder_ + "/" + logName);
        EXPECT_GT(log.size(), 0u);
        EXPECT_LE(log.size(), room);
        EXPECT_EQ(text.compare(0, log.size(), log), 0);
        // The log is closed: the LOG key asks for a name again.
        keys("S-F4");
        ASSERT_TRUE(screenShows("ログファイル名入力")) << screen();
        keys("Escape");
        exitInOrder();
    }
};

TEST_F(LogOnAFullDisk, ATmpfsThatFillsUp) {
    const std::string disk = folder_ + "/disk";
    ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); the file size limit test covers the same path";
    struct Unmount {
        std::string folder;
        ~Unmount() { umount2(folder.c_str(), MNT_DETACH); }
    } unmount{disk};
    logUntilFull("disk/session.log", "", 16 * 1024);
}

TEST_F(LogOnAFullDisk, AFileSizeLimit) {
    if (!have("prlimit")) GTEST_SKIP() << "prlimit is not installed";
    logUntilFull("session.log", "prlimit --fsize=4096 --", 4096);
}

// What a child of kombu has open: the standard three, and for the lister its
// own listing of the folder.  Neither the log nor a socket, pipe or pty of ours.
void expectOnlyTheStandardDescriptors(const std::string& listing) {
    std::stringstream lines(listing);
    std::string line;
    int seen = 0;
    while (std::getline(lines, line)) {
        std::size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        std::size_t space = line.rfind(' ', arrow - 1);
        const int fd = std::stoi(line.substr(space + 1, arrow - space - 1));
        const std::string target = line.substr(arrow + 4);
        ++seen;
        if (fd > 2) {
            EXPECT_EQ(target.rfind("/proc/", 0), 0u) << "descriptor " << fd << " -> " << target;
        }
    }
    EXPECT_GE(seen, 3) << listing;
}

TEST_F(FilesInTmux, TheShellEscapeAndThePtyHostGetNoDescriptorOfOurs) {
    const std::string shell = folder_ + "/shell";
    writeFile(shell, "#!/bin/sh\nexec ls -l /proc/self/fd > " + shellQuoted(folder_ + "/shell-fds") + "\n");
    chmod(shell.c_str(), 0755);
    launchWithTcpHost("SHELL=" + shellQuoted(shell));
    ASSERT_TRUE(screenShows("PF1")) << screen();
    keys("S-F4");
    answerPrompt("ログファイル名入力", "session.log");
    ASSERT_TRUE(screenShows("ログ開始")) << screen();
    keys("S-F5");
    expectOnlyTheStandardDescriptors(fileOnceWritten("shell-fds"));
    ASSERT_TRUE(screenShows("PF1")) << screen();  // back from the shell
    exitInOrder();

    restart();
    launch("-- sh -c " + shellQuoted("ls -l /proc/self/fd > pty-fds; sleep 10"));
    expectOnlyTheStandardDescriptors(fileOnceWritten("pty-fds"));
}

// A UTF-8 file reaches a UTF-8 program in the pty as the same bytes, in either
// Kanji code on the line; a name that is not there is said so.
TEST_F(FilesInTmux, AUtf8FileSentToAPtyHostArrivesAsTheSameBytes) {
    const struct {
        bool decKanji;
        const char* text;
    } cases[] = {
        {true, "日本語のテキスト、「記号」・ー　全角\nASCII ~ \\ line\n\n漢字だけ\n"},
        // Half-width katakana have a one-byte form on a Shift-JIS line.
        {false, "日本語 ｶﾀｶﾅ ﾃｽﾄ\nASCII ~ \\ line\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decKanji ? "DEC Kanji" : "Shift-JIS");
        restart();
        writeFile(parameterPath(), parameterFile(c.decKanji));
        writeFile(folder_ + "/send.txt", c.text);
        launch("-- sh -c " + shellQuoted("stty -echo; exec cat > got"));
        ASSERT_TRUE(screenShows("PF1")) << screen();

        keys("S-F3");
        answerPrompt("送信ファイル名入力", "missing.txt");
        EXPECT_TRUE(screenShows("送信ファイルが見つかりません")) << screen();

        keys("S-F3");
        answerPrompt("送信ファイル名入力", "send.txt");
        ASSERT_TRUE(screenShows("送信終了")) << screen();
        EXPECT_TRUE(eventually([&] { return readFile(folder_ + "/got") == c.text; }))
            << "got '" << readFile(folder_ + "/got") << "'";
    }
}

}  // namespace
