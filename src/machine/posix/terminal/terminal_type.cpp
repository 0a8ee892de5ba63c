// What the pty child is told about its terminal.  TERM=kombu needs the entry
// where the child's curses finds it: the program looks in the usual places,
// and where none holds it compiles the copy built into the program once into
// the user's ~/.terminfo.  The variables the user's own terminal left in the
// environment describe a terminal the child no longer has; they go.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "machine/posix/terminal/terminal_type.h"
#include "machine/posix/posix_machine.h"

#ifndef KOMBU_INSTALLED_TERMINFO
// The fallback prefix when the build defines none; terminfoSearch hands it on as search.installed.
#define KOMBU_INSTALLED_TERMINFO "/usr/local/share/terminfo"
#endif

namespace kombu::posix {
namespace {

// Each path begins with a slash and has one folder level: callers append it to a folder and cut it
// at the last slash to get "/k" or "/6b". The code 6b is the letter k in hexadecimal.
constexpr const char* entryPaths[] = {"/k/kombu", "/6b/kombu"};

bool isDirectory(const std::string& path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p: the folders the user's umask allows.
bool makeFolders(const std::string& folder) {
    // The search starts at 1 so that the leading slash of an absolute path gives no empty part.
    // "/home/u/.terminfo" yields "/home", "/home/u" and then, with slash at npos, the whole path.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        // EEXIST also comes back for a plain file of that name, which is why the last part is
        // checked with isDirectory.
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return isDirectory(folder);
    }
}

bool writeWhole(int fd, std::string_view bytes) {
    // write may take only part of the bytes; the view shrinks by what was taken until nothing is
    // left.
    while (!bytes.empty()) {
        long n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure too, or the loop could spin for ever.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// tic -x -o folder source, quietly: the user's terminal may already be the
// terminal's screen.  True when tic ran to a good end.
bool runTic(const std::string& folder, const std::string& source) {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        resetSignalsForChild();
        int quiet = open("/dev/null", O_RDWR);
        // Without /dev/null tic still runs, on the descriptors it inherited.
        if (quiet >= 0) {
            dup2(quiet, 0);
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        execlp("tic", "tic", "-x", "-o", folder.c_str(), source.c_str(), static_cast<char*>(nullptr));
        // Reached only when execlp fails. _exit skips the parent's exit handlers and its stdio
        // buffers, which the fork copied; the status 127 makes runTic return false.
        _exit(127);
    }
    int status = 0;
    pid_t waited;
    // A signal can interrupt the wait; without the retry the child would stay unreaped and its
    // status unknown.
    do waited = waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool namedVariable(std::string_view entry, std::string_view name) {
    // The '=' must follow the name directly, so "TERM" matches "TERM=xterm" but not
    // "TERM_PROGRAM=x", and TERMINFO_DIRS stays in the environment. The size test keeps the index
    // in range.
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

// The variables of the user's terminal: its type and size, and what
// terminals and multiplexers set to say which they are.
bool describesUsersTerminal(std::string_view entry) {
    static constexpr const char* names[] = {"TERM",
                                            "TERMINFO",
                                            "TERMCAP",
                                            "LINES",
                                            "COLUMNS",
                                            "COLORTERM",
                                            "COLORFGBG",
                                            "TERM_PROGRAM",
                                            "TERM_PROGRAM_VERSION",
                                            "TERM_SESSION_ID",
                                            "TMUX",
                                            "TMUX_PANE",
                                            "STY",
                                            "WINDOW",
                                            "ZELLIJ",
                                            "ZELLIJ_SESSION_NAME",
                                            "ZELLIJ_PANE_ID",
                                            "VTE_VERSION",
                                            "WT_SESSION",
                                            "WT_PROFILE_ID",
                                            "LC_TERMINAL",
                                            "LC_TERMINAL_VERSION",
                                            "TILIX_ID",
                                            "MLTERM",
                                            "TERMINAL_EMULATOR",
                                            "XTERM_VERSION",
                                            "XTERM_SHELL",
                                            "XTERM_LOCALE",
                                            "KITTY_WINDOW_ID",
                                            "KITTY_PID",
                                            "KITTY_PUBLIC_KEY",
                                            "KITTY_LISTEN_ON",
                                            "KITTY_INSTALLATION_DIR",
                                            "KITTY_SHELL_INTEGRATION"};
    // These are bare prefixes, compared without the '=', so that "KONSOLE_VERSION=1" goes along
    // with the rest of its family.
    static constexpr const char* families[] = {"KONSOLE_", "GNOME_TERMINAL_", "ITERM_",
                                               "WEZTERM_", "ALACRITTY_",      "TERMINATOR_"};
    for (const char* name : names)
        if (namedVariable(entry, name)) return true;
    for (const char* family : families)
        if (entry.starts_with(family)) return true;
    return false;
}

}  // namespace

bool holdsKombuEntry(const std::string& folder) {
    // An empty folder would turn the paths into "/k/kombu" and "/6b/kombu" at the root.
    if (folder.empty()) return false;
    for (const char* path : entryPaths) {
        // O_NONBLOCK keeps the open from hanging on a FIFO of that name.
        int fd = open((folder + path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        // The compiled header (magic 0432 or 01036 and five counts), then the names.
        std::array<unsigned char, 18> head{};
        long n = read(fd, head.data(), head.size());
        close(fd);
        // Both magics are stored low byte first: 0432 is 0x011A, read as 1A 01, and 01036 is
        // 0x021E, read as 1E 02.
        bool magic = (head[0] == 0x1A && head[1] == 0x01) || (head[0] == 0x1E && head[1] == 0x02);
        // Six two-byte words fill the first 12 bytes, so the names start at offset 12 and the 18
        // bytes read just reach past "kombu|". The bar rules out a longer name such as "kombu-x".
        // A short or failed read fails the count.
        if (n == static_cast<long>(head.size()) && magic && std::memcmp(head.data() + 12, "kombu|", 6) == 0)
            return true;
    }
    return false;
}

bool compileKombuEntry(const std::string& folder) {
    if (!makeFolders(folder)) return false;
    // tic writes into a folder of its own beside the entry, which then takes
    // the place of an old one at once: a child starting meanwhile never reads
    // half a file.
    std::string staging = folder + "/.kombu-XXXXXX";
    // mkdtemp writes the real name over the X's in place, so staging names the new folder from
    // here on. It lies inside the target folder because rename cannot cross file systems.
    if (mkdtemp(staging.data()) == nullptr) return false;
    std::string source = staging + "/kombu.terminfo";
    int fd = open(source.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool written = fd >= 0 && writeWhole(fd, kombuTerminfoSource);
    // close stands first in the condition so that the descriptor is closed even after a failed
    // write; its own result counts because a write error may show only there.
    if (fd >= 0) written = close(fd) == 0 && written;
    bool compiled = written && runTic(staging, source);
    unlink(source.c_str());
    // The loop also runs after a failed compile, to clear away whatever tic left; rmdir takes only
    // empty folders.
    for (const char* path : entryPaths) {
        std::string made = staging + path;
        if (access(made.c_str(), F_OK) != 0) continue;
        std::string letter = std::string(path).substr(0, std::string(path).rfind('/'));
        if (compiled) {
            // The result is ignored: the letter folder may well exist already, and a real failure
            // shows in the rename.
            mkdir((folder + letter).c_str(), 0777);
            compiled = rename(made.c_str(), (folder + path).c_str()) == 0;
        }
        // After a good rename there is nothing left here to unlink; after a failed one this
        // removes the staged entry.
        unlink(made.c_str());
        rmdir((staging + letter).c_str());
    }
    rmdir(staging.c_str());
    return compiled && holdsKombuEntry(folder);
}

TerminfoSearch terminfoSearch(const std::string& executableDir) {
    TerminfoSearch search;
    search.besideProgram = executableDir + "/terminfo";
    // Only absolute paths are taken, since a relative one would depend on the current directory.
    if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own == '/') search.system.emplace_back(own);
    if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr) {
        std::string_view rest = list;
        // Splits the list at its colons: ":/a:b" gives an empty part, which is skipped, then "/a",
        // which is kept, then "b", which is skipped as relative.
        while (!rest.empty()) {
            std::size_t colon = rest.find(':');
            std::string_view folder = rest.substr(0, colon);
            if (!folder.empty() && folder.front() == '/') search.system.emplace_back(folder);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    for (const char* folder : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"})
        search.system.emplace_back(folder);
    search.installed = KOMBU_INSTALLED_TERMINFO;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        search.home = std::string(home) + "/.terminfo";
    const char* temporary = std::getenv("TMPDIR");
    std::string base = temporary != nullptr && *temporary == '/' ? temporary : "/tmp";
    search.scratch = base + "/kombu-terminfo-XXXXXX";
    return search;
}

// Every existing entry is tried before anything is compiled, so tic runs only when all the folders
// fail. 'temporary' is true on return only with a scratch folder the caller must remove.
std::string findOrMakeKombuEntry(const TerminfoSearch& search, bool& temporary) {
    temporary = false;
    if (holdsKombuEntry(search.besideProgram)) return search.besideProgram;
    for (const std::string& folder : search.system)
        if (holdsKombuEntry(folder)) return folder;
    if (holdsKombuEntry(search.installed)) return search.installed;
    if (holdsKombuEntry(search.home)) return search.home;
    if (!search.home.empty() && compileKombuEntry(search.home)) return search.home;
    // No home to keep it in: a private folder for this run.
    std::string scratch = search.scratch;
    // mkdtemp changes its argument, so it works on a copy and the template in search stays usable.
    if (!scratch.empty() && mkdtemp(scratch.data()) != nullptr) {
        temporary = true;
        if (compileKombuEntry(scratch)) return scratch;
        temporary = false;
        // The compile has already removed its own staging folder, so the scratch folder can go if
        // nothing else is in it.
        rmdir(scratch.c_str());
    }
    // Given this empty name, childEnvironment falls back to TERM=dumb.
    return {};
}

// Meant only for a folder returned with 'temporary' set: on ~/.terminfo it would delete the user's
// kept entry. Errors are ignored, as one of the two paths is normally absent.
void removeTemporaryEntry(const std::string& folder) {
    for (const char* path : entryPaths) {
        unlink((folder + path).c_str());
        rmdir((folder + std::string(path).substr(0, std::string(path).rfind('/'))).c_str());
    }
    rmdir(folder.c_str());
}

std::vector<std::string> childEnvironment(const char* const* environment, const std::string& terminfoFolder) {
    std::vector<std::string> result;
    // A null environment is taken as an empty one.
    for (const char* const* e = environment; e != nullptr && *e != nullptr; ++e) {
        if (!describesUsersTerminal(*e)) result.emplace_back(*e);
    }
    // The old TERM and TERMINFO were dropped above, so these additions leave no duplicates.
    if (terminfoFolder.empty()) {
        result.emplace_back("TERM=dumb");
    } else {
        result.emplace_back("TERM=kombu");
        result.push_back("TERMINFO=" + terminfoFolder);
    }
    return result;
}

}  // namespace kombu::posix
