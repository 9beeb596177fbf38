#include "NullAudioOutput.h"

#include <algorithm>
#include <chrono>

namespace auralens {

NullAudioOutput::NullAudioOutput() : NullAudioOutput(Options{}) {}

NullAudioOutput::NullAudioOutput(Options options)
    : options_(std::move(options)), speed_(std::max(0.0, options_.speed)) {
    options_.periodFrames = std::max(1, options_.periodFrames);
    options_.latencyFrames = std::max<qint64>(0, options_.latencyFrames);
}

NullAudioOutput::~NullAudioOutput() {
    stop();
}

std::optional<QString> NullAudioOutput::start(double sampleRate, AudioRenderCallback* callback) {
    if (!options_.failure.isEmpty()) return options_.failure;
    stop();
    std::lock_guard pullLock(pullMutex_);
    callback_ = callback;
    sampleRate_.store(sampleRate, std::memory_order_relaxed);
    rendered_.store(0, std::memory_order_relaxed);
    running_.store(true, std::memory_order_release);
    if (options_.speed > 0) {
        period_.assign(size_t(options_.periodFrames) * 2, 0.0f);
        quit_ = false;
        thread_ = std::thread([this] { run(); });
    }
    return std::nullopt;
}

void NullAudioOutput::stop() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(threadMutex_);
            quit_ = true;
        }
        threadWake_.notify_all();
        thread_.join();
    }
    std::lock_guard pullLock(pullMutex_);
    running_.store(false, std::memory_order_release);
    callback_ = nullptr;
}

qint64 NullAudioOutput::framesPlayed() const {
    return std::max<qint64>(0, rendered_.load(std::memory_order_acquire) - options_.latencyFrames);
}

std::vector<float> NullAudioOutput::pull(int frames) {
    if (!isRunning() || frames <= 0) return {};
    std::vector<float> out(size_t(frames) * 2);
    if (!pull(out.data(), frames)) return {};
    return out;
}

bool NullAudioOutput::pull(float* interleaved, int frames) {
    std::lock_guard pullLock(pullMutex_);
    if (!isRunning() || !callback_ || frames <= 0) return false;
    callback_->render(interleaved, frames);
    rendered_.fetch_add(frames, std::memory_order_acq_rel);
    return true;
}

void NullAudioOutput::fail(const QString& description) {
    if (!isRunning()) return;
    stop();
    reportFailure(description);
}

void NullAudioOutput::setSpeed(double speed) {
    speed_.store(std::max(0.0, speed), std::memory_order_relaxed);
    threadWake_.notify_all();
}

void NullAudioOutput::run() {
    using Clock = std::chrono::steady_clock;
    const double rate = sampleRate();
    auto due = Clock::now();
    std::unique_lock lock(threadMutex_);
    while (!quit_) {
        const double speed = speed_.load(std::memory_order_relaxed);
        if (speed <= 0 || rate <= 0) {
            threadWake_.wait_for(lock, std::chrono::milliseconds(50));
            due = Clock::now();
            continue;
        }
        if (threadWake_.wait_until(lock, due, [this] { return quit_; })) break;
        lock.unlock();
        callback_->render(period_.data(), options_.periodFrames);
        rendered_.fetch_add(options_.periodFrames, std::memory_order_acq_rel);
        lock.lock();
        due += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(options_.periodFrames / (rate * speed)));
        // After a stall (a loaded machine), carry on from now instead of rushing to catch up.
        if (due < Clock::now() - std::chrono::milliseconds(200)) due = Clock::now();
    }
}

} // namespace auralens
