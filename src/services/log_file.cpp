// The log file: received (and optionally sent) bytes appended to a file of the
// user's naming, written in blocks of 128 bytes.  A log that cannot be opened
// or written says so on the 25th row; a failed write ends the log there and
// then, so nothing goes on being lost unseen.
#include <cstring>

#include "core/platform.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "services/services.h"
#include "settings/settings.h"

namespace kombu::services {

namespace {

constexpr int16_t messageColumn = 70;

// The bytes the block takes before the one that fills it and is written.
uint16_t room(const LogState& log) {
    return log.fillCount < logBlockBytes - 1 ? static_cast<uint16_t>(logBlockBytes - 1 - log.fillCount) : 0;
}
constexpr int16_t promptRow = 12;

// 0, or minus the DOS error of the write.
int16_t writeBufferedBytes() {
    LogState& log = logFile;
    const int16_t count = log.fillCount;
    log.fillCount = 0;
    if (count <= 0 || log.file < 0) return 0;
    const int16_t written = platform::writeFile(log.file, log.buffer.data(), static_cast<uint16_t>(count));
    return written == count ? 0 : (written < 0 ? written : -platform::dosWriteFault);
}

void releaseLog() {
    LogState& log = logFile;
    log.isOpen = 0;
    log.file = -1;
    log.fillCount = 0;
}

// In place of "ログ終了": the log has ended, but not as the user asked.
void reportFailedWrite(int16_t error) {
    display::showSystemMessage(error == -platform::dosDiskFull
                                   ? "ディスクの空き領域が不足しています　ログを中止しました"
                                   : "ログファイルに書き込めません　ログを中止しました");
    platform::writeConsole("\a");
}

// The log is closed at once; what was written before stays in the file.
void stopAfterFailure(int16_t error) {
    platform::closeFile(logFile.file);
    releaseLog();
    reportFailedWrite(error);
}

}  // namespace

void logOpen(const char* name) {
    LogState& log = logFile;
    if (log.isOpen) return;
    if (name == nullptr) {
        if (settings::promptLine(promptRow, "ログファイル名入力", log.fileName.data()) != keyboard::keys::returnKey)
            return;
    } else {
        // A name that does not fit would open some other file: treat it as one
        // that cannot be opened.
        if (std::strlen(name) >= log.fileName.size()) {
            display::showSystemMessage("ログファイルを開けません");
            return;
        }
        std::strcpy(log.fileName.data(), name);
    }
    log.fileName.back() = 0;
    if (log.fileName[0] == 0) return;  // nothing named, nothing to open
    const int16_t file = platform::openFile(log.fileName.data(), platform::FileAccess::appendText);
    if (file < 0) {
        display::showSystemMessage("ログファイルを開けません");
        return;
    }
    // The 128-byte buffer is the only one: what logByte has written is in the
    // file, so an exit from a signal loses at most what flushLogForExit writes.
    log.file = file;
    log.fillCount = 0;
    log.isOpen = 1;
    display::showMessageAt(messageColumn, 0, display::highlightColour, "ログ開始");
    platform::writeConsole("\a");
}

void logByte(uint8_t byte) {
    LogState& log = logFile;
    if (log.fillCount == 0) log.buffer.fill(0);
    if (log.fillCount < logBlockBytes) {
        log.buffer[log.fillCount++] = byte;
        if (log.fillCount < logBlockBytes) return;
    }
    if (!log.isOpen) return;
    const int16_t written = writeBufferedBytes();
    if (written != 0) stopAfterFailure(written);
}

uint16_t logRoomBeforeBlock() {
    const LogState& log = logFile;
    return log.isOpen ? room(log) : uint16_t{0xFFFF};
}

void logBytes(const uint8_t* bytes, uint16_t count) {
    LogState& log = logFile;
    if (count == 0) return;
    if (log.fillCount == 0) log.buffer.fill(0);
    if (count > room(log)) {
        // Not the caller's promise: byte by byte, so a full block is written as ever.
        for (uint16_t i = 0; i < count; ++i) logByte(bytes[i]);
        return;
    }
    std::memcpy(log.buffer.data() + log.fillCount, bytes, count);
    log.fillCount = static_cast<int16_t>(log.fillCount + count);
}

void logClose() {
    LogState& log = logFile;
    if (!log.isOpen) return;
    int16_t result = writeBufferedBytes();
    const int16_t closed = platform::closeFile(log.file);
    if (result == 0) result = closed;
    releaseLog();
    if (result != 0) {
        reportFailedWrite(result);
        return;
    }
    display::showMessageAt(messageColumn, 0, display::highlightColour, "ログ終了");
    platform::writeConsole("\a");
}

int16_t isLogOpen() { return logFile.isOpen; }

void flushLogForExit() {
    LogState& log = logFile;
    const int16_t file = log.file;
    if (!log.isOpen || file < 0) return;
    // Closed first, so a second way out (another signal) finds nothing to do.
    log.isOpen = 0;
    log.file = -1;
    const int16_t count = log.fillCount;
    log.fillCount = 0;
    if (count > 0 && count <= logBlockBytes) platform::writeFile(file, log.buffer.data(), static_cast<uint16_t>(count));
    platform::closeFile(file);
}

}  // namespace kombu::services
