#include "RealFFT.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

#include <new>
#include <stdexcept>

namespace auralens {

RealFFT::RealFFT(int size) : size_(size) {
    if (size < 16 || (size & (size - 1)) != 0)
        throw std::invalid_argument("RealFFT: size not a power of two");
    const float scale = 1.0f;
    av_tx_fn function = nullptr;
    if (av_tx_init(&context_, &function, AV_TX_FLOAT_RDFT, 0, size, &scale, 0) < 0 || !function)
        throw std::bad_alloc();
    function_ = reinterpret_cast<decltype(function_)>(function);
    // av_malloc aligns for the widest vector unit the transform may use.
    input_ = static_cast<float*>(av_malloc(sizeof(float) * size_t(size + 2)));
    output_ =
        static_cast<std::complex<float>*>(av_malloc(sizeof(std::complex<float>) * size_t(size / 2 + 1)));
    if (!input_ || !output_) {
        av_free(input_);
        av_free(output_);
        av_tx_uninit(&context_);
        throw std::bad_alloc();
    }
}

RealFFT::~RealFFT() {
    av_free(input_);
    av_free(output_);
    av_tx_uninit(&context_);
}

void RealFFT::transform() {
    function_(context_, output_, input_, std::ptrdiff_t(sizeof(std::complex<float>)));
    // FFmpeg 5.1 leaves the imaginary parts of 0 Hz and half the rate, which are 0 for real input,
    // unwritten.
    output_[0].imag(0.0f);
    output_[size_ / 2].imag(0.0f);
}

} // namespace auralens
