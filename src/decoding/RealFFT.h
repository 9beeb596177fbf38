#pragma once

#include <complex>
#include <cstddef>

struct AVTXContext;

namespace auralens {

// A forward real-to-complex DFT of a fixed power-of-two size over FFmpeg's transform library, which
// the program links anyway and which picks SIMD code for the running processor. Unnormalised:
// output k = sum over n of input n × e^(−2πikn/size). Not thread-safe; one per thread.
class RealFFT {
public:
    // `size` a power of two from 16 on.
    explicit RealFFT(int size);
    ~RealFFT();

    int size() const { return size_; }
    // `size` samples to fill before transform().
    float* input() { return input_; }
    // Overwrites the input.
    void transform();
    // size / 2 + 1 values, from 0 Hz to half the sample rate.
    const std::complex<float>* output() const { return output_; }

    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

private:
    int size_;
    AVTXContext* context_ = nullptr;
    void (*function_)(AVTXContext*, void*, void*, std::ptrdiff_t) = nullptr;
    float* input_ = nullptr;
    std::complex<float>* output_ = nullptr;
};

} // namespace auralens
