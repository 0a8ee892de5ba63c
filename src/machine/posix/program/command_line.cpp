// The command line names the port, the one thing a PC-9801 never had to be
// told, and may set the line for this run in the words serial users know
// (tio -b 115200 /dev/ttyUSB0, screen /dev/ttyUSB0 115200); and the parameter
// file's folder, which DOS took from the program's own.
#include <getopt.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "machine/posix/program/command_line.h"
#include "settings/settings.h"

namespace kombu::posix {
namespace {

// Turns argv into a CommandLine, and writes the texts that explain its options. parseCommandLine
// lets getopt_long take the options, gathers the other words as it goes and gives the first of
// them to parsePort, so options may stand on either side of the port. The lineOptions table serves
// parsing, error messages and help alike, and a row's position is its getopt code. Nothing is
// printed here: a failure comes back as a CommandLine with the action usageError and a message.
// parameterLocation stands apart and just builds paths from the strings it is given.
bool isPortNumber(std::string_view text) {
    // Five digits hold 65535 and keep value at 99999 or less, so the sum below cannot overflow.
    // Leading zeros pass within that length: "00080" is port 80.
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
        // The colon must follow the bracket at once. In "[::1]:23" close is 4 and the colon 5,
        // giving host "::1" and service "23"; "[::1]" and "[::1]23" both fail.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = std::string(text.substr(1, close - 1));
        colon = close + 1;
    } else {
        // The last colon is taken, so "::1:23" splits into "::1" and "23" and is then refused for
        // the colon left in the host, since it could also be one whole address.
        colon = text.rfind(':');
        if (colon == std::string_view::npos) return false;
        host = std::string(text.substr(0, colon));
        if (host.find(':') != std::string::npos) return false;  // a bare v6 address needs brackets
    }
    service = std::string(text.substr(colon + 1));
    // host and service are already written when this is false, so a caller may use them only after
    // true.
    return !host.empty() && isPortNumber(service);
}

// "host", "[v6 address]": the telnet port.
bool hostAlone(std::string_view text, std::string& host) {
    if (!text.empty() && text.front() == '[') {
        // Three characters is the least that leaves something between the brackets; "[]" fails
        // here.
        if (text.size() < 3 || text.back() != ']') return false;
        text = text.substr(1, text.size() - 2);
    } else if (text.find(':') != std::string_view::npos) {
        // A colon outside brackets means a port was attempted, so "host:abc", which splitHostPort
        // refused, does not slip through as a host name.
        return false;
    }
    // Catches an empty name, stray brackets and anything that looks like a path. What stands
    // between the brackets is not checked to be a v6 address.
    if (text.empty() || text.find_first_of("[]/") != std::string_view::npos) return false;
    host = std::string(text);
    return true;
}

// Starts from a fresh CommandLine, so the choices and port gathered before the error are dropped
// along with the partly filled result.
CommandLine usageError(std::string message) {
    CommandLine result;
    result.action = CommandLineAction::usageError;
    result.error = std::move(message);
    return result;
}

// ---- The line options ----

struct Word {
    const char* text;
    int16_t choice;  // on the settings screen
};

// One row carries an option through all its uses: name for getopt and messages, words for checking
// and listing values, item for the resulting RunChoice.
struct LineOption {
    const char* name;
    int item;           // of the communication settings
    const Word* words;  // nullptr: the line speed, a number
    int wordCount;
    const char* meaning;  // for --help
};

// The number is the position on the settings screen, not the value: "7" gives choice 1. No choice
// may be negative, because choiceOf uses -1 for a word it did not find.
constexpr Word bitsWords[] = {{"8", 0}, {"7", 1}, {"6", 2}, {"5", 3}};
constexpr Word parityWords[] = {{"none", 0}, {"even", 1}, {"odd", 2}};
constexpr Word stopWords[] = {{"1", 0}, {"2", 1}};
constexpr Word flowWords[] = {
    {"none", settings::flowChoiceNone}, {"xon", settings::flowChoiceXonXoff}, {"rts", settings::flowChoiceRtsCts}};
constexpr Word codeWords[] = {{"sjis", 0},
                              {"dec", 1},
                              {"utf8", settings::kanjiChoiceUtf8},
                              {"eucjp", settings::kanjiChoiceEucJp},
                              {"jis", settings::kanjiChoiceIso2022Jp}};
// "on" is 0 and "off" is 1, the reverse of a boolean.
constexpr Word echoWords[] = {{"on", 0}, {"off", 1}};
constexpr Word crWords[] = {{"cr", 0}, {"crlf", 1}};

// Taking the array by reference lets the compiler supply its length, so a word added to a list
// above is counted in lineOptions without further change.
template <std::size_t N>
constexpr int countOf(const Word (&)[N]) {
    return static_cast<int>(N);
}

// The order of getopt's long options below, from 1.
const LineOption lineOptions[] = {
    {"speed", settings::commSpeedItem, nullptr, 0, "the line speed in bits per second:"},
    {"bits", settings::commDataBitsItem, bitsWords, countOf(bitsWords), "data bits"},
    {"parity", settings::commParityItem, parityWords, countOf(parityWords), "parity"},
    {"stop", settings::commStopBitsItem, stopWords, countOf(stopWords), "stop bits"},
    {"flow", settings::commFlowItem, flowWords, countOf(flowWords), "flow control: none, XON/XOFF, RTS/CTS"},
    {"code", settings::commKanjiCodeItem, codeWords, countOf(codeWords), "the host's code (below)"},
    {"echo", settings::commLocalEchoItem, echoWords, countOf(echoWords), "local echo"},
    {"send-cr", settings::commSendCrItem, crWords, countOf(crWords), "RETURN sends CR, or CR LF"},
    {"receive-cr", settings::commReceiveCrItem, crWords, countOf(crWords), "a received CR stays CR, or is CR LF"},
};
constexpr int lineOptionCount = sizeof lineOptions / sizeof lineOptions[0];
constexpr int helpOption = 'h';
// Codes from 0x100 up cannot collide with a short option's character or with the table's codes, 1
// to 9. The table's codes must in turn stay below getopt's own ':' (58) and '?' (63).
constexpr int versionOption = 0x100;
constexpr int terminfoOption = 0x101;
constexpr int scrollbackOption = 0x102;
constexpr int ambiguousOption = 0x103;
constexpr int zmodemOption = 0x104;
constexpr int downloadOption = 0x105;

// The rows of --scrollback, or -1.
int scrollbackRowsOf(std::string_view text) {
    // Five digits are enough for 10000 and keep rows far from overflow. A sign or a space fails
    // the digit test below.
    if (text.empty() || text.size() > 5) return -1;
    int rows = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        rows = rows * 10 + (c - '0');
    }
    // Both limits are themselves allowed: 200 and 10000 pass, 199 and 10001 give -1.
    return rows >= leastScrollbackRows && rows <= mostScrollbackRows ? rows : -1;
}

