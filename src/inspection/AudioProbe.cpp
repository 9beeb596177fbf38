#include "AudioProbe.h"

#include "TagText.h"
#include "decoding/FFmpegSupport.h"
#include "decoding/LeadingId3v2.h"
#include "support/BoundedCall.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

#include <QFileInfo>
#include <QSet>

#include <cstring>
#include <memory>

namespace auralens {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* context) const { ffmpeg::closeInput(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

void append(QList<AudioInfo::Tag>& tags, const char* key, const char* value) {
    AudioInfo::Tag tag{QString::fromUtf8(key), TagText::decodeValue(QByteArrayView(value))};
    if (!tag.value.isEmpty()) tags.append(std::move(tag));
}

QList<AudioInfo::Tag> tagsIn(const AVDictionary* dictionary) {
    QList<AudioInfo::Tag> tags;
    tags.reserve(av_dict_count(dictionary));
    ffmpeg::forEachEntry(dictionary, [&](const char* key, const char* value) { append(tags, key, value); });
    return tags;
}

// The container's tags when a leading ID3v2 tag was read in pieces beside the demuxer, merged as
// FFmpeg merges them: the MP3 demuxer puts that tag's entries first and adds what the end of the
// file holds for other keys; every other demuxer keeps its own tags and drops the ID3v2 tag unless
// it found none.
QList<AudioInfo::Tag> containerTags(const AVFormatContext& context, const ffmpeg::LeadingTags& leading) {
    // A tag hidden inside the container comes where the demuxer would have read it: after what it
    // read before (the MP4 file type's keys), taking over the keys it sets again.
    if (!leading.first) {
        QSet<QByteArray> keys;
        keys.reserve(qsizetype(leading.entries.size()));
        for (const auto& entry : leading.entries)
            keys.insert(entry.first.toLower());
        QList<AudioInfo::Tag> tags;
        tags.reserve(qsizetype(leading.entries.size()) + 4);
        ffmpeg::forEachEntry(context.metadata, [&](const char* key, const char* value) {
            if (!keys.contains(QByteArray(key).toLower())) append(tags, key, value);
        });
        for (const auto& [key, value] : leading.entries)
            append(tags, key.constData(), value.constData());
        return tags;
    }
    const bool mp3 = std::strcmp(context.iformat->name, "mp3") == 0;
    if (!mp3 && av_dict_count(context.metadata) > 0) return tagsIn(context.metadata);
    QList<AudioInfo::Tag> tags;
    tags.reserve(qsizetype(leading.entries.size()));
    QSet<QByteArray> keys;
    keys.reserve(qsizetype(leading.entries.size()));
    for (const auto& [key, value] : leading.entries) {
        keys.insert(key.toLower());
        append(tags, key.constData(), value.constData());
    }
    ffmpeg::forEachEntry(context.metadata, [&](const char* key, const char* value) {
        if (!keys.contains(QByteArray(key).toLower())) append(tags, key, value);
    });
    return tags;
}

QString stoppedAfter(std::chrono::milliseconds limit) {
    return QStringLiteral("Reading stopped after %1 s").arg(double(limit.count()) / 1000.0);
}

Result<AudioInfo, AudioProbeError> probeHere(const QString& path, const AudioProbe::Limits& limits) {
    ffmpeg::InputInterrupt interrupt(limits.timeLimit, limits.isCancelled);
    AVFormatContext* opened = nullptr;
    ffmpeg::LeadingTags leading;
    if (const int code = ffmpeg::openInput(&opened, path, &interrupt, nullptr, &leading); code != 0) {
        if (interrupt.timedOut()) return AudioProbeError::timedOut(stoppedAfter(limits.timeLimit));
        return AudioProbeError::cannotOpen(ffmpeg::errorString(code));
    }
    const Input input(opened);
    AVFormatContext* context = input.get();

    // What the demuxer knows is enough when this fails or runs out of time.
    avformat_find_stream_info(context, nullptr);
    // Nothing after this point reads through FFmpeg; a cancellation now only wastes the record.
    // A probe given up by its caller (BoundedCall) ends here too.
    if (interrupt.cancelled() || (limits.isCancelled && limits.isCancelled()))
        return AudioProbeError::cannotOpen(ffmpeg::errorString(AVERROR_EXIT));

    const int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0 || unsigned(index) >= context->nb_streams || !context->streams[index] ||
        !context->streams[index]->codecpar)
        return AudioProbeError::noAudioStream();
    const AVStream* stream = context->streams[index];
    const AVCodecParameters* parameters = stream->codecpar;

    AudioInfo info;
    const AVInputFormat* format = context->iformat;
    info.container = QString::fromUtf8(format->long_name ? format->long_name : format->name);

    if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id)) {
        info.codec = QString::fromUtf8(descriptor->long_name ? descriptor->long_name : descriptor->name);
        info.isLossless = (descriptor->props & AV_CODEC_PROP_LOSSLESS) != 0;
    }
    if (const char* profile = avcodec_profile_name(parameters->codec_id, parameters->profile))
        info.codecProfile = QString::fromUtf8(profile);

    info.sampleRate = parameters->sample_rate;
    info.channels = parameters->ch_layout.nb_channels;
    info.channelLayout = ffmpeg::channelLayoutName(parameters->ch_layout);

    info.bitDepth = parameters->bits_per_raw_sample;
    if (info.bitDepth == 0 && info.isLossless) info.bitDepth = parameters->bits_per_coded_sample;

    if (const char* name = av_get_sample_fmt_name(AVSampleFormat(parameters->format)))
        info.sampleFormat = QString::fromUtf8(name);

    bool haveDuration = true;
    if (context->duration > 0)
        info.duration = double(context->duration) / AV_TIME_BASE;
    else if (stream->duration > 0 && stream->time_base.den != 0)
        info.duration = double(stream->duration) * stream->time_base.num / stream->time_base.den;
    else
        haveDuration = false;

    info.bitRate = parameters->bit_rate > 0 ? parameters->bit_rate : context->bit_rate;
    if (haveDuration && info.bitRate <= 0 && info.duration > 0) {
        const QFileInfo file(path);
        if (file.exists()) info.bitRate = qint64(double(file.size()) * 8 / info.duration);
    }

    info.rawTags = leading.read ? containerTags(*context, leading) : tagsIn(context->metadata);
    info.rawTags.append(tagsIn(stream->metadata));
    info.tags = TagText::normalize(info.rawTags);

    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* candidate = context->streams[i];
        if (!(candidate->disposition & AV_DISPOSITION_ATTACHED_PIC) || candidate->attached_pic.size <= 0)
            continue;
        CoverArt cover;
        cover.data = QByteArray(reinterpret_cast<const char*>(candidate->attached_pic.data),
                                candidate->attached_pic.size);
        info.cover = std::move(cover);
        break;
    }
    if (!info.cover && !leading.picture.isEmpty()) info.cover = CoverArt{leading.picture, std::nullopt};

    if (parameters->codec_id == AV_CODEC_ID_MP3) info.mp3 = MP3Encoding::read(path);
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
    if (limits.isCancelled && limits.isCancelled())
        return AudioProbeError::cannotOpen(ffmpeg::errorString(AVERROR_EXIT));
    return AudioProbeError::timedOut(stoppedAfter(limits.timeLimit));
}

} // namespace auralens
