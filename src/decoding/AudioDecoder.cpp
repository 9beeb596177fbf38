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

// The layout a stream's channels are taken to have. A stream without a channel mask (a WAV without
// one, for example) reports an unspecified order, for which the resampler builds no mixing matrix:
// the usual layout for that many channels stands in, and where FFmpeg knows none (10 or 32
// channels), the first speaker positions in FFmpeg's order do. `known` is false in that last case.
AVChannelLayout effectiveLayout(const AVChannelLayout& reported, bool* known = nullptr) {
    AVChannelLayout layout{};
    if (known) *known = true;
    if (reported.order != AV_CHANNEL_ORDER_UNSPEC && av_channel_layout_check(&reported) != 0) {
        av_channel_layout_copy(&layout, &reported);
        return layout;
    }
    const int count = reported.nb_channels;
    av_channel_layout_default(&layout, count);
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC && count > 0 && count <= 63) {
        av_channel_layout_uninit(&layout);
        av_channel_layout_from_mask(&layout, (uint64_t(1) << count) - 1);
        if (known) *known = false;
    }
    return layout;
}

AudioDecoder::Position positionOf(AVChannel channel) {
    switch (channel) {
    case AV_CHAN_LOW_FREQUENCY:
    case AV_CHAN_LOW_FREQUENCY_2:
        return AudioDecoder::Position::lowFrequency;
    case AV_CHAN_BACK_LEFT:
    case AV_CHAN_BACK_RIGHT:
    case AV_CHAN_BACK_CENTER:
    case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_TOP_BACK_LEFT:
    case AV_CHAN_TOP_BACK_CENTER:
    case AV_CHAN_TOP_BACK_RIGHT:
    case AV_CHAN_SURROUND_DIRECT_LEFT:
    case AV_CHAN_SURROUND_DIRECT_RIGHT:
        return AudioDecoder::Position::surround;
    default:
        return AudioDecoder::Position::front;
    }
}

// A resampler to float planar `out` at outputRate, from the given input; null when the resampler
// refuses them. Mono to stereo copies the channel to both sides at full level (the resampler's own
// matrix would put it 3 dB down on each); any other mix is scaled so that it never clips. A layout the
// resampler cannot mix by position (the speakers of an unnamed layout, left without right) goes to
// stereo by order instead: even channels left, odd channels right, each side scaled to full scale.
SwrContext* makeResampler(const AVChannelLayout& reportedLayout, AVSampleFormat inputFormat, int inputRate,
                          const AVChannelLayout& out, int outputRate) {
    AVChannelLayout in = effectiveLayout(reportedLayout);
    const int inputs = in.nb_channels;
    const auto attempt = [&](const std::vector<double>& matrix) -> SwrContext* {
        SwrContext* context = nullptr;
        // swr_alloc_set_opts2 takes the output layout as a pointer to non-const but only reads it.
        int status = swr_alloc_set_opts2(&context, const_cast<AVChannelLayout*>(&out), AV_SAMPLE_FMT_FLTP,
                                         outputRate, &in, inputFormat, inputRate, 0, nullptr);
        if (status >= 0 && context) status = av_opt_set_double(context, "rematrix_maxval", 1.0, 0);
        // One row per output channel, one column per input channel.
        if (status >= 0 && context && !matrix.empty())
            status = swr_set_matrix(context, matrix.data(), inputs);
        if (status < 0 || !context || swr_init(context) < 0) {
            swr_free(&context);
            return nullptr;
        }
        return context;
    };
    SwrContext* context = nullptr;
    if (inputs == 1 && out.nb_channels == 2) {
        context = attempt({1.0, 1.0});
    } else {
        context = attempt({});
        if (!context && inputs > 2 && out.nb_channels == 2) {
            std::vector<double> byOrder(size_t(2 * inputs), 0.0);
            const int left = (inputs + 1) / 2, right = inputs / 2;
            for (int c = 0; c < inputs; ++c)
                byOrder[size_t((c % 2) * inputs + c)] = 1.0 / (c % 2 ? right : left);
            context = attempt(byOrder);
        }
    }
    av_channel_layout_uninit(&in);
    return context;
}

} // namespace

