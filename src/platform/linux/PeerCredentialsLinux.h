#pragma once

#include <QtGlobal>

#include <optional>

namespace auralens {

// The process at the other end of a connected local socket, as the kernel recorded it when the
// connection was made (SO_PEERCRED), so a peer cannot claim another process's id.
std::optional<qint64> peerProcessLinux(qintptr socketDescriptor);

} // namespace auralens
