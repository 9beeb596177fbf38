#pragma once

#include "platform/AudioOutput.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace auralens {

// An output without a device. Paced, it pulls a period of frames on its own thread at `speed` times
// real time (1 plays in real time); manual (speed 0), nothing is pulled until pull() asks for it, so
// a test decides exactly when which frames are rendered. A latency of some frames models a device
// buffer: frames count as played back only that many frames after they were rendered.
class NullAudioOutput final : public AudioOutput {
public:
    struct Options {
        double speed = 1.0;
        int periodFrames = 512;
        qint64 latencyFrames = 0;
        // A failure description start() reports instead of starting (an output that cannot open).
        QString failure = {};
    };

    NullAudioOutput();
    explicit NullAudioOutput(Options options);
    ~NullAudioOutput() override;

    std::optional<QString> start(double sampleRate, AudioRenderCallback* callback) override;
    void stop() override;
    bool isRunning() const override { return running_.load(std::memory_order_acquire); }
    qint64 framesPlayed() const override;

    double sampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
    qint64 framesRendered() const { return rendered_.load(std::memory_order_acquire); }

    // Manual mode: renders `frames` frames now, on the calling thread, and returns them interleaved.
    // Nothing when the output is not running.
    std::vector<float> pull(int frames);
    // The same into the caller's space (`frames` interleaved frames); false when not running.
    bool pull(float* interleaved, int frames);

    // Stops as a device that went away does, and reports the failure.
    void fail(const QString& description);

    // Paced mode: changes the pace of a running output (0 holds it).
    void setSpeed(double speed);

private:
    void run();

    Options options_;
    std::atomic<double> speed_;
    std::atomic<double> sampleRate_{0};
    std::atomic<bool> running_{false};
    std::atomic<qint64> rendered_{0};
    AudioRenderCallback* callback_ = nullptr;
    // Serializes manual pulls with start and stop, as an audio thread is serialized with them.
    std::mutex pullMutex_;

    std::mutex threadMutex_;
    std::condition_variable threadWake_;
    bool quit_ = false;
    std::thread thread_;
    std::vector<float> period_;
};

} // namespace auralens
