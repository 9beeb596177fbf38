#pragma once

#include "inspection/CoverArt.h"
#include "inspection/MP3Encoding.h"

#include <QList>
#include <QString>

#include <optional>

namespace auralens {

// Everything the panel shows about one file except the measured loudness and the file size.
struct AudioInfo {
    struct Tag {
        QString key;
        QString value;
        friend bool operator==(const Tag&, const Tag&) = default;
    };

    QString container;
    QString codec;
    std::optional<QString> codecProfile;
    bool isLossless = false;
    qint64 bitRate = 0;
    int sampleRate = 0;
    int bitDepth = 0;
    QString sampleFormat;
    int channels = 0;
    QString channelLayout;
    double duration = 0;
    QList<Tag> tags;    // normalized: what the panel shows and edits
    QList<Tag> rawTags; // exactly as read: container first, then the stream
    std::optional<CoverArt> cover;
    std::optional<MP3Encoding> mp3;

    // The value of the first normalized tag whose key equals `key` ignoring case.
    std::optional<QString> tag(const QString& key) const;
};

} // namespace auralens
