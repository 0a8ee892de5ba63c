// The machine's port behind the RS-232C BIOS: chosen before the terminal
// runs, opened by its first initialisation, released at the end.
#pragma once

#include <string>

#include "machine/posix/program/command_line.h"

namespace kombu::posix {

// Which port the first initialisation opens; the entry calls it before the
// terminal runs.  'executableDir' locates the shipped terminfo entry.
void selectPort(const PortChoice& choice, const std::string& executableDir);
// Why the last initialisation failed ("" when it did not).
std::string lineOpenError();
// Ends the connection for good: closes the port, ends a pty child, stops the
// reader.  Tests use it to start afresh; the program's exit does it too.
void releasePort();

}  // namespace kombu::posix
