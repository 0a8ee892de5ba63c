/*
 * Resets state across the program by calling core's reset first, then one in each subsystem
 * namespace.
 */
#include "core/core.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "services/services.h"
#include "settings/settings.h"
#include "vt/vt.h"

namespace kombu::core {

void resetProgramState() {
    // Without a qualifier the name resolves to core's own resetState.
    resetState();
    display::resetState();
    vt::resetState();
    keyboard::resetState();
    line::resetState();
    settings::resetState();
    services::resetState();
}

}  // namespace kombu::core
