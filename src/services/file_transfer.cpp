// File transfer: ZMODEM, YMODEM, XMODEM and Kermit, by programs the machine
// joins to the line.  A host's sz or rz starts one by itself; CTRL+f3 sends
// and CTRL+f4 receives by hand.  While it runs the 25th row shows how far the
// file has got; ESC stops it and SHIFT+f10 still asks its question.
#include <array>
#include <cstdio>
#include <cstring>

#include "core/control_codes.h"
#include "core/core.h"
#include "core/platform.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "services/services.h"
#include "settings/settings.h"

namespace kombu::services {

namespace {

constexpr int16_t promptRow = 12;
constexpr int maxTransferNames = 16;
constexpr uint32_t progressStepMs = 250;  // the 25th row is drawn anew a few times a second
constexpr uint16_t progressTicks = 14;    // vertical syncs in that time

struct Protocol {
    uint8_t key;  // typed on the choice
    const char* label;
    const char* sender;  // program and its first option
    const char* senderOption;
    const char* receiver;
    const char* receiverOption;
    int16_t receiverNeedsName;  // XMODEM carries no name: the user gives it
    int16_t kermit;             // gkermit, not lrzsz
    int16_t zmodem;             // takes the escaping of controls
};

constexpr std::array<Protocol, 5> protocols{{
    {'Z', "ZMODEM", "sz", nullptr, "rz", "--restricted", 0, 0, 1},
    {'Y', "YMODEM", "sb", nullptr, "rb", "--restricted", 0, 0, 0},
    {'1', "XMODEM-1K", "sx", "-k", "rx", nullptr, 1, 0, 0},
    {'X', "XMODEM", "sx", nullptr, "rx", nullptr, 1, 0, 0},
    {'K', "Kermit", "gkermit", "-s", "gkermit", "-r", 0, 1, 0},
}};
constexpr const Protocol& zmodem = protocols[0];

struct TransferWords {
    std::array<const char*, maxTransferNames + 8> arguments{};
    int16_t count = 0;
    int16_t firstName = 0;
};

void add(TransferWords& words, const char* word) {
    if (word != nullptr && words.count < static_cast<int16_t>(words.arguments.size()) - 1)
        words.arguments[words.count++] = word;
    words.arguments[words.count] = nullptr;
}

// The program and its options: lrzsz tells its progress with -vv.  ZMODEM
// escapes XON and XOFF (and CAN, DLE, CR-@-CR) of its own, so the data never
// pauses a line whose XON and XOFF are flow control; escaping every control
// (-e) would cost a quarter more bytes for nothing.
TransferWords programWords(const Protocol& protocol, int16_t sending) {
    TransferWords words;
    add(words, sending ? protocol.sender : protocol.receiver);
    if (protocol.kermit) {
        add(words, "-i");  // binary
        add(words, sending ? protocol.senderOption : protocol.receiverOption);
    } else {
        add(words, "-vv");
        add(words, sending ? protocol.senderOption : protocol.receiverOption);
    }
    words.firstName = words.count;
    return words;
}

// The names typed on the prompt: separated by blanks, a name with blanks in
// double quotes.  The buffer is cut in place.
void splitNames(char* text, TransferWords& words) {
    char* p = text;
    while (*p != 0) {
        while (*p == ' ') ++p;
        if (*p == 0) break;
        const bool quoted = *p == '"';
        if (quoted) ++p;
        char* start = p;
        while (*p != 0 && (quoted ? *p != '"' : *p != ' ')) ++p;
        const bool more = *p != 0;
        *p = 0;
        if (*start != 0) add(words, start);
        if (more) ++p;
    }
}

const char* missingPackageText(const Protocol& protocol) {
    return protocol.kermit ? "gkermit がありません　gkermit パッケージを入れてください"
                           : "sz/rz がありません　lrzsz パッケージを入れてください";
}

void showProgress(const Protocol& protocol, int16_t sending, const platform::TransferProgress& progress) {
    char done[24];
    if (progress.total != 0) {
        std::snprintf(done, sizeof done, "%lu/%lu", static_cast<unsigned long>(progress.done),
                      static_cast<unsigned long>(progress.total));
    } else {
        std::snprintf(done, sizeof done, "%lu", static_cast<unsigned long>(progress.done));
    }
    const unsigned long rate =
        progress.elapsedMs > 0 ? static_cast<unsigned long>(uint64_t{progress.done} * 1000 / progress.elapsedMs) : 0;
    char text[160];
    std::snprintf(text, sizeof text, "%s%s %s %sﾊﾞｲﾄ %luB/s ESC:中止", protocol.label, sending ? "送信" : "受信",
                  progress.name, done, rate);
    display::showSystemMessage(text);
}

void showOutcome(int16_t sending, const platform::TransferResult& result) {
    char text[160];
    if (result.stopped) {
        std::snprintf(text, sizeof text, "転送を中止しました%s",
                      result.partialRemoved ? "　途中のファイルは消しました" : "");
    } else if (result.lineGone && !result.succeeded) {
        std::snprintf(text, sizeof text, "転送中に回線が切断されました%s",
                      result.partialRemoved ? "　途中のファイルは消しました" : "");
    } else if (result.succeeded == 0) {
        std::snprintf(text, sizeof text, "転送に失敗しました%s",
                      result.partialRemoved ? "　途中のファイルは消しました" : "");
    } else if (sending) {
        std::snprintf(text, sizeof text, "送信終了");
    } else if (result.filesKept == 0) {
        std::snprintf(text, sizeof text, "受信終了　ファイルはありません");
    } else if (result.renamed != 0) {
        std::snprintf(text, sizeof text, "受信終了　同じ名前があるので %s として保存", result.lastName);
    } else if (result.filesKept == 1) {
        std::snprintf(text, sizeof text, "受信終了　%s", result.lastName);
    } else {
        std::snprintf(text, sizeof text, "受信終了　%s ほか %u 個", result.lastName,
                      static_cast<unsigned>(result.filesKept - 1));
    }
    display::showSystemMessage(text);
    platform::writeConsole("\x07");
}

// The transfer under way, until the program ends: ESC stops it, SHIFT+f10
// asks whether to leave (and stops it when the answer is yes).  Returns 1
// when the exit was confirmed.
int16_t followTransfer(const Protocol& protocol, int16_t sending) {
    int16_t exitConfirmed = 0;
    uint32_t shownStep = 0xFFFFFFFF;
    char shownName[platform::transferNameBytes] = {};
    for (;;) {
        const platform::TransferProgress progress = platform::transferProgress();
        if (progress.running == 0) break;
        const uint32_t step = progress.elapsedMs / progressStepMs;
        if (step != shownStep || std::strcmp(shownName, progress.name) != 0) {
            shownStep = step;
            std::memcpy(shownName, progress.name, sizeof shownName);
            showProgress(protocol, sending, progress);
        }
        const int16_t stop = sendStopKey();
        if (stop == sendStoppedByUser) platform::stopTransfer();
        if (stop == sendExitConfirmed) {
            exitConfirmed = 1;
            platform::stopTransfer();
        }
        // The vertical sync wakes the wait a few times a second, whatever the program says.
        if (line::state.tickWaitActive == 0) line::startTickWait(progressTicks);
        platform::waitForInterrupt();
    }
    showOutcome(sending, platform::finishTransfer());
    return exitConfirmed;
}

// Runs the program on the line the machine holds for it.  'asked': the host
// started the session, which is cancelled if the program cannot run.
int16_t runTransfer(const Protocol& protocol, int16_t sending, const TransferWords& words, int16_t asked) {
    const int16_t started = platform::startTransfer(words.arguments.data(), words.firstName, sending ? 0 : 1);
    if (started != platform::transferStarted) {
        if (asked) {
            platform::rs232DeclineTransfer();
        } else {
            platform::finishTransfer();
        }
        display::showSystemMessage(started == platform::transferProgramMissing ? missingPackageText(protocol)
                                                                               : "転送を始められません");
        platform::writeConsole("\x07");
        return 0;
    }
    return followTransfer(protocol, sending);
}

// The line taken from the screen for a transfer started by a key: what the
// host sent before goes to the screen first.  0 when ESC gave up the wait.
int16_t takeLineForTransfer() {
    platform::rs232WantTransferLine();
    while (platform::rs232TransferLineReady() == 0) {
        core::serviceReceive();
        if (sendStopKey() != sendGoesOn) {
            platform::finishTransfer();
            return 0;
        }
        if (line::state.tickWaitActive == 0) line::startTickWait(progressTicks);
        if (line::bytesWaiting() == 0) platform::waitForInterrupt();
    }
    return 1;
}

// The protocol chosen on the 25th row by its letter; nullptr on ESC.
const Protocol* chooseProtocol(int16_t sending) {
    display::showSystemMessage(sending ? "送信: Z=ZMODEM Y=YMODEM 1=XMODEM-1K X=XMODEM K=Kermit ESC=中止"
                                       : "受信: Z=ZMODEM Y=YMODEM 1=XMODEM-1K X=XMODEM K=Kermit ESC=中止");
    for (;;) {
        uint8_t shift = 0;
        const keyboard::KeyCode key = keyboard::readKey(&shift);
        if (key == keyboard::keys::escape) {
            display::clearSystemMessage();
            return nullptr;
        }
        const uint8_t letter = key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 0x20) : static_cast<uint8_t>(key);
        for (const Protocol& protocol : protocols) {
            if (key < 0x100 && protocol.key == letter) {
                display::clearSystemMessage();
                return &protocol;
            }
        }
    }
}

// Asks for the file(s) to send; RET with at least one name gives 1.
int16_t promptSendNames(const char* title, TransferWords& words) {
    sendFileName.fill(0);
    if (settings::promptLine(promptRow, title, sendFileName.data()) != keyboard::keys::returnKey) return 0;
    sendFileName.back() = 0;
    const int16_t before = words.count;
    splitNames(sendFileName.data(), words);
    return words.count > before ? 1 : 0;
}

}  // namespace

