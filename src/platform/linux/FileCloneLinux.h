#pragma once

#include "platform/FileClone.h"

namespace auralens {

// FICLONE where the file system shares blocks (Btrfs, XFS), else copy_file_range; the backup is
// created with O_EXCL so an existing path is never overwritten; times kept to the nanosecond.
class FileCloneLinux final : public FileClone {
public:
    Outcome clone(const QString& source, const QString& target) const override;
    bool moveBack(const QString& backup, const QString& file) const override;
    std::optional<QString> itemReplacementDirectory(const QString& file) const override;
    std::optional<Timestamp> modificationDate(const QString& path) const override;
    bool setModificationDate(const QString& path, Timestamp date) const override;
};

} // namespace auralens
