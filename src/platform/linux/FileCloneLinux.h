#pragma once

#include "platform/FileClone.h"

namespace auralens {

// FICLONE where the file system shares blocks (Btrfs, XFS), else copy_file_range; copies are
// created with O_EXCL so an existing path is never overwritten; times kept to the nanosecond; locks
// are flock() locks, which the kernel drops when a writer dies.
class FileCloneLinux final : public FileClone {
public:
    Outcome clone(const QString& source, const QString& target) const override;
    std::optional<QString> itemReplacementDirectory(const QString& file) const override;
    std::optional<Timestamp> modificationDate(const QString& path) const override;
    bool setModificationDate(const QString& path, Timestamp date) const override;
    std::optional<Status> status(const QString& path) const override;
    bool canWrite(const QString& file) const override;
    bool canCreateIn(const QString& folder) const override;
    Locked lock(const QString& path, std::chrono::milliseconds wait) const override;
    Replacement copyForReplacement(const QString& source, const QString& target) const override;
    bool copyBack(const QString& backup, const QString& file) const override;
    bool replace(const QString& from, const QString& to) const override;
    bool sync(const QString& path) const override;
};

} // namespace auralens
