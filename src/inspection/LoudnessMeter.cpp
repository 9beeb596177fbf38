#include "LoudnessMeter.h"

#include "decoding/AudioDecoder.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

namespace auralens {

namespace {

double blockLoudness(double meanSquare) {
    return 10.0 * std::log10(meanSquare) - 0.691;
}

// Hands decoded buffers from the decoding thread to the filtering one. Holding only a couple of
// buffers keeps memory flat however long the file is, while decoding the next buffer overlaps with
// filtering the current one.
class BufferPipe {
public:
    // False once the pipe has been stopped.
    bool push(std::shared_ptr<PCMBuffer> buffer) {
        std::unique_lock<std::mutex> guard(lock_);
        spaceFree_.wait(guard, [&] { return stopped_ || queue_.size() < capacity; });
        if (stopped_) return false;
        queue_.push_back(std::move(buffer));
        dataReady_.notify_one();
        return true;
    }
    // Null at the end of the stream or once the pipe has been stopped.
    std::shared_ptr<PCMBuffer> pop() {
        std::unique_lock<std::mutex> guard(lock_);
        dataReady_.wait(guard, [&] { return stopped_ || !queue_.empty(); });
        if (stopped_) return nullptr;
        auto buffer = std::move(queue_.front());
        queue_.pop_front();
        spaceFree_.notify_one();
        return buffer;
    }
    // Drops whatever is queued and releases both sides.
    void stop() {
        std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
        queue_.clear();
        spaceFree_.notify_all();
        dataReady_.notify_all();
    }

private:
    static constexpr size_t capacity = 2;
    std::mutex lock_;
    std::condition_variable dataReady_;
    std::condition_variable spaceFree_;
    std::deque<std::shared_ptr<PCMBuffer>> queue_;
    bool stopped_ = false;
};

} // namespace

LoudnessMeter::LoudnessMeter(double sampleRate)
    : left_(sampleRate), right_(sampleRate), blockSize_(sampleRate >= 10 ? int(sampleRate / 10) : 0) {}

void LoudnessMeter::add(const PCMBuffer& buffer) {
    add(buffer.channel(0), buffer.channel(1), buffer.frameLength());
}

void LoudnessMeter::add(const float* left, const float* right, int frames) {
    // Below 10 Hz there is no 100 ms block to fill; only the peak means something.
    if (blockSize_ < 1) {
        for (int j = 0; j < frames; ++j)
            peak_ = std::max({peak_, double(std::fabs(left[j])), double(std::fabs(right[j]))});
        return;
    }
    // Runs up to the next block boundary keep the filter state and the sums in registers.
    KWeighting l = left_;
    KWeighting r = right_;
    double peak = peak_;
    int j = 0;
    while (j < frames) {
        const int run = std::min(frames - j, blockSize_ - count_);
        double sum = sum_;
        for (int end = j + run; j < end; ++j) {
            const double xL = left[j];
            const double xR = right[j];
            const double yL = l.step(xL);
            const double yR = r.step(xR);
            peak = std::max(peak, std::max(std::fabs(xL), std::fabs(xR)));
            sum += yL * yL + yR * yR;
        }
        count_ += run;
        if (count_ == blockSize_) {
            blocks_.push_back(sum / blockSize_);
            sum_ = 0;
            count_ = 0;
        } else {
            sum_ = sum;
        }
    }
    left_ = l;
    right_ = r;
    peak_ = peak;
}

Loudness LoudnessMeter::result() const {
    constexpr double silence = -std::numeric_limits<double>::infinity();
    if (blocks_.size() < 4) return {silence, peak_};

    std::vector<double> gated;
    gated.reserve(blocks_.size() - 3);
    for (size_t i = 0; i + 3 < blocks_.size(); ++i) {
        const double z = (blocks_[i] + blocks_[i + 1] + blocks_[i + 2] + blocks_[i + 3]) / 4.0;
        if (blockLoudness(z) > -70.0) gated.push_back(z);
    }
    if (gated.empty()) return {silence, peak_};

    double total = 0;
    for (double z : gated)
        total += z;
    const double relativeGate = blockLoudness(total / double(gated.size())) - 10.0;

    double kept = 0;
    size_t keptCount = 0;
    for (double z : gated) {
        if (blockLoudness(z) > relativeGate) {
            kept += z;
            ++keptCount;
        }
    }
    // The largest z always clears a gate 10 LU below the mean; the guard only keeps the division safe.
    if (keptCount == 0) return {silence, peak_};
    return {blockLoudness(kept / double(keptCount)), peak_};
}

std::optional<Loudness> LoudnessMeter::measure(const QString& path,
                                               const std::function<bool()>& isCancelled) {
    auto created = AudioDecoder::create(path);
    if (!created) return std::nullopt;
    std::unique_ptr<AudioDecoder> decoder = std::move(created).value();
    LoudnessMeter meter(decoder->format().sampleRate);

    // The filters run on a thread of its own, one buffer behind, so that they overlap with decoding.
    // Decoding stays on the calling thread, which asks the cancellation query before each buffer is
    // used. (Decoding on a second thread instead cost more than twice the system time: its arena
    // returned each freed buffer's pages and faulted them in again.)
    BufferPipe pipe;
    std::thread filtering([&pipe, &meter] {
        while (auto buffer = pipe.pop())
            meter.add(*buffer);
    });
    struct Join {
        BufferPipe& pipe;
        std::thread& thread;
        ~Join() {
            if (!thread.joinable()) return;
            pipe.stop();
            thread.join();
        }
    } join{pipe, filtering};

    while (auto buffer = decoder->nextBuffer(bufferFrames)) {
        if (isCancelled && isCancelled()) return std::nullopt;
        pipe.push(std::move(buffer));
    }
    pipe.push(nullptr);
    filtering.join();
    return meter.result();
}

} // namespace auralens
