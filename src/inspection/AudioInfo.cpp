#include "AudioInfo.h"

namespace auralens {

std::optional<QString> AudioInfo::tag(const QString& key) const {
    for (const auto& t : tags)
        if (t.key.compare(key, Qt::CaseInsensitive) == 0) return t.value;
    return std::nullopt;
}

} // namespace auralens
