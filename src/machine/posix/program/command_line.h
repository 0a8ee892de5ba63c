// The port and the command line that names it: what kombu is asked to do,
// the communication choices for this run, and where the parameter file lives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kombu::posix {

enum class PortKind { pty, serial, tcp };

struct PortChoice {
    PortKind kind = PortKind::pty;
    std::vector<std::string> command;  // pty: the program and its arguments; empty = the user's shell
    std::string device;                // serial: the device path
    std::string host;                  // tcp
    std::string service;               // tcp: the port number
    // tcp: telnet from the first byte (telnet:HOST, or port 23); otherwise
    // telnet only when the peer opens with a telnet command.
    bool telnet = false;
};

constexpr const char* telnetPort = "23";

// How the user names the port, as shown in messages ("/dev/ttyS0", "example.org:23", "sh").
std::string describePort(const PortChoice& choice);

enum class CommandLineAction { run, help, version, terminfo, usageError };

// An item of the communication settings chosen on the command line for this
// run: the item's index and choice on the settings screen.
struct RunChoice {
    int item;
    int16_t choice;
    bool operator==(const RunChoice&) const = default;
};

struct CommandLine {
    CommandLineAction action = CommandLineAction::run;
    PortChoice port;
    std::vector<RunChoice> choices;  // in the order given; a later one of an item wins
    bool ambiguousWide = false;      // --ambiguous wide: a UTF-8 host counts ambiguous characters wide
    std::string error;               // usageError: what was wrong
    int scrollbackRows = 200;        // --scrollback N: rows the back scroll keeps
    bool zmodem = true;              // --zmodem: a host's sz or rz starts a transfer by itself
    std::string downloadFolder;      // --download-dir: "" = the folder KOMBU was started in
};

constexpr int leastScrollbackRows = 200;
constexpr int mostScrollbackRows = 10000;

CommandLine parseCommandLine(int argc, const char* const* argv);
// The short form shown after a usage error.
std::string usageText(const char* programName);
// --help: the ports, the line options, the keys to leave and the settings file.
std::string helpText(const char* programName, const std::string& settingsFile);

// The path the program would have under DOS in the folder of its parameter
// file: beside the executable only when the user has put a KOMBU.prm there (a
// portable install), else in the user's configuration folder, found from
// XDG_CONFIG_HOME, HOME or the password database's home.  Without any of
// them the path is empty: no parameter file, the settings last for the run.
struct ParameterLocation {
    std::string programPath;     // ".../KOMBU.EXE", or empty
    std::string folderToCreate;  // the configuration folder, or empty
};
ParameterLocation parameterLocation(const std::string& executableDir, bool portableFileExists,
                                    const char* xdgConfigHome, const char* home, const char* passwordHome);

}  // namespace kombu::posix
