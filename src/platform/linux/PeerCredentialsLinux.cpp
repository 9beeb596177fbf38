#include "platform/linux/PeerCredentialsLinux.h"

#include <sys/socket.h>
#include <unistd.h>

namespace auralens {

std::optional<qint64> peerProcessLinux(qintptr socketDescriptor) {
    if (socketDescriptor < 0) return std::nullopt;
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials || credentials.pid <= 0)
        return std::nullopt;
    // The channel is the user's own; a process of another user has nothing to say about the selection.
    if (credentials.uid != ::getuid()) return std::nullopt;
    return qint64(credentials.pid);
}

} // namespace auralens
