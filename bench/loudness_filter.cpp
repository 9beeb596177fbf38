// The meter's inner loop alone: K-weighting both channels, sample peak and 100 ms block sums over
// decoder-sized buffers. Reports frames per second (items_per_second).

#include "inspection/LoudnessMeter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace auralens;

static void BM_LoudnessFilterLoop(benchmark::State& state) {
    const double rate = double(state.range(0));
    const int frames = LoudnessMeter::bufferFrames;
    std::vector<float> left(frames), right(frames);
    std::mt19937 random(42);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int i = 0; i < frames; ++i) {
        left[size_t(i)] = noise(random);
        right[size_t(i)] = 0.5f * std::sin(float(i) * 0.07f);
    }
    LoudnessMeter meter(rate);
    for (auto _ : state) {
        meter.add(left.data(), right.data(), frames);
        benchmark::DoNotOptimize(meter.blocks().data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["frames_per_second"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoudnessFilterLoop)->Arg(44100)->Arg(48000)->Arg(96000);

BENCHMARK_MAIN();
