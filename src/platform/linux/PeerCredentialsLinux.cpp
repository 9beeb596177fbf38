#include "platform/linux/PeerCredentialsLinux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/socket.h>
#include <unistd.h>

namespace auralens {

namespace {

// What the kernel says process `pid` runs, with " (deleted)" after it when that file is gone.
QString programOf(qint64 pid) {
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
}

const QLatin1String deletedSuffix(" (deleted)");

// CFBundleVersion of the bundle holding `program`, read as a decimal integer (0 when it is not one);
// nothing when the program is not inside a bundle.
std::optional<int> bundleBuildNumber(const QString& program) {
    const QDir folder = QFileInfo(program).dir();
    for (const QString& bundle : {folder.path(), folder.filePath(QStringLiteral(".."))}) {
        QFile info(QDir(bundle).filePath(QStringLiteral("Info.json")));
        if (!info.open(QIODevice::ReadOnly)) continue;
        bool ok = false;
        const int build = QJsonDocument::fromJson(info.read(1 << 20))
                              .object()
                              .value(QLatin1String("CFBundleVersion"))
                              .toString()
                              .toInt(&ok, 10);
        return ok ? build : 0;
    }
    return std::nullopt;
}

} // namespace

std::optional<qint64> peerProcessLinux(qintptr socketDescriptor) {
    if (socketDescriptor < 0) return std::nullopt;
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials || credentials.pid <= 0)
        return std::nullopt;
    // The channel is the user's own; a process of another user has nothing to say on it.
    if (credentials.uid != ::getuid()) return std::nullopt;
    return qint64(credentials.pid);
}

bool isNewerProgram(const QString& ownProgram, const QString& peerProgram, int buildNumber) {
    if (peerProgram.isEmpty() || peerProgram.endsWith(deletedSuffix)) return false;
    if (ownProgram.endsWith(deletedSuffix) && ownProgram.chopped(deletedSuffix.size()) == peerProgram)
        return true;
    const std::optional<int> build = bundleBuildNumber(peerProgram);
    return build && *build > buildNumber;
}

bool runsNewerBuildLinux(qint64 pid, int buildNumber) {
    return pid > 0 && isNewerProgram(programOf(::getpid()), programOf(pid), buildNumber);
}

} // namespace auralens
