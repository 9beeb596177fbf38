#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace auralens {

// The file operations a safe write needs around the file it changes: a copy beside it that takes
// the file's place in one rename, a backup clone that never overwrites anything, putting that backup
// back, an advisory lock shared by every writer of this program, flushing to the disk, a scratch
// folder on the file's own volume and the modification date at full precision.
class FileClone {
public:
    enum class Outcome {
        cloned,  // shares the data blocks with the source (copy-on-write)
        copied,  // an ordinary copy of the bytes
        exists,  // the target path already exists; nothing was touched
        failed,  // the source cannot be read or the copy cannot be completed; nothing is left behind
        inexact, // the owner, extended attributes or ACLs could not be given to the copy; it is removed
    };

    // What tells two files apart and whether a file is shared under several names.
    struct Status {
        quint64 device = 0;
        quint64 inode = 0;
        quint64 links = 0;
        bool regular = false;
        friend bool operator==(const Status&, const Status&) = default;
        bool sameFile(const Status& other) const { return device == other.device && inode == other.inode; }
    };

    // An advisory lock held until the object goes away.
    class Lock {
    public:
        virtual ~Lock() = default;
        // The file the lock is on, when the platform can tell (to see whether the path still names it).
        virtual std::optional<Status> status() const { return std::nullopt; }
    };
    enum class LockOutcome { locked, busy, failed };
    struct Locked {
        LockOutcome outcome = LockOutcome::failed;
        std::unique_ptr<Lock> lock;
    };
    struct Replacement {
        Outcome outcome = Outcome::failed;
        std::unique_ptr<Lock> lock; // on the new copy, so that no clean-up takes it away while in use
    };

    struct Timestamp {
        qint64 seconds = 0;
        qint64 nanoseconds = 0;
        friend bool operator==(const Timestamp&, const Timestamp&) = default;
    };

    virtual ~FileClone() = default;

    // Creates `target` exclusively and fills it with the bytes of `source`, cloning where the file
    // system can; the permissions and the access and modification times follow the source.
    virtual Outcome clone(const QString& source, const QString& target) const = 0;

    // A new, empty folder on the same volume as `file`, for the backup of one write; none when the
    // user's cache folder is on another volume or cannot be created.
    virtual std::optional<QString> itemReplacementDirectory(const QString& file) const = 0;

    virtual std::optional<Timestamp> modificationDate(const QString& path) const = 0;
    virtual bool setModificationDate(const QString& path, Timestamp date) const = 0;

    // Follows symbolic links; none when the path names nothing.
    virtual std::optional<Status> status(const QString& path) const = 0;

    // Whether the file can be opened for writing (not read-only, not immutable, not on a read-only
    // volume) and whether a file can be created in `folder`.
    virtual bool canWrite(const QString& file) const = 0;
    virtual bool canCreateIn(const QString& folder) const = 0;

    // The exclusive advisory lock of a file, which every writer of this program takes: waits up to
    // `wait` while another holds it (busy after that). `wait` zero only tries.
    virtual Locked lock(const QString& path, std::chrono::milliseconds wait) const = 0;

    // Creates `target` exclusively (mode 0600 while it fills) as a copy of `source` with the source's
    // owner, group, extended attributes, ACLs and mode, so that renaming it over the source changes
    // nothing but the content. The copy is locked from the moment it exists.
    virtual Replacement copyForReplacement(const QString& source, const QString& target) const = 0;

    // Writes the bytes of `backup` into `file` itself (its inode, links, owner and mode stay), flushes
    // them to the disk, and only then removes `backup`.
    virtual bool copyBack(const QString& backup, const QString& file) const = 0;

    // Puts `from` in the place of `to` in one step.
    virtual bool replace(const QString& from, const QString& to) const = 0;

    // Flushes a file's data, or a folder's entries, to the disk.
    virtual bool sync(const QString& path) const = 0;

    // The implementation in use: the portable one until a platform installs its own at start.
    static std::shared_ptr<const FileClone> current();
    static void install(std::shared_ptr<const FileClone> implementation);
    static std::shared_ptr<const FileClone> portable();

    // Where the item-replacement folders of all implementations live.
    static QString replacementRoot();
};

} // namespace auralens
