// The DOS shell escape: the screen and the function keys go back to DOS while
// a second command processor runs, and come back exactly as they were.
#include <array>
#include <cstdio>

#include "core/platform.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "services/services.h"
#include "settings/settings.h"

namespace kombu::services {

void runDosShell() {
    line::pauseHost();
    char title[81];
    std::snprintf(title, sizeof title, "%-80.80s", " [ DOS SHELL ] EXIT ｺﾏﾝﾄﾞで KOMBU へ戻ります");

    display::beginPopup();
    // resetScreen (here and in programFunctionKeys) puts the colour table back
    // to its defaults; the host's rendition must survive the shell.
    const std::array<uint16_t, 16> attributes = display::attributeTable;
    display::resetScreen();
    display::setColour(display::highlightColour);
    display::moveCursorInRegion(0, 23);
    // The title fills the row: with autowrap it would start a new one.
    display::putTerminalString(title, display::RowEnd::noWrap);
    display::moveCursorInRegion(0, 1);
    display::setColour(display::textColour);
    // The title climbs to row 0 and leaves rows 1..23 blank for the shell.
    for (int i = 0; i < 23; ++i) display::scrollRegionUp(0, 0, 79, 23);

    keyboard::restoreFunctionKeys();
    static const char* const arguments[] = {"command.com", nullptr};
    platform::runChildProgram("command.com", arguments);  // a shell that cannot start is skipped
    // Saves the console's definitions anew: what the user changed in the shell
    // is what the console gets back at exit.
    keyboard::programFunctionKeys(display::functionKeyLabels.data());
    if (settings::terminal.hostStatusLine == 1) display::releaseBottomLine();

    display::attributeTable = attributes;
    display::endPopup();
    line::resumeHost();
}

}  // namespace kombu::services