std::string scrollbackRange() {
    return std::to_string(leastScrollbackRows) + " to " + std::to_string(mostScrollbackRows) + " rows";
}
// getopt reports -b as this character, not as the table's code 1 for --speed, so parseCommandLine
// has to map it in two places: for a value given and for a value missing.
constexpr int speedShortOption = 'b';

std::string acceptedValues(const LineOption& option) {
    std::string list;
    if (option.words == nullptr) {
        // A copy is sorted for display. The order of lineSpeedRates itself carries meaning, since
        // lineSpeedOf returns a rate's position in it as the setting's value.
        std::array<int32_t, settings::lineSpeedCount> ascending = settings::lineSpeedRates;
        std::sort(ascending.begin(), ascending.end());
        for (int32_t rate : ascending) list += (list.empty() ? "" : ", ") + std::to_string(rate);
        return list;
    }
    for (int i = 0; i < option.wordCount; ++i) list += std::string(i == 0 ? "" : ", ") + option.words[i].text;
    return list;
}

// The lineSpeed value of a rate given in bits per second, or -1.
int16_t lineSpeedOf(std::string_view text) {
    // Comparing as text needs no number parsing and accepts just the plain spelling: "9600"
    // matches where "09600" or "9600 " does not. The result is the index of the rate, not the
    // rate.
    for (int16_t value = 0; value < settings::lineSpeedCount; ++value)
        if (text == std::to_string(settings::lineSpeedRates[value])) return value;
    return -1;
}

