// The line side of the real machine: which port stands behind the RS-232C
// BIOS, the pure pieces it is built from (the command line, the parameter
// file's folder, the serial settings, the code conversion for a pty host) and
// the rate of the vertical-sync timer.
#pragma once

#include <termios.h>

#include <cstdint>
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
};

// How the user names the port, as shown in messages ("/dev/ttyS0", "example.org:23", "sh").
std::string describePort(const PortChoice& choice);

enum class CommandLineAction { run, help, version, usageError };

struct CommandLine {
    CommandLineAction action = CommandLineAction::run;
    PortChoice port;
    std::string error;  // usageError: what was wrong
};

CommandLine parseCommandLine(int argc, const char* const* argv);
std::string usageText(const char* programName);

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
// Serial settings from the BIOS's speed code and the 8251 mode byte
// ---------------------------------------------------------------------------

// Fills 't' (raw mode, speed, size, parity, stop bits, flow control) and
// returns true; false for a speed code or mode byte the port cannot take.
bool serialTermios(uint8_t speedCode, uint8_t modeByte, bool xonXoff, termios& t);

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

// DEC Kanji has no half-width katakana: on such a line they travel as their
// full-width forms, a kana and the sound mark after it (ｶﾞ, ﾊﾟ) as the one
// composed character (ガ, パ) where Shift-JIS has it.
bool isHalfWidthKana(char32_t character);  // U+FF61..U+FF9F, the marks included
// The full-width form of a half-width kana or mark; 0 for any other character.
char32_t fullWidthKana(char32_t halfWidth);
// The composed full-width character of a half-width kana and a mark (ﾞ U+FF9E,
// ﾟ U+FF9F); 0 where there is none (ｱﾞ, ﾜﾞ).
char32_t composedKana(char32_t halfWidth, char32_t mark);

// Widens a stream of characters: each half-width kana waits for the next
// character to see whether a mark joins it.
class KanaWidener {
public:
    struct Output {
        char32_t characters[2] = {0, 0};
        int count = 0;
    };
    // What to pass on now for 'character' (any character; others unchanged).
    Output take(char32_t character);
    // The kana still waiting, when nothing more is coming for now.
    Output flush();
    bool holding() const { return held_ != 0; }

private:
    char32_t held_ = 0;
};

// True when the locale the environment gives the child speaks UTF-8.
bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

// The child's output (UTF-8) in the line's code.  A sequence cut at the end of
// one read is completed by the next; a character the line's code cannot carry
// becomes the geta mark.  In DEC Kanji a half-width kana at the end of a read
// waits for the next one (it may bring the mark) or for flush().
class ToLineConverter {
public:
    void convert(const uint8_t* data, std::size_t size, LineCode code, std::string& out);
    void flush(LineCode code, std::string& out);
    bool holding() const { return kana_.holding(); }

private:
    void deliver(uint32_t codePoint, LineCode code, std::string& out);
    void deliverGeta(LineCode code, std::string& out);
    KanaWidener kana_;
    uint32_t pending_ = 0;  // code point bits gathered so far
    int needed_ = 0;        // continuation bytes still to come
    int seen_ = 0;          // bytes of the pending sequence
    uint32_t minimum_ = 0;  // smallest code point the sequence may encode
};

// The terminal's bytes in the line's code to what the child reads: UTF-8 when
// 'utf8', else the line's own bytes; the 8-bit CSI and SS3 the terminal sends
// become ESC [ and ESC O (every C1 control in DEC Kanji, where no pair can
// hold one).  In Shift-JIS 0x9B and 0x8F also lead double-byte characters: a
// pair counts as a character when the user has just typed it, or when its
// second byte could not end a key's sequence; otherwise it is the control.
class FromLineConverter {
public:
    explicit FromLineConverter(bool utf8) : utf8_(utf8) {}
    void convert(uint8_t byte, LineCode code, std::string& out);
    void noteTypedCharacter(uint8_t lead, uint8_t trail) { typedLead_ = lead; typedTrail_ = trail; }

private:
    void character(uint8_t lead, uint8_t trail, LineCode code, std::string& out);
    bool utf8_;
    int lead_ = -1;  // a first byte waiting for its second
    int typedLead_ = -1;
    int typedTrail_ = -1;
};

// One character of the line's code in UTF-8 (a double-byte pair, or a single
// byte when 'second' is negative); the geta mark when it has none.
std::string lineCharacterToUtf8(LineCode code, uint8_t first, int second);

// ---------------------------------------------------------------------------
// Vertical sync
// ---------------------------------------------------------------------------

// The PC-9801's 400-line display runs at about 56.4 Hz.
constexpr double vsyncRate = 56.42;

}  // namespace kombu::posix
