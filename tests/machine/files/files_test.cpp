// DOS's file handles on the real machine: the user's UTF-8 text files read
// and written as the terminal's Shift-JIS, the parameter file byte for byte
// and replaced whole, every descriptor close-on-exec.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform.h"
#include "machine/posix/files/file_text.h"

using namespace kombu;

namespace {

namespace fs = std::filesystem;
using platform::FileAccess;

// ---- The conversions at the file boundary ----

// The text, given in pieces (cut at each '|' of 'cuts'), converted and finished.
template <typename Converter>
std::string converted(const std::string& text, const std::string& cuts = "") {
    Converter converter;
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && (i >= cuts.size() || cuts[i] != '|')) continue;
        uint8_t buffer[64];
        std::size_t length =
            converter.convert(reinterpret_cast<const uint8_t*>(text.data()) + start, i - start, buffer);
        out.append(reinterpret_cast<char*>(buffer), length);
        start = i;
    }
    uint8_t held[8];
    std::size_t length = converter.finish(held);
    out.append(reinterpret_cast<char*>(held), length);
    return out;
}

struct ConversionCase {
    const char* what;
    std::string from;
    std::string to;
    std::string cuts = "";  // '|' where the text arrives in a new piece
};

TEST(FileText, ShiftJisBecomesUtf8AndWhatIsNoCharacterStays) {
    const ConversionCase cases[] = {
        {"ASCII, controls, escape sequences", "ok\r\n\x1B[1m\x07", "ok\r\n\x1B[1m\x07"},
        {"kanji and kana", "\x93\xFA\x96\x7B\x8C\xEA \xB6\xC0\xB6\xC5", "日本語 ｶﾀｶﾅ"},
        {"a pair cut between two writes", "\x8A\xBF\x8E\x9A", "漢字", " |"},
        {"a lead byte before ESC is no pair", "\x8A\x1B[m", "\x8A\x1B[m"},
        {"a lead byte at the very end", "a\x8A", "a\x8A"},
        {"bytes that start no character", "\x80\xA0\xFD\xFE\xFF", "\x80\xA0\xFD\xFE\xFF"},
        {"a pair of no character, and of the user-defined rows", "\x85\x40\xF0\x40", "\x85\x40\xF0\x40"},
        {"8-bit CSI: its second byte is no trail", "\x9B" "2J", "\x9B" "2J"},
        {"the PC-9801's own ruled lines, as the screen shows them", "\x86\xA2\x86\xA4\x86\xAE", "─│┌"},
        {"SO and SI: the line drawing they select", "\x0Elqk\x0F ok", "\x1B(0lqk\x1B(B ok"},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(converted<posix::ShiftJisToUtf8>(c.from, c.cuts), c.to);
    }
}

TEST(FileText, Utf8BecomesShiftJisAndBrokenSequencesStay) {
    const ConversionCase cases[] = {
        {"ASCII and line ends", "a\r\nb\n", "a\r\nb\n"},
        {"kanji and kana", "日本語 ｶﾀｶﾅ", "\x93\xFA\x96\x7B\x8C\xEA \xB6\xC0\xB6\xC5"},
        {"a character cut between two reads", "漢字", "\x8A\xBF\x8E\x9A", "  |"},
        {"no Shift-JIS form: the geta mark", "a😀b", "a\x81\xAC" "b"},
        {"a sequence broken by ASCII", "\xE6\x97" "A", "\xE6\x97" "A"},
        {"a lone continuation byte, an overlong form", "\x80\xC0\x80", "\x80\xC0\x80"},
        {"a Shift-JIS file passes as it is", "\x93\xFA\x96\x7B", "\x93\xFA\x96\x7B"},
        {"a sequence cut at the very end", "x\xE6\x97", "x\xE6\x97"},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(converted<posix::Utf8ToShiftJis>(c.from, c.cuts), c.to);
    }
}

// ---- The file services over a folder of the test's own ----

class MachineFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kombu-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        setenv("LC_ALL", "C.UTF-8", 1);
    }
    void TearDown() override {
        unsetenv("LC_ALL");
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Everything the terminal reads from the file, in small reads.
    static std::string readAll(int16_t handle) {
        std::string out;
        uint8_t buffer[5];
        int16_t got;
        while ((got = platform::readFile(handle, buffer, sizeof buffer)) > 0)
            out.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(got));
        EXPECT_EQ(got, 0);
        return out;
    }
    std::string appended(const std::string& name, const std::string& bytes) {
        int16_t handle = platform::openFile(path(name).c_str(), FileAccess::appendText);
        EXPECT_GE(handle, 0);
        for (char byte : bytes) EXPECT_EQ(platform::writeFile(handle, reinterpret_cast<uint8_t*>(&byte), 1), 1);
        EXPECT_EQ(platform::closeFile(handle), 0);
        return read(name);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_)) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }

    std::string folder_;
};

TEST_F(MachineFiles, TextIsReadInTheTerminalsCodeWithDosLineEnds) {
    write("send.txt", "日本語\r\nｶﾀｶﾅ\nlone\rCR\r\n\x1A" "after");
    int16_t handle = platform::openFile(path("send.txt").c_str(), FileAccess::readText);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(readAll(handle), "\x93\xFA\x96\x7B\x8C\xEA\n\xB6\xC0\xB6\xC5\nlone\rCR\n");
    EXPECT_EQ(platform::closeFile(handle), 0);

    // The parameter file and its name pass byte for byte.
    write("\xE6\x97\xA5.prm", "\r\n\x1A\xE6\x97\xA5");
    handle = platform::openFile(path("\xE6\x97\xA5.prm").c_str(), FileAccess::readBinary);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(readAll(handle), "\r\n\x1A\xE6\x97\xA5");
    platform::closeFile(handle);
}

TEST_F(MachineFiles, TheLogIsWrittenInTheUsersCodeUnderTheNameTyped) {
    // 日本.log typed in Shift-JIS is 日本.log on the disk.
    const std::string typed = "\x93\xFA\x96\x7B.log";
    EXPECT_EQ(appended(typed, "\x93\xFA\x96\x7B \xB6\xC5\x1B[m\x8A"), "");  // nothing under the Shift-JIS name
    EXPECT_EQ(read("日本.log"), "日本 ｶﾅ\x1B[m\x8A");
    EXPECT_EQ(appended(typed, "\x8E\x9A"), "");
    EXPECT_EQ(read("日本.log"), "日本 ｶﾅ\x1B[m\x8A字");  // appended, the earlier lead byte kept as it was
}

TEST_F(MachineFiles, WithoutAUtf8LocaleTextKeepsTheTerminalsCode) {
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(appended("log", "\x93\xFA\r\n"), "\x93\xFA\r\n");
    write("send.txt", "日\r\n");
    int16_t handle = platform::openFile(path("send.txt").c_str(), FileAccess::readText);
    EXPECT_EQ(readAll(handle), "日\n");
    platform::closeFile(handle);
}

TEST_F(MachineFiles, WhatCannotBeOpenedAnswersWithItsDosError) {
    ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        FileAccess access;
        int16_t result;
    } cases[] = {
        {"missing", FileAccess::readText, -platform::dosFileNotFound},
        {"no/file", FileAccess::readText, -platform::dosFileNotFound},
        {"no/log", FileAccess::appendText, -platform::dosPathNotFound},
        {"folder", FileAccess::readText, -platform::dosAccessDenied},
        {"folder", FileAccess::appendText, -platform::dosAccessDenied},
        {"fifo", FileAccess::readText, -platform::dosAccessDenied},  // no writer to wait for
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::openFile(path(c.name).c_str(), c.access), c.result);
    }
}

TEST_F(MachineFiles, EveryDescriptorIsClosedOnExec) {
    write("file", "x");
    for (FileAccess access : {FileAccess::readBinary, FileAccess::readText, FileAccess::appendText}) {
        const int16_t handle = platform::openFile(path("file").c_str(), access);
        ASSERT_GE(handle, 0);
        // The handle's descriptor is the newest one the process has.
        const int newest = dup(0);
        close(newest);
        bool found = false;
        for (int fd = newest - 1; fd > 2 && !found; --fd) {
            char link[256] = {};
            std::string proc = "/proc/self/fd/" + std::to_string(fd);
            if (readlink(proc.c_str(), link, sizeof link - 1) > 0 && path("file") == link) {
                found = true;
                EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
            }
        }
        EXPECT_TRUE(found);
        platform::closeFile(handle);
    }
}

