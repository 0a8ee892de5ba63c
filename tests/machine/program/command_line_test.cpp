/*
 * Feeds lists of words to the command line parser and compares the CommandLine that comes back,
 * mostly through tables with one row for each case. The action comes first: the port, the settings
 * choices and the switches are read when it is run, and the error text when it is usageError. The
 * help and usage texts are searched for phrases, not compared whole. The folder for the settings
 * is worked out from values passed as arguments, so these tests leave the process's environment
 * alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "machine/posix/program/command_line.h"
#include "settings/settings.h"

using namespace kombu::posix;
namespace settings = kombu::settings;

namespace {

// The words are taken by value, so putting the program name in front changes only this copy and
// the tables stay as written. The name fills the place of argv[0], which makes an empty list a
// start with no arguments. No null pointer follows the last word, unlike main's argv, so the count
// alone marks the end.
CommandLine parse(std::vector<const char*> words) {
    words.insert(words.begin(), "kombu");
    return parseCommandLine(static_cast<int>(words.size()), words.data());
}

struct PortCase {
    std::vector<const char*> words;
    PortKind kind;
    std::string described;  // how a message names the port
};

// The form of the word picks the kind of port: a path with a slash is serial, a host with a port
// number is tcp, and no word or a command after -- is a pty. The prefixes tcp: and telnet: do not
// appear in the description, and telnet: without a port gets 23, so telnet:[::1] is described as
// [::1]:23.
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
        {{"telnet:bbs.example.jp"}, PortKind::tcp, "bbs.example.jp:23"},
        {{"telnet:bbs.example.jp:2323"}, PortKind::tcp, "bbs.example.jp:2323"},
        {{"telnet:[::1]"}, PortKind::tcp, "[::1]:23"},
        {{"-b", "115200", "/dev/ttyUSB0"}, PortKind::serial, "/dev/ttyUSB0"},
        {{"/dev/ttyUSB0", "--speed=115200"}, PortKind::serial, "/dev/ttyUSB0"},  // options among the words
        {{"--code", "sjis", "--", "sh"}, PortKind::pty, "sh"},
    };
    for (const auto& c : cases) {
        CommandLine line = parse(c.words);
        SCOPED_TRACE(c.described);
        // The port is compared only after a successful parse, so a refused row stops the test here
        // and shows the parser's own message.
        ASSERT_EQ(line.action, CommandLineAction::run) << line.error;
        EXPECT_EQ(line.port.kind, c.kind);
        EXPECT_EQ(describePort(line.port), c.described);
    }
    // The description gives just the first word of a command, so the arguments after it are
    // checked here.
    CommandLine withCommand = parse({"--", "vim", "-u", "NONE"});
    EXPECT_EQ(withCommand.port.command, (std::vector<std::string>{"vim", "-u", "NONE"}));
    // The brackets only keep the colons of the address apart from the one before the port. The
    // stored host is the bare ::1, and describePort puts the brackets back.
    CommandLine tcp = parse({"[::1]:23"});
    EXPECT_EQ(tcp.port.host, "::1");
    EXPECT_EQ(tcp.port.service, "23");
    // telnet: speaks telnet from the start; HOST:PORT waits to see the peer's first bytes.
    EXPECT_TRUE(parse({"telnet:host:2323"}).port.telnet);
    EXPECT_FALSE(parse({"host:2323"}).port.telnet);
}

// Each option becomes a pair of a settings item and the number of the choice within it. That
// number follows the item's own order, which need not be the order in which the error messages
// list the values: 9600 is 0, 1200 is 3 and 300 is 4, and for the flow xon is 0 but none is 1.
TEST(CommandLine, LineOptionsBecomeTheSettingsScreensChoices) {
    using settings::commDataBitsItem, settings::commParityItem, settings::commSpeedItem, settings::commStopBitsItem;
    struct Case {
        std::vector<const char*> words;
        // A repeated option adds a further entry instead of replacing the earlier one, so --speed
        // 9600 --speed 1200 gives 0 and then 3. The order of the entries is part of the
        // comparison.
        std::vector<RunChoice> choices;
    } cases[] = {
        {{"-b", "115200", "/dev/ttyUSB0"}, {{commSpeedItem, 9}}},
        {{"-b115200", "/dev/ttyUSB0"}, {{commSpeedItem, 9}}},
        {{"/dev/ttyUSB0", "115200"}, {{commSpeedItem, 9}}},  // as screen takes it
        {{"--speed", "9600", "--speed", "1200"}, {{commSpeedItem, 0}, {commSpeedItem, 3}}},
        {{"--speed", "300"}, {{commSpeedItem, 4}}},
        {{"--speed", "921600"}, {{commSpeedItem, 12}}},
        {{"--bits", "7", "--parity", "even", "--stop", "2"},
         {{commDataBitsItem, 1}, {commParityItem, 1}, {commStopBitsItem, 1}}},
        {{"--bits", "5", "--parity", "odd", "--stop", "1"},
         {{commDataBitsItem, 3}, {commParityItem, 2}, {commStopBitsItem, 0}}},
        {{"--flow", "none", "--flow", "xon", "--flow", "rts"},
         {{settings::commFlowItem, 1}, {settings::commFlowItem, 0}, {settings::commFlowItem, 2}}},
        {{"--code", "sjis", "--code=dec"}, {{settings::commKanjiCodeItem, 0}, {settings::commKanjiCodeItem, 1}}},
        {{"--code", "utf8", "--code", "eucjp", "--code=jis"},
         {{settings::commKanjiCodeItem, 2}, {settings::commKanjiCodeItem, 3}, {settings::commKanjiCodeItem, 4}}},
        {{"--echo", "on", "--send-cr", "crlf", "--receive-cr", "cr"},
         {{settings::commLocalEchoItem, 0}, {settings::commSendCrItem, 1}, {settings::commReceiveCrItem, 0}}},
    };
    for (const auto& c : cases) {
        CommandLine line = parse(c.words);
        ASSERT_EQ(line.action, CommandLineAction::run) << line.error;
        // Printing words[0] needs a row with at least one word, which holds for this table.
        EXPECT_EQ(line.choices, c.choices) << c.words[0];
    }
}

TEST(CommandLine, ScrollbackRows) {
    // The default of 200 is also the smallest number accepted, and 10000 is the largest. Both ends
    // belong to the range: 199 and 10001 are refused.
    EXPECT_EQ(parse({}).scrollbackRows, 200);
    EXPECT_EQ(parse({"--scrollback", "10000", "host:23"}).scrollbackRows, 10000);
    CommandLine line = parse({"--scrollback=500", "--", "sh"});
    EXPECT_EQ(line.action, CommandLineAction::run);
    EXPECT_EQ(line.scrollbackRows, 500);
    EXPECT_EQ(line.port.command, std::vector<std::string>{"sh"});
}

TEST(CommandLine, ABadLineOptionIsNamedWithWhatItTakes) {
    // The message lists the speeds in rising order, and the same text serves both a wrong value
    // and a missing one.
    const std::string speeds = "300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600";
    struct Case {
        std::vector<const char*> words;
        // The text is compared whole, so a new value or a changed order in the parser's lists has
        // to be repeated here. A short option is reported by its long name: -b without a value
        // complains about --speed.
        std::string error;
    } cases[] = {
        {{"-b", "1234", "/dev/ttyS0"}, "--speed: '1234' is not one of " + speeds},
        {{"--speed=fast"}, "--speed: 'fast' is not one of " + speeds},
        {{"--speed"}, "--speed needs a value: " + speeds},
        {{"-b"}, "--speed needs a value: " + speeds},
        {{"--bits", "9"}, "--bits: '9' is not one of 8, 7, 6, 5"},
        {{"--parity", "mark"}, "--parity: 'mark' is not one of none, even, odd"},
        {{"--stop", "1.5"}, "--stop: '1.5' is not one of 1, 2"},
        {{"--flow", "hardware"}, "--flow: 'hardware' is not one of none, xon, rts"},
        {{"--code", "euc"}, "--code: 'euc' is not one of sjis, dec, utf8, eucjp, jis"},
        {{"--echo", "yes"}, "--echo: 'yes' is not one of on, off"},
        {{"--send-cr", "lf"}, "--send-cr: 'lf' is not one of cr, crlf"},
        {{"--receive-cr"}, "--receive-cr needs a value: cr, crlf"},
        {{"--baud", "9600"}, "unknown option '--baud'"},
        {{"/dev/ttyS0", "fast"}, "unexpected argument 'fast'"},
        {{"host:23", "9600"}, "unexpected argument '9600'"},  // a speed follows only a device
        {{"/dev/ttyS0", "--", "sh"}, "'/dev/ttyS0' and a command after '--' name two hosts"},
        {{"telnet:"}, "'telnet:' is not telnet:HOST[:PORT]"},
        {{"telnet:host:x"}, "'telnet:host:x' is not telnet:HOST[:PORT]"},
        {{"--scrollback", "199"}, "--scrollback: '199' is not 200 to 10000 rows"},
        {{"--scrollback=10001"}, "--scrollback: '10001' is not 200 to 10000 rows"},
        {{"--scrollback", "1e3"}, "--scrollback: '1e3' is not 200 to 10000 rows"},
        {{"--scrollback"}, "--scrollback needs a value: 200 to 10000 rows"},
    };
    for (const auto& c : cases) {
        CommandLine line = parse(c.words);
        EXPECT_EQ(line.action, CommandLineAction::usageError) << c.words[0];
        EXPECT_EQ(line.error, c.error);
    }
}

// The width is a switch of its own in the result: --code utf8 beside it does not disturb it, and
// without the option it is narrow.
TEST(CommandLine, AmbiguousWidthIsNarrowUnlessTheHostCountsItWide) {
    EXPECT_FALSE(parse({"/dev/ttyUSB0"}).ambiguousWide);
    EXPECT_FALSE(parse({"--ambiguous", "narrow", "/dev/ttyUSB0"}).ambiguousWide);
    EXPECT_TRUE(parse({"--ambiguous=wide", "--code", "utf8", "/dev/ttyUSB0"}).ambiguousWide);
    CommandLine bad = parse({"--ambiguous", "double"});
    EXPECT_EQ(bad.action, CommandLineAction::usageError);
    EXPECT_EQ(bad.error, "--ambiguous: 'double' is not one of narrow, wide");
    EXPECT_EQ(parse({"--ambiguous"}).error, "--ambiguous needs a value: narrow, wide");
}

TEST(CommandLine, HelpNamesTheLineOptionsTheWayOutAndTheSettingsFile) {
    // The path is passed in and expected back unchanged after "Settings file: ".
    std::string help = helpText("kombu", "/home/u/.config/kombu/KOMBU.prm");
    // Each phrase is looked for by itself, so the help may be rearranged freely as long as the
    // spacing inside a phrase stays.
    for (const char* text :
         {"-b, --speed N", "921600", "--bits 8|7|6|5", "--parity none|even|odd", "--stop 1|2", "--flow none|xon|rts",
          "--code sjis|dec|utf8|eucjp|jis", "--ambiguous narrow|wide", "--code utf8 /dev/ttyUSB0", "--echo on|off",
          "--send-cr cr|crlf", "--receive-cr cr|crlf", "telnet:HOST[:PORT]", "SHIFT+F10 leaves KOMBU", "CTRL+F5",
          "Settings file: /home/u/.config/kombu/KOMBU.prm"}) {
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }
}

TEST(CommandLine, HelpVersionAndBadArguments) {
    EXPECT_EQ(parse({"--help"}).action, CommandLineAction::help);
    EXPECT_EQ(parse({"--version"}).action, CommandLineAction::version);
    EXPECT_EQ(parse({"--terminfo"}).action, CommandLineAction::terminfo);
    // These rows require a refusal with some message but leave its wording open. A lone -- is
    // refused although no words at all start the shell, and a single empty word is refused too.
    const std::vector<const char*> bad[] = {
        {"--"},      // no command
        {"-x"},      // no options of its own
        {"host"},    // neither a path nor HOST:PORT
        {"host:0"},  // no port 0
        {"host:65536"},
        {"host:telnet"},  // ports are numbers
        {"::1:23"},       // a v6 address needs brackets
        {"tcp:/dev/ttyS0"},
        {"/dev/ttyS0", "extra"},  // one port only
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

TEST(CommandLine, ZmodemSwitchAndDownloadFolder) {
    CommandLine plain = parse({"/dev/ttyUSB0"});
    EXPECT_TRUE(plain.zmodem);
    // An empty folder means that none was chosen. It cannot come from the option, since
    // --download-dir with an empty value is a usage error.
    EXPECT_EQ(plain.downloadFolder, "");
    CommandLine chosen = parse({"--zmodem", "off", "--download-dir", "in box", "host:23"});
    EXPECT_EQ(chosen.action, CommandLineAction::run);
    EXPECT_FALSE(chosen.zmodem);
    EXPECT_EQ(chosen.downloadFolder, "in box");
    EXPECT_EQ(chosen.port.kind, PortKind::tcp);
    EXPECT_TRUE(parse({"--zmodem=off", "--zmodem=on"}).zmodem);  // the last one wins
    // The first row spells out the vector type, from which the type of the whole list is deduced;
    // the rows in bare braces could not supply it.
    for (const auto& words :
         {std::vector<const char*>{"--zmodem", "yes"}, {"--zmodem"}, {"--download-dir"}, {"--download-dir", ""}}) {
        CommandLine line = parse(words);
        EXPECT_EQ(line.action, CommandLineAction::usageError) << words[0];
        // The message has to contain the option as it was typed, whether its value is wrong, empty
        // or missing.
        EXPECT_NE(line.error.find(words[0]), std::string::npos) << line.error;
    }
    EXPECT_NE(helpText("kombu", "f").find("--zmodem on|off"), std::string::npos);
    EXPECT_NE(helpText("kombu", "f").find("CTRL+F3"), std::string::npos);
}

// The rows fix the order of precedence: a portable install uses the program's folder, then comes
// an absolute xdg, then an absolute home with .config below it, then the password database's home.
// A null, empty or relative value is passed over, so "relative" for xdg leads to
// /home/u/.config/kombu. A slash at the end of xdg is not doubled.
TEST(ParameterFileFolder, ConfigurationFolderOrPortableInstall) {
    struct Case {
        bool portable;
        const char* xdg;
        const char* home;
        const char* passwordHome;
        std::string programPath;
        // Empty when there is no folder to create, either because the install is portable or
        // because no home was found; programPath tells the two apart, being empty only in the
        // second case.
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
        // The program's folder is the same for each row, yet /opt/kombu turns up only in the
        // portable result.
        ParameterLocation location = parameterLocation("/opt/kombu", c.portable, c.xdg, c.home, c.passwordHome);
        EXPECT_EQ(location.programPath, c.programPath);
        EXPECT_EQ(location.folderToCreate, c.folder);
    }
}

}  // namespace
