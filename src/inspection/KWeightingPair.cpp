#include "KWeighting.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace auralens {

KWeightingPair::KWeightingPair(double sampleRate) {
    const KWeighting one(sampleRate);
    pre_ = one.pre;
    rlb_ = one.rlb;
}

double KWeightingPair::takeSum() {
    const double total = sums_[0] + sums_[1];
    sums_[0] = sums_[1] = 0;
    return total;
}

void KWeightingPair::run(const float* a, const float* b, int frames, double weightA, double weightB,
                         double& peak) {
#if defined(__SSE2__)
    // The biquad steps of Biquad::step on both lanes at once. SSE2 has no fused multiply-add, so every
    // product is rounded as in the scalar code and the lanes match it to the last bit.
    const __m128d b0 = _mm_set1_pd(pre_.b0), b1 = _mm_set1_pd(pre_.b1), b2 = _mm_set1_pd(pre_.b2);
    const __m128d a1 = _mm_set1_pd(pre_.a1), a2 = _mm_set1_pd(pre_.a2);
    const __m128d hb0 = _mm_set1_pd(rlb_.b0), hb1 = _mm_set1_pd(rlb_.b1), hb2 = _mm_set1_pd(rlb_.b2);
    const __m128d ha1 = _mm_set1_pd(rlb_.a1), ha2 = _mm_set1_pd(rlb_.a2);
    const __m128d weights = _mm_set_pd(weightB, weightA);
    const __m128d signBits = _mm_set1_pd(-0.0);
    __m128d z1 = _mm_load_pd(preZ1_), z2 = _mm_load_pd(preZ2_);
    __m128d w1 = _mm_load_pd(rlbZ1_), w2 = _mm_load_pd(rlbZ2_);
    __m128d total = _mm_load_pd(sums_);
    __m128d largest = _mm_setzero_pd();
    for (int j = 0; j < frames; ++j) {
        const __m128d x = _mm_set_pd(b ? double(b[j]) : 0.0, double(a[j]));
        largest = _mm_max_pd(largest, _mm_andnot_pd(signBits, x));
        // Pre-filter.
        const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), z1);
        z1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1, x), _mm_mul_pd(a1, y)), z2);
        z2 = _mm_sub_pd(_mm_mul_pd(b2, x), _mm_mul_pd(a2, y));
        // RLB high-pass.
        const __m128d v = _mm_add_pd(_mm_mul_pd(hb0, y), w1);
        w1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(hb1, y), _mm_mul_pd(ha1, v)), w2);
        w2 = _mm_sub_pd(_mm_mul_pd(hb2, y), _mm_mul_pd(ha2, v));
        total = _mm_add_pd(total, _mm_mul_pd(weights, _mm_mul_pd(v, v)));
    }
    _mm_store_pd(preZ1_, z1);
    _mm_store_pd(preZ2_, z2);
    _mm_store_pd(rlbZ1_, w1);
    _mm_store_pd(rlbZ2_, w2);
    _mm_store_pd(sums_, total);
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, largest);
    peak = std::max({peak, lanes[0], lanes[1]});
#else
    Biquad preA = pre_, preB = pre_, rlbA = rlb_, rlbB = rlb_;
    preA.z1 = preZ1_[0], preB.z1 = preZ1_[1], preA.z2 = preZ2_[0], preB.z2 = preZ2_[1];
    rlbA.z1 = rlbZ1_[0], rlbB.z1 = rlbZ1_[1], rlbA.z2 = rlbZ2_[0], rlbB.z2 = rlbZ2_[1];
    double totalA = sums_[0], totalB = sums_[1], largest = peak;
    for (int j = 0; j < frames; ++j) {
        const double xA = a[j];
        const double xB = b ? double(b[j]) : 0.0;
        largest = std::max({largest, std::fabs(xA), std::fabs(xB)});
        const double yA = rlbA.step(preA.step(xA));
        const double yB = rlbB.step(preB.step(xB));
        totalA += weightA * (yA * yA);
        totalB += weightB * (yB * yB);
    }
    preZ1_[0] = preA.z1, preZ1_[1] = preB.z1, preZ2_[0] = preA.z2, preZ2_[1] = preB.z2;
    rlbZ1_[0] = rlbA.z1, rlbZ1_[1] = rlbB.z1, rlbZ2_[0] = rlbA.z2, rlbZ2_[1] = rlbB.z2;
    sums_[0] = totalA;
    sums_[1] = totalB;
    peak = largest;
#endif
}

} // namespace auralens
