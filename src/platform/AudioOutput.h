#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace auralens {

// What an output pulls its frames from. render() runs on the output's audio thread while the output
// is running: it must not allocate, lock, block or do I/O, and it always fills every frame asked for.
class AudioRenderCallback {
public:
    // `interleaved` holds `frames` frames of 32-bit float stereo (left, right, left, …).
    virtual void render(float* interleaved, int frames) noexcept = 0;

protected:
    ~AudioRenderCallback() = default;
};

// The device end of the audio engine: plays 32-bit float stereo at the sample rate it is opened with,
// pulling every frame from a render callback on a thread of its own.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Opens the output at `sampleRate` and starts pulling from `callback`. On failure nothing runs and
    // the result is a description of the failure for the user.
    virtual std::optional<QString> start(double sampleRate, AudioRenderCallback* callback) = 0;
    // Stops pulling; once it returns, the callback is not called again. Frames not yet played are lost.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // Frames of the current run (since start) that have actually been played back, not merely handed
    // over; the difference to the frames rendered is the output's latency. Callable from any thread.
    virtual qint64 framesPlayed() const = 0;

    // Called, on any thread, when a running output stops by itself (the audio server went away, the
    // device was unplugged) with the description of the failure. Set it before the first start.
    using FailureHandler = std::function<void(const QString& description)>;
    void setFailureHandler(FailureHandler handler) { failureHandler_ = std::move(handler); }

protected:
    AudioOutput() = default;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    void reportFailure(const QString& description) const {
        if (failureHandler_) failureHandler_(description);
    }

private:
    FailureHandler failureHandler_;
};

} // namespace auralens
