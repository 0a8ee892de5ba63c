// A pty host: the line's code on the terminal's side, the child's on the
// other, and the conversion between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kombu::posix {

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

}  // namespace kombu::posix
