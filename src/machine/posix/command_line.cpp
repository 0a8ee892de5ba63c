// The command line names the port, the one thing a PC-9801 never had to be
// told; and the parameter file's folder, which DOS took from the program's own.
#include <cstring>
#include <string>

#include "machine/posix/posix_line.h"

namespace kombu::posix {
namespace {

// Turns the program's arguments into a CommandLine that carries an action, a port choice or an
// error text, and also words the usage text, a port's display name and the parameter file's path.
// parseCommandLine tests the accepted forms in a fixed order and returns at the first that fits,
// leaning on splitHostPort and this digit check for network addresses. Nothing here opens a port,
// reads the environment or looks at the disk: parameterLocation is handed those facts by its
// caller.
bool isPortNumber(std::string_view text) {
    // Five digits at most keep the sum below 100000, so it cannot overflow a long. Leading zeros
    // pass within that length: "00080" is 80, "000080" is refused.
    if (text.empty() || text.size() > 5) return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

// "host:port", "[v6 address]:port".
bool splitHostPort(std::string_view text, std::string& host, std::string& service) {
    std::size_t colon;
    if (!text.empty() && text.front() == '[') {
        std::size_t close = text.find(']');
        // The length is tested before the character after the bracket is read. "[::1]:23" has its
        // bracket at 4 and colon at 5, giving host "::1" and service "23".
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = std::string(text.substr(1, close - 1));
        colon = close + 1;
    } else {
        // Splitting at the last colon leaves any earlier one in the host, so "::1:23" yields "::1"
        // and is refused below.
        colon = text.rfind(':');
        if (colon == std::string_view::npos) return false;
        host = std::string(text.substr(0, colon));
        if (host.find(':') != std::string::npos) return false;  // a bare v6 address needs brackets
    }
    service = std::string(text.substr(colon + 1));
    return !host.empty() && isPortNumber(service);
}

// Starts from a fresh CommandLine, so a host or service that a failed splitHostPort already wrote
// is dropped.
CommandLine usageError(std::string message) {
    CommandLine result;
    result.action = CommandLineAction::usageError;
    result.error = std::move(message);
    return result;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine result;
    if (argc <= 1) return result;  // the user's shell
    std::string_view first = argv[1];
    // Comes before the argument count check because this form alone takes more than one argument.
    // Words after it are kept verbatim, even those starting with a dash.
    if (first == "--") {
        if (argc < 3) return usageError("'--' must be followed by a command");
        for (int i = 2; i < argc; ++i) result.port.command.emplace_back(argv[i]);
        return result;
    }
    if (argc > 2) return usageError(std::string("unexpected argument '") + argv[2] + "'");
    if (first == "--help" || first == "-h") {
        result.action = CommandLineAction::help;
        return result;
    }
    if (first == "--version") {
        result.action = CommandLineAction::version;
        return result;
    }
    if (first == "--terminfo") {
        result.action = CommandLineAction::terminfo;
        return result;
    }
    // Must precede the front() call below, which is undefined on an empty view.
    if (first.empty()) return usageError("empty port name");
    if (first.front() == '-') return usageError(std::string("unknown option '") + argv[1] + "'");
    if (first.starts_with("tcp:")) {
        result.port.kind = PortKind::tcp;
        if (!splitHostPort(first.substr(4), result.port.host, result.port.service))
            return usageError(std::string("'") + argv[1] + "' is not tcp:HOST:PORT");
        return result;
    }
    // Tested before HOST:PORT, so "/dev/x:1" is a device. A device in the current directory needs
    // a slash, as in "./tty0".
    if (first.find('/') != std::string_view::npos) {
        result.port.kind = PortKind::serial;
        result.port.device = std::string(first);
        return result;
    }
    if (splitHostPort(first, result.port.host, result.port.service)) {
        result.port.kind = PortKind::tcp;
        return result;
    }
    return usageError(std::string("'") + argv[1] + "' is neither a device path nor HOST:PORT");
}

std::string usageText(const char* programName) {
    std::string name = programName && *programName ? programName : "kombu";
    return "usage: " + name + "                   the user's shell in a pty is the host\n" +
           "       " + name + " -- CMD [ARG...]   CMD in a pty is the host\n" +
           "       " + name + " DEVICE            a serial device, e.g. /dev/ttyUSB0\n" +
           "       " + name + " HOST:PORT         a TCP connection (also tcp:HOST:PORT)\n" +
           "       " + name + " --terminfo        print the terminfo entry of TERM=kombu (for tic)\n" +
           "       " + name + " --help | --version\n" +
           "The keys, the services, the settings and the files: man kombu\n";
}

std::string describePort(const PortChoice& choice) {
    switch (choice.kind) {
        case PortKind::serial: return choice.device;
        case PortKind::tcp:
            // Puts back the brackets splitHostPort removed: "::1" and "23" show as "[::1]:23".
            return (choice.host.find(':') != std::string::npos ? "[" + choice.host + "]" : choice.host) + ":" +
                   choice.service;
        case PortKind::pty: break;
    }
    return choice.command.empty() ? std::string("the shell") : choice.command.front();
}

ParameterLocation parameterLocation(const std::string& executableDir, bool portableFileExists,
                                    const char* xdgConfigHome, const char* home, const char* passwordHome) {
    ParameterLocation location;
    if (portableFileExists) {
        // No folder is named for creation here.
        location.programPath = executableDir + "/KOMBU.EXE";
        return location;
    }
    std::string base;
    // Folders count only when absolute: a relative one would be wherever the
    // program happened to start.
    if (xdgConfigHome && xdgConfigHome[0] == '/') {
        base = xdgConfigHome;
    } else if (home && home[0] == '/') {
        base = std::string(home) + "/.config";
    } else if (passwordHome && passwordHome[0] == '/') {
        base = std::string(passwordHome) + "/.config";
    } else {
        // Nowhere of the user's own: the settings last for this run only
        // (a path without a dot names no parameter file).
        return location;
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // With trailing slashes gone, "/x/cfg/" gives the folder "/x/cfg/kombu".
    location.folderToCreate = base + "/kombu";
    location.programPath = location.folderToCreate + "/KOMBU.EXE";
    return location;
}

}  // namespace kombu::posix
