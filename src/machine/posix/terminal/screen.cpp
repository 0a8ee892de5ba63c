// The user's terminal as the PC-9801 screen and keyboard, through curses:
// the text planes are drawn where they changed since the last frame, and
// what the user types is decoded into console key units.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/tiocl.h>
#endif

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "core/control_codes.h"
#include "machine/posix/terminal/pc98_glyphs.h"
#include "machine/posix/posix_machine.h"
#include "machine/posix/terminal/posix_screen.h"
#include "machine/posix/terminal/renderer.h"

namespace kombu::posix {

namespace {

using Clock = std::chrono::steady_clock;
using platform::screenColumns;
using platform::screenRows;
constexpr int screenCells = screenColumns * screenRows;
// A window of 24 rows is enough: the host has 24, and row 24 shows over the
// host's last row while it has something to say.
constexpr int leastRows = screenRows - 1;
constexpr auto frame = std::chrono::milliseconds(16);
// A line that has brought nothing for this long has gone quiet.
constexpr auto quietLine = std::chrono::microseconds(200);
// A host that wrote nothing for this long before it wrote again is not
// flooding the line: what it wrote is drawn as soon as the line is quiet.
constexpr auto hostPause = std::chrono::milliseconds(2);
// A flood is drawn once a frame, and once it has stopped for this long.
constexpr auto floodEnd = std::chrono::milliseconds(1);
constexpr int keylessWaitMs = 100;

struct Screen {
    bool open = false;
    bool suspended = false;
    SCREEN* terminal = nullptr;
    termios original{};
    bool haveOriginal = false;
    bool colours = false;
    bool linuxConsole = false;
    KeyboardProfile profile;
    std::string restoreBytes;
    bool kittyKeyboard = false;  // the terminal reports every key with its press and release
    HeldModifiers kittyHeld;

