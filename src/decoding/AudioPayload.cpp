#include "AudioPayload.h"

#include "FFmpegSupport.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/murmur3.h>
}

#include <memory>

namespace auralens::AudioPayload {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct HashFreer {
    void operator()(AVMurMur3* hash) const { av_free(hash); }
};

} // namespace

std::optional<QByteArray> digest(const QString& path, QByteArray* format) {
    // The demuxer's parsers stay on: they cut the audio frames out of the stream, so trailing tags
    // (ID3v1, APE) that some demuxers pass along with the last block do not count as audio.
    AVFormatContext* raw = nullptr;
    const bool given = format && !format->isEmpty();
    if (ffmpeg::openInput(&raw, path, nullptr, given ? format->constData() : nullptr) < 0)
        return std::nullopt;
    std::unique_ptr<AVFormatContext, InputCloser> input(raw);
    if (format && !given) {
        const QByteArray names(input->iformat->name);
        *format = names.left(names.indexOf(',') < 0 ? names.size() : names.indexOf(','));
    }

    // The stream list as the header describes it is enough: stream-info probing would decode.
    int audio = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
            !(input->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            audio = int(i);
            break;
        }
    }
    if (audio < 0) return std::nullopt;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (int(i) != audio) input->streams[i]->discard = AVDISCARD_ALL;

    std::unique_ptr<AVMurMur3, HashFreer> hash(av_murmur3_alloc());
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    if (!hash || !packet) return std::nullopt;
    av_murmur3_init(hash.get());
    qint64 packets = 0;
    for (;;) {
        const int status = av_read_frame(input.get(), packet.get());
        if (status == AVERROR_EOF) break;
        if (status < 0) return std::nullopt;
        if (packet->stream_index == audio) {
            const qint64 size = packet->size;
            av_murmur3_update(hash.get(), reinterpret_cast<const uint8_t*>(&size), sizeof size);
            if (packet->size > 0) av_murmur3_update(hash.get(), packet->data, size_t(packet->size));
            ++packets;
        }
        av_packet_unref(packet.get());
    }
    uint8_t result[16];
    av_murmur3_final(hash.get(), result);
    QByteArray value(reinterpret_cast<const char*>(result), sizeof result);
    value.append(reinterpret_cast<const char*>(&packets), sizeof packets);
    return value;
}

} // namespace auralens::AudioPayload