// The choice for a value of an option, or -1 with the message.
int16_t choiceOf(const LineOption& option, std::string_view value, std::string& error) {
    // Stays -1 unless a value matches exactly, upper and lower case being different; error is
    // written only in that case.
    int16_t choice = -1;
    if (option.words == nullptr) {
        choice = lineSpeedOf(value);
    } else {
        for (int i = 0; i < option.wordCount; ++i)
            if (value == option.words[i].text) choice = option.words[i].choice;
    }
    if (choice < 0) {
        error =
            "--" + std::string(option.name) + ": '" + std::string(value) + "' is not one of " + acceptedValues(option);
    }
    return choice;
}

// The port named by the one argument that names it.
bool parsePort(std::string_view word, PortChoice& port, std::string& error) {
    if (word.empty()) {
        error = "empty port name";
        return false;
    }
    // The prefixes must be tried before the bare HOST:PORT form: "tcp:80" would otherwise be read
    // as a host named tcp on port 80, instead of being refused for its missing host.
    if (word.starts_with("telnet:")) {
        port.kind = PortKind::tcp;
        port.telnet = true;
        std::string_view rest = word.substr(7);
        if (splitHostPort(rest, port.host, port.service)) return true;
        if (hostAlone(rest, port.host)) {
            // The port may be left out only with telnet:, so "telnet:example.org" gets service
            // "23" while "tcp:example.org" is an error.
            port.service = telnetPort;
            return true;
        }
        error = "'" + std::string(word) + "' is not telnet:HOST[:PORT]";
        return false;
    }
    if (word.starts_with("tcp:")) {
        port.kind = PortKind::tcp;
        if (splitHostPort(word.substr(4), port.host, port.service)) return true;
        error = "'" + std::string(word) + "' is not tcp:HOST:PORT";
        return false;
    }
    // Any slash makes the word a device path, tested before the split so that a path with a colon
    // in it stays whole. A device in the current folder therefore needs "./" in front. Whether the
    // device exists is not looked at here.
    if (word.find('/') != std::string_view::npos) {
        port.kind = PortKind::serial;
        port.device = std::string(word);
        return true;
    }
    if (splitHostPort(word, port.host, port.service)) {
        port.kind = PortKind::tcp;
        return true;
    }
    error = "'" + std::string(word) + "' is neither a device path nor HOST:PORT";
    return false;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    // The eight extra places are the seven options below and the all-zero entry by which
    // getopt_long finds the end. Another option here needs another place.
    option longOptions[lineOptionCount + 8] = {};
    // Counting from 1 makes the way back simple: "parity" is row 2, gets code 3, and is found
    // again as lineOptions[code - 1].
    for (int i = 0; i < lineOptionCount; ++i) longOptions[i] = {lineOptions[i].name, required_argument, nullptr, i + 1};
    longOptions[lineOptionCount] = {"help", no_argument, nullptr, helpOption};
    longOptions[lineOptionCount + 1] = {"version", no_argument, nullptr, versionOption};
    longOptions[lineOptionCount + 2] = {"terminfo", no_argument, nullptr, terminfoOption};
    longOptions[lineOptionCount + 3] = {"scrollback", required_argument, nullptr, scrollbackOption};
    longOptions[lineOptionCount + 4] = {"ambiguous", required_argument, nullptr, ambiguousOption};
    longOptions[lineOptionCount + 5] = {"zmodem", required_argument, nullptr, zmodemOption};
    longOptions[lineOptionCount + 6] = {"download-dir", required_argument, nullptr, downloadOption};

    CommandLine result;
    // These views point into argv, so they hold as long as the caller's arguments do.
    std::vector<std::string_view> words;  // the arguments that are no options
    bool commandFollows = false;
    // Options stop at "--"; the port and a speed may stand among them.
    optind = 0;  // glibc: start afresh
    // Keeps getopt from printing its own messages; the errors are returned as text instead.
    opterr = 0;
    char* const* arguments = const_cast<char* const*>(argv);
    for (;;) {
        int index = 0;
        // "+" makes getopt stop at the first word that is no option instead of reordering argv,
        // which the cast above relies on. The ":" after it makes a missing value come back as ':'
        // rather than '?'.
        int code = getopt_long(argc, arguments, "+:b:h", longOptions, &index);
        if (code == -1) {
            // getopt steps over the "--" it stops at, which leaves it just before optind; at a
            // plain word optind stays on the word itself. The test for 2 keeps argv[0], the
            // program's name, out of it.
            if (optind >= 2 && std::strcmp(argv[optind - 1], "--") == 0) {
                commandFollows = true;
                break;
            }
            if (optind >= argc) break;
            // The word is stepped over by hand and getopt is called again, so in "/dev/ttyUSB0 -b
            // 9600" the speed after the device is still found.
            words.emplace_back(argv[optind++]);
            continue;
        }
        if (code == helpOption) {
            // Returns at once, so what follows is not examined: "--help --bogus" shows the help,
            // while "--bogus --help" is a usage error.
            result.action = CommandLineAction::help;
            return result;
        }
        if (code == versionOption) {
            result.action = CommandLineAction::version;
            return result;
        }
        if (code == terminfoOption) {
            result.action = CommandLineAction::terminfo;
            return result;
        }
        if (code == scrollbackOption) {
            result.scrollbackRows = scrollbackRowsOf(optarg);
            if (result.scrollbackRows < 0) {
                return usageError("--scrollback: '" + std::string(optarg) + "' is not " + scrollbackRange());
            }
            continue;
        }
        if (code == ambiguousOption) {
            const std::string_view width = optarg;
            if (width != "narrow" && width != "wide")
                return usageError("--ambiguous: '" + std::string(width) + "' is not one of narrow, wide");
            result.ambiguousWide = width == "wide";
            continue;
        }
        if (code == zmodemOption) {
            if (std::strcmp(optarg, "on") != 0 && std::strcmp(optarg, "off") != 0)
                return usageError(std::string("--zmodem: '") + optarg + "' is not one of on, off");
            result.zmodem = std::strcmp(optarg, "on") == 0;
            continue;
        }
        if (code == downloadOption) {
            // "--download-dir=" reaches here with an empty value. It is refused because an empty
            // downloadFolder already stands for the option not being given.
            if (optarg[0] == 0) return usageError("--download-dir needs a folder");
            result.downloadFolder = optarg;
            continue;
        }
        const LineOption* lineOption = nullptr;
        // Relies on the speed being the first row of lineOptions.
        if (code == speedShortOption) lineOption = &lineOptions[0];
        if (code >= 1 && code <= lineOptionCount) lineOption = &lineOptions[code - 1];
        if (code == ':') {
            // For a missing value getopt leaves the option's code in optopt. A bare "-b" gives
            // 'b', turned into 1 here so that it gets the same message as "--speed", with the list
            // of rates.
            int missing = optopt == speedShortOption ? 1 : optopt;
            if (missing == scrollbackOption) return usageError("--scrollback needs a value: " + scrollbackRange());
            if (missing == ambiguousOption) return usageError("--ambiguous needs a value: narrow, wide");
            if (missing >= 1 && missing <= lineOptionCount) {
                const LineOption& o = lineOptions[missing - 1];
                return usageError("--" + std::string(o.name) + " needs a value: " + acceptedValues(o));
            }
            if (optopt == zmodemOption) return usageError("--zmodem needs a value: on, off");
            if (optopt == downloadOption) return usageError("--download-dir needs a folder");
            return usageError(std::string("'") + argv[optind - 1] + "' needs a value");
        }
        // getopt's '?' lies outside the table's codes and matches none of the tests above, so an
        // unknown option arrives here with no row.
        if (lineOption == nullptr) return usageError(std::string("unknown option '") + argv[optind - 1] + "'");
        std::string error;
        int16_t choice = choiceOf(*lineOption, optarg, error);
        if (choice < 0) return usageError(error);
        // Appended even when the item is already there: "--bits 7 --bits 8" leaves choices 1 and 0
        // in that order, and the list has to be applied from front to back for the later one to
        // win.
        result.choices.push_back({lineOption->item, choice});
    }

    if (commandFollows) {
        // A word before "--" would already name the port, and the command names a second one.
        if (!words.empty()) {
            return usageError("'" + std::string(words.front()) + "' and a command after '--' name two hosts");
        }
        if (optind >= argc) return usageError("'--' must be followed by a command");
        // Copied as they stand, without option parsing: "-- ls -l" gives the command {"ls", "-l"}.
        // The port's kind is still its default, pty.
        for (int i = optind; i < argc; ++i) result.port.command.emplace_back(argv[i]);
        return result;
    }
    if (words.empty()) return result;  // the user's shell
    std::string error;
    if (!parsePort(words[0], result.port, error)) return usageError(error);
    if (words.size() >= 2) {
        // screen's form: the device, then its speed.
        int16_t speed = result.port.kind == PortKind::serial ? lineSpeedOf(words[1]) : -1;
        // speed is also -1 for a port that is not serial, so "example.org:23 9600" ends here just
        // as an unknown rate does.
        if (words.size() > 2 || speed < 0) return usageError("unexpected argument '" + std::string(words[1]) + "'");
        // Added after all the options, so the speed behind the device wins: "-b 9600 /dev/ttyUSB0
        // 115200" runs at 115200.
        result.choices.push_back({settings::commSpeedItem, speed});
    }
    return result;
}

