// Files a transfer program received, moved into the download folder: never
// over a file, never through a link, never out of the folder, and a file cut
// short by a failed transfer removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "machine/posix/line/transfer_child.h"

namespace fs = std::filesystem;
using kombu::posix::collectReceived;

namespace {

// Each test has a temporary root of its own, with the incoming folder inside the download folder.
// An incoming folder left behind would therefore show up in downloaded(), and the exact lists
// compared below also prove it is gone.
class ReceivedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "kombu-received-XXXXXX";
        // mkdtemp writes the final name over the X's in place, so root_ is taken from pattern
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        downloads_ = root_ + "/downloads";
        incoming_ = downloads_ + "/.incoming";
        fs::create_directories(incoming_);
    }
    void TearDown() override { fs::remove_all(root_); }

    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> downloaded() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(downloads_)) names.push_back(entry.path().filename());
        // A directory is listed in no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string root_, downloads_, incoming_;
};

// Both report.txt and report.txt.1 are taken, so the number goes up to the first free name,
// report.txt.2.
TEST_F(ReceivedFiles, ATakenNameGetsANewOneBesideItAndTheOldFileStays) {
    write(downloads_ + "/report.txt", "old");
    write(downloads_ + "/report.txt.1", "older");
    write(incoming_ + "/report.txt", "new");
    const auto collected = collectReceived(incoming_, downloads_, false);
    EXPECT_EQ(collected.kept, 1);
    EXPECT_EQ(collected.renamed, 1);
    EXPECT_EQ(collected.lastName, "report.txt.2");
    EXPECT_EQ(read(downloads_ + "/report.txt"), "old");
    EXPECT_EQ(read(downloads_ + "/report.txt.1"), "older");
    EXPECT_EQ(read(downloads_ + "/report.txt.2"), "new");
    EXPECT_FALSE(fs::exists(incoming_));
}

// The link's target does not exist, so a check that follows links would find the name free, and
// writing through it would create the file outside the folder.
TEST_F(ReceivedFiles, ALinkAtTheNameIsNeitherFollowedNorReplaced) {
    const std::string outside = root_ + "/outside";
    ASSERT_EQ(symlink(outside.c_str(), (downloads_ + "/dangling").c_str()), 0);
    write(incoming_ + "/dangling", "host's");
    collectReceived(incoming_, downloads_, false);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(fs::is_symlink(downloads_ + "/dangling"));
    EXPECT_EQ(read(downloads_ + "/dangling.1"), "host's");
}

// Files in subfolders are moved up to the download folder itself. Escape, bell and a leading dot
// each become an underscore, and the link is left out, so three of the four entries are kept.
TEST_F(ReceivedFiles, HostileNamesStayInTheFolderAndShowNoControls) {
    fs::create_directories(incoming_ + "/sub/deeper");
    write(incoming_ + "/sub/deeper/nested", "nested");
    write(incoming_ + "/clear\x1b[2J\x07", "controls");
    write(incoming_ + "/.profile", "hidden");
    ASSERT_EQ(symlink("/etc/passwd", (incoming_ + "/link").c_str()), 0);  // a program's link is not taken
    const auto collected = collectReceived(incoming_, downloads_, false);
    EXPECT_EQ(collected.kept, 3);
    EXPECT_EQ(downloaded(), (std::vector<std::string>{"_profile", "clear_[2J_", "nested"}));
    EXPECT_EQ(read(downloads_ + "/nested"), "nested");
    EXPECT_FALSE(fs::exists(incoming_));
}

TEST_F(ReceivedFiles, AfterAFailureTheFileWrittenLastIsRemoved) {
    write(incoming_ + "/whole", "complete");
    // The file written last is told by its modification time. Two files written moments apart
    // could carry the same time, so the whole one is dated far back.
    timespec past[2] = {{1000000, 0}, {1000000, 0}};  // written long before
    ASSERT_EQ(utimensat(AT_FDCWD, (incoming_ + "/whole").c_str(), past, 0), 0);
    write(incoming_ + "/cut", "cut sh");
    // The last argument says that the transfer failed; with false, as in the tests above, no file
    // is taken for a partial one.
    const auto collected = collectReceived(incoming_, downloads_, true);
    EXPECT_TRUE(collected.partialRemoved);
    EXPECT_EQ(downloaded(), std::vector<std::string>{"whole"});
}

}  // namespace
