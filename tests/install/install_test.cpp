// What a user gets from `make install`, `make uninstall` and `make package`:
// the install rules of the build tree run into a scratch DESTDIR, the Debian
// package built from the same rules, and the manual pages' lint.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// What an install puts under its prefix, and nothing else.
const std::set<std::string> installedFiles = {
    "bin/kombu",
    "bin/prmconv",
    "share/doc/kombu/README.md",
    "share/kombu/kombu.terminfo",
    "share/man/man1/kombu.1.gz",
    "share/man/man1/prmconv.1.gz",
    "share/terminfo/k/kombu",
};

struct Result {
    int status = -1;
    std::string output;  // standard output and standard error
};

Result run(const std::string& command) {
    Result result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool have(const std::string& program) { return run("command -v " + quoted(program)).status == 0; }

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Regular files under root, as paths relative to it.
std::set<std::string> filesUnder(const fs::path& root) {
    std::set<std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
    return files;
}

std::set<std::string> under(const std::string& prefix, const std::set<std::string>& files) {
    std::set<std::string> out;
    for (const auto& file : files) out.insert(prefix + "/" + file);
    return out;
}

// The version the program reports, "1.01a Rel.1.1".
std::string versionOf(const fs::path& program) {
    Result version = run(quoted(program.string()) + " --version");
    EXPECT_EQ(version.status, 0) << version.output;
    const std::string name = "kombu ";
    if (version.output.rfind(name, 0) != 0 || version.output.back() != '\n') return "";
    return version.output.substr(name.size(), version.output.size() - name.size() - 1);
}

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kombu-install-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
    }
    void TearDown() override { fs::remove_all(scratch); }

    // The install rules, with this prefix, under DESTDIR.
    Result install(const fs::path& destdir, const std::string& prefix) {
        return run("umask 022 && DESTDIR=" + quoted(destdir.string()) + " " + quoted(CMAKE_COMMAND) + " --install " +
                   quoted(KOMBU_BUILD_DIR) + " --prefix " + quoted(prefix));
    }
    // The build tree's uninstall target, for the prefix it was configured with.
    Result uninstall(const fs::path& destdir) {
        return run("DESTDIR=" + quoted(destdir.string()) + " " + quoted(CMAKE_COMMAND) + " --build " +
                   quoted(KOMBU_BUILD_DIR) + " --target uninstall");
    }

    fs::path scratch;
};

