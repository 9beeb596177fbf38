#include "TruePeak.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define AURALENS_TRUE_PEAK_AVX2 1
#endif

namespace auralens {

namespace {

constexpr int taps = TruePeak::taps;
using Phase = std::array<float, taps>;

// ITU-R BS.1770-4 Annex 2, the four phases of its 48-tap interpolation filter (offsets of 1/8, 3/8, 5/8
// and 7/8 of a sample between the middle two of twelve).
const std::vector<Phase>& fourTimes() {
    static const std::vector<Phase> phases{
        {0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f,
         0.1373291015625f, 0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f,
         0.0148925781250f, -0.0083007812500f},
        {-0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f,
         0.4650878906250f, 0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f,
         0.0330810546875f, -0.0189208984375f},
        {-0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f,
         0.7797851562500f, 0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f,
         0.0292968750000f, -0.0291748046875f},
        {-0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f,
         0.9721679687500f, 0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f,
         0.0109863281250f, 0.0017089843750f},
    };
    return phases;
}

double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// The point halfway between the middle two of twelve samples: a Kaiser-windowed sinc, scaled to a gain
// of exactly 1 at 0 Hz.
const std::vector<Phase>& twoTimes() {
    static const std::vector<Phase> phases = [] {
        constexpr double beta = 5.0;
        constexpr double pi = 3.14159265358979323846;
        Phase h{};
        double sum = 0;
        for (int k = 0; k < taps; ++k) {
            const double t = k - (taps - 1) / 2.0; // ±0.5 … ±5.5
            const double r = 2.0 * k / (taps - 1) - 1.0;
            const double window = besselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / besselI0(beta);
            const double value = std::sin(pi * t) / (pi * t) * window;
            h[size_t(k)] = float(value);
            sum += value;
        }
        for (auto& c : h)
            c = float(c / sum);
        return std::vector<Phase>{h};
    }();
    return phases;
}

// Largest |sample| and |interpolated point| over `count` windows of `x`.
template <size_t phaseCount> float scanPlain(const std::vector<Phase>& phases, const float* x, int count) {
    float peak = 0;
    for (int i = 0; i < count; ++i) {
        peak = std::max(peak, std::fabs(x[i + taps - 1]));
        for (size_t p = 0; p < phaseCount; ++p) {
            float y = 0;
            for (int k = 0; k < taps; ++k)
                y += phases[p][size_t(k)] * x[i + k];
            peak = std::max(peak, std::fabs(y));
        }
    }
    return peak;
}

#if AURALENS_TRUE_PEAK_AVX2
// Eight windows at a time: each of the twelve loads of eight consecutive samples feeds one multiply-add
// per phase into that phase's own register, so no multiply-add waits long for another. The loops are
// unrolled by hand (the compiler at -O2 kept the sums in memory); the coefficients are broadcast from
// memory, which costs no extra instruction.
template <size_t phaseCount>
[[gnu::target("avx2,fma")]] float scanWide(const std::vector<Phase>& phases, const float* x, int count) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const float* h[4] = {phases[0].data(), phases[phaseCount > 1 ? 1 : 0].data(),
                         phases[phaseCount > 2 ? 2 : 0].data(), phases[phaseCount > 3 ? 3 : 0].data()};
    __m256 peak = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256 y0 = _mm256_setzero_ps(), y1 = y0, y2 = y0, y3 = y0;
#pragma GCC unroll 12
        for (int k = 0; k < taps; ++k) {
            const __m256 v = _mm256_loadu_ps(x + i + k);
            y0 = _mm256_fmadd_ps(_mm256_broadcast_ss(h[0] + k), v, y0);
            if constexpr (phaseCount > 1) {
                y1 = _mm256_fmadd_ps(_mm256_broadcast_ss(h[1] + k), v, y1);
                y2 = _mm256_fmadd_ps(_mm256_broadcast_ss(h[2] + k), v, y2);
                y3 = _mm256_fmadd_ps(_mm256_broadcast_ss(h[3] + k), v, y3);
            }
        }
        peak = _mm256_max_ps(peak, _mm256_andnot_ps(sign, _mm256_loadu_ps(x + i + taps - 1)));
        peak = _mm256_max_ps(peak, _mm256_andnot_ps(sign, y0));
        if constexpr (phaseCount > 1) {
            peak = _mm256_max_ps(peak, _mm256_andnot_ps(sign, y1));
            peak = _mm256_max_ps(peak, _mm256_andnot_ps(sign, y2));
            peak = _mm256_max_ps(peak, _mm256_andnot_ps(sign, y3));
        }
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, peak);
    float result = *std::max_element(lanes, lanes + 8);
    if (i < count) result = std::max(result, scanPlain<phaseCount>(phases, x + i, count - i));
    return result;
}
#endif

