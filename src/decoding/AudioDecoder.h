#pragma once

#include "decoding/AudioProbeError.h"
#include "decoding/PCMBuffer.h"
#include "support/Result.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct SwrContext;
struct AVPacket;
struct AVFrame;
struct AVChannelLayout;

namespace auralens {

namespace ffmpeg {
class InputInterrupt;
}

// Turns one audio file into 32-bit float buffers at the stream's own sample rate. Reads forward and
// jumps; knows nothing of playback time. Not thread-safe: one thread at a time.
class AudioDecoder {
public:
    // What the buffers carry.
    enum class Channels {
        // Two channels, for playback: mono copied to both at full level; more channels mixed down with
        // a matrix scaled so that the mix never exceeds full scale.
        stereo,
        // The source's own channels in its order, for measuring.
        source,
    };

    // Where a source channel sits, as far as its layout tells.
    enum class Position {
        front,        // left, right, centre and the other front and top-front speakers
        surround,     // side and back speakers, at ear height or above
        lowFrequency, // an effects channel
        unknown,      // the file gave no layout, and FFmpeg knows no usual one for its channel count
    };

    static constexpr std::chrono::milliseconds defaultOpenTimeLimit{5000};

    struct Options {
        Channels channels = Channels::stereo;
        // Opening reads the file's header; past this time (0: no limit) it is stopped and creation
        // fails with AudioProbeError::timedOut. Decoding afterwards has no time limit.
        std::chrono::milliseconds openTimeLimit = defaultOpenTimeLimit;
        // Asked while opening; true stops it (creation fails with cannotOpen).
        std::function<bool()> isCancelled;
    };

    // Opens everything synchronously.
    static Result<std::unique_ptr<AudioDecoder>, AudioProbeError> create(const QString& path);
    static Result<std::unique_ptr<AudioDecoder>, AudioProbeError> create(const QString& path,
                                                                         const Options& options);
    ~AudioDecoder();

    const AudioFormat& format() const { return format_; }
    // Seconds; 0 when the container reports no duration.
    double duration() const { return duration_; }
    // One entry per output channel: for Channels::source the source's channels; for stereo, front.
    const std::vector<Position>& positions() const { return positions_; }

    // At least minFrames frames unless the file ends first; null at the end or when minFrames < 1.
    // `reuse` is a buffer the caller is done with (and holds no other reference to): the frames are
    // written into it instead of a new buffer when it has this decoder's format and room enough.
    std::shared_ptr<PCMBuffer> nextBuffer(int minFrames, std::shared_ptr<PCMBuffer> reuse = nullptr);
    void seek(double seconds);

    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

private:
    AudioDecoder() = default;
    // Converts a frame into `buffer` after its first `filled` frames, making or growing the buffer when
    // there is no room; the number of frames added (0: the frame could not be converted).
    int convert(AVFrame* frame, std::shared_ptr<PCMBuffer>& buffer, int filled, int minFrames);
    bool rebuildResampler(const AVChannelLayout& layout, int sampleFormat, int sampleRate);

    AudioFormat format_;
    double duration_ = 0;
    Channels channels_ = Channels::stereo;
    std::vector<Position> positions_;
    std::unique_ptr<ffmpeg::InputInterrupt> interrupt;
    AVFormatContext* formatContext = nullptr;
    AVCodecContext* codecContext = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    bool reachedEnd = false;
    // The output layout (fixed at creation) and the input the resampler was built for; a frame that
    // differs rebuilds it.
    AVChannelLayout* outputLayout = nullptr;
    AVChannelLayout* resamplerLayout = nullptr;
    int resamplerFormat = -1;
    int resamplerRate = 0;
};

} // namespace auralens
