#pragma once

#include "TagWriter.h"

#include <QString>

#include <functional>

namespace auralens::TagBackup {

// Where a write keeps the backup of `file` when no item-replacement folder is available: the
// hidden ".NAME.auralens-backup" beside it.
QString hiddenBackupPath(const QString& file);

// Runs one write (`body`, given the backup path to pass to the tag writer) with a fresh backup
// location: the file's name inside a new item-replacement folder on the file's volume, else the
// hidden file beside it. When `keepingDate` is set and the write succeeded, the file gets its old
// modification date back. Whatever the body leaves behind at the backup location is removed.
TagWriteResult withBackup(const QString& file, bool keepingDate,
                          const std::function<TagWriteResult(const QString& backupPath)>& body);

} // namespace auralens::TagBackup
