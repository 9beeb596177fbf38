#include "CoverFileName.h"

#include "tagging/TextPieces.h"

#include <QDir>
#include <QMutex>
#include <QSaveFile>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace auralens::CoverFileName {

QString make(const QString& name, const QString& extension) {
    QString stem = name;
    stem.replace(u'/', u'-');
    stem.replace(u':', u'-');
    const qsizetype budget = 255 - (extension.isEmpty() ? 0 : extension.toUtf8().size() + 1);
    stem = TextPieces::cutToUtf8Bytes(stem, budget);
    return extension.isEmpty() ? stem : stem % u'.' % extension;
}

std::optional<QString> writeForDrag(const QByteArray& data, const QString& name, const QString& extension) {
    const QString fileName = make(name, extension);
    // "." or ".." would name a folder, not a file.
    if (fileName.isEmpty() || fileName == u"." || fileName == u"..") return std::nullopt;

    // Created once, private to this user (mode 0700), and removed when the process ends: the
    // receiving application copies the file while the drop completes.
    static QMutex mutex;
    static std::unique_ptr<QTemporaryDir> folder;
    QMutexLocker lock(&mutex);
    if (!folder || !folder->isValid())
        folder =
            std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(u"auralens-covers-XXXXXX"_s));
    if (!folder->isValid()) return std::nullopt;

    const QString path = folder->filePath(fileName);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return std::nullopt;
    return path;
}

} // namespace auralens::CoverFileName
