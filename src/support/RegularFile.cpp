#include "RegularFile.h"

#include <QFile>
#include <QFileInfo>

namespace auralens::RegularFile {

Kind kind(const QString& path) {
    // QFileInfo only stats the path (following links); it never opens it.
    const QFileInfo info(path);
    if (!info.exists()) return Kind::missing;
    return info.isFile() ? Kind::regular : Kind::other;
}

std::optional<QByteArray> read(const QString& path, qint64 maximumBytes) {
    if (!is(path)) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumBytes) return std::nullopt;
    // Read one byte past the cap: a file that grew after the size check is refused as well.
    QByteArray bytes = file.read(maximumBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > maximumBytes) return std::nullopt;
    return bytes;
}

} // namespace auralens::RegularFile