int16_t serviceTransferRequest() {
    const uint8_t asked = platform::rs232TransferAsked();
    if (asked == platform::transferNotAsked) return 0;
    if (asked == platform::transferHostSends) {
        if (platform::rs232TransferLineReady() == 0) return 0;
        return runTransfer(zmodem, 0, programWords(zmodem, 0), 1);
    }
    // The host's rz waits: the user names what to send, or declines.
    TransferWords words = programWords(zmodem, 1);
    if (promptSendNames("ホストが受信を待っています　送信ファイル名入力", words) == 0) {
        platform::rs232DeclineTransfer();
        display::showSystemMessage("ファイル送信を断りました");
        return 0;
    }
    // The line is still held for the host's session: it is ready once the
    // reader, woken by the prompt's end, has stopped again.
    while (platform::rs232TransferLineReady() == 0) {
        if (sendStopKey() != sendGoesOn) {
            platform::rs232DeclineTransfer();
            return 0;
        }
        if (line::state.tickWaitActive == 0) line::startTickWait(progressTicks);
        platform::waitForInterrupt();
    }
    return runTransfer(zmodem, 1, words, 1);
}

int16_t transferByKey(int16_t sending) {
    const Protocol* protocol = chooseProtocol(sending);
    if (protocol == nullptr) return 0;
    TransferWords words = programWords(*protocol, sending);
    if (sending) {
        if (promptSendNames("送信ファイル名入力", words) == 0) return 0;
    } else if (protocol->receiverNeedsName) {
        // One name, blanks and all: XMODEM carries a single file.
        sendFileName.fill(0);
        if (settings::promptLine(promptRow, "受信ファイル名入力", sendFileName.data()) != keyboard::keys::returnKey)
            return 0;
        sendFileName.back() = 0;
        if (sendFileName[0] == 0) return 0;
        if (std::strchr(sendFileName.data(), '/') != nullptr) {
            display::showSystemMessage("受信ファイル名に / は使えません");
            return 0;
        }
        add(words, sendFileName.data());
    }
    if (takeLineForTransfer() == 0) return 0;
    return runTransfer(*protocol, sending, words, 0);
}

}  // namespace kombu::services