    // What the user's terminal shows now.
    std::array<ShownRow, screenRows> shadow{};
    std::array<uint16_t, screenCells> shownCharacters{};
    std::array<uint16_t, screenCells> shownAttributes{};
    bool shadowValid = false;
    int shownCursorColumn = -1;
    int shownCursorRow = -1;
    bool shownCursorOn = false;
    bool shownReversed = false;
    bool tooSmall = false;
    int noticeLines = -1;
    int noticeColumns = -1;
    Clock::time_point lastDraw{};
    Clock::time_point lastLostCheck{};  // when the user's terminal was last asked whether it is there
    Clock::time_point lastBell{};
    std::size_t lineSeen = 0;        // the line's count of bytes received, when last looked at
    Clock::time_point lineSeenAt{};  // when bytes were last seen to have come
    bool afterPause = false;         // bytes came after a pause of the host, not drawn yet
    Clock::time_point drawAt{};      // a draw owed by then, or never
    bool bellDue = false;            // a bell rang since the last one was given
    bool rowsKept = false;           // a child runs below rows of the screen kept at the top
    bool pasting = false;            // between the user's terminal's paste brackets
};

// The user's terminal is asked to bracket what the user pastes.
constexpr const char* bracketedPasteOn = "\x1b[?2004h";
constexpr const char* bracketedPasteOff = "\x1b[?2004l";

Screen theScreen;

// A terminfo string without its padding marks, for writing it raw.
std::string capability(const char* name) {
    char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    std::string out;
    for (const char* p = value; *p != 0; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* close = std::strchr(p, '>');
            if (close != nullptr) {
                p = close;
                continue;
            }
        }
        out.push_back(*p);
    }
    return out;
}

KeyboardProfile profileOfTerminal() {
    KeyboardProfile profile;
    std::string shiftedF1 = capability("kf13");
    const char* term = std::getenv("TERM");
    bool elevenUp = term != nullptr && (std::strncmp(term, "linux", 5) == 0 || std::strncmp(term, "rxvt", 4) == 0);
    // xterm and its kin encode SHIFT into F13 ("\e[1;2P"); others count on from F11.
    if (shiftedF1.find(";2") == std::string::npos && elevenUp) profile.shiftedFunctionBase = 11;
    return profile;
}

void defineKeypadKeys() {
    // In application keypad mode the keypad sends SS3 and a letter.
    for (int k = 0; k < 18; ++k) {
        char sequence[4] = {static_cast<char>(controls::ESC), 'O', keypadSs3Finals[k], 0};
        define_key(sequence, 0);
        define_key(sequence, keypadCodeBase + k);
    }
}

bool linuxConsoleShiftAvailable() {
#ifdef __linux__
    char request = TIOCL_GETSHIFTSTATE;
    return ioctl(STDIN_FILENO, TIOCLINUX, &request) == 0;
#else
    return false;
#endif
}

// ---- Drawing ----

void drawCell(int row, int column, const ShownCell& cell) {
    wchar_t text[2] = {static_cast<wchar_t>(cell.glyph), 0};
    attr_t attributes = A_NORMAL;
    if (cell.style.reverse) attributes |= A_REVERSE;
    if (cell.style.underline) attributes |= A_UNDERLINE;
    if (cell.style.blink) attributes |= A_BLINK;
    short pair = theScreen.colours ? static_cast<short>(1 + cell.style.colour) : 0;
    cchar_t character;
    setcchar(&character, text, attributes, pair, nullptr);
    mvwadd_wch(stdscr, row, column, &character);
}

// True when the notice was written (it is written once for each size).
bool showSizeNotice() {
    if (theScreen.tooSmall && theScreen.noticeLines == LINES && theScreen.noticeColumns == COLS) return false;
    theScreen.tooSmall = true;
    theScreen.shadowValid = false;
    theScreen.noticeLines = LINES;
    theScreen.noticeColumns = COLS;
    char notice[128];
    std::snprintf(notice, sizeof notice, "KOMBU needs a terminal of at least 80 x %d (this one is %d x %d)", leastRows,
                  COLS, LINES);
    werase(stdscr);
    curs_set(0);
    // Broken between words, so that a narrow window still shows its own size.
    int row = 0;
    const char* rest = notice;
    while (*rest != 0 && row < LINES && COLS > 0) {
        int length = static_cast<int>(std::strlen(rest));
        int take = length;
        if (length > COLS) {
            take = COLS;
            while (take > 0 && rest[take] != ' ') --take;
            if (take == 0) take = COLS;
        }
        mvwaddnstr(stdscr, row++, 0, rest, take);
        rest += take;
        while (*rest == ' ') ++rest;
    }
    wnoutrefresh(stdscr);
    doupdate();
    return true;
}

// Writes what changed since the last frame; true when anything was written.
bool drawPlanes() {
    Screen& s = theScreen;
    if (LINES < leastRows || COLS < screenColumns) return showSizeNotice();
    if (s.tooSmall) {
        s.tooSmall = false;
        s.shadowValid = false;
    }
    if (!s.shadowValid) {
        werase(stdscr);
        clearok(curscr, TRUE);
    }
    detail::ConsoleView view = detail::consoleView();
    // In a window of 24 rows the last one shows row 24 or row 23 of the planes.
    const bool shortWindow = LINES < screenRows;
    const int lastShown = shortWindow ? leastRows - 1 : screenRows - 1;
    const int lastRowSource = shortWindow && !detail::bottomRowQuiet() ? screenRows - 1 : lastShown;
    if (view.reversed != s.shownReversed) {
        s.shownReversed = view.reversed;
        s.shadowValid = false;
    }
    bool changed = false;
    for (int row = 0; row <= lastShown; ++row) {
        const int source = row == lastShown ? lastRowSource : row;
        int start = row * screenColumns;
        int from = source * screenColumns;
        std::size_t bytes = screenColumns * sizeof(uint16_t);
        if (s.shadowValid && std::memcmp(view.characters + from, s.shownCharacters.data() + start, bytes) == 0 &&
            std::memcmp(view.attributes + from, s.shownAttributes.data() + start, bytes) == 0) {
            continue;
        }
        ShownRow shown = layoutRow(view.characters + from, view.attributes + from);
        // DECSCNM: every cell, blanks included, the other way round.
        if (view.reversed) {
            for (ShownCell& cell : shown) cell.style.reverse = !cell.style.reverse;
        }
        for (int column = 0; column < screenColumns; ++column) {
            if (s.shadowValid && shown[column] == s.shadow[row][column]) continue;
            if (shown[column].kind == CellKind::wideRight) continue;  // drawn with its left half
            drawCell(row, column, shown[column]);
            changed = true;
        }
        s.shadow[row] = shown;
        std::memcpy(s.shownCharacters.data() + start, view.characters + from, bytes);
        std::memcpy(s.shownAttributes.data() + start, view.attributes + from, bytes);
    }
    // The cursor shows where its row is shown.
    int cursorRow = view.cursorRow;
    if (shortWindow && cursorRow == lastShown && lastRowSource != lastShown) cursorRow = -1;
    if (shortWindow && cursorRow == screenRows - 1) cursorRow = lastRowSource == cursorRow ? lastShown : -1;
    bool cursorShown = view.cursorOn && view.cursorColumn >= 0 && view.cursorColumn < screenColumns && cursorRow >= 0 &&
                       cursorRow <= lastShown;
    if (!s.shadowValid || cursorShown != s.shownCursorOn || view.cursorColumn != s.shownCursorColumn ||
        cursorRow != s.shownCursorRow) {
        changed = true;
    }
    s.shadowValid = true;
    if (!changed) return false;
    if (cursorShown) wmove(stdscr, cursorRow, view.cursorColumn);
    curs_set(cursorShown ? 1 : 0);
    s.shownCursorOn = cursorShown;
    s.shownCursorColumn = view.cursorColumn;
    s.shownCursorRow = cursorRow;
    wnoutrefresh(stdscr);
    doupdate();
    return true;
}

// A host's flood of BELs is one bell a frame; true when a bell was rung.
bool ringDueBell(Clock::time_point time) {
    if (!theScreen.bellDue || time - theScreen.lastBell < frame) return false;
    theScreen.bellDue = false;
    theScreen.lastBell = time;
    beep();
    return true;
}

// ---- Rows kept above a child program ----

// One row of the planes as plain ECMA-48 text, for the user's terminal in its
// normal mode.
std::string rowAsText(int row) {
    detail::ConsoleView view = detail::consoleView();
    ShownRow shown = layoutRow(view.characters + row * screenColumns, view.attributes + row * screenColumns);
    std::string out;
    CellStyle current{};
    bool styled = false;
    for (int column = 0; column < screenColumns && column < COLS; ++column) {
        const ShownCell& cell = shown[column];
        if (cell.kind == CellKind::wideRight) continue;
        if (!styled || !(cell.style == current)) {
            out += "\x1b[0";
            if (theScreen.colours) out += ";3" + std::to_string(cell.style.colour);
            if (cell.style.reverse) out += ";7";
            if (cell.style.underline) out += ";4";
            if (cell.style.blink) out += ";5";
            out += "m";
            current = cell.style;
            styled = true;
        }
        // The screen runs in a UTF-8 locale (glyphs::useUtf8Locale).
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        std::size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(cell.glyph), &state);
        if (length != static_cast<std::size_t>(-1)) out.append(bytes, length);
    }
    return out + "\x1b[0m";
}

