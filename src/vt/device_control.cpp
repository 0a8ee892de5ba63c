// Device control strings.  The one kind understood places a text, given in
// hexadecimal, on the cursor's row or the host status line:
//   DCS selector ; column ; attributes Q hex-text ST
// The whole string is read before anything acts, so a CAN or SUB inside it
// leaves no trace.  User-defined keys and every other string are taken to
// their ST and dropped.
#include <algorithm>
#include <cstring>

#include "core/control_codes.h"
#include "display/display.h"
#include "kanji/kanji.h"
#include "settings/settings.h"
#include "vt/vt.h"

namespace kombu::vt {
namespace {

using display::screen;

constexpr char stringTerminator = static_cast<char>(controls::ST);
constexpr int16_t statusRow = 24;
constexpr uint16_t plainAttribute = 0xE1;

bool isDelimiter(char c, const char* delimiters) { return c != 0 && std::strchr(delimiters, c) != nullptr; }

// A tokenizer over the buffer: skips leading delimiters, ends the token at the
// next one (overwriting it with 0) and leaves cursor behind it.  nullptr when
// nothing but delimiters is left.
char* nextToken(char*& cursor, const char* delimiters) {
    while (isDelimiter(*cursor, delimiters)) ++cursor;
    if (*cursor == 0) return nullptr;
    char* token = cursor;
    while (*cursor != 0 && !isDelimiter(*cursor, delimiters)) ++cursor;
    if (*cursor != 0) *cursor++ = 0;
    return token;
}

int16_t leadingNumber(const char* field) {
    int16_t value = 0;
    readDecimal(field, value);
    return value;
}

int16_t hexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<int16_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int16_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int16_t>(c - 'a' + 10);
    return -1;
}

// Where the text's last character ends: the index of its last byte (the
// trail byte of a double-byte character), or -1 when the text shows none.
// Bytes pair as the writer pairs them: a lead byte with the next byte above 0x1F.
int lastCharacterEnd(const char* text) {
    int end = -1;
    bool leadHeld = false;
    for (int i = 0; text[i] != 0; ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (leadHeld) {
            if (byte > 0x1F) {
                end = i;
                leadHeld = false;
            }
        } else if (kanji::isShiftJisLeadByte(byte)) {
            leadHeld = true;
        } else if (byte > 0x1F) {
            end = i;
        }
    }
    return end;
}

// The text as received text is written, except that a last character which
// fits before the row's end does not wrap at once: a text that fits its row
// stays on it, and a clock right-aligned on the status line does not scroll
// the screen at every update.  Only a text longer than the space left wraps.
void putHostText(const char* text) {
    const int last = lastCharacterEnd(text);
    for (int i = 0; text[i] != 0; ++i) {
        const int16_t width = display::leadBytePending() ? 2 : 1;
        if (i != last || screen.wrapPending != 0 || screen.cursorColumn + width - 1 > screen.rightLimit) {
            display::putTerminalByte(static_cast<uint8_t>(text[i]));
            continue;
        }
        display::putTerminalByte(static_cast<uint8_t>(text[i]), display::RowEnd::noWrap);
    }
}

}  // namespace

void readDeviceControlString() {
    state.sequenceBuffer.fill(0);
    // Taken to its ST whatever its length; one longer than the buffer, or
    // broken off, has no effect.
    const auto capacity = static_cast<int16_t>(state.sequenceBuffer.size());
    if (readControlString(state.sequenceBuffer.data(), capacity, false) < 0) return;

    char* buffer = state.sequenceBuffer.data();
    char* firstSemicolon = std::strchr(buffer, ';');
    if (firstSemicolon == nullptr || std::strchr(firstSemicolon + 1, ';') == nullptr) return;
    // User-defined keys (DECUDK) are not supported.
    if (std::strchr(firstSemicolon + 1, '|') != nullptr) return;

    char* cursor = buffer;
    char* selectorField = nextToken(cursor, ";");
    char* columnField = selectorField ? nextToken(cursor, ";") : nullptr;
    char* attributeField = columnField ? nextToken(cursor, "Q") : nullptr;
    const char textDelimiters[] = {static_cast<char>(controls::ESC), stringTerminator, 0};
    char* text = attributeField ? nextToken(cursor, textDelimiters) : nullptr;
    if (text == nullptr) return;

    decodeHexText(text);
    uint16_t attribute = applyAttributeList(plainAttribute, attributeField, ";");
    placeHostText(leadingNumber(selectorField), saturate(leadingNumber(columnField) - 1), attribute, text);
}

void decodeHexText(char* text) {
    std::size_t count = std::strlen(text) / 2;  // a last odd digit is dropped
    for (std::size_t i = 0; i < count; ++i) {
        int16_t high = hexDigit(text[2 * i]);
        int16_t low = hexDigit(text[2 * i + 1]);
        int16_t value = high < 0 ? 0 : low < 0 ? high : static_cast<int16_t>(high * 16 + low);
        text[i] = static_cast<char>(value);
    }
    text[count] = 0;
}

void placeHostText(int16_t selector, int16_t column, uint16_t attribute, const char* text) {
    bool onStatusLine = settings::terminal.statusLineActive == 1;
    display::eraseLineFrom(selector == 0 && onStatusLine ? statusRow : screen.cursorRow, 0);

    // The host's main text goes on where it was, a Shift-JIS lead byte it
    // left pending included: that belongs to the main text, not to this one.
    const display::HostPlace kept = display::beginOwnText();
    display::textAttribute() = attribute;
    const int16_t row = onStatusLine ? statusRow : kept.cursorRow;
    display::moveCursorAbsolute(std::clamp(column, screen.leftLimit, screen.rightLimit), row);
    // Row 24 is reachable for this write alone, also while the console owns it:
    // a wrap or line feed on row 23 moves there instead of scrolling.
    screen.bottomMargin = statusRow;

    putHostText(text);

    display::endOwnText(kept);
}

}  // namespace kombu::vt
