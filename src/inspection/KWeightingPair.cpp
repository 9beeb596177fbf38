#include "KWeighting.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace auralens {

namespace {

#if defined(__SSE2__)
// Packed doubles, one lane per channel.
struct PackedLanes {
    using V = __m128d;
    static V splat(double value) { return _mm_set1_pd(value); }
    static V load(const double* lanes) { return _mm_load_pd(lanes); }
    static void store(double* lanes, V v) { _mm_store_pd(lanes, v); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }

    // The largest |x| loaded so far, in four lanes: taken while the samples pass through the
    // registers anyway, because a pass of its own read every buffer from memory a second time.
    using Peak = __m128;
    static Peak noPeak() { return _mm_setzero_ps(); }
    static double largestOf(Peak peak) {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, peak);
        return double(std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3])));
    }
    static void raise(Peak& peak, __m128 samples) {
        peak = _mm_max_ps(peak, _mm_andnot_ps(_mm_set1_ps(-0.0f), samples));
    }
    // Frames j and j + 1 of both channels (without b: silence), converted to double.
    template <bool withB>
    static void loadTwo(const float* a, const float* b, int j, V& first, V& second, Peak& peak) {
        const __m128 fromA = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + j)));
        const __m128 fromB = withB
                                 ? _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + j)))
                                 : _mm_setzero_ps();
        const __m128 frames = _mm_unpacklo_ps(fromA, fromB); // a[j], b[j], a[j+1], b[j+1]
        raise(peak, frames);
        first = _mm_cvtps_pd(frames);
        second = _mm_cvtps_pd(_mm_movehl_ps(frames, frames));
    }
    template <bool withB> static V loadOne(const float* a, const float* b, int j, Peak& peak) {
        const __m128 frame =
            _mm_unpacklo_ps(_mm_load_ss(a + j), withB ? _mm_load_ss(b + j) : _mm_setzero_ps());
        raise(peak, frame);
        return _mm_cvtps_pd(frame);
    }
};

// Without fused multiply-add (every x86-64 processor): each product rounded, then added.
struct Plain : PackedLanes {
    static V mulAdd(V a, V b, V c) { return _mm_add_pd(_mm_mul_pd(a, b), c); }
};

// With it: half the latency on the recurrence that bounds the loop.
struct Fused : PackedLanes {
    [[gnu::target("fma")]] static V mulAdd(V a, V b, V c) { return _mm_fmadd_pd(a, b, c); }
};
#else
// Two scalar lanes.
struct Plain {
    struct V {
        double a, b;
    };
    static V splat(double value) { return {value, value}; }
    static V load(const double* lanes) { return {lanes[0], lanes[1]}; }
    static void store(double* lanes, V v) { lanes[0] = v.a, lanes[1] = v.b; }
    static V add(V x, V y) { return {x.a + y.a, x.b + y.b}; }
    static V sub(V x, V y) { return {x.a - y.a, x.b - y.b}; }
    static V mul(V x, V y) { return {x.a * y.a, x.b * y.b}; }
    static V mulAdd(V x, V y, V z) { return {x.a * y.a + z.a, x.b * y.b + z.b}; }
    using Peak = float;
    static Peak noPeak() { return 0; }
    static double largestOf(Peak peak) { return double(peak); }
    template <bool withB> static V loadOne(const float* a, const float* b, int j, Peak& peak) {
        peak = std::max(peak, std::fabs(a[j]));
        if (withB) peak = std::max(peak, std::fabs(b[j]));
        return {double(a[j]), withB ? double(b[j]) : 0.0};
    }
    template <bool withB>
    static void loadTwo(const float* a, const float* b, int j, V& first, V& second, Peak& peak) {
        first = loadOne<withB>(a, b, j, peak);
        second = loadOne<withB>(a, b, j + 1, peak);
    }
};
#endif