// A child program started with the console cursor below the top row (the
// shell escape's title stands above it): those rows stay on the user's
// terminal, and the child gets the rows below them.  What the user's screen
// held goes up into its scrollback first, as the PC-9801's console scrolls.
void keepRowsAboveCursor() {
    Screen& s = theScreen;
    detail::ConsoleView view = detail::consoleView();
    int kept = view.cursorRow;
    s.rowsKept = false;
    if (kept <= 0 || kept >= leastRows || LINES < leastRows || COLS < screenColumns) return;
    std::string out = "\x1b[" + std::to_string(LINES) + ";1H" + std::string(static_cast<std::size_t>(LINES), '\n');
    for (int row = 0; row < kept; ++row) out += "\x1b[" + std::to_string(row + 1) + ";1H" + rowAsText(row);
    out += "\x1b[" + std::to_string(kept + 1) + ";" + std::to_string(LINES) + "r";
    out += "\x1b[" + std::to_string(kept + 1) + ";1H";
    std::fputs(out.c_str(), stdout);
    s.rowsKept = true;
}

// The whole screen is the user's terminal's again; the cursor stays where
// the child left it.
void releaseKeptRows() {
    if (!theScreen.rowsKept) return;
    theScreen.rowsKept = false;
    std::fputs("\x1b" "7\x1b[r\x1b" "8", stdout);
}

