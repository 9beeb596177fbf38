#pragma once

#include <cstring>
#include <memory>

namespace auralens {

// The output format of a decoder: 32-bit float, non-interleaved, at the stream's own rate. Playback
// always gets two channels; the loudness meter gets the source's own channels.
struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 2;
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// PCM in one array of 32-bit floats per channel, allocated once with a fixed frame capacity.
class PCMBuffer {
public:
    PCMBuffer(const AudioFormat& format, int frameCapacity)
        : format_(format), channels_(format.channelCount > 0 ? format.channelCount : 0),
          capacity_(frameCapacity > 0 ? frameCapacity : 0),
          samples_(new float[size_t(capacity_) * size_t(channels_)]()) {}

    const AudioFormat& format() const { return format_; }
    int channelCount() const { return channels_; }
    int frameCapacity() const { return capacity_; }
    int frameLength() const { return length_; }
    // Clamped to the capacity.
    void setFrameLength(int frames) { length_ = frames < 0 ? 0 : (frames > capacity_ ? capacity_ : frames); }

    float* channel(int index) { return samples_.get() + size_t(index) * size_t(capacity_); }
    const float* channel(int index) const { return samples_.get() + size_t(index) * size_t(capacity_); }

    PCMBuffer(const PCMBuffer&) = delete;
    PCMBuffer& operator=(const PCMBuffer&) = delete;

private:
    AudioFormat format_;
    int channels_ = 0;
    int capacity_ = 0;
    int length_ = 0;
    std::unique_ptr<float[]> samples_;
};

} // namespace auralens
