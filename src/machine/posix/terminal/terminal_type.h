// A pty host's terminal type: TERM=kombu, where its entry is found or made,
// and the child's environment that names it.
#pragma once

#include <string>
#include <vector>

namespace kombu::posix {

// The terminfo source of the kombu entry, built into the program.
extern const char kombuTerminfoSource[];

// Whether 'folder' holds a compiled kombu entry (k/kombu, or 6b/kombu where
// the database is hashed by letter code).
bool holdsKombuEntry(const std::string& folder);

// Compiles the built-in source with tic into 'folder' (made when missing);
// the entry replaces any old one in one step.  False when it could not.
bool compileKombuEntry(const std::string& folder);

// Where to find the entry, in order: beside the program (its build tree or
// a portable copy), the system's folders (TERMINFO, TERMINFO_DIRS, then the
// usual ones), the installed prefix's, the user's ~/.terminfo.  When none
// holds it, it is compiled into ~/.terminfo, or, without a home to write
// in, into a private folder 'scratch' names (made on demand, 'temporary'
// then set: removeTemporaryEntry takes it away).  Empty when there is no
// entry to be had.
struct TerminfoSearch {
    std::string besideProgram;
    std::vector<std::string> system;
    std::string installed;
    std::string home;     // ~/.terminfo, empty without a home
    std::string scratch;  // a mkdtemp template
};
TerminfoSearch terminfoSearch(const std::string& executableDir);
std::string findOrMakeKombuEntry(const TerminfoSearch& search, bool& temporary);
void removeTemporaryEntry(const std::string& folder);

// The child's environment: the given one without the variables that
// described the user's terminal (TERM, TERMINFO, TERMCAP, LINES, COLUMNS,
// TMUX, TERM_PROGRAM, COLORTERM, VTE_VERSION, KITTY_WINDOW_ID and the
// like), then TERM=kombu and TERMINFO for the folder that holds its entry;
// TERM=dumb, which claims nothing, when there is none.
std::vector<std::string> childEnvironment(const char* const* environment, const std::string& terminfoFolder);

}  // namespace kombu::posix