// ---- Keys ----

void queueDecoded(std::optional<Pc98Key> key) {
    if (!key) return;
    // The Linux console tells SHIFT and CTRL of keys that send no sign of them (RETURN, f-keys).
    if (theScreen.linuxConsole &&
        (key->kind != Pc98Key::Kind::text || (key->text.size() == 1 && static_cast<uint8_t>(key->text[0]) < 0x20))) {
        key->shift |= detail::heldShiftKeys();
    }
    detail::queueKey(*key);
}

// The terminal answered the query of the kitty keyboard protocol: from now
// on it reports SHIFT and CTRL alone, and gives its flags back at the end.
void useKittyKeyboard() {
    Screen& s = theScreen;
    if (s.kittyKeyboard) return;
    s.kittyKeyboard = true;
    s.kittyHeld = HeldModifiers{};
    std::fputs(kittyPush, stdout);
    std::fflush(stdout);
    // Popped while still on the alternate screen, whose stack it was pushed on.
    s.restoreBytes = kittyPop + s.restoreBytes;
    detail::setEmergencyRestore(s.restoreBytes.c_str(), STDOUT_FILENO, s.haveOriginal ? &s.original : nullptr);
}

void leaveKittyKeyboard() {
    if (!theScreen.kittyKeyboard) return;
    std::fputs(kittyPop, stdout);
    std::fflush(stdout);
}

// The console's codes that bracket a paste (ESC W, ESC X).
Pc98Key pasteMark(bool starts) {
    Pc98Key key;
    key.text = starts ? "\x1bW" : "\x1bX";
    return key;
}

// After an ESC that curses could not match: the rest of the sequence, so
// that an unknown key never arrives as typed text.
void readAfterEscape() {
    wint_t next;
    int status = wget_wch(stdscr, &next);
    if (status == ERR) {
        if (!theScreen.pasting) queueDecoded(keyForCharacter(controls::ESC));  // the ESC key alone
        return;
    }
    if (status == OK && (next == '[' || next == 'O')) {
        std::string sequence(1, static_cast<char>(next));
        for (int guard = 0; guard < 32; ++guard) {
            wint_t c;
            if (wget_wch(stdscr, &c) != OK) break;
            sequence.push_back(static_cast<char>(c));
            if (next == 'O' || (c >= 0x40 && c <= 0x7E)) break;
        }
        if (kittyFlagsAnswer(sequence)) {
            useKittyKeyboard();
            return;
        }
        if (sequence == "[200~" || sequence == "[201~") {
            const bool starts = sequence == "[200~";
            if (starts != theScreen.pasting) queueDecoded(pasteMark(starts));
            theScreen.pasting = starts;
            return;
        }
        // Inside a paste an ESC is the pasted text's, never a key: dropped,
        // so the host meets no end of the paste but the terminal's own.
        if (theScreen.pasting) return;
        if (theScreen.kittyKeyboard) {
            if (std::optional<KittyKeyReport> report = kittyKeyReport(sequence)) {
                theScreen.kittyHeld.take(*report);
                queueDecoded(report->key);
                return;
            }
        }
        queueDecoded(keyForSequence(sequence));
        return;
    }
    if (!theScreen.pasting) queueDecoded(keyForCharacter(controls::ESC));
    if (status == KEY_CODE_YES) {
        queueDecoded(keyForCursesCode(static_cast<int>(next), theScreen.profile));
    } else {
        queueDecoded(keyForCharacter(static_cast<char32_t>(next)));
    }
}

}  // namespace

// ---------------------------------------------------------------------------

