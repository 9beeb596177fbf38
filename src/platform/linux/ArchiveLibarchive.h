#pragma once

#include "platform/Archive.h"

namespace auralens {

// tar + xz through libarchive, with its secure extraction flags and checks of our own on every entry.
class ArchiveLibarchive final : public Archive {
public:
    std::optional<QString> extract(const QString& archive, const QString& destination,
                                   const Limits& limits) const override;
};

} // namespace auralens
