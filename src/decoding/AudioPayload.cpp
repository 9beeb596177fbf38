#include "AudioPayload.h"

#include "FFmpegSupport.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QHashFunctions>

#include <memory>

namespace auralens::AudioPayload {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* context) const { ffmpeg::closeInput(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

} // namespace

namespace {

QByteArray nameOf(const AVFormatContext& input) {
    const QByteArray names(input.iformat->name);
    return names.left(names.indexOf(',') < 0 ? names.size() : names.indexOf(','));
}

} // namespace

QByteArray demuxer(const QString& path) {
    AVFormatContext* raw = nullptr;
    if (ffmpeg::openInput(&raw, path) < 0) return {};
    std::unique_ptr<AVFormatContext, InputCloser> input(raw);
    return nameOf(*input);
}

std::optional<QByteArray> digest(const QString& path, QByteArray* format) {
    // The demuxer's parsers stay on: they cut the audio frames out of the stream, so trailing tags
    // (ID3v1, APE) that some demuxers pass along with the last block do not count as audio.
    AVFormatContext* raw = nullptr;
    const bool given = format && !format->isEmpty();
    if (ffmpeg::openInput(&raw, path, nullptr, given ? format->constData() : nullptr) < 0)
        return std::nullopt;
    std::unique_ptr<AVFormatContext, InputCloser> input(raw);
    if (format && !given) *format = nameOf(*input);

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

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    if (!packet) return std::nullopt;
    // Two chains of Qt's hash (which runs on the processor's AES instructions where it has them, at a
    // fraction of a cycle per byte), each packet's size and bytes in turn: 128 bits, compared only
    // within one write and never stored.
    size_t chains[2] = {0x9e3779b97f4a7c15u, 0xc2b2ae3d27d4eb4fu};
    qint64 packets = 0;
    for (;;) {
        const int status = av_read_frame(input.get(), packet.get());
        if (status == AVERROR_EOF) break;
        if (status < 0) return std::nullopt;
        if (packet->stream_index == audio) {
            const qint64 size = packet->size;
            for (size_t& chain : chains) {
                chain = qHashBits(&size, sizeof size, chain);
                if (size > 0) chain = qHashBits(packet->data, size_t(size), chain);
            }
            ++packets;
        }
        av_packet_unref(packet.get());
    }
    QByteArray value(reinterpret_cast<const char*>(chains), sizeof chains);
    value.append(reinterpret_cast<const char*>(&packets), sizeof packets);
    return value;
}

} // namespace auralens::AudioPayload
