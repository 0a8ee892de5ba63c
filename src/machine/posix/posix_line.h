// The line side of the real machine: which port stands behind the RS-232C
// BIOS, the pure pieces it is built from (the command line, the parameter
// file's folder, the serial settings, the code conversion for a pty host) and
// the rate of the vertical-sync timer.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kombu::posix {

// ---------------------------------------------------------------------------
// The port and the command line that names it
// ---------------------------------------------------------------------------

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
    std::string error;  // usageError: what was wrong
};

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

// ---------------------------------------------------------------------------
// The machine's port
// ---------------------------------------------------------------------------

// Which port the first initialisation opens; the entry calls it before the
// terminal runs.  'executableDir' locates the shipped terminfo entry.
void selectPort(const PortChoice& choice, const std::string& executableDir);
// Why the last initialisation failed ("" when it did not).
std::string lineOpenError();
// Ends the connection for good: closes the port, ends a pty child, stops the
// reader.  Tests use it to start afresh; the program's exit does it too.
void releasePort();

// ---------------------------------------------------------------------------
// A pty host's terminal type: TERM=kombu and where its entry is found
// ---------------------------------------------------------------------------

// The terminfo source of the kombu entry, built into the program.
extern const char kombuTerminfoSource[];

// Whether 'folder' holds a compiled kombu entry (k/kombu, or 6b/kombu where
// the database is hashed by letter code).
bool holdsKombuEntry(const std::string& folder);

// Compiles the built-in source with tic into 'folder' (made when missing);
// the entry replaces any old one in one step.  False when it could not.
bool compileKombuEntry(const std::string& folder);

// Where to find the entry, in order: beside the program (its build tree or
// a portable copy), the system's folders (TERMINFO, TERMINFO_DIRS, then the
// usual ones), the installed prefix's, the user's ~/.terminfo.  When none
// holds it, it is compiled into ~/.terminfo, or, without a home to write
// in, into a private folder 'scratch' names (made on demand, 'temporary'
// then set: removeTemporaryEntry takes it away).  Empty when there is no
// entry to be had.
struct TerminfoSearch {
    std::string besideProgram;
    std::vector<std::string> system;
    std::string installed;
    std::string home;     // ~/.terminfo, empty without a home
    std::string scratch;  // a mkdtemp template
};
TerminfoSearch terminfoSearch(const std::string& executableDir);
std::string findOrMakeKombuEntry(const TerminfoSearch& search, bool& temporary);
void removeTemporaryEntry(const std::string& folder);

// The child's environment: the given one without the variables that
// described the user's terminal (TERM, TERMINFO, TERMCAP, LINES, COLUMNS,
// TMUX, TERM_PROGRAM, COLORTERM, VTE_VERSION, KITTY_WINDOW_ID and the
// like), then TERM=kombu and TERMINFO for the folder that holds its entry;
// TERM=dumb, which claims nothing, when there is none.
std::vector<std::string> childEnvironment(const char* const* environment, const std::string& terminfoFolder);

// ---------------------------------------------------------------------------
// Serial settings from the BIOS's speed code and the 8251 mode byte
// ---------------------------------------------------------------------------

struct SerialLine {
    uint8_t speedCode = 7;       // the BIOS's speed code
    uint32_t bitsPerSecond = 0;  // the board's rate; 0: the speed code's
    uint8_t modeByte = 0x4E;     // the 8251 mode instruction
    bool xonXoff = true;
    bool rtsCts = false;
};

// Fills 't' (raw mode, speed, size, parity, stop bits, flow control) and
// returns true; false for a speed or mode byte the port cannot take.
bool serialTermios(const SerialLine& line, termios& t);

// Takes the bytes a tty delivers with PARMRK and gives the data bytes and the
// 8251 error bits (0x08 parity, 0x20 framing) their marks stood for.  Keeps
// the state of a mark split across reads.
class ParmrkFilter {
public:
    explicit ParmrkFilter(bool parityEnabled = false) : parityEnabled_(parityEnabled) {}
    void setParityEnabled(bool enabled) { parityEnabled_ = enabled; }
    uint8_t filter(const uint8_t* data, std::size_t size, std::string& out);

private:
    bool parityEnabled_;
    int marked_ = 0;  // bytes of a 0xFF mark seen so far
};

// ---------------------------------------------------------------------------
// A pty host: the line's code on the terminal's side, the child's on the other
// ---------------------------------------------------------------------------

enum class LineCode { shiftJis, decKanji };

// Half-width katakana and their sound marks, U+FF61..U+FF9F: single bytes
// 0xA1..0xDF in Shift-JIS, single-shifted (SS2 and the byte) in DEC Kanji.
bool isHalfWidthKana(char32_t character);

// True when the locale the environment gives the child speaks UTF-8.
bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

