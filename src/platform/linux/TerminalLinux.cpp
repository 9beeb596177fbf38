#include "TerminalLinux.h"

#include "platform/Terminal.h"

#include <unistd.h>

namespace auralens {

void installTerminalLinux() {
    Terminal::install([] { return isatty(STDERR_FILENO) == 1; });
}

} // namespace auralens
