/*
 * Runs the parameter file converter as a child process in a fresh temporary directory and checks
 * its exit status, the exact text on its standard output and what it leaves on disk. The fixture
 * makes and removes the directory, each test lays out its files there, and runConverter starts the
 * program and collects the result. The expected statuses are 0 for success, 1 for an unwritable
 * file, 2 for a missing one, 3 for a wrong size and 4 for a full disk. Refusals are checked by
 * comparing the file's bytes before and after the run.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string title = "ＫＯＭＢＵ/VT282 パラメータファイル変換ユーティリティ\n";
const std::string heading = title + "Copyright (C) KOMBU developers\n\n";
const std::string notFound = "カレントディレクトリに KOMBU.PRM がありません\n";
const std::string wrongSize = "ファイルサイズが違います\n";
const std::string cannotWrite = "パラメータファイルに書き込めません\n";
const std::string diskFull = "ディスクの空き領域が不足しています\n";
const std::string done = "正常に終了しました\n";

struct Outcome {
    int status;
    std::string output;
};

struct Limits {
    bool unprivileged = false;  // run as a user who cannot override file modes
    rlim_t fileSizeLimit = RLIM_INFINITY;
    const char* program = PRMCONV_PATH;
};

// The codes below lie outside the statuses 0 to 4 that the tests expect from the converter, so a
// failed set-up in the child can't pass for one of its answers.
constexpr uid_t nobody = 65534;
constexpr int cannotDropPrivileges = 98;
constexpr int cannotStartConverter = 97;

Outcome runConverter(const fs::path& dir, const char* locale = "C.UTF-8", Limits limits = {}) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {-1, ""};
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], 1);
        close(pipeEnds[0]);
        if (chdir(dir.c_str()) != 0) _exit(99);
        setenv("LC_ALL", locale, 1);
        if (limits.fileSizeLimit != RLIM_INFINITY) {
            // An ignored signal stays ignored across exec. With the default action the converter
            // would be killed at the limit and could not report the failed write.
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
            rlimit limit{limits.fileSizeLimit, limits.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Groups and gid go first, because after setuid the process no longer has the right to
        // change them. A caller that isn't root skips this and keeps its own user.
        if (limits.unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(cannotDropPrivileges);
        execl(limits.program, "prmconv", "ignored-argument", static_cast<char*>(nullptr));
        // Reached only if execl fails, since a successful call doesn't return.
        _exit(cannotStartConverter);
    }
    // The parent must give up its write end, or the read loop below would never see end of file.
    close(pipeEnds[1]);
    std::string output;
    char chunk[512];
    // Output is drained before waitpid; the other way round, a child blocked on a full pipe and a
    // waiting parent would hold each other up.
    for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) output.append(chunk, size_t(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A converter ended by a signal yields -1, which matches no expected status.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class Converter : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/prmconv-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    void writeFile(const std::string& name, const Bytes& bytes) {
        // The stream is a temporary that closes at the end of the statement, so the bytes are
        // written out before a converter starts.
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Bytes readFile(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        // A file that can't be opened reads as empty, so a lost file shows up as a difference in
        // contents.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Lists files and directories alike, sorted because directory_iterator promises no order.
    std::vector<std::string> names() const {
        std::vector<std::string> list;
        for (const auto& entry : fs::directory_iterator(dir)) list.push_back(entry.path().filename());
        std::sort(list.begin(), list.end());
        return list;
    }

    fs::path dir;
};

// A file of the previous layout whose every byte tells its offset apart.
Bytes oldLayout(size_t size = 1324) {
    Bytes bytes(size);
    // Neighbours differ by 7 and bytes 256 apart differ by 1, modulo 256: offset 0 holds 0, offset
    // 1 holds 7 and offset 256 holds 1. Data moved by a few bytes therefore no longer matches.
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 256);
    return bytes;
}

// The new layout is the old one with two bytes, 01 00, put in at offset 124: 1324 + 2 = 1326. Old
// bytes 124 to 1323 move to 126 to 1325. The size is asserted first because the comparisons below
// index into now.
void expectConverted(const Bytes& old, const Bytes& now) {
    ASSERT_EQ(now.size(), 1326u);
    EXPECT_TRUE(std::equal(old.begin(), old.begin() + 124, now.begin()));
    EXPECT_EQ(now[124], 0x01);
    EXPECT_EQ(now[125], 0x00);
    EXPECT_TRUE(std::equal(old.begin() + 124, old.end(), now.begin() + 126));
}

TEST_F(Converter, InsertsTheKeypadWordAndKeepsNameAndPermissions) {
    for (const std::string name : {"KOMBU.PRM", "kombu.prm", "Kombu.Prm"}) {
        SCOPED_TRACE(name);
        const Bytes old = oldLayout();
        writeFile(name, old);
        fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

        Outcome run = runConverter(dir);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, heading + done);
        expectConverted(old, readFile(name));
        EXPECT_EQ(names(), std::vector<std::string>{name});  // no stray temporary file
        EXPECT_EQ(fs::status(dir / name).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        // Without this the next spelling would share the directory with the last one, and names()
        // would list two files.
        fs::remove(dir / name);
    }
}

TEST_F(Converter, RefusesEveryOtherSizeAndLeavesTheFileAlone) {
    // Sizes one byte either side of 1324, the empty file, and 1326, the size of a file already
    // converted.
    for (size_t size : {0u, 1u, 1323u, 1325u, 1326u, 4000u}) {
        SCOPED_TRACE(size);
        const Bytes contents = oldLayout(size);
        writeFile("KOMBU.PRM", contents);
        Outcome run = runConverter(dir);
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.output, heading + wrongSize);
        EXPECT_EQ(readFile("KOMBU.PRM"), contents);
        EXPECT_EQ(names(), std::vector<std::string>{"KOMBU.PRM"});
    }
}

TEST_F(Converter, ASecondRunRefusesTheConvertedFile) {
    writeFile("KOMBU.PRM", oldLayout());
    ASSERT_EQ(runConverter(dir).status, 0);
    const Bytes converted = readFile("KOMBU.PRM");
    Outcome again = runConverter(dir);
    EXPECT_EQ(again.status, 3);
    EXPECT_EQ(readFile("KOMBU.PRM"), converted);
}

TEST_F(Converter, MissingFileGivesOnlyTheHeadingAndTheNotFoundMessage) {
    writeFile("KOMBU.PRX", oldLayout());  // near misses are not the file
    writeFile("KOMBU.PRM.BAK", oldLayout());
    fs::create_directory(dir / "sub");
    writeFile("sub/KOMBU.PRM", oldLayout());
    // A directory whose name matches must not be taken for the parameter file either.
    fs::create_directory(dir / "kombu.prm");
    Outcome run = runConverter(dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, heading + notFound);
}

// The build tree can stand in a folder only its owner enters; a user without
// privileges runs a copy of the converter in a folder everyone may enter.
class ReachableCopy {
public:
    // Each step runs only if the one before succeeded, so path_ is set only once the copy is
    // complete and its modes are widened.
    ReachableCopy() {
        char pattern[] = "/tmp/prmconv-program-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        folder_ = pattern;
        std::error_code error;
        fs::copy_file(PRMCONV_PATH, folder_ / "prmconv", error);
        // Mode 0711 lets others pass through the folder without listing it; mkdtemp creates it for
        // the owner alone. The program itself also gets read permission, making 0755.
        const auto enter = fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec;
        if (!error) fs::permissions(folder_, enter, error);
        if (!error) fs::permissions(folder_ / "prmconv", enter | fs::perms::group_read | fs::perms::others_read, error);
        if (!error) path_ = (folder_ / "prmconv").string();
    }
    ~ReachableCopy() {
        if (!folder_.empty()) fs::remove_all(folder_);
    }
    // The destructor deletes the folder, so a second object holding the same path would remove it
    // under the first.
    ReachableCopy(const ReachableCopy&) = delete;
    ReachableCopy& operator=(const ReachableCopy&) = delete;

    const std::string& path() const { return path_; }  // empty when the copy failed

private:
    fs::path folder_;
    std::string path_;
};

// Tries the change in a child, since the test process could not get its root rights back
// afterwards.
bool canDropPrivileges() {
    pid_t child = fork();
    if (child == 0) _exit(setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Root may write any file, so the refusal is seen by a user who may not.
TEST_F(Converter, AFileThatCannotBeWrittenIsReportedWithStatusOne) {
    // Declared at function level because program may point into the string it owns, which must
    // last until the converter has run.
    std::optional<ReachableCopy> copy;
    const char* program = PRMCONV_PATH;
    if (geteuid() != 0) {
        std::printf("Running as uid %u, who cannot override file modes.\n", unsigned(geteuid()));
    } else if (!canDropPrivileges()) {
        GTEST_SKIP() << "Running as root on a system that refuses the change to uid " << nobody
                     << ": root writes any file, so the refusal of a read-only one cannot be seen here.";
    } else {
        copy.emplace();
        ASSERT_FALSE(copy->path().empty()) << "no copy of the converter outside the build tree";
        program = copy->path().c_str();
        std::printf("Running as root: the converter runs as uid %u from %s.\n", unsigned(nobody), program);
    }
    const Bytes old = oldLayout();
    writeFile("KOMBU.PRM", old);
    // With the directory open to everyone, the read-only mode of the file is what stands in the
    // way of the write.
    fs::permissions(dir, fs::perms::all);
    fs::permissions(dir / "KOMBU.PRM", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Outcome run = runConverter(dir, "C.UTF-8", {.unprivileged = true, .program = program});
    ASSERT_NE(run.status, cannotDropPrivileges);
    ASSERT_NE(run.status, cannotStartConverter) << "the converter at " << program << " could not be started";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, heading + cannotWrite);
    EXPECT_EQ(readFile("KOMBU.PRM"), old);
}

TEST_F(Converter, AFullDiskLeavesTheOldFileIntact) {
    const Bytes old = oldLayout();
    writeFile("KOMBU.PRM", old);
    // The limit of 1000 bytes is below the 1326 of a converted file, so the write has to fail
    // partway.
    Outcome run = runConverter(dir, "C.UTF-8", {.fileSizeLimit = 1000});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.output, heading + diskFull);
    EXPECT_EQ(readFile("KOMBU.PRM"), old);
    EXPECT_EQ(names(), std::vector<std::string>{"KOMBU.PRM"});
}

TEST_F(Converter, MessagesFallBackToUtf8WhenTheLocaleCannotHoldThem) {
    // The C locale's ASCII has no Kanji.
    Outcome run = runConverter(dir, "C");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, heading + notFound);
}

}  // namespace