float maxAbsPlain(const float* x, int count) {
    float peak = 0;
    for (int i = 0; i < count; ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

#if AURALENS_TRUE_PEAK_AVX2
[[gnu::target("avx2,fma")]] float maxAbsWide(const float* x, int count) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    __m256 a = _mm256_setzero_ps(), b = a;
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        a = _mm256_max_ps(a, _mm256_andnot_ps(sign, _mm256_loadu_ps(x + i)));
        b = _mm256_max_ps(b, _mm256_andnot_ps(sign, _mm256_loadu_ps(x + i + 8)));
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, _mm256_max_ps(a, b));
    return std::max(*std::max_element(lanes, lanes + 8), maxAbsPlain(x + i, count - i));
}
#endif

float maxAbs(const float* x, int count) {
#if AURALENS_TRUE_PEAK_AVX2
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (wide) return maxAbsWide(x, count);
#endif
    return maxAbsPlain(x, count);
}

template <size_t phaseCount> float scanWindows(const std::vector<Phase>& phases, const float* x, int count) {
#if AURALENS_TRUE_PEAK_AVX2
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (wide) return scanWide<phaseCount>(phases, x, count);
#endif
    return scanPlain<phaseCount>(phases, x, count);
}

} // namespace

int TruePeak::factor(double sampleRate) {
    if (sampleRate < 88200) return 4;
    if (sampleRate < 176400) return 2;
    return 1;
}

TruePeak::TruePeak(double sampleRate) : history_(size_t(taps - 1), 0.0f) {
    switch (factor(sampleRate)) {
    case 4:
        phases_ = fourTimes();
        break;
    case 2:
        phases_ = twoTimes();
        break;
    default:
        break;
    }
    for (const auto& phase : phases_) {
        double sum = 0;
        for (const float c : phase)
            sum += std::fabs(c);
        gainBound_ = std::max(gainBound_, sum);
    }
}

void TruePeak::scan(const float* x, int count) {
    // No point between samples exceeds the largest sample of its window times the largest sum of a
    // phase's |coefficients|. Once a loud peak is known, the quieter stretches of a file (most of
    // it) cannot beat it and are not interpolated. The margin covers the rounding of the float sums,
    // so the result is what interpolating everything gives.
    constexpr int stretch = 512;
    for (int start = 0; start < count; start += stretch) {
        const int windows = std::min(stretch, count - start);
        const double largest = maxAbs(x + start, windows + taps - 1);
        if (largest * gainBound_ * (1 + 1e-5) <= peak_) continue;
        interpolate(x + start, windows);
    }
}

void TruePeak::interpolate(const float* x, int count) {
    if (count < 1) return;
    float peak = 0;
    switch (phases_.size()) {
    case 4:
        peak = scanWindows<4>(phases_, x, count);
        break;
    case 1:
        peak = scanWindows<1>(phases_, x, count);
        break;
    default:
        for (int i = 0; i < count; ++i)
            peak = std::max(peak, std::fabs(x[i + taps - 1]));
        break;
    }
    peak_ = std::max(peak_, double(peak));
}

void TruePeak::add(const float* samples, int frames) {
    if (frames < 1) return;
    constexpr int kept = taps - 1;
    // The windows that still reach back into the previous piece, from a joined copy; the rest straight
    // from the piece.
    const int head = std::min(frames, kept);
    float joined[2 * kept];
    std::copy(history_.begin(), history_.end(), joined);
    std::copy(samples, samples + head, joined + kept);
    scan(joined, head);
    if (frames > kept) scan(samples, frames - kept);
    // The last `kept` samples of history and piece together.
    std::copy(joined + head, joined + head + kept, history_.begin());
    if (frames > kept) std::copy(samples + frames - kept, samples + frames, history_.begin());
}

double TruePeak::result() const {
    constexpr int kept = taps - 1;
    float joined[2 * kept] = {};
    std::copy(history_.begin(), history_.end(), joined);
    TruePeak tail = *this;
    tail.scan(joined, kept);
    return tail.peak_;
}

} // namespace auralens
