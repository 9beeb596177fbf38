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
    const double peakValue = highestPeak();
    const QString peak = peakValue > 0 ? localizer.format(L10N("%@ dBTP", "True peak level in decibels"),
                                                          {number(20 * std::log10(peakValue))})
                                       : QStringLiteral("-inf dBTP");
    if (!loudnessRange) return localizer.format(L10N("%@ · true peak %@"), {loudness, peak});
    const QString range =
        localizer.format(L10N("%@ LU", "Loudness range in loudness units"), {number(*loudnessRange)});
    return localizer.format(L10N("%@ · true peak %@ · range %@"), {loudness, peak, range});
}

} // namespace auralens
