#pragma once

#include "platform/InstalledService.h"

#include <QString>

#include <memory>
#include <optional>

namespace auralens {

// Unpacks a downloaded update (a tar archive compressed with xz) into a folder, refusing anything
// that could reach outside it or swamp the disk.
class Archive {
public:
    struct Limits {
        qint64 maximumTotalBytes = qint64(2) << 30; // the bytes of all files together
        qint64 maximumEntries = 100000;
    };

    virtual ~Archive() = default;

    // Unpacks `archive` into `destination`, an existing empty folder. Only folders, regular files and
    // symbolic links whose target stays inside `destination` are accepted; absolute names, ".."
    // components, hard links, device files and fifos are refused, set-user-ID, set-group-ID and
    // write bits for others are dropped, and the limits are enforced on the declared and on the
    // actual sizes. Returns nothing on success, otherwise why it failed (for the record only: the
    // user is told the image can't be opened). After a failure `destination` may hold part of the
    // archive; nothing outside it has been touched.
    virtual std::optional<QString> extract(const QString& archive, const QString& destination,
                                           const Limits& limits) const = 0;

    // The implementation in use; none until a platform installs one (then nothing can be unpacked).
    static std::shared_ptr<const Archive> current() { return InstalledService<Archive>::get(); }
    static void install(std::shared_ptr<const Archive> implementation) {
        InstalledService<Archive>::set(std::move(implementation));
    }
};

} // namespace auralens
