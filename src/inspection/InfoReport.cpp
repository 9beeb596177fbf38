#include "InfoReport.h"

#include "Format.h"
#include "ReplayGain.h"
#include "support/Localizer.h"

#include <QFileInfo>
#include <QStringList>

namespace auralens::InfoReport {

namespace {
const QString dot = QStringLiteral(" · ");
} // namespace

std::optional<Row> losslessRow(const Localizer& l, bool report, const std::optional<LosslessCheck>& lossless,
                               bool checkingLossless) {
    const QString label =
        l.text(L10N("Lossless check", "Info row: whether a lossless file was made from lossy audio"));
    if (lossless) return Row{label, lossless->summary(l)};
    if (checkingLossless && !report)
        return Row{label, l.text(L10N("checking…", "Lossless check row while the file is being analyzed"))};
    return std::nullopt;
}

QList<Row> audioRows(const AudioInfo& info, const Localizer& l, bool report,
                     const std::optional<Loudness>& loudness, bool measuringLoudness, qint64 fileSize,
                     const std::optional<LosslessCheck>& lossless, bool checkingLossless) {
    QList<Row> rows;

    QString codec = info.codec;
    if (info.codecProfile) codec += u", " + *info.codecProfile;
    codec += dot + (info.isLossless ? l.text(L10N("lossless", "Codec quality, after the codec name"))
                                    : l.text(L10N("lossy", "Codec quality, after the codec name")));
    rows.append({l.text(L10N("Codec")), codec});

    if (info.mp3)
        rows.append({l.text(L10N("Encoding", "Info row: how an MP3 was encoded (CBR/VBR, encoder, preset)")),
                     info.mp3->summary(l)});

    if (info.bitRate > 0) {
        QString rate = Format::bitRate(info.bitRate, l);
        if (info.mp3 && info.mp3->hasHeader && info.mp3->mode != MP3Encoding::Mode::cbr)
            rate = l.format(L10N("%@ average", "Average bitrate of a VBR/ABR file, e.g. 192 kbps average"),
                            {rate});
        rows.append({l.text(L10N("Bitrate")), rate});
    }
    if (info.sampleRate > 0)
        rows.append({l.text(L10N("Sample rate")), Format::sampleRate(info.sampleRate, l)});
    if (info.bitDepth > 0)
        rows.append({l.text(L10N("Bit depth")), l.format(L10N("%lld bit"), {qint64(info.bitDepth)})});
    rows.append({l.text(L10N("Channels")), Format::channels(info.channels, info.channelLayout, l)});
    if (info.duration > 0) rows.append({l.text(L10N("Duration")), Format::time(info.duration)});

    if (loudness)
        rows.append({l.text(L10N("Loudness")), loudness->summary(l)});
    else if (!report)
        rows.append({l.text(L10N("Loudness")),
                     measuringLoudness
                         ? l.text(L10N("measuring…", "Loudness row while the file is being analyzed"))
                         : l.text(L10N("unknown", "Loudness row when the file could not be analyzed"))});

    if (const auto gain = ReplayGain::from(info)) rows.append({l.text(L10N("ReplayGain")), gain->summary(l)});
    if (auto row = losslessRow(l, report, lossless, checkingLossless)) rows.append(std::move(*row));

    rows.append(
        {l.text(L10N("Container", "Info row: file container format, e.g. Ogg, MP4, ASF")), info.container});
    rows.append({l.text(L10N("Size", "Info row: file size on disk")), Format::fileSize(fileSize, l)});

    if (info.cover) {
        QStringList parts;
        if (const auto summary = info.cover->summary(); summary && !summary->isEmpty())
            parts.append(*summary);
        const QString source =
            info.cover->file
                ? l.format(L10N("%@ in folder",
                                "Cover art taken from an image file next to the track; %@ is its file name"),
                           {QFileInfo(*info.cover->file).fileName()})
                : l.text(L10N("embedded", "Cover art stored inside the audio file"));
        if (!source.isEmpty()) parts.append(source);
        rows.append({l.text(L10N("Cover art")), parts.join(dot)});
    }
    return rows;
}

std::optional<QString> report(const std::optional<QString>& path, const std::optional<AudioInfo>& info,
                              bool isAudio, bool showAllTags, const std::optional<Loudness>& loudness,
                              bool measuringLoudness, qint64 fileSize,
                              const std::optional<LosslessCheck>& lossless) {
    if (!path || !info || !isAudio) return std::nullopt;
    const Localizer& l = Localizer::english();
    const QString fileName = QFileInfo(*path).fileName();

    QStringList title;
    if (auto artist = info->tag(QStringLiteral("artist")))
        title.append(*artist);
    else if (auto albumArtist = info->tag(QStringLiteral("album_artist")))
        title.append(*albumArtist);
    if (auto name = info->tag(QStringLiteral("title"))) title.append(*name);
    QString titleLine = title.join(QStringLiteral(" - "));
    if (titleLine.isEmpty()) titleLine = fileName;

    QStringList details;
    const qsizetype paren = info->codec.indexOf(u" (");
    details.append(paren < 0 ? info->codec : info->codec.left(paren));
    if (info->bitDepth > 0) details.append(l.format(L10N("%lld bit"), {qint64(info->bitDepth)}));
    if (info->sampleRate > 0) details.append(Format::sampleRate(info->sampleRate, l));
    if (!info->channelLayout.isEmpty() &&
        info->channelLayout != QString::number(info->channels) + u" channels")
        details.append(Format::channelLayout(info->channelLayout, l));
    else
        details.append(QString::number(info->channels) + u" ch");
    if (info->bitRate > 0) details.append(Format::bitRate(info->bitRate, l));
    if (info->duration > 0) details.append(Format::time(info->duration));

    QStringList lines{titleLine, details.join(QStringLiteral(", ")), QString(), u"File: " + fileName};
    for (const auto& row : audioRows(*info, l, true, loudness, measuringLoudness, fileSize, lossless))
        lines.append(row.label + u": " + row.value);

    QStringList tagLines;
    if (showAllTags) {
        for (const auto& tag : info->rawTags)
            if (!tag.key.toLower().contains(u"lyrics")) tagLines.append(tag.key + u": " + tag.value);
    } else {
        for (const auto& row : Format::orderedTags(info->tags, l))
            tagLines.append(row.label + u": " + row.value);
    }
    if (!tagLines.isEmpty()) {
        lines.append(QString());
        lines += tagLines;
    }
    return lines.join(u'\n') + u'\n';
}

} // namespace auralens::InfoReport
