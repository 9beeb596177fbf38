#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace auralens {

// The file operations a safe in-place write needs around the file it changes: a backup clone that
// never overwrites anything, moving that backup back, a scratch folder on the file's own volume and
// the modification date at full precision.
class FileClone {
public:
    enum class Outcome {
        cloned, // shares the data blocks with the source (copy-on-write)
        copied, // an ordinary copy of the bytes
        exists, // the target path already exists; nothing was touched
        failed, // the source cannot be read or the copy cannot be completed; nothing is left behind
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

    // Puts `backup` in place of `file` (replacing it) and removes `backup`. Returns whether `file`
    // now holds the backup's bytes.
    virtual bool moveBack(const QString& backup, const QString& file) const = 0;

    // A new, empty folder on the same volume as `file`, for the backup of one write; none when the
    // user's cache folder is on another volume or cannot be created.
    virtual std::optional<QString> itemReplacementDirectory(const QString& file) const = 0;

    virtual std::optional<Timestamp> modificationDate(const QString& path) const = 0;
    virtual bool setModificationDate(const QString& path, Timestamp date) const = 0;

    // The implementation in use: the portable one until a platform installs its own at start.
    static std::shared_ptr<const FileClone> current();
    static void install(std::shared_ptr<const FileClone> implementation);
    static std::shared_ptr<const FileClone> portable();

    // Where the item-replacement folders of all implementations live.
    static QString replacementRoot();
};

} // namespace auralens