Result<std::unique_ptr<AudioDecoder>, AudioProbeError> AudioDecoder::create(const QString& path) {
    return create(path, Options{});
}

Result<std::unique_ptr<AudioDecoder>, AudioProbeError> AudioDecoder::create(const QString& path,
                                                                            const Options& options) {
    std::unique_ptr<AudioDecoder> decoder(new AudioDecoder);
    decoder->channels_ = options.channels;
    decoder->packet = av_packet_alloc();
    decoder->frame = av_frame_alloc();
    decoder->outputLayout = static_cast<AVChannelLayout*>(av_mallocz(sizeof(AVChannelLayout)));
    decoder->resamplerLayout = static_cast<AVChannelLayout*>(av_mallocz(sizeof(AVChannelLayout)));
    decoder->reachedEnd = false;
    if (!decoder->packet || !decoder->frame || !decoder->outputLayout || !decoder->resamplerLayout)
        return AudioProbeError::cannotOpen(path);

    decoder->interrupt = std::make_unique<ffmpeg::InputInterrupt>(options.openTimeLimit, options.isCancelled);
    const auto stopped = [&]() -> std::optional<AudioProbeError> {
        if (decoder->interrupt->timedOut())
            return AudioProbeError::timedOut(QStringLiteral("Opening stopped after %1 s")
                                                 .arg(double(options.openTimeLimit.count()) / 1000.0));
        if (decoder->interrupt->cancelled()) return AudioProbeError::cannotOpen(path);
        return std::nullopt;
    };
    if (ffmpeg::openInput(&decoder->formatContext, path, decoder->interrupt.get()) < 0) {
        if (auto error = stopped()) return *error;
        return AudioProbeError::cannotOpen(path);
    }
    avformat_find_stream_info(decoder->formatContext, nullptr);
    // A header that ran out of time leaves a demuxer whose every read fails: nothing to decode.
    if (auto error = stopped()) return *error;
    decoder->interrupt->disarm();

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

    if (options.channels == Channels::stereo) {
        av_channel_layout_default(decoder->outputLayout, 2);
        decoder->positions_.assign(2, Position::front);
    } else {
        bool known = true;
        *decoder->outputLayout = effectiveLayout(codecContext->ch_layout, &known);
        for (int i = 0; i < decoder->outputLayout->nb_channels; ++i)
            decoder->positions_.push_back(
                known ? positionOf(av_channel_layout_channel_from_index(decoder->outputLayout, unsigned(i)))
                      : Position::unknown);
    }
    decoder->format_ = AudioFormat{double(codecContext->sample_rate), decoder->outputLayout->nb_channels};
    const int64_t containerDuration = decoder->formatContext->duration;
    decoder->duration_ = containerDuration >= 1 ? double(containerDuration) / 1000000.0 : 0;

    if (!decoder->rebuildResampler(codecContext->ch_layout, codecContext->sample_fmt,
                                   codecContext->sample_rate))
        return AudioProbeError::cannotOpen(QStringLiteral("codec"));
    return decoder;
}

AudioDecoder::~AudioDecoder() {
    swr_free(&resampler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codecContext);
    ffmpeg::closeInput(&formatContext);
    for (AVChannelLayout* layout : {outputLayout, resamplerLayout}) {
        if (layout) av_channel_layout_uninit(layout);
        av_free(layout);
    }
}

bool AudioDecoder::rebuildResampler(const AVChannelLayout& layout, int sampleFormat, int sampleRate) {
    SwrContext* rebuilt = makeResampler(layout, AVSampleFormat(sampleFormat), sampleRate, *outputLayout,
                                        int(format_.sampleRate));
    if (!rebuilt) return false;
    swr_free(&resampler);
    resampler = rebuilt;
    av_channel_layout_uninit(resamplerLayout);
    av_channel_layout_copy(resamplerLayout, &layout);
    resamplerFormat = sampleFormat;
    resamplerRate = sampleRate;
    return true;
}

