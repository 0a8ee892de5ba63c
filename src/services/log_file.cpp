// The log file: received (and optionally sent) bytes appended to a file of the
// user's naming, written in blocks of 128 bytes.
#include <cstdio>
#include <cstring>

#include "core/platform.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "services/services.h"
#include "settings/settings.h"

namespace kombu::services {

namespace {

constexpr int16_t messageColumn = 70;
constexpr int16_t promptRow = 12;

void writeBufferedBytes() {
    LogState& log = logFile;
    if (log.fillCount > 0 && log.file != nullptr) {
        std::fwrite(log.buffer.data(), 1, static_cast<std::size_t>(log.fillCount), log.file);
    }
    log.fillCount = 0;
}

}  // namespace

void logOpen(const char* name) {
    LogState& log = logFile;
    if (log.isOpen) return;
    if (name == nullptr) {
        if (settings::promptLine(promptRow, "ログファイル名入力", log.fileName.data()) != keyboard::keys::returnKey) return;
    } else {
        // A name that does not fit would open some other file: treat it as one
        // that cannot be opened.
        if (std::strlen(name) >= log.fileName.size()) return;
        std::strcpy(log.fileName.data(), name);
    }
    log.fileName.back() = 0;
    std::FILE* file = std::fopen(log.fileName.data(), "ab");
    if (file == nullptr) return;
    // The 128-byte buffer is the only one: what logByte has written is in the
    // file, so an exit from a signal loses at most what flushLogForExit writes.
    std::setvbuf(file, nullptr, _IONBF, 0);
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
    if (log.isOpen) writeBufferedBytes();
}

void logClose() {
    LogState& log = logFile;
    if (!log.isOpen) return;
    writeBufferedBytes();
    std::fclose(log.file);
    log.file = nullptr;
    log.isOpen = 0;
    display::showMessageAt(messageColumn, 0, display::highlightColour, "ログ終了");
    platform::writeConsole("\a");
}

int16_t isLogOpen() { return logFile.isOpen; }

void flushLogForExit() {
    LogState& log = logFile;
    std::FILE* file = log.file;
    if (!log.isOpen || file == nullptr) return;
    // Closed first, so a second way out (another signal) finds nothing to do.
    log.isOpen = 0;
    log.file = nullptr;
    const int16_t count = log.fillCount;
    log.fillCount = 0;
    if (count > 0 && count <= logBlockBytes) std::fwrite(log.buffer.data(), 1, static_cast<std::size_t>(count), file);
    std::fclose(file);
}

}  // namespace kombu::services
