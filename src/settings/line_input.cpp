// The one-line text field for Shift-JIS text and the framed prompt built on
// it.  The cursor moves and deletes whole characters: a double-byte
// character is never split.
#include <array>
#include <cstring>

#include "display/display.h"
#include "kanji/kanji.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "settings/settings.h"

namespace kombu::settings {

namespace {

using keyboard::KeyCode;

using keyboard::keys::backspace;
using keyboard::keys::ctrlD;
using keyboard::keys::ctrlE;
using keyboard::keys::ctrlG;
using keyboard::keys::ctrlS;
using keyboard::keys::ctrlX;

// Callers hand in buffers of 80 bytes (a send-string slot, a file name): at
// most 79 bytes of text and the NUL go back into them.
constexpr int16_t callerBufferSize = 80;
constexpr int16_t editBufferSize = 81;

enum : uint8_t { singleByte = 0, leadByte = 1, trailByte = 2 };

struct EditField {
    std::array<char, editBufferSize> text;
    std::array<uint8_t, editBufferSize + 1> classes;  // one per text byte, then 0
    int16_t length;
    int16_t cursor;
};

uint8_t byteAt(const EditField& field, int16_t offset) { return static_cast<uint8_t>(field.text[offset]); }

void classify(EditField& field) {
    field.classes.fill(singleByte);
    for (int16_t i = 0; i < field.length; ++i) {
        // A lead byte with nothing behind it (only a damaged string ends so)
        // counts as a single byte, so the cursor never steps past the end.
        if (kanji::isShiftJisLeadByte(byteAt(field, i)) && i + 1 < field.length) {
            field.classes[i] = leadByte;
            field.classes[++i] = trailByte;
        }
    }
}

void load(EditField& field, const char* text) {
    field.text.fill(0);
    // The caller's buffer is 80 bytes: read no further, even without a NUL.
    field.length = static_cast<int16_t>(strnlen(text, callerBufferSize));
    std::memcpy(field.text.data(), text, field.length);
    field.cursor = field.length;
    classify(field);
}

void store(const EditField& field, char* text) {
    int16_t count = field.length;
    if (count > callerBufferSize - 1) {
        count = callerBufferSize - 1;
        // Cut before a lead byte whose trail would not fit.
        if (field.classes[count - 1] == leadByte) --count;
    }
    std::memcpy(text, field.text.data(), count);
    text[count] = '\0';
}

void insertBytes(EditField& field, const uint8_t* bytes, int16_t count) {
    std::memmove(&field.text[field.cursor + count], &field.text[field.cursor], field.length - field.cursor);
    for (int16_t i = 0; i < count; ++i) field.text[field.cursor + i] = static_cast<char>(bytes[i]);
    field.length = static_cast<int16_t>(field.length + count);
    field.text[field.length] = '\0';
    field.cursor = static_cast<int16_t>(field.cursor + count);
    classify(field);
}

// Removes count bytes at offset and blanks the cells the text no longer covers.
void deleteBytes(EditField& field, int16_t offset, int16_t count, int16_t column, int16_t row) {
    std::memmove(&field.text[offset], &field.text[offset + count], field.length - offset - count);
    field.length = static_cast<int16_t>(field.length - count);
    std::memset(&field.text[field.length], 0, count);
    classify(field);
    display::moveCursorAbsolute(static_cast<int16_t>(column + field.length), row);
    display::putTerminalString(count == 2 ? "  " : " ");
}

int16_t characterSizeBefore(const EditField& field) { return field.classes[field.cursor - 1] == trailByte ? 2 : 1; }

int16_t characterSizeAt(const EditField& field) { return field.classes[field.cursor] == leadByte ? 2 : 1; }

bool printableSingleByte(KeyCode key) { return (key >= 0x20 && key <= 0x7E) || (key >= 0xA1 && key <= 0xDF); }

}  // namespace

uint16_t lineInput(int16_t allowUpDown, int16_t column, int16_t row, int16_t maxLen, char* text) {
    // The edit buffer holds no more than the caller's buffer can take back.
    if (maxLen > callerBufferSize) maxLen = callerBufferSize;

    EditField field;
    load(field, text);

    for (;;) {
        display::hideCursor();
        display::moveCursorAbsolute(column, row);
        display::putTerminalString(field.text.data());
        display::moveCursorAbsolute(static_cast<int16_t>(column + field.cursor), row);
        display::showCursor();

        uint8_t shift = 0;
        KeyCode key = keyboard::readKey(&shift);
        if (key == ctrlE) key = keyboard::keys::up;
        if (key == ctrlX) key = keyboard::keys::down;

        if (key == keyboard::keys::escape) return key;
        if (key == keyboard::keys::returnKey) {
            store(field, text);
            return key;
        }
        if (key == keyboard::keys::up || key == keyboard::keys::down) {
            if (allowUpDown == 1) {
                store(field, text);
                return key;
            }
        } else if (key == keyboard::keys::left || key == ctrlS) {
            if (field.cursor > 0) field.cursor = static_cast<int16_t>(field.cursor - characterSizeBefore(field));
        } else if (key == keyboard::keys::right || key == ctrlD) {
            if (field.cursor < field.length) field.cursor = static_cast<int16_t>(field.cursor + characterSizeAt(field));
        } else if (key == backspace) {
            if (field.cursor > 0) {
                const int16_t size = characterSizeBefore(field);
                field.cursor = static_cast<int16_t>(field.cursor - size);
                deleteBytes(field, field.cursor, size, column, row);
            }
        } else if (key == keyboard::keys::del || key == keyboard::keys::f7 || key == ctrlG) {
            // f7, Remove, is what a PC keyboard's Delete gives.
            if (field.cursor < field.length) deleteBytes(field, field.cursor, characterSizeAt(field), column, row);
        } else if (key >= 0x8000) {
            // A lead byte whose trail never came reads with a zero low byte:
            // inserting that NUL would cut the text short.
            const uint8_t pair[2] = {static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key & 0xFF)};
            if (pair[1] != 0 && field.length + 2 < maxLen) insertBytes(field, pair, 2);
        } else if (printableSingleByte(key)) {
            const uint8_t byte = static_cast<uint8_t>(key);
            if (field.length + 1 < maxLen) insertBytes(field, &byte, 1);
        }
    }
}

uint16_t promptLine(int16_t row, const char* title, char* text) {
    line::pauseHost();
    display::beginPopup();
    display::eraseRectangle(0, row, 79, static_cast<int16_t>(row + 2));
    drawFrame(0, row, 79, static_cast<int16_t>(row + 2));

    display::setColour(display::frameColour);
    display::moveCursorAbsolute(1, row);
    display::putTerminalString(title);
    display::setColour(display::textColour);
    display::showCursor();

    // 76 leaves room for 75 bytes of text.
    uint16_t key = lineInput(0, 1, static_cast<int16_t>(row + 1), 76, text);

    display::endPopup();
    line::resumeHost();
    return key;
}

}  // namespace kombu::settings
