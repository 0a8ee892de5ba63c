/*
 * Starts real programs through platform::runChildProgram and checks the number it returns: the
 * child's own exit code, or -1 when no program of that name exists. A script placed in a fresh
 * folder and named by SHELL shows what command.com turns into.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/platform.h"

using namespace kombu;

namespace {

TEST(ChildProgram, RunsAlongPathAndGivesItsExitCode) {
    const char* arguments[] = {"sh", "-c", "exit 3", nullptr};
    EXPECT_EQ(platform::runChildProgram("sh", arguments), 3);
    const char* missing[] = {"no-such-program-kombu", nullptr};
    EXPECT_EQ(platform::runChildProgram("no-such-program-kombu", missing), -1);
}

TEST(ChildProgram, CommandComIsTheUsersShell) {
    char folder[] = "/tmp/kombu-shell-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string shell = std::string(folder) + "/shell";
    std::string mark = std::string(folder) + "/ran";
    {
        // The inner scope closes the stream, so the script is whole on disk before it is run.
        std::ofstream script(shell);
        script << "#!/bin/sh\necho \"$0 $#\" > " << mark << "\nexit 7\n";
    }
    chmod(shell.c_str(), 0755);
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = std::getenv("SHELL") ? std::getenv("SHELL") : "";
    setenv("SHELL", shell.c_str(), 1);
    const char* arguments[] = {"command.com", nullptr};
    int result = platform::runChildProgram("command.com", arguments);
    if (saved.empty())
        unsetenv("SHELL");
    else
        setenv("SHELL", saved.c_str(), 1);
    EXPECT_EQ(result, 7);
    std::ifstream ran(mark);
    std::string line;
    std::getline(ran, line);
    EXPECT_EQ(line, shell + " 0");  // started as itself, with no arguments
    std::remove(mark.c_str());
    std::remove(shell.c_str());
    rmdir(folder);
}

}  // namespace
