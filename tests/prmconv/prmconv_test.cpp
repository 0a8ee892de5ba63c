#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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
    bool unprivileged = false;   // run as a user who cannot override file modes
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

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
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
            rlimit limit{limits.fileSizeLimit, limits.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (limits.unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(98);
        execl(PRMCONV_PATH, "prmconv", "ignored-argument", static_cast<char*>(nullptr));
        _exit(97);
    }
    close(pipeEnds[1]);
    std::string output;
    char chunk[512];
    for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) output.append(chunk, size_t(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class Converter : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/prmconv-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    void writeFile(const std::string& name, const Bytes& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Bytes readFile(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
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
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 256);
    return bytes;
}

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
        fs::remove(dir / name);
    }
}

TEST_F(Converter, RefusesEveryOtherSizeAndLeavesTheFileAlone) {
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
    writeFile("KOMBU.PRX", oldLayout());   // near misses are not the file
    writeFile("KOMBU.PRM.BAK", oldLayout());
    fs::create_directory(dir / "sub");
    writeFile("sub/KOMBU.PRM", oldLayout());
    fs::create_directory(dir / "kombu.prm");
    Outcome run = runConverter(dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, heading + notFound);
}

TEST_F(Converter, AFileThatCannotBeWrittenIsReportedWithStatusOne) {
    const Bytes old = oldLayout();
    writeFile("KOMBU.PRM", old);
    fs::permissions(dir, fs::perms::all);
    fs::permissions(dir / "KOMBU.PRM", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Outcome run = runConverter(dir, "C.UTF-8", {.unprivileged = true});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, heading + cannotWrite);
    EXPECT_EQ(readFile("KOMBU.PRM"), old);
}

TEST_F(Converter, AFullDiskLeavesTheOldFileIntact) {
    const Bytes old = oldLayout();
    writeFile("KOMBU.PRM", old);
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
