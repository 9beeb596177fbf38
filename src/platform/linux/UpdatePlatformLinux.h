#pragma once

namespace auralens {

// Installs the Linux forms of what updates and the move to the applications folder need: Ed25519
// signatures (libsodium), unpacking (libarchive), administrator rights (pkexec) and the atomic swap of
// the installed bundle. Called once by the executable's main.
void installUpdatePlatformLinux();

} // namespace auralens
