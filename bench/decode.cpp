// Decodes files to their end through AudioDecoder, as the loudness meter and the player do, and
// prints how many frames came out and how long it took. With --measure it runs the whole loudness
// measurement instead. bench/loudness.sh times this program against peer tools.
//
//   bench_decode [--measure] FILE...

#include "inspection/LoudnessMeter.h"
#include "decoding/AudioDecoder.h"

#include <chrono>
#include <cstdio>
#include <cstring>

using namespace auralens;

int main(int argc, char** argv) {
    bool measure = false;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--measure") == 0) {
        measure = true;
        first = 2;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: bench_decode [--measure] FILE...\n");
        return 2;
    }
    int failures = 0;
    for (int i = first; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        const auto start = std::chrono::steady_clock::now();
        if (measure) {
            const auto loudness = LoudnessMeter::measure(path, [] { return false; });
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!loudness) {
                std::fprintf(stderr, "%s: cannot be measured\n", argv[i]);
                ++failures;
                continue;
            }
            std::printf("%s\t%.2f LUFS\tpeak %.6f\t%.3f s\n", argv[i], loudness->integratedLUFS,
                        loudness->samplePeak, seconds);
            continue;
        }
        auto created = AudioDecoder::create(path);
        if (!created) {
            std::fprintf(stderr, "%s: cannot be decoded\n", argv[i]);
            ++failures;
            continue;
        }
        auto& decoder = *created.value();
        long long frames = 0;
        while (auto buffer = decoder.nextBuffer(LoudnessMeter::bufferFrames))
            frames += buffer->frameLength();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s\t%lld frames\t%.3f s\n", argv[i], frames, seconds);
    }
    return failures == 0 ? 0 : 1;
}