// A null or empty programName falls back to "kombu". helpText opens with this same text.
std::string usageText(const char* programName) {
    std::string name = programName && *programName ? programName : "kombu";
    return "usage: " + name + " [LINE OPTIONS]                    the user's shell in a pty is the host\n" + "       " +
           name + " [LINE OPTIONS] -- CMD [ARG...]    CMD in a pty is the host\n" + "       " + name +
           " [LINE OPTIONS] DEVICE [SPEED]     a serial device, e.g. /dev/ttyUSB0\n" + "       " + name +
           " [LINE OPTIONS] HOST:PORT          a TCP connection (also tcp:HOST:PORT)\n" + "       " + name +
           " [LINE OPTIONS] telnet:HOST[:PORT] a telnet connection\n" +
           "       (--scrollback N before the host: the back scroll keeps N rows, 200 to 10000)\n" + "       " + name +
           " --terminfo                        print the terminfo entry of TERM=kombu (for tic)\n" + "       " + name +
           " --help | --version\n" + "The keys, the services, the settings and the files: man kombu\n";
}

// clang-format off
std::string helpText(const char* programName, const std::string& settingsFile) {
    std::string text = usageText(programName);
    text +=
        "\n"
        "A TCP host that opens with a telnet negotiation, and any host on port 23,\n"
        "is spoken to in telnet.\n"
        "\n"
        "Line options, for this run only (the settings file keeps its own values\n"
        "unless they are changed on the communication settings screen):\n";
    for (const LineOption& option : lineOptions) {
        std::string flag = option.words == nullptr ? "  -b, --speed N" : "      --" + std::string(option.name) + " ";
        if (option.words != nullptr) {
            for (int i = 0; i < option.wordCount; ++i) flag += std::string(i == 0 ? "" : "|") + option.words[i].text;
        }
        // Pads to column 30 with at least two spaces after the flag. "      --bits 8|7|6|5" has 20
        // characters and grows to 30; the --code flag has 36 and becomes 38, so its meaning starts
        // further right.
        flag.resize(std::max<std::size_t>(flag.size() + 2, 30), ' ');
        text += flag + option.meaning + "\n";
        // The rates are too many for the flag column and get a line of their own.
        if (option.words == nullptr) text += "    " + acceptedValues(option) + "\n";
    }
    text +=
        "      --ambiguous narrow|wide  East Asian ambiguous characters (Greek,\n"
        "                               Cyrillic, box drawing) on a UTF-8 host: one\n"
        "                               column, as Linux counts them, or two\n"
        "\n"
        "Which code: sjis Shift-JIS, dec DEC Kanji, utf8 UTF-8, eucjp EUC-JP, jis\n"
        "ISO-2022-JP.  utf8 for today's Linux and BSD hosts and their serial consoles\n"
        "(kombu -b 115200 --code utf8 /dev/ttyUSB0); eucjp for older Japanese UNIX;\n"
        "jis for news, mail and IRC in ISO-2022-JP; sjis or dec for hosts that speak\n"
        "the PC-9801's own codes.  A program in a pty speaks its locale's code\n"
        "whatever sjis or dec says.\n";
    text +=
        "\n"
        "File transfer (lrzsz for ZMODEM, YMODEM, XMODEM; gkermit for Kermit):\n"
        "      --zmodem on|off         a host's sz or rz starts a ZMODEM transfer by\n"
        "                              itself (on unless turned off)\n"
        "      --download-dir DIR      where received files go (the current folder)\n"
        "\n"
        "Keys: SHIFT+F10 leaves KOMBU (it asks first); SHIFT+F9 the communication\n"
        "settings, SHIFT+F8 the function settings; CTRL+F5 (or Pause/Break) sends a\n"
        "BREAK; CTRL+F3 sends a file and CTRL+F4 receives one; RETURN connects again\n"
        "to a network host that has gone.\n"
        "\n"
        "Settings file: " +
        settingsFile + "\n";
    return text;
}
// clang-format on