// The columns a character takes in the child's locale (wcwidth there; a
// UTF-8 locale of the C library when the child's own is none); -1 for a
// character the locale does not know.
int childColumns(char32_t character);

// A printable ASCII character that stands in one cell for a narrow character
// the line cannot carry in one (é as e, ’ as ', → as >), 0 when there is none.
char asciiStandIn(char32_t character);

// The child's output (UTF-8) in the line's code, each character taking on
// the terminal's screen the columns it takes in the child's locale:
//  - two columns: a double-byte character, the geta mark where the code has none;
//  - one column: the single byte the terminal shows (ASCII, half-width
//    katakana), a box-drawing element as the special graphic SO selects (its
//    nearest light form), else a one-cell stand-in (asciiStandIn, or '?');
//  - no column (combining marks, joiners): nothing.
// The converter shifts in for its graphics only while the child has not
// itself, and shifts out again before anything else and at the end of each
// read, so between reads the terminal's shift is the child's own.  A sequence
// cut at the end of one read is completed by the next.
class ToLineConverter {
public:
    void convert(const uint8_t* data, std::size_t size, LineCode code, std::string& out);

private:
    void deliver(uint32_t codePoint, LineCode code, std::string& out);
    void deliverGeta(LineCode code, std::string& out);
    void shiftOut(std::string& out);
    uint32_t pending_ = 0;  // code point bits gathered so far
    int needed_ = 0;        // continuation bytes still to come
    uint32_t minimum_ = 0;  // smallest code point the sequence may encode
    bool childShifted_ = false;   // the child's own SO is in force
    bool bridgeShifted_ = false;  // an SO of the converter's is in force
};

// The terminal's bytes in the line's code to what the child reads: UTF-8 when
// 'utf8', else the line's own bytes; the 8-bit CSI and SS3 the terminal sends
// become ESC [ and ESC O (every C1 control in DEC Kanji, where no pair can
// hold one, except SS2 before a half-width katakana).  In Shift-JIS 0x9B and
// 0x8F also lead double-byte characters: a pair counts as a character when
// the user has just typed it, or when its second byte could not end a key's
// sequence; otherwise it is the control.
class FromLineConverter {
public:
    explicit FromLineConverter(bool utf8) : utf8_(utf8) {}
    void convert(uint8_t byte, LineCode code, std::string& out);
    void noteTypedCharacter(uint8_t lead, uint8_t trail) { typedLead_ = lead; typedTrail_ = trail; }

private:
    void character(uint8_t lead, uint8_t trail, LineCode code, std::string& out);
    bool utf8_;
    int lead_ = -1;  // a first byte waiting for its second
    bool singleShifted_ = false;  // DEC Kanji SS2 waiting for its katakana
    int typedLead_ = -1;
    int typedTrail_ = -1;
};

// One character of the line's code in UTF-8 (a double-byte pair, or a single
// byte when 'second' is negative); the geta mark when it has none.
std::string lineCharacterToUtf8(LineCode code, uint8_t first, int second);

// ---------------------------------------------------------------------------
// Telnet
// ---------------------------------------------------------------------------

// A telnet connection's share of the protocol, over libtelnet: the data the
// peer's bytes carry, the replies its negotiation asks for, and what the
// terminal sends with its IAC doubled.  This side agrees to binary both
// ways, suppress-go-ahead and the peer's echo, and tells its terminal type
// (VT282, then VT220 and VT100 as the peer asks again) and a window of
// 80 x 24.  Not for two threads at once.
class TelnetSession {
public:
    TelnetSession();
    ~TelnetSession();
    TelnetSession(const TelnetSession&) = delete;
    TelnetSession& operator=(const TelnetSession&) = delete;

    // What this side offers and asks for when the connection begins.
    void start(std::string& toPeer);
    void receive(const uint8_t* bytes, std::size_t size, std::string& data, std::string& toPeer);
    void send(const uint8_t* bytes, std::size_t size, std::string& toPeer);
    void sendBreak(std::string& toPeer);

    bool binaryToPeer() const { return binaryToPeer_; }
    bool binaryFromPeer() const { return binaryFromPeer_; }
    bool peerEchoes() const { return peerEchoes_; }

private:
    friend struct TelnetEvents;
    struct Library;
    void data(const char* bytes, std::size_t size);
    std::unique_ptr<Library> library_;
    std::string* data_ = nullptr;
    std::string* toPeer_ = nullptr;
    int terminalTypesSent_ = 0;
    bool binaryToPeer_ = false;
    bool binaryFromPeer_ = false;
    bool peerEchoes_ = false;
    bool afterCarriageReturn_ = false;  // a received CR, whose NUL the NVT adds, was the last data
};

// ---------------------------------------------------------------------------
// Vertical sync
// ---------------------------------------------------------------------------

// The PC-9801's 400-line display runs at about 56.4 Hz.
constexpr double vsyncRate = 56.42;

}  // namespace kombu::posix
