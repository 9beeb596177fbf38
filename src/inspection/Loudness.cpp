#include "Loudness.h"

#include "support/Localizer.h"

#include <cmath>

namespace auralens {

QString Loudness::summary(const Localizer& localizer) const {
    const auto number = [&](double value) { return localizer.locale().toString(value, 'f', 1); };
    const QString loudness =
        std::isfinite(integratedLUFS)
            ? localizer.format(L10N("%@ LUFS"), {number(integratedLUFS)})
            : localizer.text(L10N("silence", "Loudness of a file that is completely silent"));
    const QString peak = samplePeak > 0
                             ? localizer.format(L10N("%@ dBFS"), {number(20 * std::log10(samplePeak))})
                             : QStringLiteral("-inf dBFS");
    return localizer.format(L10N("%@ · sample peak %@"), {loudness, peak});
}

} // namespace auralens
