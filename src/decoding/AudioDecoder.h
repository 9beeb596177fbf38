#pragma once

#include "decoding/AudioProbeError.h"
#include "decoding/PCMBuffer.h"
#include "support/Result.h"

#include <QString>

#include <memory>

struct AVFormatContext;
struct AVCodecContext;
struct SwrContext;
struct AVPacket;
struct AVFrame;
struct AVChannelLayout;

namespace auralens {

// Turns one audio file into 32-bit float stereo buffers at the stream's own sample rate. Reads
// forward and jumps; knows nothing of playback time. Not thread-safe: one thread at a time.
class AudioDecoder {
public:
    // Opens everything synchronously.
    static Result<std::unique_ptr<AudioDecoder>, AudioProbeError> create(const QString& path);
    ~AudioDecoder();

    const AudioFormat& format() const { return format_; }
    // Seconds; 0 when the container reports no duration.
    double duration() const { return duration_; }

    // At least minFrames frames unless the file ends first; null at the end or when minFrames < 1.
    std::shared_ptr<PCMBuffer> nextBuffer(int minFrames);
    void seek(double seconds);

    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

private:
    AudioDecoder() = default;
    std::shared_ptr<PCMBuffer> convert(AVFrame* frame);

    AudioFormat format_;
    double duration_ = 0;
    AVFormatContext* formatContext = nullptr;
    AVCodecContext* codecContext = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    bool reachedEnd = false;
    // The input the resampler was built for; a frame that differs rebuilds it.
    AVChannelLayout* resamplerLayout = nullptr;
    int resamplerFormat = -1;
    int resamplerRate = 0;
};

} // namespace auralens
