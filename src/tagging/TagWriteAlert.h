#pragma once

#include "TagWriter.h"

#include <QString>

namespace auralens {

class Localizer;

// The texts of the warning shown when a write the user started fails.
struct TagWriteAlert {
    QString messageText;
    QString informativeText;

    // `file` is the path of the file that was written; the alert names its last component.
    static TagWriteAlert forResult(TagWriteResult result, const QString& file, const Localizer& localizer);
};

} // namespace auralens
