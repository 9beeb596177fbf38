#pragma once

namespace auralens {

// Installs the POSIX terminal test for standard error.
void installTerminalLinux();

} // namespace auralens
