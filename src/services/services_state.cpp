// The services' program-wide state back to its start values.
#include "services/services.h"

namespace kombu::services {

void resetState() {
    // The area itself needs no clearing: only rows counted are ever read.
    backScroll = BackScrollBuffer{};
    flushLogForExit();  // a log left open is completed, never leaked
    logFile = LogState{};
    sendFileName = {};
    sendStringRun = SendStringRun{};
}

}  // namespace kombu::services