// The two stages of both lanes, one frame at a time, with the state in registers. Every step sums its
// terms in one order, b1·x₁ + b2·x₂ + b0·x − a2·y₂ − a1·y₁: the input and the older output come in
// before the last output, so only one multiply-add waits for the previous frame. The high-pass's
// numerator is exactly 1, −2, 1, so its step is a second difference that rounds as multiply-adds with
// those coefficients would (x₁ + x₁ is exact): the four-lane loop below relies on it.
template <class Ops> struct TwoLanes {
    using V = typename Ops::V;
    V b0, b1, b2, minusA1, minusA2, minusHa1, minusHa2;
    V x1, x2, y1, y2, v1, v2, total;

    TwoLanes(const Biquad& pre, const Biquad& rlb, const KWeightingPair::State& s)
        : b0(Ops::splat(pre.b0)), b1(Ops::splat(pre.b1)), b2(Ops::splat(pre.b2)),
          minusA1(Ops::splat(-pre.a1)), minusA2(Ops::splat(-pre.a2)), minusHa1(Ops::splat(-rlb.a1)),
          minusHa2(Ops::splat(-rlb.a2)), x1(Ops::load(s.x1)), x2(Ops::load(s.x2)), y1(Ops::load(s.y1)),
          y2(Ops::load(s.y2)), v1(Ops::load(s.v1)), v2(Ops::load(s.v2)), total(Ops::load(s.sums)) {}

    void save(KWeightingPair::State& s) const {
        Ops::store(s.x1, x1), Ops::store(s.x2, x2);
        Ops::store(s.y1, y1), Ops::store(s.y2, y2);
        Ops::store(s.v1, v1), Ops::store(s.v2, v2);
        Ops::store(s.sums, total);
    }

    V pre(V x) {
        const V y = Ops::mulAdd(
            minusA1, y1, Ops::mulAdd(minusA2, y2, Ops::mulAdd(b0, x, Ops::mulAdd(b2, x2, Ops::mul(b1, x1)))));
        x2 = x1, x1 = x;
        y2 = y1, y1 = y;
        return y;
    }
    // High-pass of the pre-filter's output y, whose two before were in1 and in2.
    void highPass(V y, V in1, V in2) {
        const V v = Ops::mulAdd(minusHa1, v1,
                                Ops::mulAdd(minusHa2, v2, Ops::add(y, Ops::sub(in2, Ops::add(in1, in1)))));
        total = Ops::mulAdd(v, v, total);
        v2 = v1, v1 = v;
    }
    void step(V x) {
        const V in1 = y1, in2 = y2;
        highPass(pre(x), in1, in2);
    }
};

// Frames [j, end) through both stages, two at a time where it can (without b, lane b filters silence).
template <class Ops, bool withB>
inline void runTwoLanes(TwoLanes<Ops>& lanes, const float* a, const float* b, int j, int end,
                        typename Ops::Peak& peak) {
    using V = typename Ops::V;
    for (; j + 2 <= end; j += 2) {
        V first, second;
        Ops::template loadTwo<withB>(a, b, j, first, second, peak);
        lanes.step(first);
        lanes.step(second);
    }
    if (j < end) lanes.step(Ops::template loadOne<withB>(a, b, j, peak));
}

// Each filter function returns the largest |x| of the frames it filtered.
template <class Ops, bool withB>
inline double filter(const Biquad& pre, const Biquad& rlb, KWeightingPair::State& s, const float* a,
                     const float* b, int frames) {
    TwoLanes<Ops> lanes(pre, rlb, s);
    typename Ops::Peak peak = Ops::noPeak();
    runTwoLanes<Ops, withB>(lanes, a, b, 0, frames, peak);
    lanes.save(s);
    return Ops::largestOf(peak);
}

// The callers below are flattened, so that everything they run is compiled for the instructions they
// are chosen for (an out-of-line multiply-add would be a call per operation).
[[gnu::flatten]] double filterPlain(const Biquad& pre, const Biquad& rlb, KWeightingPair::State& s,
                                    const float* a, const float* b, int frames) {
    // A lane of silence gets a loop of its own rather than a test per frame.
    return b ? filter<Plain, true>(pre, rlb, s, a, b, frames)
             : filter<Plain, false>(pre, rlb, s, a, b, frames);
}

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
// 256-bit operations, out of line so that only code compiled for these processors calls them (the
// flattened caller inlines them all).
struct Wide {
    // high in lanes 2 and 3, low in lanes 0 and 1.
    [[gnu::target("avx2,fma")]] static __m256d lanes(double high, double low) {
        return _mm256_set_pd(high, high, low, low);
    }
    [[gnu::target("avx2,fma")]] static __m256d join(__m128d high, __m128d low) {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
    }
    [[gnu::target("avx2,fma")]] static __m128d upper(__m256d v) { return _mm256_extractf128_pd(v, 1); }
    [[gnu::target("avx2,fma")]] static __m128d lower(__m256d v) { return _mm256_castpd256_pd128(v); }
    [[gnu::target("avx2,fma")]] static __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
    [[gnu::target("avx2,fma")]] static __m256d mulAdd(__m256d a, __m256d b, __m256d c) {
        return _mm256_fmadd_pd(a, b, c);
    }
};

