// The modes a host switches, set in the live words in one place.
#include "settings/settings.h"

namespace kombu::settings {

void setHostMode(HostMode mode, int16_t value) {
    switch (mode) {
    case HostMode::autoWrap: terminal.autoWrap = value; break;                          // DECAWM
    case HostMode::newLine: terminal.newLine = value; break;                            // LNM
    case HostMode::localEcho: terminal.localEcho = value; break;                        // SRM
    case HostMode::cursorKeyApplication: terminal.cursorKeyApplication = value; break;  // DECCKM
    case HostMode::keypadApplication: terminal.keypadApplication = value; break;        // DECKPAM, DECKPNM
    }
}

void resetHostModes() {
    // The modes, as the user chose them.
    terminal.autoWrap = chosenSettings.autoWrap;
    terminal.newLine = chosenSettings.newLine;
    terminal.cursorKeyApplication = chosenSettings.cursorKeyApplication;
    terminal.keypadApplication = chosenSettings.keypadApplication;
    if (runChoices.given[commLocalEchoItem] != 1) terminal.localEcho = chosenSettings.localEcho;
    // The status line as at start.
    terminal.hostStatusLine = chosenSettings.hostStatusLine;
    terminal.statusLineActive = 1;
}

void softResetHostModes() {
    terminal.cursorKeyApplication = 0;
    terminal.keypadApplication = 0;
    terminal.autoWrap = chosenSettings.autoWrap;
}

void selectHostStatusLine(int16_t hostWritable) { terminal.hostStatusLine = hostWritable; }

void selectStatusLineActive(int16_t active) { terminal.statusLineActive = active; }

}  // namespace kombu::settings