std::string screenProblem() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return "standard input and output must be a terminal";
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == 0) return "TERM is not set: set it to the type of your terminal";
    int error = 0;
    if (setupterm(term, STDOUT_FILENO, &error) != OK) {
        if (error == 0) return std::string("unknown terminal type '") + term + "' (no terminfo entry for it)";
        if (error == 1) return std::string("the terminal type '") + term + "' is a hardcopy terminal";
        return "no terminfo database found";
    }
    std::string problem;
    if (capability("cup").empty()) problem = std::string("the terminal type '") + term + "' cannot place the cursor";
    del_curterm(cur_term);
    return problem;
}

void openScreen() {
    Screen& s = theScreen;
    if (s.open || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
    glyphs::useUtf8Locale();
    s.haveOriginal = tcgetattr(STDIN_FILENO, &s.original) == 0;
    detail::installSuspendHandling();
    s.terminal = newterm(nullptr, stdout, stdin);
    if (s.terminal == nullptr) return;
    set_term(s.terminal);
    // Until a screen has once been left and taken again, ncurses 6.4 flushes
    // its output at every cursor move: a write, and a wake-up of the user's
    // terminal, for nearly every row of a frame.  Left and taken back before
    // anything is drawn, and before colours, whose reset on the way back
    // would also reset the user's palette.
    endwin();
    doupdate();
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);  // also the application keypad mode
    nodelay(stdscr, TRUE);
    set_escdelay(25);
    if (has_colors()) {
        start_color();
        for (short colour = 0; colour < 8; ++colour) init_pair(static_cast<short>(1 + colour), colour, COLOR_BLACK);
        s.colours = true;
    }
    defineKeypadKeys();
    s.profile = profileOfTerminal();
    s.linuxConsole = linuxConsoleShiftAvailable();
    s.restoreBytes = std::string(bracketedPasteOff) + capability("rmkx") + capability("sgr0") + capability("cnorm") +
                     capability("rmcup");
    detail::installSignalHandling();
    detail::setEmergencyRestore(s.restoreBytes.c_str(), STDOUT_FILENO, s.haveOriginal ? &s.original : nullptr);
    static bool atExitSet = false;
    if (!atExitSet) {
        std::atexit(closeScreen);
        atExitSet = true;
    }
    s.open = true;
    s.shadowValid = false;
    s.kittyKeyboard = false;
    s.pasting = false;
    std::fputs(bracketedPasteOn, stdout);
    // Only a terminal that answers gets the protocol switched on.
    std::fputs(kittyQuery, stdout);
    std::fflush(stdout);
    drawPlanes();
    s.lastDraw = Clock::now();
}

void closeScreen() {
    Screen& s = theScreen;
    if (!s.open) return;
    s.open = false;
    detail::setEmergencyRestore(nullptr, -1, nullptr);
    if (!s.suspended) {
        // The last frame: what the host wrote just before the end, and the
        // shutdown's erase below row 22, reach a terminal that keeps its
        // screen after the program.
        drawPlanes();
        theScreen.lastBell = {};
        ringDueBell(Clock::now());
        leaveKittyKeyboard();
        std::fputs(bracketedPasteOff, stdout);
        keypad(stdscr, FALSE);
        endwin();
    }
    s.kittyKeyboard = false;
    s.suspended = false;
    if (s.haveOriginal) tcsetattr(STDIN_FILENO, TCSADRAIN, &s.original);
    std::fflush(stdout);
}

void suspendScreen(bool keepRows) {
    Screen& s = theScreen;
    if (!s.open || s.suspended) return;
    s.lastBell = {};
    ringDueBell(Clock::now());
    leaveKittyKeyboard();  // the child gets the keyboard as the user had it
    std::fputs(bracketedPasteOff, stdout);
    keypad(stdscr, FALSE);
    endwin();
    if (s.haveOriginal) tcsetattr(STDIN_FILENO, TCSADRAIN, &s.original);
    if (keepRows) keepRowsAboveCursor();
    std::fflush(stdout);
    s.suspended = true;
    detail::setEmergencyRestore(nullptr, -1, nullptr);
    detail::setChildOwnsTerminal(true);
}

