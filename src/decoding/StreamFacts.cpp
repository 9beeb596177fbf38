#include "StreamFacts.h"

#include "FFmpegSupport.h"
#include "LeadingId3v2.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

#include <QSet>

#include <cstring>
#include <memory>

namespace auralens {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* context) const { ffmpeg::closeInput(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

StreamFacts::Entries entriesIn(const AVDictionary* dictionary) {
    StreamFacts::Entries entries;
    entries.reserve(size_t(av_dict_count(dictionary)));
    ffmpeg::forEachEntry(dictionary,
                         [&](const char* key, const char* value) { entries.emplace_back(key, value); });
    return entries;
}

// The container's tags when a leading ID3v2 tag was read in pieces beside the demuxer, merged as
// FFmpeg merges them: the MP3 demuxer puts that tag's entries first and adds what the end of the
// file holds for other keys; every other demuxer keeps its own tags and drops the ID3v2 tag unless
// it found none.
StreamFacts::Entries containerEntries(const AVFormatContext& context, const ffmpeg::LeadingTags& leading) {
    // A tag hidden inside the container comes where the demuxer would have read it: after what it
    // read before (the MP4 file type's keys), taking over the keys it sets again.
    if (!leading.first) {
        QSet<QByteArray> keys;
        keys.reserve(qsizetype(leading.entries.size()));
        for (const auto& entry : leading.entries)
            keys.insert(entry.first.toLower());
        StreamFacts::Entries entries;
        entries.reserve(leading.entries.size() + 4);
        ffmpeg::forEachEntry(context.metadata, [&](const char* key, const char* value) {
            if (!keys.contains(QByteArray(key).toLower())) entries.emplace_back(key, value);
        });
        entries.insert(entries.end(), leading.entries.begin(), leading.entries.end());
        return entries;
    }
    const bool mp3 = std::strcmp(context.iformat->name, "mp3") == 0;
    if (!mp3 && av_dict_count(context.metadata) > 0) return entriesIn(context.metadata);
    StreamFacts::Entries entries = leading.entries;
    QSet<QByteArray> keys;
    keys.reserve(qsizetype(leading.entries.size()));
    for (const auto& entry : leading.entries)
        keys.insert(entry.first.toLower());
    ffmpeg::forEachEntry(context.metadata, [&](const char* key, const char* value) {
        if (!keys.contains(QByteArray(key).toLower())) entries.emplace_back(key, value);
    });
    return entries;
}

} // namespace

AudioProbeError StreamFacts::cancelled() {
    return AudioProbeError::cannotOpen(ffmpeg::errorString(AVERROR_EXIT));
}

QString StreamFacts::stoppedAfter(std::chrono::milliseconds limit) {
    return QStringLiteral("Reading stopped after %1 s").arg(double(limit.count()) / 1000.0);
}

Result<StreamFacts, AudioProbeError> StreamFacts::read(const QString& path,
                                                       std::chrono::milliseconds timeLimit,
                                                       const std::function<bool()>& isCancelled) {
    ffmpeg::InputInterrupt interrupt(timeLimit, isCancelled);
    AVFormatContext* opened = nullptr;
    ffmpeg::LeadingTags leading;
    if (const int code = ffmpeg::openInput(&opened, path, &interrupt, nullptr, &leading); code != 0) {
        if (interrupt.timedOut()) return AudioProbeError::timedOut(stoppedAfter(timeLimit));
        return AudioProbeError::cannotOpen(ffmpeg::errorString(code));
    }
    const Input input(opened);
    AVFormatContext* context = input.get();

    // What the demuxer knows is enough when this fails or runs out of time.
    avformat_find_stream_info(context, nullptr);
    // Nothing after this point reads through FFmpeg; a cancellation now only wastes the record.
    // A probe given up by its caller (BoundedCall) ends here too.
    if (interrupt.cancelled() || (isCancelled && isCancelled())) return cancelled();

    const int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0 || unsigned(index) >= context->nb_streams || !context->streams[index] ||
        !context->streams[index]->codecpar)
        return AudioProbeError::noAudioStream();
    const AVStream* stream = context->streams[index];
    const AVCodecParameters* parameters = stream->codecpar;

    StreamFacts facts;
    const AVInputFormat* format = context->iformat;
    facts.container = QString::fromUtf8(format->long_name ? format->long_name : format->name);

    if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id)) {
        facts.codec = QString::fromUtf8(descriptor->long_name ? descriptor->long_name : descriptor->name);
        facts.isLossless = (descriptor->props & AV_CODEC_PROP_LOSSLESS) != 0;
    }
    if (const char* profile = avcodec_profile_name(parameters->codec_id, parameters->profile))
        facts.codecProfile = QString::fromUtf8(profile);
    facts.isMp3 = parameters->codec_id == AV_CODEC_ID_MP3;

    facts.sampleRate = parameters->sample_rate;
    facts.channels = parameters->ch_layout.nb_channels;
    facts.channelLayout = ffmpeg::channelLayoutName(parameters->ch_layout);
    facts.bitsPerRawSample = parameters->bits_per_raw_sample;
    facts.bitsPerCodedSample = parameters->bits_per_coded_sample;
    if (const char* name = av_get_sample_fmt_name(AVSampleFormat(parameters->format)))
        facts.sampleFormat = QString::fromUtf8(name);

    if (context->duration > 0)
        facts.duration = double(context->duration) / AV_TIME_BASE;
    else if (stream->duration > 0 && stream->time_base.den != 0)
        facts.duration = double(stream->duration) * stream->time_base.num / stream->time_base.den;
    facts.bitRate = parameters->bit_rate > 0 ? parameters->bit_rate : context->bit_rate;

    facts.containerTags = leading.read ? containerEntries(*context, leading) : entriesIn(context->metadata);
    facts.streamTags = entriesIn(stream->metadata);

    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* candidate = context->streams[i];
        if (!(candidate->disposition & AV_DISPOSITION_ATTACHED_PIC) || candidate->attached_pic.size <= 0)
            continue;
        facts.attachedPicture = QByteArray(reinterpret_cast<const char*>(candidate->attached_pic.data),
                                           candidate->attached_pic.size);
        break;
    }
    if (facts.attachedPicture.isEmpty()) facts.attachedPicture = leading.picture;
    return facts;
}

} // namespace auralens
