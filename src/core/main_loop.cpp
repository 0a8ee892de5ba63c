// The terminal program: start-up in a fixed order, the polling main loop that
// shares the processor between the keyboard and the line, and shutdown in the
// reverse order.
#include <cstdio>

#include "core/control_codes.h"
#include "core/core.h"
#include "core/platform.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "services/services.h"
#include "settings/settings.h"

namespace kombu::core {
namespace {

using controls::ESC;
constexpr int16_t shutdownCursorRow = 22;
constexpr int16_t highestPortPriority = 3;

void showLineGone() {
    display::showSystemMessage(state.lineGone == platform::lineGoneUntilReconnected
                                   ? "ホストとの接続が切断されました　RET:再接続"
                                   : "回線が切断されました　デバイスが戻れば同じ設定で再接続します");
}

void followShiftKey() {
    bool shiftDown = (keyboard::state.shiftState & keyboard::shiftBit) != 0;
    if (shiftDown && state.labelsShifted == 0) {
        display::drawKeyLabelsBelowMessage(display::shiftKeyLabels);
        state.labelsShifted = 1;
    } else if (!shiftDown && state.labelsShifted == 1) {
        display::drawKeyLabelsBelowMessage(display::normalKeyLabels);
        state.labelsShifted = 0;
    }
}

}  // namespace

int16_t receiveServicesPerPass() {
    int16_t priority = settings::terminal.portPriority;
    if (priority < 0) priority = 0;
    if (priority > highestPortPriority) priority = highestPortPriority;
    return static_cast<int16_t>(receiveBatch << priority);
}

void initTabStops() {
    for (int column = 0; column < settings::tabStopCount; ++column) {
        settings::tabStops[column] = static_cast<uint8_t>((column / 8 + 1) * 8);
    }
}

void showBanner() {
    char banner[80];
    std::snprintf(banner, sizeof banner, " ＫＯＭＢＵ/VT282  Version %s", versionText);
    display::setColour(display::frameColour);
    display::moveCursorInRegion(0, 0);
    display::putTerminalString(banner);
    display::setColour(display::textColour);
    display::moveCursorInRegion(0, 1);
}

uint8_t startUp(const char* programPath) {
    for (auto& slot : settings::sendStrings) slot.fill(0);
    keyboard::programFunctionKeys(display::functionKeyLabels.data());
    initTabStops();
    display::eraseInDisplay(2);
    showBanner();
    settings::loadParameterFile(programPath != nullptr ? programPath : "");
    // Choices given for this run (the command line's) go over the file's.
    settings::applyRunChoices();
    // Loading a file sets the thresholds; without one the defaults need them too.
    setFlowThresholds();
    line::hookVsync();
    uint8_t opened = line::openLine();
    if (opened != 0) {
        display::putTerminalString("通信ポートの初期化に失敗しました！");
        platform::writeConsole("\x07");
        return opened;
    }
    if (settings::terminal.hostStatusLine == 1) display::releaseBottomLine();
    return 0;
}

int16_t mainLoopPass() {
    uint8_t first = keyboard::pollKey(&keyboard::state.shiftState);
    // A message of the terminal's own has been seen once the user types.
    if (first != 0 && display::systemMessage.shown == 1) display::clearSystemMessage();
    if (settings::terminal.hostStatusLine == 0) followShiftKey();

    followLinePresence();
    if (hostHoldsTerminal() == 1) {
        // The host's XOFF (or a low CTS) holds the keyboard: only the line
        // runs, and only the setting screens and the exit can be reached.
        serviceReceive();
        if (first == 0) return 0;
        // Taking the whole key keeps a typed character's second byte from
        // arriving later as a key of its own.
        keyboard::KeyCode code = keyboard::completeKey(first, &keyboard::state.shiftState);
        if (first != ESC || !keyboard::takenWhileHeld(code)) return 0;
        return keyboard::dispatchKey(code) != 0 ? 1 : 0;
    }

    if (first == 0) {
        serviceReceives(receiveServicesPerPass());
        // A host's sz or rz opening a ZMODEM session, once its text before is shown.
        return services::serviceTransferRequest() != 0 ? 1 : 0;
    }
    keyboard::KeyCode code = keyboard::completeKey(first, &keyboard::state.shiftState);
    if (state.lineGone == platform::lineGoneUntilReconnected && code == keyboard::keys::returnKey) {
        reconnectHost();
        return 0;
    }
    const int16_t exitConfirmed = keyboard::dispatchKey(code) != 0 ? 1 : 0;
    // Typing into a line that is gone: the user is told again why nothing happens.
    if (state.lineGone != 0 && display::systemMessage.shown == 0) showLineGone();
    return exitConfirmed;
}

void followLinePresence() {
    const uint8_t change = platform::rs232LineChange();
    if (change == platform::lineGoneUntilDeviceReturns || change == platform::lineGoneUntilReconnected) {
        state.lineGone = change;
        // Nobody is left to send the XON: the keys are the user's again.
        state.xoffReceived = 0;
        state.ctsHeld = 0;
        showXoffIndicator();
        showLineGone();
    } else if (change == platform::lineBack && state.lineGone != 0) {
        display::showSystemMessage(state.lineGone == platform::lineGoneUntilReconnected
                                       ? "ホストに再接続しました"
                                       : "回線が戻りました　同じ設定で再接続しました");
        state.lineGone = 0;
    }
}

void reconnectHost() {
    line::closeLine();
    // Success shows when the port reports it back.
    if (line::openLine() != 0) display::showSystemMessage("ホストに接続できません　RET:再接続");
}

void shutDown() {
    display::showConsoleKeyLine();
    display::moveCursorInRegion(0, shutdownCursorRow);
    display::eraseInDisplay(0);
    line::closeLine();
    line::unhookVsync();
    settings::saveParameterFile();
    services::logClose();
    keyboard::restoreFunctionKeys();
}

int runTerminal(const char* programPath, bool (*hostEnded)()) {
    uint8_t opened = startUp(programPath);
    if (opened == 0) {
        while (mainLoopPass() == 0 && (hostEnded == nullptr || !hostEnded())) {
        }
    }
    shutDown();
    return opened == 0 ? 0 : 1;
}

void resetState() { state = CoreState{}; }

}  // namespace kombu::core
