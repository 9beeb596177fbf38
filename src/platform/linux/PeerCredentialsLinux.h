#pragma once

#include <QString>

#include <optional>

namespace auralens {

// The process at the other end of a connected local socket, as the kernel recorded it when the
// connection was made (SO_PEERCRED), so a peer cannot claim another process's id; nothing when that
// process runs as another user.
std::optional<qint64> peerProcessLinux(qintptr socketDescriptor);

// Whether process `pid` runs a newer build than `buildNumber`, told by the program it runs
// (/proc/PID/exe), never by what it says: the bundle around that program (Info.json beside it or one
// folder up) has a higher CFBundleVersion, or the program file this process was started from has been
// replaced (a package upgrade, a rebuild) and the peer runs the file now at that place.
//
// This is no barrier against the user's own processes, which can forge a bundle or end this process
// anyway; it keeps a stray or mistaken request from closing the running copy. The barrier against
// everyone else is the user check of peerProcessLinux().
bool runsNewerBuildLinux(qint64 pid, int buildNumber);

// Its decision on the programs as /proc names them (a " (deleted)" suffix for a file that is gone).
bool isNewerProgram(const QString& ownProgram, const QString& peerProgram, int buildNumber);

} // namespace auralens