void resumeScreen() {
    Screen& s = theScreen;
    if (!s.open || !s.suspended) return;
    detail::setChildOwnsTerminal(false);
    detail::setEmergencyRestore(s.restoreBytes.c_str(), STDOUT_FILENO, s.haveOriginal ? &s.original : nullptr);
    s.suspended = false;
    s.tooSmall = false;  // a notice is drawn again, and takes the alternate screen as a frame does
    releaseKeptRows();
    reset_prog_mode();
    keypad(stdscr, TRUE);
    // The first frame takes the alternate screen again; only then are the
    // kitty flags pushed, on that screen's own stack.
    s.shadowValid = false;
    drawPlanes();
    s.lastDraw = Clock::now();
    s.pasting = false;
    std::fputs(bracketedPasteOn, stdout);
    std::fflush(stdout);
    if (s.kittyKeyboard) {
        s.kittyHeld = HeldModifiers{};  // what was held went to the child
        std::fputs(kittyPush, stdout);
        std::fflush(stdout);
    }
}

namespace detail {

bool screenOpen() { return theScreen.open && !theScreen.suspended; }

// Rung with the next draw.
void ringBell() {
    if (!screenOpen()) return;
    theScreen.bellDue = true;
}

// A hang-up or an error on the user's terminal, asked without waiting.
bool terminalLost() {
    pollfd terminal{STDIN_FILENO, 0, 0};
    return poll(&terminal, 1, 0) == 1 && (terminal.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// While the host floods the line the screen is drawn once a frame, and when
// the flood has stopped for floodEnd.  What a host writes after a pause of
// its own (a prompt after output, an echo, an editor's second write) is drawn
// as soon as the line is quiet, however soon after the last draw: the look
// for more spins for quietLine rather than sleep.  Within a flood nothing is
// owed before the frame's end or the flood's: the terminal sleeps until the
// next bytes, which the line's reader has read ahead meanwhile.
void drawChanges(bool idle) {
    if (!screenOpen()) return;
    Screen& s = theScreen;
    Clock::time_point time = Clock::now();
    // A terminal that went while the line kept the program busy is noticed
    // once a frame; an idle program sees it in its wait.
    if (time - s.lastLostCheck >= frame) {
        s.lastLostCheck = time;
        if (terminalLost()) noteTerminalLost();
    }
    if (const std::size_t received = lineBytesReceived(); received != s.lineSeen) {
        if (time - s.lineSeenAt >= hostPause) s.afterPause = true;
        s.lineSeen = received;
        s.lineSeenAt = time;
    }
    if (time - s.lastDraw < frame) {
        // Whatever waits next (a prompt's key, room to send) wakes for the
        // frame's end: bytes left in the buffer by a screen that does not read
        // the line would otherwise hold the draw until the next key.
        s.drawAt = s.lastDraw + frame;
        if (!idle) return;
        if (s.afterPause && bytesArriveWithin(quietLine)) return;
        time = Clock::now();
        const auto quietFor = s.afterPause ? std::chrono::duration_cast<Clock::duration>(quietLine)
                                           : std::chrono::duration_cast<Clock::duration>(floodEnd);
        if (time - s.lineSeenAt < quietFor) {
            s.drawAt = std::min(s.lineSeenAt + quietFor, s.lastDraw + frame);
            return;
        }
    }
    s.drawAt = {};
    // Only a draw that wrote something starts the next frame.
    const bool drawn = drawPlanes();
    if (ringDueBell(time) || drawn) {
        s.lastDraw = time;
        s.afterPause = false;
    }
}

void readTypedKeys() {
    if (!screenOpen()) return;
    for (int guard = 0; guard < 4096; ++guard) {
        wint_t c;
        int status = wget_wch(stdscr, &c);
        if (status == ERR) break;
        if (status == KEY_CODE_YES) {
            if (c == KEY_RESIZE) {
                theScreen.shadowValid = false;
                drawPlanes();
                continue;
            }
            queueDecoded(keyForCursesCode(static_cast<int>(c), theScreen.profile));
        } else if (c == controls::ESC) {
            readAfterEscape();
        } else {
            queueDecoded(keyForCharacter(static_cast<char32_t>(c)));
        }
    }
}

uint8_t heldShiftKeys() {
    if (screenOpen() && theScreen.kittyKeyboard) return theScreen.kittyHeld.bits();
#ifdef __linux__
    if (!screenOpen() || !theScreen.linuxConsole) return 0;
    char request = TIOCL_GETSHIFTSTATE;
    if (ioctl(STDIN_FILENO, TIOCLINUX, &request) != 0) return 0;
    auto state = static_cast<uint8_t>(request);
    // The console's shift state: bit 0 SHIFT, bit 2 CTRL.
    return static_cast<uint8_t>(((state & 0x01) ? shiftBit : 0) | ((state & 0x04) ? ctrlBit : 0));
#else
    return 0;
#endif
}

bool shiftKeysReadable() { return screenOpen() && theScreen.linuxConsole; }

void waitForNextEvent() {
    // A pty host that has ended is the main loop's to see: its wake-up may
    // already have been taken by a look at the line.
    if (hostEnded()) return;
    pollfd descriptors[5];
    int count = 0;
    auto add = [&](int fd) {
        if (fd < 0) return -1;
        descriptors[count] = {fd, POLLIN, 0};
        return count++;
    };
    add(screenOpen() ? STDIN_FILENO : -1);
    int line = add(lineWaitDescriptor());
    int vsync = add(vsyncWaitDescriptor());
    int room = add(sendRoomDescriptor());
    int signals = add(signalDescriptor());
    // Everything else that can happen ends the wait through a descriptor;
    // only these need a time of their own.
    const Clock::time_point now = Clock::now();
    Clock::duration timeout = Clock::duration::max();
    auto until = [&](Clock::duration wait) { timeout = std::clamp(wait, Clock::duration::zero(), timeout); };
    auto untilMs = [&](long long ms) { until(std::chrono::milliseconds(std::clamp<long long>(ms, 0, INT_MAX))); };
    if (screenOpen()) {
        // A draw owed once the line has been quiet long enough, or the frame is over.
        if (theScreen.drawAt != Clock::time_point{}) until(theScreen.drawAt - now);
        // A bell that came within a frame of the last one is rung when the frame is over.
        if (theScreen.bellDue) until(theScreen.lastBell + frame - now);
    }
    // SHIFT alone tells the Linux console nothing: it is asked once a frame.
    if (shiftKeysReadable()) until(frame);
    // A serial device that has gone is looked for again now and then.
    if (int look = msUntilPortLook(); look >= 0) untilMs(look);
    // A host's ZMODEM header that waits is looked at again soon.
    if (int look = msUntilHeaderLook(); look >= 0) untilMs(look);
    // Without the user's terminal no key can end the wait: it gives up soon.
    if (!screenOpen()) untilMs(keylessWaitMs);
    timespec wait{};
    if (timeout != Clock::duration::max()) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
        wait.tv_sec = static_cast<time_t>(ns / 1000000000);
        wait.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    const timespec* limit = timeout != Clock::duration::max() ? &wait : nullptr;
    if (ppoll(descriptors, static_cast<nfds_t>(count), limit, nullptr) <= 0) return;
    // The user's terminal hung up or failed: nothing more can come from it.
    if (screenOpen() && (descriptors[0].revents & (POLLHUP | POLLERR | POLLNVAL))) noteTerminalLost();
    // The line's, the vertical sync's and the send buffer's eventfds: the wait
    // that saw one re-arms it.
    for (int index : {line, vsync, room}) {
        if (index < 0 || !(descriptors[index].revents & POLLIN)) continue;
        uint64_t marks;
        [[maybe_unused]] ssize_t taken = read(descriptors[index].fd, &marks, sizeof marks);
    }
    if (signals >= 0 && (descriptors[signals].revents & POLLIN)) takeSignalMarks();
}

}  // namespace detail
}  // namespace kombu::posix
