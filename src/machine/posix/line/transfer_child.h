// A file-transfer program (lrzsz's sz, rz, sb, rb, sx, rx; gkermit) joined
// to the line: the port is lent to it while it runs, its standard input
// getting what the host sends and its standard output going to the host,
// both as the port carries them after telnet and before any character-code
// conversion.  What it receives goes into a folder of its own inside the
// download folder and is moved out under names that never overwrite a file.
#pragma once

#include <string>

#include "machine/posix/line/zmodem_detector.h"

namespace kombu::posix {

class Port;
class SendBuffer;

// ---- The line's side (line.cpp) ----
// Whether the reader looks for the ZMODEM header that opens a transfer.
void watchForZmodem(bool on);
// The header the host has sent, once everything before it has been taken.
ZmodemHeader zmodemAsked();
// The reader stops reading the port; lendPort succeeds once it has and the
// terminal has taken every byte read before.
void wantPortForTransfer();
struct LentPort {
    Port* port = nullptr;
    SendBuffer* sender = nullptr;
    std::string afterHeader;  // bytes the port gave after a ZMODEM header
};
bool lendPort(LentPort& lent);
// The reader reads the port again, after 'unread': bytes of the port's
// (after telnet) that the program ended without reading.  'oversOwed' 'O's
// of the host's "OO" may still come, and are dropped when they come first
// and soon.
void returnPort(std::string unread = {}, int oversOwed = 0);
// Ends the terminal's wait for an interrupt: the transfer has news.
void wakeTerminal();

// ---- The program's side (transfer_child.cpp) ----
// Where received files go: the folder KOMBU was started in unless named.
void setDownloadFolder(const std::string& folder);
// A program still running when the port is released is stopped.
void abandonTransfer();

// What a receiving program left in its folder, moved into the download
// folder: regular files only, from any depth, each under its last name with
// controls and a leading dot made '_', beside (NAME.1, NAME.2, ...) a name
// that is taken, never over a file or through a link.  After a failed
// transfer the file written last, cut short, is removed.  The folder goes.
struct CollectedFiles {
    uint16_t kept = 0;
    uint16_t renamed = 0;
    bool partialRemoved = false;
    std::string lastName;
};
CollectedFiles collectReceived(const std::string& receiveFolder, const std::string& downloads, bool failed);

}  // namespace kombu::posix
