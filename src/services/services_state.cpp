// The services' program-wide state back to its start values.
#include "services/services.h"

namespace kombu::services {

void resetState() {
    backScroll.lines = {};
    backScroll.writeLine = 0;
    backScroll.writeColumn = 0;
    backScroll.hasWrapped = 0;
    backScroll.isEmpty = 1;
    backScroll.heldLeadByte = 0;
    backScroll.linePointers = {};

    flushLogForExit();  // a log left open is completed, never leaked
    logFile.isOpen = 0;
    logFile.file = -1;
    logFile.fillCount = 0;
    logFile.buffer = {};
    logFile.fileName = {};
    sendFileName = {};

    sendStringRun.waitText = {};
    sendStringRun.lastKey = 0;
    sendStringRun.depth = 0;
    sendStringRun.exitConfirmed = 0;
}

}  // namespace kombu::services
