#include "AudioProbe.h"

#include "TagText.h"
#include "decoding/StreamFacts.h"
#include "support/BoundedCall.h"

#include <QFileInfo>

namespace auralens {

namespace {

void append(QList<AudioInfo::Tag>& tags, const StreamFacts::Entries& entries) {
    for (const auto& [key, value] : entries) {
        AudioInfo::Tag tag{QString::fromUtf8(key.constData()),
                           TagText::decodeValue(QByteArrayView(value.constData()))};
        if (!tag.value.isEmpty()) tags.append(std::move(tag));
    }
}

Result<AudioInfo, AudioProbeError> probeHere(const QString& path, const AudioProbe::Limits& limits) {
    auto read = StreamFacts::read(path, limits.timeLimit, limits.isCancelled);
    if (!read) return read.error();
    const StreamFacts& facts = *read;

    AudioInfo info;
    info.container = facts.container;
    info.codec = facts.codec;
    info.isLossless = facts.isLossless;
    info.codecProfile = facts.codecProfile;
    info.sampleRate = facts.sampleRate;
    info.channels = facts.channels;
    info.channelLayout = facts.channelLayout;
    info.bitDepth = facts.bitsPerRawSample;
    if (info.bitDepth == 0 && info.isLossless) info.bitDepth = facts.bitsPerCodedSample;
    info.sampleFormat = facts.sampleFormat;

    info.duration = facts.duration.value_or(0);
    info.bitRate = facts.bitRate;
    if (facts.duration && info.bitRate <= 0 && info.duration > 0) {
        const QFileInfo file(path);
        if (file.exists()) info.bitRate = qint64(double(file.size()) * 8 / info.duration);
    }

    info.rawTags.reserve(qsizetype(facts.containerTags.size() + facts.streamTags.size()));
    append(info.rawTags, facts.containerTags);
    append(info.rawTags, facts.streamTags);
    info.tags = TagText::normalize(info.rawTags);

    if (!facts.attachedPicture.isEmpty()) info.cover = CoverArt{facts.attachedPicture, std::nullopt};
    if (facts.isMp3) info.mp3 = MP3Encoding::read(path);
    if (!info.cover) info.cover = FolderCover::find(path);
    return info;
}

} // namespace

Result<AudioInfo, AudioProbeError> AudioProbe::probe(const QString& path) {
    return probe(path, Limits{});
}

Result<AudioInfo, AudioProbeError> AudioProbe::probe(const QString& path, const Limits& limits) {
    if (limits.timeLimit.count() <= 0) return probeHere(path, limits);
    // The reading stops itself at the limit, at its next read of the file; the wait, a twentieth
    // longer, only ends what FFmpeg does between two reads.
    const auto deadline = BoundedCall::Clock::now() + limits.timeLimit + limits.timeLimit / 20;
    auto result = BoundedCall::run<Result<AudioInfo, AudioProbeError>>(
        deadline,
        [path, limits](const std::atomic<bool>& abandoned) {
            AudioProbe::Limits inner = limits;
            inner.isCancelled = [&abandoned, outer = limits.isCancelled] {
                return abandoned.load() || (outer && outer());
            };
            return probeHere(path, inner);
        },
        limits.isCancelled);
    if (result) return std::move(*result);
    if (limits.isCancelled && limits.isCancelled()) return StreamFacts::cancelled();
    return AudioProbeError::timedOut(StreamFacts::stoppedAfter(limits.timeLimit));
}

} // namespace auralens
