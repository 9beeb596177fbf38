#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace auralens::TagProperties {

// The values the tag writer's keys (such as "REPLAYGAIN_TRACK_GAIN") have in the file, read as the
// writer reads them: for each key, its first value in the first tag that has it (ID3v1 last), or none
// when no tag has it. None at all when the file cannot be read. What a write is to be undone with.
std::optional<std::vector<std::optional<QString>>> read(const QString& path,
                                                        const std::vector<QByteArray>& keys);

} // namespace auralens::TagProperties
