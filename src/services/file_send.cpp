// File send and macro files.  Both read DOS text files: a CR LF pair is one
// line end and a Ctrl-Z ends the file, so a file written on DOS or on Unix is
// sent and run alike.
#include <array>
#include <cctype>
#include <cstring>

#include "core/control_codes.h"
#include "core/core.h"
#include "core/platform.h"
#include "display/display.h"
#include "kanji/kanji.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "services/services.h"
#include "settings/settings.h"

namespace kombu::services {

namespace {

constexpr int16_t messageColumn = 70;
constexpr int16_t promptRow = 12;
constexpr int textEnd = -1;
using controls::CR;
using controls::LF;

// A text file read through DOS's text mode: a CR LF pair reads as one LF and
// a Ctrl-Z ends the file.
struct TextReader {
    int16_t file;    // the DOS handle, -1 when none
    int16_t ended;   // the end has been met, or a read failed
    int16_t failed;  // a read failed before the end
    int16_t count;   // bytes in buffer
    int16_t next;    // the next of them
    std::array<uint8_t, 128> buffer;
};

struct FileTexts {
    const char* notFound;
    const char* cannotOpen;
    const char* cannotRead;
};
constexpr FileTexts sendFileTexts{"送信ファイルが見つかりません", "送信ファイルを開けません",
                                  "送信ファイルを読み込めません"};
constexpr FileTexts macroFileTexts{"マクロファイルが見つかりません", "マクロファイルを開けません",
                                   "マクロファイルを読み込めません"};

// Opens the named file for reading; a file that cannot be opened is skipped
// with a word on the 25th row, so a mistyped name does not pass unseen.
TextReader openTextFile(const char* name, const FileTexts& texts) {
    TextReader reader{.file = -1, .ended = 1, .failed = 0, .count = 0, .next = 0, .buffer = {}};
    if (name[0] == 0) return reader;  // nothing named: nothing to say
    const int16_t file = platform::openFile(name, platform::FileAccess::readText);
    if (file < 0) {
        const bool missing = file == -platform::dosFileNotFound || file == -platform::dosPathNotFound;
        display::showSystemMessage(missing ? texts.notFound : texts.cannotOpen);
        return reader;
    }
    reader.file = file;
    reader.ended = 0;
    return reader;
}

// The file is closed; a read that failed is told instead of a normal end.
// Returns 1 when the file was read to its end.
int16_t closeTextFile(TextReader& reader, const FileTexts& texts) {
    platform::closeFile(reader.file);
    reader.file = -1;
    if (reader.failed == 0) return 1;
    display::showSystemMessage(texts.cannotRead);
    return 0;
}

// The next character, or textEnd.
int readTextChar(TextReader& reader) {
    if (reader.ended) return textEnd;
    if (reader.next == reader.count) {
        const int16_t got = platform::readFile(reader.file, reader.buffer.data(), uint16_t(reader.buffer.size()));
        reader.next = 0;
        reader.count = got > 0 ? got : 0;
        if (got <= 0) {
            reader.ended = 1;
            reader.failed = got < 0 ? 1 : 0;
            return textEnd;
        }
    }
    return reader.buffer[reader.next++];
}

// fgets over the reader: at most size - 1 bytes, up to and including an LF.
// Returns the count read, 0 at the end of the file.
int readTextLine(TextReader& reader, char* line, int size) {
    int count = 0;
    while (count < size - 1) {
        const int c = readTextChar(reader);
        if (c == textEnd) break;
        line[count++] = static_cast<char>(c);
        if (c == LF) break;
    }
    line[count] = 0;
    return count;
}

void showMessage(const char* text) { display::showMessageAt(messageColumn, 0, display::highlightColour, text); }

// Asks for a file name into the cleared name buffer; nullptr unless it ends with RET.
const char* promptFileName(const char* title) {
    sendFileName.fill(0);
    if (settings::promptLine(promptRow, title, sendFileName.data()) != keyboard::keys::returnKey) return nullptr;
    sendFileName.back() = 0;
    return sendFileName.data();
}

// The message a send ends with: the end of the file, or what stopped it.
const char* sendEnding(int16_t stop) {
    switch (stop) {
    case sendGoesOn: return "送信終了";
    case sendLineFailed: line::reportLineFailure(); return "送信失敗";
    case sendExitConfirmed:
        sendStringRun.exitConfirmed = 1;  // the caller ends the program
        return "送信中止";
    default: return "送信中止";
    }
}

bool startsWithIgnoringCase(const char* line, const char* word) {
    for (; *word != 0; ++line, ++word) {
        if (std::tolower(static_cast<unsigned char>(*line)) != std::tolower(static_cast<unsigned char>(*word))) {
            return false;
        }
    }
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The name after a dot command as sscanf(line, "<command> %s") takes it: only
// when the command word stands in lower case; it ends at a blank or the line end.
const char* takeFileName(const char* line, const char* command, char* name, int size) {
    const std::size_t length = std::strlen(command);
    if (std::strncmp(line, command, length) != 0) return nullptr;
    const char* p = line + length;
    while (isBlank(*p)) ++p;
    int count = 0;
    while (*p != 0 && !isBlank(*p)) {
        if (count == size - 1) return nullptr;  // cannot hold it
        name[count++] = *p++;
    }
    name[count] = 0;
    return count > 0 ? name : nullptr;
}

void runDotCommand(const char* line) {
    char name[macroLineBytes];
    if (startsWithIgnoringCase(line, ".filesend ")) {
        fileSend(takeFileName(line, ".filesend ", name, sizeof name));
    } else if (startsWithIgnoringCase(line, ".logopen ")) {
        logOpen(takeFileName(line, ".logopen ", name, sizeof name));
    } else if (startsWithIgnoringCase(line, ".logclose")) {
        logClose();
    }
}

}  // namespace

void fileSend(const char* name) {
    if (name == nullptr) {
        name = promptFileName("送信ファイル名入力");
        if (name == nullptr) return;
    }
    TextReader reader = openTextFile(name, sendFileTexts);
    if (reader.file < 0) return;

    showMessage("送信開始");
    int16_t stop = sendGoesOn;
    int c = readTextChar(reader);
    while (c != textEnd) {
        stop = sendStopKey();
        if (stop != sendGoesOn) break;
        // The host's XOFF holds the file; ESC still stops it.
        if (core::hostHoldsTerminal() == 1) {
            core::serviceReceive();
            continue;
        }
        uint16_t value = static_cast<uint16_t>(c);
        if (c == LF) {
            value = CR;  // dispatchKey adds the LF when sendCrLf asks for it
        } else if (kanji::isShiftJisLeadByte(static_cast<uint8_t>(c))) {
            const int trail = readTextChar(reader);
            if (trail == textEnd) break;  // a dangling lead byte is not sent
            value = static_cast<uint16_t>(c << 8 | trail);
        }
        // A host that does not read holds the file as long as it takes.
        stop = sendKeyPolled(value);
        if (stop != sendGoesOn) break;
        c = readTextChar(reader);
    }
    // A read that failed has told so; a send stopped or failed says so too.
    if (closeTextFile(reader, sendFileTexts) == 1 || stop != sendGoesOn) showMessage(sendEnding(stop));
}

void runMacroFile() {
    const char* name = promptFileName("マクロファイル名入力");
    if (name == nullptr) return;
    TextReader reader = openTextFile(name, macroFileTexts);
    if (reader.file < 0) return;

    line::watchReceivedText(true);
    char line[macroLineBytes];
    for (;;) {
        std::memset(line, 0, sizeof line);
        const int count = readTextLine(reader, line, macroPieceBytes + 1);
        if (count == 0 || reader.failed) break;  // a line cut short by a failed read is not run
        if (line[0] == '.') {
            runDotCommand(line);
        } else {
            if (line[count - 1] == LF) line[count - 1] = 0;
            runSendString(line);
        }
        if (sendStringRun.exitConfirmed) break;               // the user is leaving the program
        if (line::lineTakesKey() == line::lineFailed) break;  // nothing more can be sent
    }
    line::watchReceivedText(false);
    closeTextFile(reader, macroFileTexts);
}

}  // namespace kombu::services
