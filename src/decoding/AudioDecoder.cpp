#include "AudioDecoder.h"

#include "FFmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace auralens {

namespace {

// The layout the resampler is told about. A stream without a channel mask (a WAV without one, for
// example) reports an unspecified order, for which the resampler builds no mixing matrix; the usual
// layout for that many channels stands in.
AVChannelLayout inputLayout(const AVChannelLayout& reported) {
    AVChannelLayout layout{};
    if (reported.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&reported) == 0)
        av_channel_layout_default(&layout, reported.nb_channels);
    else
        av_channel_layout_copy(&layout, &reported);
    return layout;
}

// A resampler to float planar stereo at outputRate, from the given input parameters; null when the
// resampler refuses them.
SwrContext* makeResampler(const AVChannelLayout& reportedLayout, AVSampleFormat inputFormat, int inputRate,
                          int outputRate) {
    AVChannelLayout in = inputLayout(reportedLayout);
    AVChannelLayout out{};
    av_channel_layout_default(&out, 2);
    SwrContext* context = nullptr;
    const int allocated = swr_alloc_set_opts2(&context, &out, AV_SAMPLE_FMT_FLTP, outputRate, &in,
                                              inputFormat, inputRate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (allocated < 0 || !context) {
        swr_free(&context);
        return nullptr;
    }
    if (swr_init(context) < 0) {
        swr_free(&context);
        return nullptr;
    }
    return context;
}

} // namespace

Result<std::unique_ptr<AudioDecoder>, AudioProbeError> AudioDecoder::create(const QString& path) {
    std::unique_ptr<AudioDecoder> decoder(new AudioDecoder);
    decoder->packet = av_packet_alloc();
    decoder->frame = av_frame_alloc();
    decoder->resamplerLayout = static_cast<AVChannelLayout*>(av_mallocz(sizeof(AVChannelLayout)));
    decoder->reachedEnd = false;
    if (!decoder->packet || !decoder->frame || !decoder->resamplerLayout)
        return AudioProbeError::cannotOpen(path);

    if (ffmpeg::openInput(&decoder->formatContext, path) < 0) return AudioProbeError::cannotOpen(path);
    avformat_find_stream_info(decoder->formatContext, nullptr);

    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(decoder->formatContext, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || !codec) return AudioProbeError::noAudioStream();
    decoder->streamIndex = index;

    decoder->codecContext = avcodec_alloc_context3(codec);
    if (!decoder->codecContext) return AudioProbeError::cannotOpen(QStringLiteral("codec"));
    if (avcodec_parameters_to_context(decoder->codecContext,
                                      decoder->formatContext->streams[index]->codecpar) < 0 ||
        avcodec_open2(decoder->codecContext, codec, nullptr) < 0)
        return AudioProbeError::cannotOpen(QStringLiteral("codec"));

    // Without a rate there is no output format, and without channels nothing to spread or mix: such a
    // stream cannot be decoded, so creation fails rather than yielding a decoder that produces nothing.
    const AVCodecContext* codecContext = decoder->codecContext;
    if (codecContext->sample_rate <= 0 || codecContext->ch_layout.nb_channels <= 0)
        return AudioProbeError::cannotOpen(QStringLiteral("codec"));

    decoder->format_ = AudioFormat{double(codecContext->sample_rate), PCMBuffer::channelCount};
    const int64_t containerDuration = decoder->formatContext->duration;
    decoder->duration_ = containerDuration >= 1 ? double(containerDuration) / 1000000.0 : 0;

    decoder->resampler = makeResampler(codecContext->ch_layout, codecContext->sample_fmt,
                                       codecContext->sample_rate, codecContext->sample_rate);
    if (!decoder->resampler) return AudioProbeError::cannotOpen(QStringLiteral("codec"));
    av_channel_layout_copy(decoder->resamplerLayout, &codecContext->ch_layout);
    decoder->resamplerFormat = codecContext->sample_fmt;
    decoder->resamplerRate = codecContext->sample_rate;
    return decoder;
}

AudioDecoder::~AudioDecoder() {
    swr_free(&resampler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codecContext);
    avformat_close_input(&formatContext);
    if (resamplerLayout) av_channel_layout_uninit(resamplerLayout);
    av_free(resamplerLayout);
}

