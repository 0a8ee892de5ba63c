// What the parts of the real machine share with each other (not with the
// terminal, which sees only core/platform.h).
#pragma once

namespace kombu::posix {

// The keyboard side waits in poll() when nothing is pending; these are the
// other descriptors that end such a wait: a received byte on the port, and the
// vertical-sync timer.  -1 when there is none.
int lineWaitDescriptor();
int vsyncWaitDescriptor();

}  // namespace kombu::posix
