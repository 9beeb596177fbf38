#include "TagBackup.h"

#include "platform/FileClone.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace auralens::TagBackup {

QString hiddenBackupPath(const QString& file) {
    const QFileInfo info(file);
    return info.dir().filePath(u'.' + info.fileName() + u".auralens-backup");
}

TagWriteResult withBackup(const QString& file, bool keepingDate,
                          const std::function<TagWriteResult(const QString& backupPath)>& body) {
    const auto files = FileClone::current();
    const std::optional<QString> directory = files->itemReplacementDirectory(file);
    const QString backup =
        directory ? QDir(*directory).filePath(QFileInfo(file).fileName()) : hiddenBackupPath(file);
    const auto date = files->modificationDate(file);

    // A backup already lying there is what an interrupted earlier write left: it may be the only
    // intact copy of the file, so it stays (the writer refuses to overwrite it and reports failure).
    const QFileInfo existing(backup);
    const bool stale = existing.exists() || existing.isSymLink();

    const TagWriteResult result = body(backup);

    if (result == TagWriteOK && keepingDate && date) files->setModificationDate(file, *date);
    if (!stale) QFile::remove(backup);
    if (directory) QDir(*directory).removeRecursively();
    return result;
}

} // namespace auralens::TagBackup