std::string describePort(const PortChoice& choice) {
    switch (choice.kind) {
    case PortKind::serial: return choice.device;
    case PortKind::tcp:
        // A colon in the host means a v6 address, whose brackets splitHostPort removed. They are
        // put back, so "::1" and "23" read "[::1]:23" again.
        return (choice.host.find(':') != std::string::npos ? "[" + choice.host + "]" : choice.host) + ":" +
               choice.service;
    case PortKind::pty: break;
    }
    // Only the program's name is shown, without its arguments.
    return choice.command.empty() ? std::string("the shell") : choice.command.front();
}

// Tries the places in a fixed order and takes the first that serves: the portable file,
// xdgConfigHome, home, passwordHome. The pointers may be null, and an empty string fails the test
// for a leading slash and falls through to the next.
ParameterLocation parameterLocation(const std::string& executableDir, bool portableFileExists,
                                    const char* xdgConfigHome, const char* home, const char* passwordHome) {
    ParameterLocation location;
    if (portableFileExists) {
        // folderToCreate stays empty, since the folder that holds the portable file is already
        // there.
        location.programPath = executableDir + "/KOMBU.EXE";
        return location;
    }
    std::string base;
    // Folders count only when absolute: a relative one would be wherever the
    // program happened to start.
    if (xdgConfigHome && xdgConfigHome[0] == '/') {
        // Used as it is, being a configuration folder already; the two home folders below get
        // "/.config" added.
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
    // With trailing slashes gone, "/cfg//" gives the folder "/cfg/kombu" and the program path
    // "/cfg/kombu/KOMBU.EXE". The folder is only named here; creating it is left to the caller.
    location.folderToCreate = base + "/kombu";
    location.programPath = location.folderToCreate + "/KOMBU.EXE";
    return location;
}

}  // namespace kombu::posix
