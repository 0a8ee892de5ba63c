// kombu on a POSIX machine.
#include "core/core.h"

int main(int, char** argv) { return kombu::core::runTerminal(argv[0]); }
