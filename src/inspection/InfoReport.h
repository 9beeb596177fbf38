#pragma once

#include "inspection/AudioInfo.h"
#include "inspection/LosslessCheck.h"
#include "inspection/Loudness.h"

#include <QList>
#include <QString>

#include <optional>

namespace auralens {

class Localizer;

// The labelled rows of the panel's technical section and the plain-text report its copy button
// puts on the clipboard. They read only what the file info model holds, passed in as arguments.
namespace InfoReport {

struct Row {
    QString label;
    QString value;
    friend bool operator==(const Row&, const Row&) = default;
};

// `report` leaves out the Loudness row while there is no measurement (the panel shows "measuring…"
// or "unknown" instead). The Lossless check row shows `lossless` when there is one, "checking…" while
// `checkingLossless` (not in the report), and is left out otherwise.
QList<Row> audioRows(const AudioInfo& info, const Localizer& localizer, bool report,
                     const std::optional<Loudness>& loudness, bool measuringLoudness, qint64 fileSize,
                     const std::optional<LosslessCheck>& lossless = std::nullopt,
                     bool checkingLossless = false);

// The Lossless check row, or none (see audioRows).
std::optional<Row> losslessRow(const Localizer& localizer, bool report,
                               const std::optional<LosslessCheck>& lossless, bool checkingLossless);

// The English report; none without a file, before the first probe, or for a file that is not audio.
std::optional<QString> report(const std::optional<QString>& path, const std::optional<AudioInfo>& info,
                              bool isAudio, bool showAllTags, const std::optional<Loudness>& loudness,
                              bool measuringLoudness, qint64 fileSize,
                              const std::optional<LosslessCheck>& lossless = std::nullopt);

} // namespace InfoReport

} // namespace auralens
