#include "KWeighting.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace auralens {

namespace {

// The largest |x| of one channel, four samples at a time. Kept out of the filter loop, whose speed is
// set by its floating-point operations per frame.
double largestMagnitude(const float* x, int frames) {
    float result = 0;
    int j = 0;
#if defined(__SSE2__)
    const __m128 signBits = _mm_set1_ps(-0.0f);
    __m128 largest = _mm_setzero_ps();
    for (; j + 4 <= frames; j += 4)
        largest = _mm_max_ps(largest, _mm_andnot_ps(signBits, _mm_loadu_ps(x + j)));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, largest);
    result = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
    for (; j < frames; ++j)
        result = std::max(result, std::fabs(x[j]));
    return double(result);
}

} // namespace

KWeightingPair::KWeightingPair(double sampleRate, double weightA, double weightB)
    : weightA_(weightA), weightB_(weightB) {
    const KWeighting one(sampleRate);
    pre_ = one.pre;
    rlb_ = one.rlb;
}

double KWeightingPair::takeSum() {
    const double total = weightA_ * sums_[0] + weightB_ * sums_[1];
    sums_[0] = sums_[1] = 0;
    return total;
}

void KWeightingPair::run(const float* a, const float* b, int frames, double& peak) {
    if (frames < 1) return;
    peak = std::max(peak, largestMagnitude(a, frames));
    if (b) peak = std::max(peak, largestMagnitude(b, frames));
#if defined(__SSE2__)
    // The biquad steps of Biquad::step on both lanes at once. SSE2 has no fused multiply-add, so every
    // product is rounded as in the scalar code and the lanes match it to the last bit.
    const __m128d b0 = _mm_set1_pd(pre_.b0), b1 = _mm_set1_pd(pre_.b1), b2 = _mm_set1_pd(pre_.b2);
    const __m128d a1 = _mm_set1_pd(pre_.a1), a2 = _mm_set1_pd(pre_.a2);
    const __m128d ha1 = _mm_set1_pd(rlb_.a1), ha2 = _mm_set1_pd(rlb_.a2);
    __m128d z1 = _mm_load_pd(preZ1_), z2 = _mm_load_pd(preZ2_);
    __m128d w1 = _mm_load_pd(rlbZ1_), w2 = _mm_load_pd(rlbZ2_);
    __m128d total = _mm_load_pd(sums_);
    const auto step = [&](__m128d x) {
        // Pre-filter.
        const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), z1);
        z1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1, x), _mm_mul_pd(a1, y)), z2);
        z2 = _mm_sub_pd(_mm_mul_pd(b2, x), _mm_mul_pd(a2, y));
        // RLB high-pass. Its numerator is exactly 1, -2, 1, so 1·y is y and -2·y - a1·v is
        // -((y + y) + a1·v) to the bit: the same results with three multiplications fewer.
        const __m128d v = _mm_add_pd(y, w1);
        w1 = _mm_sub_pd(w2, _mm_add_pd(_mm_add_pd(y, y), _mm_mul_pd(ha1, v)));
        w2 = _mm_sub_pd(y, _mm_mul_pd(ha2, v));
        total = _mm_add_pd(total, _mm_mul_pd(v, v));
    };
    // A lane of silence gets a loop of its own rather than a test per frame.
    if (b) {
        for (int j = 0; j < frames; ++j)
            step(_mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(a + j), _mm_load_ss(b + j))));
    } else {
        for (int j = 0; j < frames; ++j)
            step(_mm_cvtps_pd(_mm_load_ss(a + j)));
    }
    _mm_store_pd(preZ1_, z1);
    _mm_store_pd(preZ2_, z2);
    _mm_store_pd(rlbZ1_, w1);
    _mm_store_pd(rlbZ2_, w2);
    _mm_store_pd(sums_, total);
#else
    Biquad preA = pre_, preB = pre_, rlbA = rlb_, rlbB = rlb_;
    preA.z1 = preZ1_[0], preB.z1 = preZ1_[1], preA.z2 = preZ2_[0], preB.z2 = preZ2_[1];
    rlbA.z1 = rlbZ1_[0], rlbB.z1 = rlbZ1_[1], rlbA.z2 = rlbZ2_[0], rlbB.z2 = rlbZ2_[1];
    double totalA = sums_[0], totalB = sums_[1];
    for (int j = 0; j < frames; ++j) {
        const double yA = rlbA.step(preA.step(a[j]));
        const double yB = rlbB.step(preB.step(b ? double(b[j]) : 0.0));
        totalA += yA * yA;
        totalB += yB * yB;
    }
    preZ1_[0] = preA.z1, preZ1_[1] = preB.z1, preZ2_[0] = preA.z2, preZ2_[1] = preB.z2;
    rlbZ1_[0] = rlbA.z1, rlbZ1_[1] = rlbB.z1, rlbZ2_[0] = rlbA.z2, rlbZ2_[1] = rlbB.z2;
    sums_[0] = totalA;
    sums_[1] = totalB;
#endif
}

} // namespace auralens
