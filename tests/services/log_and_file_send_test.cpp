/*
 * Drives logging to a file, sending a file and running a macro file on a simulated machine, and
 * checks the file contents, the bytes sent, the message area, the system message row and the bell.
 * A test builds a fresh fixture, queues keys and host output, then makes the service call, which
 * reads its prompt answers from that queue and returns when it is done. So answers must be queued
 * before the call, and events in the middle of a send are set up as hooks or as replies to bytes
 * sent. Reading the sent bytes or the console text through the scenario also empties them, so each
 * check covers what came since the last one.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/core.h"
#include "display/display.h"
#include "kanji/kanji.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "services/services.h"
#include "services_fixture.h"
#include "settings/settings.h"

namespace kombu::testing {

namespace {

// Opens the line with XON/XOFF and DEC kanji both off. A test that needs other settings must
// change them after building this, since the constructor would overwrite them.
struct Files {
    Scenario s;
    MachineFiles folder;
    Files() {
        settings::terminal.xonXoff = 0;  // prompts then leave the line alone
        settings::terminal.decKanji = 0;
        s.openLine();
    }
    std::string path(const char* name) const { return folder.path(name); }
    // The message area: the 8 bytes of row 0 from column 70.
    std::string message() const {
        // The messages are four two-byte characters, which fill the 8 bytes exactly. A row shorter
        // than 70 bytes would make substr throw.
        std::string text = s.row(0, true).substr(70, 8);
        // Zero bytes count as blanks, so an area of zeros, spaces or a mix of both reads as no
        // message.
        for (char& c : text) c = c == 0 ? ' ' : c;
        return text == std::string(8, ' ') ? "" : text;
    }
    // A message of the terminal's own on the 25th row, "" when none stands there.
    std::string systemMessage() const {
        // This test must come first: on a blank row the search below finds nothing, and substr
        // would throw instead of giving "".
        if (display::systemMessage.shown == 0) return "";
        std::string text = s.row(24).substr(4);  // after the XOFF indicator's columns
        return text.substr(text.find_first_not_of(' '));
    }
    // Types a name into a prompt and ends it with RET.
    void answerPrompt(const std::string& text) {
        // This only queues the keys; the service called next takes them. Where two prompts follow
        // each other, their answers are queued in the same order.
        s.type(text);
        s.key(keyboard::keys::returnKey);
    }
};

}  // namespace

// Bytes reach the file in blocks of 128, and the close writes what is left over. The start and the
// end of the log each set a message and ring the bell once.
TEST(LogFile, WritesWholeBlocksUntilClosed) {
    Files f;
    services::logOpen(f.path("log").c_str());
    EXPECT_EQ(services::isLogOpen(), 1);
    EXPECT_EQ(f.message(), "ログ開始");
    EXPECT_EQ(f.s.machine().consoleOutput, "\a");

    std::string received;
    // 130 bytes are one block and two more. The letters repeat every 26 bytes, which does not
    // divide 128, so a block written twice or out of place would show.
    for (int i = 0; i < 130; ++i) received.push_back(static_cast<char>('A' + i % 26));
    f.s.host(received).receive();
    // Read while the log is still open: the last two bytes are held back until logClose.
    EXPECT_EQ(f.folder.read("log"), received.substr(0, 128));

    services::logClose();
    EXPECT_EQ(services::isLogOpen(), 0);
    EXPECT_EQ(f.folder.read("log"), received);
    EXPECT_EQ(f.message(), "ログ終了");
    // The field is read directly here, which does not empty it, so the bell of the start still
    // stands before that of the end.
    EXPECT_EQ(f.s.machine().consoleOutput, "\a\a");
}

TEST(LogFile, AppendsToAnExistingFile) {
    Files f;
    f.folder.write("log", "old|");
    services::logOpen(f.path("log").c_str());
    f.s.host("new").receive();
    services::logClose();
    EXPECT_EQ(f.folder.read("log"), "old|new");
}

// A close without a log rings no bell. A second open leaves the first log in use and does not even
// create the other file.
TEST(LogFile, OpenWhileOpenAndCloseWhileClosedDoNothing) {
    Files f;
    services::logClose();
    EXPECT_EQ(f.s.machine().consoleOutput, "");
    services::logOpen(f.path("first").c_str());
    services::logOpen(f.path("second").c_str());
    f.s.host("x").receive();
    services::logClose();
    EXPECT_EQ(f.folder.read("first"), "x");
    EXPECT_FALSE(f.folder.exists("second"));
}

TEST(LogFile, PromptOffersThePreviousName) {
    Files f;
    f.answerPrompt(f.path("asked"));
    // A null name makes logOpen ask for one, and the answer is already in the key queue.
    services::logOpen(nullptr);
    f.s.host("1").receive();
    services::logClose();
    f.s.key(keyboard::keys::returnKey);  // the name is still there
    services::logOpen(nullptr);
    f.s.host("2").receive();
    services::logClose();
    // Both logs went to the same file, the second added to the first, which shows that RET alone
    // took the earlier name.
    EXPECT_EQ(f.folder.read("asked"), "12");

    // ESC gives the prompt up, although a usable name stands in it.
    f.s.key(keyboard::keys::escape);
    services::logOpen(nullptr);
    EXPECT_EQ(services::isLogOpen(), 0);
}

TEST(LogFile, ALogThatCannotBeOpenedSaysSo) {
    Files f;
    f.s.machine().openFailures[f.path("missing/log")] = platform::dosPathNotFound;
    f.s.machine().openFailures[f.path("read-only")] = platform::dosAccessDenied;
    // No open failure is set for this name; its 90 letters alone must lead to the same message as
    // the two DOS errors.
    const std::string tooLong = f.path(std::string(90, 'n').c_str());
    for (const std::string& name : {f.path("missing/log"), f.path("read-only"), tooLong}) {
        SCOPED_TRACE(name);
        // Drops earlier console output, so that the check below proves this failed open rings no
        // bell.
        f.s.console();
        services::logOpen(name.c_str());
        EXPECT_EQ(services::isLogOpen(), 0);
        EXPECT_EQ(f.systemMessage(), "ログファイルを開けません");
        EXPECT_EQ(f.message(), "");
        EXPECT_EQ(f.s.console(), "");
        display::clearSystemMessage();
    }
    // An empty answer to the prompt names nothing: nothing to say.
    services::logFile.fileName.fill(0);
    // With the stored name cleared, RET alone gives an empty name; otherwise it would accept the
    // one on offer.
    f.answerPrompt("");
    services::logOpen(nullptr);
    EXPECT_EQ(f.systemMessage(), "");
}

// A disk that fills up: the log stops there, says why, and is not reported
// as ended normally; what fitted stays in the file.
TEST(LogFile, AFailedWriteEndsTheLogWithAMessage) {
    struct Case {
        const char* name;
        int16_t error;      // how the write fails
        bool whileClosing;  // the failing write is the last block's, at logClose
        const char* message;
    };
    const Case cases[] = {
        {"disk full with a block", platform::dosDiskFull, false,
         "ディスクの空き領域が不足しています　ログを中止しました"},
        {"disk full at the close", platform::dosDiskFull, true,
         "ディスクの空き領域が不足しています　ログを中止しました"},
        {"write fault", platform::dosWriteFault, false, "ログファイルに書き込めません　ログを中止しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files f;
        services::logOpen(f.path("log").c_str());
        // Takes away the bell of the opening, so the single bell expected below belongs to the
        // failure.
        f.s.console();
        if (c.error == platform::dosWriteFault) {
            f.s.machine().writeFailure = platform::dosWriteFault;
        } else {
            // With room for 100 bytes the first block of 128 fails part way and 100 bytes stay.
            // With room for 129 that block fits, and the two bytes written at the close fail after
            // one, so 129 stay.
            f.s.machine().diskRoom = c.whileClosing ? 129 : 100;
        }
        f.s.host(std::string(130, 'a')).receive();
        if (c.whileClosing) {
            // The first block went out whole, so the log must still be open before the close meets
            // the full disk.
            EXPECT_EQ(services::isLogOpen(), 1);
            services::logClose();
        }
        EXPECT_EQ(services::isLogOpen(), 0);
        EXPECT_EQ(f.s.machine().filesOpen(), 0);
        EXPECT_EQ(f.systemMessage(), c.message);
        EXPECT_NE(f.message(), "ログ終了");
        EXPECT_EQ(f.s.console(), "\a");
        if (c.error == platform::dosDiskFull) {
            EXPECT_EQ(f.folder.read("log"), std::string(c.whileClosing ? 129 : 100, 'a'));
        }

        // Stopped cleanly: more bytes go nowhere, the LOG key opens a new log.
        f.s.host("more").receive();
        // The failure has already ended the log, so this close finds nothing to do and stays
        // silent.
        services::logClose();
        EXPECT_EQ(f.s.console(), "");
        f.s.machine().diskRoom = -1;
        f.s.machine().writeFailure = 0;
        services::logOpen(f.path("next").c_str());
        EXPECT_EQ(services::isLogOpen(), 1);
        services::logClose();
    }
}

// The way out of the program writes the buffered bytes and closes the log as logClose does, but
// with no bell. Calling it again, or logClose after it, must not write the tail twice.
TEST(LogFile, ExitFlushWritesTheRestQuietly) {
    Files f;
    services::logOpen(f.path("log").c_str());
    f.s.console();
    f.s.host("tail").receive();
    services::flushLogForExit();
    EXPECT_EQ(services::isLogOpen(), 0);
    EXPECT_EQ(f.folder.read("log"), "tail");
    EXPECT_EQ(f.s.console(), "");
    services::flushLogForExit();  // a second way out finds it done
    services::logClose();
    EXPECT_EQ(f.folder.read("log"), "tail");
}

// Either CR LF or a lone LF in the file becomes the terminal's line end: CR, or CR LF with
// sendCrLf. A last line without an end gets none, Ctrl-Z is not sent itself, and a lead byte with
// no second byte is dropped.
TEST(FileSend, TextLinesGoWithTheTerminalsLineEnd) {
    struct Case {
        const char* name;
        std::string file;
        int16_t sendCrLf;
        std::string sent;
    };
    // The literal after \x1a is split in two because 'c' and 'd' are hexadecimal digits and would
    // be taken into the escape.
    const Case cases[] = {
        {"DOS lines", "ab\r\ncd\r\n", 0, "ab\rcd\r"},
        {"Unix lines", "ab\ncd\n", 0, "ab\rcd\r"},
        {"with sendCrLf", "ab\r\ncd", 1, "ab\r\ncd"},
        {"lone CR kept", "a\rb", 0, "a\rb"},
        {"Ctrl-Z ends the file", "ab\r\n\x1a" "cd", 0, "ab\r"},
        {"Shift-JIS pair", "漢x", 0, "漢x"},
        {"dangling lead byte", "ab\x8a", 0, "ab"},
        {"empty file", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files f;
        settings::terminal.sendCrLf = c.sendCrLf;
        f.folder.write("send", c.file);
        services::fileSend(f.path("send").c_str());
        EXPECT_EQ(byteScript(f.s.sent()), byteScript(c.sent));
        EXPECT_EQ(f.message(), "送信終了");
    }
}

TEST(FileSend, KanjiFollowsTheLinesCode) {
    Files f;
    settings::terminal.decKanji = 1;
    f.folder.write("send", "漢");
    services::fileSend(f.path("send").c_str());
    uint16_t first = 0, second = 0;
    kanji::sjisToDecKanji(0x8A, 0xBF, first, second);
    // The braces make a string of these two bytes; with parentheses the first would be taken as a
    // repeat count.
    EXPECT_EQ(byteScript(f.s.sent()), byteScript(std::string{static_cast<char>(first), static_cast<char>(second)}));
}

TEST(FileSend, EscapeStopsItAndOtherKeysAreLost) {
    Files f;
    f.folder.write("send", "abcdef");
    memory_machine::respondWhenSent("b", "");
    // Runs as each byte goes out, which places the keys at an exact point of the send: 'q' after
    // the first byte is discarded, and ESC after the third is taken before 'd' goes.
    f.s.machine().onSend = [&](uint8_t b) {
        if (b == 'a') f.s.key("q");
        if (b == 'c') f.s.key(keyboard::keys::escape);
    };
    services::fileSend(f.path("send").c_str());
    EXPECT_EQ(f.s.sent(), "abc");
    EXPECT_EQ(f.message(), "送信中止");
}

TEST(FileSend, HostsXoffHoldsItAndEscapeStillWorks) {
    Files f;
    settings::terminal.xonXoff = 1;
    f.folder.write("send", "abc");
    // The host answers 'a' with XOFF, 600 bytes of output and then XON. The send must keep
    // receiving while it is held, or it would never come to the XON that releases it.
    memory_machine::respondWhenSent("a", "\x13" + std::string(600, '.') + "\x11");
    // 'b' may already be under way in the pacing batch that takes the XOFF.
    bool sentWhileHeld = false;
    // As 'b' is let through, the byte this really checks is 'c': it may go only once the XON has
    // cleared xoffReceived.
    f.s.machine().onSend = [&](uint8_t b) { sentWhileHeld |= b != 'b' && core::state.xoffReceived == 1; };
    services::fileSend(f.path("send").c_str());
    EXPECT_EQ(f.s.sent(), "abc");
    EXPECT_FALSE(sentWhileHeld);

    // Held for good: only ESC ends it.
    f.folder.write("send", "xyz");
    // No XON follows this time. ESC is queued as 'x' goes out, so the wait can end and neither 'y'
    // nor 'z' is sent.
    memory_machine::respondWhenSent("x", "\x13");
    f.s.machine().onSend = [&](uint8_t b) {
        if (b == 'x') f.s.key(keyboard::keys::escape);
    };
    services::fileSend(f.path("send").c_str());
    EXPECT_EQ(f.s.sent(), "x");
}

TEST(FileSend, PromptStartsEmptyAndUnopenableFilesAreSkipped) {
    Files f;
    f.folder.write("send", "hi");
    f.answerPrompt(f.path("send"));
    services::fileSend(nullptr);
    EXPECT_EQ(f.s.sent(), "hi");

    f.answerPrompt(f.path("missing"));
    services::fileSend(nullptr);
    // The earlier "hi" is gone because the previous check took it; a missing file adds nothing.
    EXPECT_EQ(f.s.sent(), "");
    f.s.key(keyboard::keys::escape);
    services::fileSend(nullptr);
    EXPECT_EQ(f.s.sent(), "");
}

// A wrong name is said in one short message; a file that fails while it is
// read says so in place of the normal end, after what could be read (a macro
// line cut short by the failure is not run).
TEST(FileSendAndMacroFile, FilesThatCannotBeOpenedOrReadSaySo) {
    // One table serves both services: macro chooses which is run, and sent is what must have gone
    // out before the failure.
    struct Case {
        bool macro;
        const char* name;
        const char* message;
        std::string sent;
    };
    const Case cases[] = {
        {false, "missing", "送信ファイルが見つかりません", ""},
        {false, "no/folder", "送信ファイルが見つかりません", ""},
        {false, "folder", "送信ファイルを開けません", ""},
        {false, "damaged", "送信ファイルを読み込めません", "ab\rc"},
        {true, "missing", "マクロファイルが見つかりません", ""},
        {true, "folder", "マクロファイルを開けません", ""},
        {true, "damaged", "マクロファイルを読み込めません", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.macro ? "macro " : "send ") + c.name);
        Files f;
        // A path that DOS cannot find gets the same message as a file that is not there; access
        // denied gets a different one.
        f.s.machine().openFailures[f.path("no/folder")] = platform::dosPathNotFound;
        f.s.machine().openFailures[f.path("folder")] = platform::dosAccessDenied;
        f.folder.write("damaged", "ab\ncd\n");
        // Four bytes can be read, "ab", LF and 'c'. File send passes them all on as "ab", CR, 'c',
        // while the macro runs the whole line "ab" and drops the unfinished "c".
        f.s.machine().readFailures[f.path("damaged")] = 4;
        if (c.macro) {
            f.answerPrompt(f.path(c.name));
            services::runMacroFile();
        } else {
            services::fileSend(f.path(c.name).c_str());
            // A send that had begun keeps its start message, as the normal end is not reported;
            // one whose file never opened shows none.
            EXPECT_EQ(f.message(), c.sent.empty() ? "" : "送信開始");
        }
        EXPECT_EQ(f.systemMessage(), c.message);
        EXPECT_EQ(f.s.sent(), c.sent);
        // A failure must also end the watching of the line and close the file, as a normal end
        // does.
        EXPECT_EQ(line::state.watchActive, 0);
        EXPECT_EQ(f.s.machine().filesOpen(), 0);
    }
}

TEST(MacroFile, OpensALogSendsAFileAndClosesIt) {
    Files f;
    // With this on, sent bytes go into the log too. The host says nothing here, so the log must
    // equal what was sent, with CR for each CR LF of the file.
    settings::terminal.logSentData = 1;
    f.folder.write("data", "hello\r\nworld\r\n");
    f.folder.write("macro", ".logopen " + f.path("log") + "\r\n.filesend " + f.path("data") + "\r\n.logclose\r\n");
    f.answerPrompt(f.path("macro"));
    services::runMacroFile();
    EXPECT_EQ(f.s.sent(), "hello\rworld\r");
    EXPECT_EQ(f.folder.read("log"), "hello\rworld\r");
    EXPECT_EQ(services::isLogOpen(), 0);
    EXPECT_EQ(line::state.watchActive, 0);
}

// Only the lower case word followed by a name uses that name; capitals, mixed case or a missing
// name lead to the prompt. A dot line that matches no command is skipped without being sent.
TEST(MacroFile, DotCommandWordsAndTheirNames) {
    struct Case {
        const char* name;
        std::string line;
        const char* opened;  // the file the log went to ("asked": the prompt's answer), or ""
    };
    const Case cases[] = {
        {"lower case takes the name", ".logopen named\n", "named"},
        {"capitals prompt", ".LOGOPEN named\n", "asked"},
        {"mixed case prompts", ".LogOpen named\n", "asked"},
        {"no name prompts", ".logopen \n", "asked"},
        {"letter after the word is ignored", ".logopenX named\n", ""},
        {"unknown dot line ignored", ".unknown named\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files f;
        std::string line = c.line;
        const std::size_t at = line.find("named");
        // Puts the file's full path in the test folder in place of the bare word; the case without
        // a name is left as it is.
        if (at != std::string::npos) line.replace(at, 5, f.path("named"));
        // The extra line "x" shows in each case that the macro goes on after the dot line.
        f.folder.write("macro", line + "x\n");
        f.answerPrompt(f.path("macro"));
        // This second answer is for the log's prompt. Where the macro line does not ask, it names
        // no file, and "asked" must not exist.
        f.answerPrompt(f.path("asked"));
        services::runMacroFile();
        EXPECT_EQ(services::isLogOpen(), *c.opened ? 1 : 0);
        services::logClose();
        EXPECT_EQ(f.folder.exists("named"), std::string(c.opened) == "named");
        EXPECT_EQ(f.folder.exists("asked"), std::string(c.opened) == "asked");
        EXPECT_EQ(f.s.sent(), "x");
    }
}

TEST(MacroFile, CloseIgnoresCaseAndOpenWhileOpenKeepsTheFirstLog) {
    Files f;
    f.folder.write("macro", ".logopen " + f.path("one") + "\n.logopen " + f.path("two") + "\nab\n.LOGCLOSE\ncd");
    f.answerPrompt(f.path("macro"));
    // Queued but not received here: the macro itself takes it in after its first line has opened
    // the log, and so it lands in "one".
    f.s.host("r");
    services::runMacroFile();
    EXPECT_EQ(services::isLogOpen(), 0);
    EXPECT_EQ(f.folder.read("one"), "r");
    EXPECT_FALSE(f.folder.exists("two"));
    EXPECT_EQ(f.s.sent(), "abcd");  // the last line has no LF and still runs
}

// The quote sends a CR, and the bracketed text holds the line until the host's reply to "go" has
// come. The line ends of the macro file are not sent, so "done" and "next" join up, and the empty
// line sends nothing.
TEST(MacroFile, LinesRunAsSendStringsWhileTheLineIsWatched) {
    Files f;
    f.folder.write("macro", "go'[ready]done\r\n\r\nnext\r\n");
    memory_machine::respondWhenSent("go\r", "...ready");
    f.answerPrompt(f.path("macro"));
    services::runMacroFile();
    EXPECT_EQ(f.s.sent(), "go\rdonenext");
    EXPECT_EQ(line::state.watchActive, 0);
}

TEST(MacroFile, LongLinesAreTakenInPiecesOf126Bytes) {
    Files f;
    // The second piece of the line starts with a dot: it is a command of its own.
    f.folder.write("macro", std::string(126, 'x') + ".logopen " + f.path("log") + "\n");
    f.answerPrompt(f.path("macro"));
    services::runMacroFile();
    // None of the command's text was sent, so the cut fell right after the 126th byte. Taken as
    // one line, the text would not start with a dot and no log would open.
    EXPECT_EQ(f.s.sent(), std::string(126, 'x'));
    EXPECT_EQ(services::isLogOpen(), 1);
}

}  // namespace kombu::testing
