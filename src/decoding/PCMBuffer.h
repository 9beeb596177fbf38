#pragma once

#include <cstring>
#include <memory>

namespace auralens {

// The output format of every decoder: 32-bit float, non-interleaved, two channels.
struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 2;
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// Stereo PCM in two channel arrays of 32-bit floats, allocated once with a fixed frame capacity.
class PCMBuffer {
public:
    static constexpr int channelCount = 2;

    PCMBuffer(const AudioFormat& format, int frameCapacity)
        : format_(format), capacity_(frameCapacity > 0 ? frameCapacity : 0),
          samples_(new float[size_t(capacity_) * channelCount]()) {}

    const AudioFormat& format() const { return format_; }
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
    int capacity_ = 0;
    int length_ = 0;
    std::unique_ptr<float[]> samples_;
};

} // namespace auralens