TEST_F(MachineFiles, AReplacementIsWholeAndALinkIsReplacedNotFollowed) {
    write("target", "not ours");
    ASSERT_EQ(symlink(path("target").c_str(), path("KOMBU.prm").c_str()), 0);
    const std::string bytes(1326, 'p');
    EXPECT_EQ(platform::replaceFile(path("KOMBU.prm").c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), 1326),
              0);
    EXPECT_EQ(read("target"), "not ours");
    struct stat info{};
    ASSERT_EQ(lstat(path("KOMBU.prm").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);  // it holds the login string
    EXPECT_EQ(read("KOMBU.prm"), bytes);
    EXPECT_EQ(names(), (std::vector<std::string>{"KOMBU.prm", "target"}));

    // Whatever an older file let others do, the new one is the user's alone;
    // a read-only one is kept as it is.
    chmod(path("KOMBU.prm").c_str(), 0644);
    EXPECT_EQ(platform::replaceFile(path("KOMBU.prm").c_str(), reinterpret_cast<const uint8_t*>("new"), 3), 0);
    ASSERT_EQ(stat(path("KOMBU.prm").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    if (geteuid() != 0) {  // root writes a read-only file anyway
        chmod(path("KOMBU.prm").c_str(), 0440);
        EXPECT_EQ(platform::replaceFile(path("KOMBU.prm").c_str(), reinterpret_cast<const uint8_t*>("x"), 1),
                  -platform::dosAccessDenied);
        EXPECT_EQ(read("KOMBU.prm"), "new");
    }
}

// A new log is the user's alone; a link in a shared sticky folder is
// followed only when it is the user's own or the folder owner's.
TEST_F(MachineFiles, ANewLogIsPrivateAndALinkPlantedInASharedFolderIsRefused) {
    EXPECT_EQ(appended("new.log", "typed"), "typed");
    struct stat info{};
    ASSERT_EQ(stat(path("new.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string shared = path("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    write("victim", "kept");
    const std::string own = shared + "/own.log";
    ASSERT_EQ(symlink(path("victim").c_str(), own.c_str()), 0);
    EXPECT_EQ(appended("shared/own.log", "+"), "kept+");  // the user's own link is followed

    // Only root can make a link that is another user's.
    if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root";
    const std::string planted = shared + "/planted.log";
    ASSERT_EQ(symlink(path("victim").c_str(), planted.c_str()), 0);
    ASSERT_EQ(lchown(planted.c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::openFile(planted.c_str(), FileAccess::appendText), -platform::dosAccessDenied);
    EXPECT_EQ(read("victim"), "kept+");
    // Not shared (no sticky bit): the link is followed as before.
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    EXPECT_EQ(appended("shared/planted.log", "!"), "kept+!");
}

// A file size limit is a full disk: the old file stays whole, nothing is
// left behind, and the process is not ended by the limit's signal.
TEST_F(MachineFiles, AFileSizeLimitFailsTheWriteAndLeavesTheOldFile) {
    const std::string old(1326, 'o');
    write("KOMBU.prm", old);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    const std::string bytes(1326, 'n');
    const int16_t replaced =
        platform::replaceFile(path("KOMBU.prm").c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), 1326);
    const int16_t log = platform::openFile(path("log").c_str(), FileAccess::appendText);
    const int16_t written = platform::writeFile(log, reinterpret_cast<const uint8_t*>(bytes.data()), 1326);
    platform::closeFile(log);
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(replaced, -platform::dosDiskFull);
    EXPECT_EQ(written, -platform::dosDiskFull);
    EXPECT_EQ(read("KOMBU.prm"), old);
    EXPECT_EQ(read("log").size(), 1024u);
    EXPECT_EQ(names(), (std::vector<std::string>{"KOMBU.prm", "log"}));
}

}  // namespace
