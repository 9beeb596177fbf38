#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(timingLog)

namespace auralens::timing {

// Moments on the way from a key press to the painted panel, written to the log when the category
// "auralens.timing" is on (QT_LOGGING_RULES="auralens.timing.debug=true"); off, a mark costs one test.
// Each line reads "auralens.timing: MS STAGE DETAIL", MS on the monotonic clock that the kernel calls
// CLOCK_MONOTONIC, so that a program outside (the latency benchmark) can put its own moments beside ours.
double now();
void mark(const char* stage, const QString& detail = {});

} // namespace auralens::timing
