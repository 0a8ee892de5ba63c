/*
 * Checks how the words after the program name become an action and a port, and how the home and
 * configuration folders decide where the parameter file lives. The port tests go through parse()
 * and look at the action first, since the port matters only for a run and the error text only for
 * a usage error. The folder test passes its environment in as arguments, so its expected paths do
 * not depend on the account running it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "machine/posix/posix_line.h"

using namespace kombu::posix;

namespace {

// Taken by value so that the program name can go in front without changing the caller's list. No
// null pointer follows the last word, so the count alone marks the end: {"--", "vim"} goes in as 3
// words.
CommandLine parse(std::vector<const char*> words) {
    words.insert(words.begin(), "kombu");
    return parseCommandLine(static_cast<int>(words.size()), words.data());
}

struct PortCase {
    std::vector<const char*> words;
    PortKind kind;
    std::string described;  // how a message names the port
};

TEST(CommandLine, NamesThePort) {
    const PortCase cases[] = {
        {{}, PortKind::pty, "the shell"},
        {{"--", "vim", "-u", "NONE"}, PortKind::pty, "vim"},
        {{"--", "--help"}, PortKind::pty, "--help"},  // after -- everything is the command's
        {{"/dev/ttyUSB0"}, PortKind::serial, "/dev/ttyUSB0"},
        {{"./ttyS0"}, PortKind::serial, "./ttyS0"},
        {{"/dev/serial/by-id/usb-FTDI:1"}, PortKind::serial, "/dev/serial/by-id/usb-FTDI:1"},
        {{"example.org:23"}, PortKind::tcp, "example.org:23"},
        {{"tcp:127.0.0.1:2323"}, PortKind::tcp, "127.0.0.1:2323"},
        {{"[::1]:23"}, PortKind::tcp, "[::1]:23"},
        {{"tcp:[fe80::1]:65535"}, PortKind::tcp, "[fe80::1]:65535"},
    };
    for (const auto& c : cases) {
        CommandLine line = parse(c.words);
        SCOPED_TRACE(c.described);
        // An ASSERT, because the port checks below mean nothing when the words were refused.
        ASSERT_EQ(line.action, CommandLineAction::run) << line.error;
        EXPECT_EQ(line.port.kind, c.kind);
        EXPECT_EQ(describePort(line.port), c.described);
    }
    CommandLine withCommand = parse({"--", "vim", "-u", "NONE"});
    EXPECT_EQ(withCommand.port.command, (std::vector<std::string>{"vim", "-u", "NONE"}));
    // The brackets only set the address apart from the port: describePort shows them, but host
    // holds the bare address.
    CommandLine tcp = parse({"[::1]:23"});
    EXPECT_EQ(tcp.port.host, "::1");
    EXPECT_EQ(tcp.port.service, "23");
}

TEST(CommandLine, HelpVersionAndBadArguments) {
    EXPECT_EQ(parse({"--help"}).action, CommandLineAction::help);
    EXPECT_EQ(parse({"--version"}).action, CommandLineAction::version);
    EXPECT_EQ(parse({"--terminfo"}).action, CommandLineAction::terminfo);
    // host:65536 is one past the highest port, which the test above accepts. The tcp: prefix
    // forces the HOST:PORT reading even on a device path.
    const std::vector<const char*> bad[] = {
        {"--"},                    // no command
        {"-x"},                    // no options of its own
        {"host"},                  // neither a path nor HOST:PORT
        {"host:0"},                // no port 0
        {"host:65536"},
        {"host:telnet"},           // ports are numbers
        {"::1:23"},                // a v6 address needs brackets
        {"tcp:/dev/ttyS0"},
        {"/dev/ttyS0", "extra"},   // one port only
        {""},
    };
    for (const auto& words : bad) {
        CommandLine line = parse(words);
        EXPECT_EQ(line.action, CommandLineAction::usageError) << (words.empty() ? "" : words[0]);
        EXPECT_FALSE(line.error.empty());
    }
    EXPECT_NE(usageText("kombu").find("HOST:PORT"), std::string::npos);
    EXPECT_NE(usageText("kombu").find("man kombu"), std::string::npos);
}

TEST(ParameterFileFolder, ConfigurationFolderOrPortableInstall) {
    // Null means the value is absent. The XDG folder counts only when absolute: "/xdg/" gives
    // /xdg/kombu without a doubled slash, while "relative" falls back to .config under the home.
    // An empty folder means there is none to create.
    struct Case {
        bool portable;
        const char* xdg;
        const char* home;
        const char* passwordHome;
        std::string programPath;
        std::string folder;
    } cases[] = {
        {false, nullptr, "/home/u", "/home/p", "/home/u/.config/kombu/KOMBU.EXE", "/home/u/.config/kombu"},
        {false, "/xdg/", "/home/u", nullptr, "/xdg/kombu/KOMBU.EXE", "/xdg/kombu"},
        {false, "relative", "/home/u", nullptr, "/home/u/.config/kombu/KOMBU.EXE", "/home/u/.config/kombu"},
        {false, "", "/home/u", nullptr, "/home/u/.config/kombu/KOMBU.EXE", "/home/u/.config/kombu"},
        {true, "/xdg", "/home/u", nullptr, "/opt/kombu/KOMBU.EXE", ""},
        // Without HOME (or with a relative one) the password database's home.
        {false, nullptr, nullptr, "/home/p", "/home/p/.config/kombu/KOMBU.EXE", "/home/p/.config/kombu"},
        {false, nullptr, "home", "/home/p", "/home/p/.config/kombu/KOMBU.EXE", "/home/p/.config/kombu"},
        // Without any home, never beside the program: no file at all.
        {false, nullptr, nullptr, nullptr, "", ""},
        {false, "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        ParameterLocation location = parameterLocation("/opt/kombu", c.portable, c.xdg, c.home, c.passwordHome);
        EXPECT_EQ(location.programPath, c.programPath);
        EXPECT_EQ(location.folderToCreate, c.folder);
    }
}

}  // namespace
