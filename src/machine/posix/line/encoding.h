// A pty host: the line's code on the terminal's side, the child's on the
// other, and the conversion between them.  A host that speaks UTF-8, EUC-JP
// or ISO-2022-JP on any port: the terminal speaks Shift-JIS, the far end its
// own code, and the line converts both ways at the port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace kombu::posix {

enum class LineCode { shiftJis, decKanji, utf8, eucJp, iso2022Jp };

// The far end speaks a code of its own; the terminal's side is Shift-JIS.
constexpr bool isHostCode(LineCode code) {
    return code == LineCode::utf8 || code == LineCode::eucJp || code == LineCode::iso2022Jp;
}

// East Asian ambiguous characters (Greek, Cyrillic, ○, ※, the box drawing)
// on a UTF-8 line: one column, as Linux hosts count them, or two for a host
// whose locale counts them wide.  Set before the line converts anything.
void setAmbiguousWide(bool wide);
bool isEastAsianAmbiguous(char32_t character);
// The columns a character takes on a UTF-8 host: as in the child's locale,
// an ambiguous one two when the host counts those wide.
int hostColumns(char32_t character);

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
// A UTF-8 host on any port goes through the same conversion to Shift-JIS,
// with the host's widths (hostColumns) in place of the child's.
class ToLineConverter {
public:
    enum class Widths { child, host };
    explicit ToLineConverter(Widths widths = Widths::child) : widths_(widths) {}
    void convert(const uint8_t* data, std::size_t size, LineCode code, std::string& out);
    // The same into 'out', which holds outputBound(size) bytes; gives the count.
    static constexpr std::size_t outputBound(std::size_t size) { return 3 * size + 8; }
    std::size_t convert(const uint8_t* data, std::size_t size, LineCode code, uint8_t* out);

private:
    uint8_t* deliver(uint32_t codePoint, LineCode code, uint8_t* out);
    uint8_t* deliverGeta(LineCode code, uint8_t* out);
    uint8_t* shiftOut(uint8_t* out);
    Widths widths_;
    uint32_t pending_ = 0;        // code point bits gathered so far
    int needed_ = 0;              // continuation bytes still to come
    uint32_t minimum_ = 0;        // smallest code point the sequence may encode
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
    void noteTypedCharacter(uint8_t lead, uint8_t trail) {
        typedLead_ = lead;
        typedTrail_ = trail;
    }

private:
    void character(uint8_t lead, uint8_t trail, LineCode code, std::string& out);
    bool utf8_;
    int lead_ = -1;               // a first byte waiting for its second
    bool singleShifted_ = false;  // DEC Kanji SS2 waiting for its katakana
    int typedLead_ = -1;
    int typedTrail_ = -1;
};

// One character of the line's code in UTF-8 (a double-byte pair, or a single
// byte when 'second' is negative); the geta mark when it has none.
std::string lineCharacterToUtf8(LineCode code, uint8_t first, int second);

// A character the user typed or pasted that Shift-JIS has no place for went
// as the geta mark (keyboard side); the line's send side takes the count and
// tells the terminal as each such mark is sent, as for its own substitutions.
void noteSubstitutedCharacter();
unsigned takeTypedSubstitutions();

// ---- A host of its own code on any port ----

// Received EUC-JP or ISO-2022-JP to the Shift-JIS the terminal reads (a UTF-8
// host goes through ToLineConverter).  A pair, an SS2 or SS3 character or a
// designation cut at the end of one read is completed by the next.  What the
// code cannot be (a byte without its partner, an unknown designation) shows
// as one geta mark, and the next byte is taken as what it is; an 8-bit C1
// control of EUC-JP reaches the terminal in its 7-bit form.
class FromHostConverter {
public:
    static constexpr std::size_t outputBound(std::size_t size) { return 3 * size + 8; }
    std::size_t convert(const uint8_t* data, std::size_t size, LineCode code, uint8_t* out);

private:
    uint8_t* eucJp(uint8_t byte, uint8_t* out);
    uint8_t* iso2022Jp(uint8_t byte, uint8_t* out);
    enum class Set : uint8_t { ascii, kanji, kana };
    Set set_ = Set::ascii;  // ISO-2022-JP: what G0 holds now
    int first_ = -1;        // a pair's first byte waiting for its second
    int shift_ = 0;         // EUC-JP: 2 after SS2, 3 after SS3 (then first_ may wait too)
    // ISO-2022-JP: the escape sequence being read: 1 after ESC, 2 after
    // ESC $ or ESC (, 3 after ESC $ (; 'passing_' while the rest of a
    // sequence the terminal reads itself goes through unchanged.
    int escape_ = 0;
    uint8_t escapeBytes_[1] = {};
    enum class Passing : uint8_t { none, controlSequence, toFinal, string } passing_ = Passing::none;
};

// The Shift-JIS the terminal sends in the host's code.  Each character goes
// whole: on ISO-2022-JP a Kanji or katakana is wrapped in its designation
// and ends in ASCII.  A character the code cannot carry goes as the geta
// mark and is counted (substitutions).
class ToHostConverter {
public:
    static constexpr std::size_t mostPerByte = 16;
    // 'out' holds mostPerByte bytes; gives the count.
    std::size_t convert(uint8_t byte, LineCode code, uint8_t* out);
    unsigned takeSubstitutions() { return std::exchange(substitutions_, 0u); }

private:
    std::size_t character(uint8_t lead, uint8_t trail, LineCode code, uint8_t* out);
    std::size_t kana(uint8_t byte, LineCode code, uint8_t* out);
    std::size_t geta(LineCode code, uint8_t* out);
    int lead_ = -1;
    unsigned substitutions_ = 0;
};

}  // namespace kombu::posix
