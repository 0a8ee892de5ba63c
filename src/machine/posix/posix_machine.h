// What the parts of the real machine share with each other (not with the
// terminal, which sees only core/platform.h).
#pragma once

namespace kombu::posix {

// The keyboard side waits in poll() when nothing is pending; these are the
// other descriptors that end such a wait: a received byte on the port, and the
// vertical-sync timer (readable after each delivered interrupt).  -1 when none.
int lineWaitDescriptor();
int vsyncWaitDescriptor();

// What must happen before the process ends on a terminating signal (the log
// completed, the parameter file saved, the line closed); set by the program's
// entry, run once by the signal handling, which then restores the user's
// terminal and exits.
using TerminationHook = void (*)();
void setTerminationHook(TerminationHook hook);

}  // namespace kombu::posix
