// The services' program-wide state back to its start values.
#include "services/services.h"

namespace kombu::services {

void resetState() {
    backScroll = BackScrollBuffer{};
    flushLogForExit();  // a log left open is completed, never leaked
    logFile = LogState{};
    sendFileName = {};
    sendStringRun = SendStringRun{};
}

}  // namespace kombu::services