std::shared_ptr<PCMBuffer> AudioDecoder::nextBuffer(int minFrames, std::shared_ptr<PCMBuffer> reuse) {
    if (minFrames < 1) return nullptr;

    // Frames are converted straight into the buffer that is handed out (see convert).
    std::shared_ptr<PCMBuffer> buffer;
    if (reuse && reuse.use_count() == 1 && reuse->format() == format_ && reuse->frameCapacity() >= minFrames)
        buffer = std::move(reuse);
    int filled = 0;
    for (;;) {
        const int received = avcodec_receive_frame(codecContext, frame);
        if (received == AVERROR_EOF) break;
        if (received == 0) {
            // An empty frame carries nothing to convert; it is no reason to stop.
            if (frame->nb_samples <= 0) {
                av_frame_unref(frame);
                continue;
            }
            const int converted = convert(frame, buffer, filled, minFrames);
            av_frame_unref(frame);
            if (converted < 1) break;
            filled += converted;
            if (filled >= minFrames) break;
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

    if (filled == 0) return nullptr;
    buffer->setFrameLength(filled);
    return buffer;
}

int AudioDecoder::convert(AVFrame* decoded, std::shared_ptr<PCMBuffer>& buffer, int filled, int minFrames) {
    // Chained streams may change their layout, sample format or rate between frames; the resampler is
    // rebuilt for the new input and still delivers the fixed output format.
    if (decoded->format != resamplerFormat || decoded->sample_rate != resamplerRate ||
        av_channel_layout_compare(&decoded->ch_layout, resamplerLayout) != 0) {
        if (decoded->sample_rate <= 0 || decoded->ch_layout.nb_channels <= 0) return 0;
        if (!rebuildResampler(decoded->ch_layout, decoded->format, decoded->sample_rate)) return 0;
    }

    const int needed = swr_get_out_samples(resampler, decoded->nb_samples);
    if (needed <= 0) return 0;
    // A PCMBuffer's length is an int; a request that large cannot be met in one buffer anyway.
    if (needed > INT32_MAX - filled) return 0;
    // The buffer starts with room for minFrames and this frame, and grows (rarely) when a frame does not
    // fit. Sizes are whole granules so that a buffer made for one call also holds the next call's
    // slightly different total (the last frame overshoots minFrames by a varying amount) when it comes
    // back for reuse.
    // (A huge request is not reserved up front: the buffer doubles towards it as frames arrive.)
    if (!buffer || buffer->frameCapacity() - filled < needed) {
        constexpr int64_t granule = 4096;
        constexpr int64_t largestReservation = int64_t(1) << 20;
        const int64_t wanted = std::max(int64_t(filled) + needed,
                                        buffer ? 2 * int64_t(buffer->frameCapacity())
                                               : std::min<int64_t>(minFrames, largestReservation) + needed);
        auto grown = std::make_shared<PCMBuffer>(
            format_, int(std::min<int64_t>((wanted + granule - 1) / granule * granule, INT32_MAX)));
        for (int channel = 0; buffer && channel < format_.channelCount; ++channel)
            std::memcpy(grown->channel(channel), buffer->channel(channel), size_t(filled) * sizeof(float));
        buffer = std::move(grown);
    }
    std::vector<uint8_t*> out(size_t(format_.channelCount));
    for (int channel = 0; channel < format_.channelCount; ++channel)
        out[size_t(channel)] = reinterpret_cast<uint8_t*>(buffer->channel(channel) + filled);
    const int converted =
        swr_convert(resampler, out.data(), buffer->frameCapacity() - filled,
                    const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
    return std::max(converted, 0);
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