std::shared_ptr<PCMBuffer> AudioDecoder::nextBuffer(int minFrames) {
    if (minFrames < 1) return nullptr;

    std::vector<std::shared_ptr<PCMBuffer>> gathered;
    int64_t total = 0;
    for (;;) {
        const int received = avcodec_receive_frame(codecContext, frame);
        if (received == AVERROR_EOF) break;
        if (received == 0) {
            // An empty frame carries nothing to convert; it is no reason to stop.
            if (frame->nb_samples <= 0) {
                av_frame_unref(frame);
                continue;
            }
            auto buffer = convert(frame);
            av_frame_unref(frame);
            if (!buffer) break;
            total += buffer->frameLength();
            gathered.push_back(std::move(buffer));
            if (total >= minFrames) break;
            continue;
        }
        // Once the flush request is out, the decoder owes nothing more: asking the exhausted demuxer
        // again could only repeat the flush, so any answer but a frame ends the stream here.
        if (reachedEnd) break;
        if (av_read_frame(formatContext, packet) < 0) {
            reachedEnd = true;
            avcodec_send_packet(codecContext, nullptr);
            continue;
        }
        // A corrupt packet is refused by the decoder and simply skipped.
        if (packet->stream_index == streamIndex) avcodec_send_packet(codecContext, packet);
        av_packet_unref(packet);
    }

    if (total == 0) return nullptr;
    if (gathered.size() == 1) return gathered.front();

    // A PCMBuffer's length is an int; a request that large cannot be met in one buffer anyway.
    auto joined = std::make_shared<PCMBuffer>(format_, int(std::min<int64_t>(total, INT32_MAX)));
    int length = 0;
    for (const auto& part : gathered) {
        const int frames = std::min(part->frameLength(), joined->frameCapacity() - length);
        for (int channel = 0; channel < PCMBuffer::channelCount; ++channel)
            std::memcpy(joined->channel(channel) + length, part->channel(channel),
                        size_t(frames) * sizeof(float));
        length += frames;
    }
    joined->setFrameLength(length);
    return joined;
}

std::shared_ptr<PCMBuffer> AudioDecoder::convert(AVFrame* decoded) {
    // Chained streams may change their layout, sample format or rate between frames; the resampler is
    // rebuilt for the new input and still delivers the fixed output format.
    if (decoded->format != resamplerFormat || decoded->sample_rate != resamplerRate ||
        av_channel_layout_compare(&decoded->ch_layout, resamplerLayout) != 0) {
        if (decoded->sample_rate <= 0 || decoded->ch_layout.nb_channels <= 0) return nullptr;
        SwrContext* rebuilt = makeResampler(decoded->ch_layout, AVSampleFormat(decoded->format),
                                            decoded->sample_rate, int(format_.sampleRate));
        if (!rebuilt) return nullptr;
        swr_free(&resampler);
        resampler = rebuilt;
        av_channel_layout_uninit(resamplerLayout);
        av_channel_layout_copy(resamplerLayout, &decoded->ch_layout);
        resamplerFormat = decoded->format;
        resamplerRate = decoded->sample_rate;
    }

    const int capacity = swr_get_out_samples(resampler, decoded->nb_samples);
    if (capacity <= 0) return nullptr;
    auto buffer = std::make_shared<PCMBuffer>(format_, capacity);
    uint8_t* out[PCMBuffer::channelCount] = {reinterpret_cast<uint8_t*>(buffer->channel(0)),
                                             reinterpret_cast<uint8_t*>(buffer->channel(1))};
    const int converted = swr_convert(
        resampler, out, capacity, const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
    if (converted < 1) return nullptr;
    buffer->setFrameLength(converted);
    return buffer;
}

void AudioDecoder::seek(double seconds) {
    // A time before the start (or no number at all) means the start; one past any real file's end
    // is capped so the conversion to microseconds stays defined.
    const double clamped = std::isfinite(seconds) || seconds > 0 ? std::clamp(seconds, 0.0, 1e12) : 0.0;
    const auto target = int64_t(clamped * 1000000.0);
    av_seek_frame(formatContext, -1, target, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codecContext);
    swr_init(resampler);
    reachedEnd = false;
}

} // namespace auralens