TEST_F(Install, UnderDestdirTheTreeHoldsExactlyTheListedFilesAndTheyWork) {
    const fs::path destdir = scratch / "stage";
    Result installed = install(destdir, "/opt/kombu");
    ASSERT_EQ(installed.status, 0) << installed.output;
    const fs::path prefix = destdir / "opt/kombu";
    EXPECT_EQ(filesUnder(destdir), under("opt/kombu", installedFiles));

    for (const auto& file : installedFiles) {
        SCOPED_TRACE(file);
        const bool program = file.rfind("bin/", 0) == 0;
        EXPECT_EQ(fs::status(prefix / file).permissions() & fs::perms::all,
                  program ? fs::perms(0755) : fs::perms(0644));
    }
    EXPECT_EQ(fs::status(prefix / "share/terminfo/k").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(contents(prefix / "share/kombu/kombu.terminfo"),
              contents(std::string(KOMBU_SOURCE_DIR) + "/src/machine/posix/terminal/kombu.terminfo"));
    EXPECT_EQ(contents(prefix / "share/doc/kombu/README.md"), contents(std::string(KOMBU_SOURCE_DIR) + "/README.md"));

    // The compiled entry is one that ncurses reads, the pages are the sources.
    Result entry = run("infocmp -x -A " + quoted((prefix / "share/terminfo").string()) + " kombu");
    EXPECT_EQ(entry.status, 0) << entry.output;
    EXPECT_NE(entry.output.find("cols#80"), std::string::npos) << entry.output;
    for (const char* page : {"kombu.1", "prmconv.1"}) {
        Result unpacked = run("gzip -dc " + quoted((prefix / "share/man/man1" / (std::string(page) + ".gz")).string()));
        EXPECT_EQ(unpacked.output, contents(std::string(KOMBU_SOURCE_DIR) + "/man/" + page)) << page;
    }
    EXPECT_EQ(versionOf(prefix / "bin/kombu"), versionOf(KOMBU_PATH));
    Result converter = run("cd " + quoted(scratch.string()) + " && " + quoted((prefix / "bin/prmconv").string()));
    EXPECT_EQ(converter.status, 2) << converter.output;  // no KOMBU.PRM here
}

TEST_F(Install, UninstallRemovesWhatWasInstalledAndNothingElse) {
    const fs::path destdir = scratch / "stage";
    const std::string configured = KOMBU_INSTALL_PREFIX;
    ASSERT_EQ(install(destdir, configured).status, 0);
    // The user's own files in the same folders stay.
    const fs::path prefix = destdir / configured.substr(1);
    std::ofstream(prefix / "share/man/man1/other.1") << ".TH OTHER 1\n";
    std::ofstream(prefix / "share/doc/kombu/NOTES") << "mine\n";

    Result removed = uninstall(destdir);
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_EQ(filesUnder(prefix), (std::set<std::string>{"share/doc/kombu/NOTES", "share/man/man1/other.1"}));
    // KOMBU's own folders, left empty, go too.
    EXPECT_FALSE(fs::exists(prefix / "share/kombu"));
    EXPECT_FALSE(fs::exists(prefix / "share/terminfo"));

    // Once more: nothing left to remove is no failure.
    Result again = uninstall(destdir);
    EXPECT_EQ(again.status, 0) << again.output;
}

// The package is built from the same rules with CPack, into a folder of its
// own, and read with dpkg-deb: nothing is installed on this machine.
TEST_F(Install, TheDebianPackageHoldsTheSameFilesUnderUsrAndItsProgramRuns) {
    if (!have(CPACK_COMMAND)) GTEST_SKIP() << "cpack is not installed";
    if (!have("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed: no Debian package can be built or read here";
    Result built = run("cd " + quoted(KOMBU_BUILD_DIR) + " && umask 022 && " + quoted(CPACK_COMMAND) + " -G DEB -B " +
                       quoted((scratch / "package").string()));
    ASSERT_EQ(built.status, 0) << built.output;
    fs::path deb;
    for (const auto& entry : fs::directory_iterator(scratch / "package"))
        if (entry.path().extension() == ".deb") deb = entry.path();
    ASSERT_FALSE(deb.empty()) << built.output;

    const std::string version = versionOf(KOMBU_PATH);
    std::string packageVersion = version;
    packageVersion.replace(packageVersion.find(" Rel."), 5, "+rel");
    for (const auto& [field, expected] : std::initializer_list<std::pair<const char*, std::string>>{
             {"Package", "kombu"}, {"Version", packageVersion}, {"Section", "comm"}}) {
        Result value = run("dpkg-deb --field " + quoted(deb.string()) + " " + field);
        EXPECT_EQ(value.output, expected + "\n") << field;
    }
    Result depends = run("dpkg-deb --field " + quoted(deb.string()) + " Depends");
    EXPECT_NE(depends.output.find("libncursesw6"), std::string::npos) << depends.output;
    EXPECT_NE(depends.output.find("lrzsz"), std::string::npos) << depends.output;  // the file transfers
    EXPECT_EQ(run("dpkg-deb --field " + quoted(deb.string()) + " Recommends").output, "gkermit\n");

    const fs::path root = scratch / "root";
    Result extracted = run("dpkg-deb -x " + quoted(deb.string()) + " " + quoted(root.string()));
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    EXPECT_EQ(filesUnder(root), under("usr", installedFiles));
    EXPECT_EQ(versionOf(root / "usr/bin/kombu"), version);
}

// Both formatters read the pages without a complaint: mandoc's lint, and
// groff through man(1), which is what shows them on Debian.
TEST(ManualPages, LintCleanWithMandocAndMan) {
    if (!have("mandoc")) GTEST_SKIP() << "mandoc is not installed (scripts/setup.sh installs it)";
    const bool haveMan = have("man");
    for (const char* page : {"kombu.1", "prmconv.1"}) {
        SCOPED_TRACE(page);
        const std::string path = quoted(std::string(KOMBU_SOURCE_DIR) + "/man/" + page);
        Result lint = run("mandoc -T lint -W warning " + path);
        EXPECT_EQ(lint.status, 0);
        EXPECT_EQ(lint.output, "");
        if (!haveMan) continue;
        // Only the warnings: the page itself goes nowhere.
        Result shown = run("{ LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l " + path + " >/dev/null; }");
        EXPECT_EQ(shown.status, 0);
        EXPECT_EQ(shown.output, "");
    }
    if (!haveMan) std::printf("man is not installed: only mandoc's lint ran.\n");
}

}  // namespace
