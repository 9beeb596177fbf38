#include "support/Timing.h"

#include <chrono>

Q_LOGGING_CATEGORY(timingLog, "auralens.timing", QtWarningMsg)

namespace auralens::timing {

double now() {
    // steady_clock is CLOCK_MONOTONIC on the platforms we build for.
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double, std::milli>(since).count();
}

void mark(const char* stage, const QString& detail) {
    if (!timingLog().isDebugEnabled()) return;
    qCDebug(timingLog).noquote().nospace() << QString::number(now(), 'f', 3) << ' ' << stage << ' ' << detail;
}

} // namespace auralens::timing