// Four lanes of 256 bits: the pre-filter of channels a and b in lanes 0 and 1 and, `lag` frames
// behind, the high-pass of the same channels in lanes 2 and 3, whose input the pre-filter lanes left
// in a small buffer then. Every lane is the same direct-form-I step (the high-pass with its 1, −2, 1
// numerator as coefficients), so a frame costs one set of vector operations where the two lanes took
// two, and the only dependency from one frame to the next is still one multiply-add. Each lane rounds
// exactly as TwoLanes<Fused> does, so runs of any length give the same bits.
template <bool withB>
[[gnu::target("avx2,fma")]] inline double filterFour(const Biquad& pre, const Biquad& rlb,
                                                     KWeightingPair::State& s, const float* a, const float* b,
                                                     int frames) {
    constexpr int lag = 32;
    if (frames < 4 * lag) return filter<Fused, withB>(pre, rlb, s, a, b, frames);
    TwoLanes<Fused> lanes(pre, rlb, s);
    Fused::Peak peak = Fused::noPeak();
    // The pre-filter's outputs of the last `lag` frames, for the high-pass lanes. The high-pass
    // starts where the state left off; the first `lag` frames go through the pre-filter alone.
    alignas(16) __m128d pending[lag];
    const __m128d rlbIn1 = lanes.y1, rlbIn2 = lanes.y2;
    for (int j = 0; j < lag; j += 2) {
        __m128d first, second;
        Fused::loadTwo<withB>(a, b, j, first, second, peak);
        pending[j] = lanes.pre(first);
        pending[j + 1] = lanes.pre(second);
    }
    using W = Wide;
    const __m256d b0 = W::lanes(1, pre.b0), b1 = W::lanes(-2, pre.b1), b2 = W::lanes(1, pre.b2);
    const __m256d minusA1 = W::lanes(-rlb.a1, -pre.a1), minusA2 = W::lanes(-rlb.a2, -pre.a2);
    __m256d x1 = W::join(rlbIn1, lanes.x1), x2 = W::join(rlbIn2, lanes.x2);
    __m256d y1 = W::join(lanes.v1, lanes.y1), y2 = W::join(lanes.v2, lanes.y2);
    // Lanes 0 and 1 sum the pre-filter's squares for nothing; that costs no extra instruction.
    __m256d total = W::join(lanes.total, _mm_setzero_pd());
    const auto step = [&](__m128d in, __m128d & slot) __attribute__((target("avx2,fma"))) {
        const __m256d x = W::join(slot, in);
        const __m256d y = W::mulAdd(
            minusA1, y1, W::mulAdd(minusA2, y2, W::mulAdd(b0, x, W::mulAdd(b2, x2, W::mul(b1, x1)))));
        total = W::mulAdd(y, y, total);
        x2 = x1, x1 = x;
        y2 = y1, y1 = y;
        slot = W::lower(y);
    };
    int last = 0; // frames in the last piece of `lag`
    for (int start = lag; start < frames; start += lag) {
        last = std::min(lag, frames - start);
        int i = 0;
        for (; i + 2 <= last; i += 2) {
            __m128d first, second;
            Fused::loadTwo<withB>(a, b, start + i, first, second, peak);
            step(first, pending[i]);
            step(second, pending[i + 1]);
        }
        if (i < last) step(Fused::loadOne<withB>(a, b, start + i, peak), pending[i]);
    }
    // Back to two lanes: the high-pass of the frames still pending, oldest first, then the state as
    // TwoLanes keeps it.
    lanes.x1 = W::lower(x1), lanes.x2 = W::lower(x2);
    lanes.y1 = W::lower(y1), lanes.y2 = W::lower(y2);
    lanes.v1 = W::upper(y1), lanes.v2 = W::upper(y2);
    lanes.total = W::upper(total);
    __m128d in1 = W::upper(x1), in2 = W::upper(x2);
    for (int k = 0; k < lag; ++k) {
        const __m128d y = pending[(last + k) % lag];
        lanes.highPass(y, in1, in2);
        in2 = in1, in1 = y;
    }
    lanes.save(s);
    return Fused::largestOf(peak);
}

[[gnu::target("avx2,fma"), gnu::flatten]] double filterFused(const Biquad& pre, const Biquad& rlb,
                                                             KWeightingPair::State& s, const float* a,
                                                             const float* b, int frames) {
    return b ? filterFour<true>(pre, rlb, s, a, b, frames) : filterFour<false>(pre, rlb, s, a, b, frames);
}
#endif

using FilterFunction = double (*)(const Biquad&, const Biquad&, KWeightingPair::State&, const float*,
                                  const float*, int);

std::atomic<bool> plainOnly{false};

FilterFunction chosenFilter() {
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (wide && !plainOnly.load(std::memory_order_relaxed)) return filterFused;
#endif
    return filterPlain;
}

} // namespace

KWeightingPair::KWeightingPair(double sampleRate, double weightA, double weightB)
    : weightA_(weightA), weightB_(weightB) {
    const KWeighting one(sampleRate);
    pre_ = one.pre;
    rlb_ = one.rlb;
}

double KWeightingPair::takeSum() {
    const double total = weightA_ * state_.sums[0] + weightB_ * state_.sums[1];
    state_.sums[0] = state_.sums[1] = 0;
    return total;
}

void KWeightingPair::run(const float* a, const float* b, int frames, double& peak) {
    if (frames < 1) return;
    peak = std::max(peak, chosenFilter()(pre_, rlb_, state_, a, b, frames));
}

void KWeightingPair::usePlainLanesOnly(bool plain) {
    plainOnly.store(plain, std::memory_order_relaxed);
}

} // namespace auralens
