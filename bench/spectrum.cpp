// The cost of the spectrum pass (lossless check + spectrogram) against decoding alone, on one core:
// for each file, PAIRS rounds of "decode to the end" and "decode + analyse + judge" back to back,
// timed in process CPU time and wall time; the median ratio of each pair is the figure (free of the
// drift of a shared machine between separate batches).
//
//   bench_spectrum [--pairs N] FILE...      (run it under `taskset -c 0` for one core)

#include "decoding/AudioDecoder.h"
#include "inspection/LosslessCheck.h"
#include "inspection/LoudnessMeter.h"
#include "inspection/SpectrumAnalysis.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

using namespace auralens;

namespace {

struct Times {
    double wall = 0, cpu = 0;
};

template <typename F> Times timed(F&& work) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            double(std::clock() - cpuStart) / CLOCKS_PER_SEC};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int pairs = 7, first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--pairs") == 0) {
        pairs = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: bench_spectrum [--pairs N] FILE...\n");
        return 2;
    }
    std::printf("%-40s %9s %9s %9s %9s %7s %7s  %s\n", "file", "decode s", "analyse s", "dec cpu", "ana cpu",
                "wall x", "cpu x", "verdict");
    int failures = 0;
    for (int i = first; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        std::vector<double> wallRatios, cpuRatios, decodeWall, analyseWall, decodeCpu, analyseCpu;
        QString verdict;
        for (int round = 0; round < pairs; ++round) {
            bool ok = true;
            const Times decode = timed([&] {
                AudioDecoder::Options options;
                options.channels = AudioDecoder::Channels::source;
                auto created = AudioDecoder::create(path, options);
                if (!created) {
                    ok = false;
                    return;
                }
                std::shared_ptr<PCMBuffer> buffer;
                while ((buffer = created.value()->nextBuffer(65536, std::move(buffer)))) {
                }
            });
            const Times analyse = timed([&] {
                const auto analysis = SpectrumAnalysis::run(path, {});
                if (!analysis) {
                    ok = false;
                    return;
                }
                verdict = LosslessCheck::rawValue(LosslessCheck::judge(*analysis, 16).verdict);
            });
            if (!ok) {
                std::fprintf(stderr, "%s: cannot be decoded\n", argv[i]);
                ++failures;
                break;
            }
            decodeWall.push_back(decode.wall);
            analyseWall.push_back(analyse.wall);
            decodeCpu.push_back(decode.cpu);
            analyseCpu.push_back(analyse.cpu);
            wallRatios.push_back(analyse.wall / decode.wall);
            cpuRatios.push_back(analyse.cpu / std::max(decode.cpu, 1e-6));
        }
        if (wallRatios.empty()) continue;
        std::printf("%-40s %9.3f %9.3f %9.3f %9.3f %7.2f %7.2f  %s\n", argv[i], median(decodeWall),
                    median(analyseWall), median(decodeCpu), median(analyseCpu), median(wallRatios),
                    median(cpuRatios), qPrintable(verdict));
    }
    return failures == 0 ? 0 : 1;
}
