#include "LoudnessMeter.h"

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
    // A buffer the filters are done with, for the decoder to fill again. With a new half-megabyte
    // buffer each time, the allocator kept handing pages back to the system and faulting them in anew
    // (about 10,000 page faults for a 10-minute MP3), and every new buffer was zeroed.
    void recycle(std::shared_ptr<PCMBuffer> buffer) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!stopped_ && spares_.size() < capacity + 1) spares_.push_back(std::move(buffer));
    }
    // Null when there is none yet.
    std::shared_ptr<PCMBuffer> spare() {
        std::lock_guard<std::mutex> guard(lock_);
        if (spares_.empty()) return nullptr;
        auto buffer = std::move(spares_.back());
        spares_.pop_back();
        return buffer;
    }
    // Drops whatever is queued and releases both sides.
    void stop() {
        std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
        queue_.clear();
        spares_.clear();
        spaceFree_.notify_all();
        dataReady_.notify_all();
    }

private:
    static constexpr size_t capacity = 2;
    std::mutex lock_;
    std::condition_variable dataReady_;
    std::condition_variable spaceFree_;
    std::deque<std::shared_ptr<PCMBuffer>> queue_;
    std::vector<std::shared_ptr<PCMBuffer>> spares_;
    bool stopped_ = false;
};

} // namespace

LoudnessMeter::LoudnessMeter(double sampleRate) : LoudnessMeter(sampleRate, {1.0, 1.0}) {}

LoudnessMeter::LoudnessMeter(double sampleRate, std::vector<double> weights)
    : weights_(std::move(weights)), blockSize_(sampleRate >= 10 ? int(sampleRate / 10) : 0),
      piecesPerBlock_(blockSize_ >= 10 ? 10 : 1), pieceSize_(blockSize_ / piecesPerBlock_) {
    if (weights_.empty()) weights_.push_back(1.0);
    truePeaks_.assign(weights_.size(), TruePeak(sampleRate));
    for (size_t a = 0; a < weights_.size(); a += 2)
        pairs_.emplace_back(sampleRate, weights_[a], a + 1 < weights_.size() ? weights_[a + 1] : 0.0);
}

std::vector<double> LoudnessMeter::weights(const std::vector<AudioDecoder::Position>& positions) {
    // A single channel is heard on both sides: it counts as two channels of weight 1.
    if (positions.size() == 1) return {2.0};
    std::vector<double> result;
    result.reserve(positions.size());
    for (const auto position : positions) {
        switch (position) {
        case AudioDecoder::Position::lowFrequency:
            result.push_back(0.0);
            break;
        case AudioDecoder::Position::surround:
            result.push_back(1.41);
            break;
        case AudioDecoder::Position::front:
        case AudioDecoder::Position::unknown:
            result.push_back(1.0);
            break;
        }
    }
    return result;
}

void LoudnessMeter::add(const PCMBuffer& buffer) {
    std::vector<const float*> channels(weights_.size(), nullptr);
    for (size_t i = 0; i < channels.size() && int(i) < buffer.channelCount(); ++i)
        channels[i] = buffer.channel(int(i));
    // A buffer with fewer channels than weights (which a decoder never delivers) counts as silence there.
    std::vector<float> silence;
    for (auto& channel : channels) {
        if (channel) continue;
        silence.resize(size_t(buffer.frameLength()), 0.0f);
        channel = silence.data();
    }
    add(channels.data(), buffer.frameLength());
}

void LoudnessMeter::add(const float* left, const float* right, int frames) {
    // Only a meter of two channels takes them this way; any other would read past the pair.
    if (weights_.size() != 2) return;
    const float* channels[2] = {left, right};
    add(channels, frames);
}

void LoudnessMeter::add(const float* const* channels, int frames) {
    const size_t count = weights_.size();
    if (frames < 1) return;
    for (size_t c = 0; c < count; ++c)
        truePeaks_[c].add(channels[c], frames);
    // Below 10 Hz there is no 100 ms block to fill; only the peak means something.
    if (blockSize_ < 1) {
        for (size_t c = 0; c < count; ++c)
            for (int j = 0; j < frames; ++j)
                peak_ = std::max(peak_, double(std::fabs(channels[c][j])));
        return;
    }
    // Runs up to the next block boundary: each pair of channels goes through its filters in one pass.
    int j = 0;
    while (j < frames) {
        const int size = pieceFrames(pieces_.size());
        const int run = std::min(frames - j, size - count_);
        for (size_t p = 0; p < pairs_.size(); ++p) {
            const size_t a = 2 * p, b = 2 * p + 1;
            pairs_[p].run(channels[a] + j, b < count ? channels[b] + j : nullptr, run, peak_);
        }
        j += run;
        count_ += run;
        if (count_ == size) {
            double sum = 0;
            for (auto& pair : pairs_)
                sum += pair.takeSum();
            pieces_.push_back(sum);
            blockSum_ += sum;
            count_ = 0;
            if (pieces_.size() % size_t(piecesPerBlock_) == 0) {
                blocks_.push_back(blockSum_ / blockSize_);
                blockSum_ = 0;
            }
        }
    }
}

int LoudnessMeter::pieceFrames(size_t index) const {
    // The last piece of a block takes what the division leaves.
    return int(index % size_t(piecesPerBlock_)) == piecesPerBlock_ - 1
               ? blockSize_ - (piecesPerBlock_ - 1) * pieceSize_
               : pieceSize_;
}

std::optional<double> LoudnessMeter::largestReading(int blocks) const {
    // Any run of whole blocks' worth of consecutive pieces holds each piece of a block equally often,
    // so every window spans exactly `blocks` blocks of frames.
    const size_t span = size_t(blocks) * size_t(piecesPerBlock_);
    if (pieces_.size() < span) return std::nullopt;
    // Prefix sums in extended precision: a running sum that subtracts drifts over hours of pieces.
    long double sum = 0, largest = -1;
    std::vector<long double> prefix(pieces_.size() + 1, 0);
    for (size_t i = 0; i < pieces_.size(); ++i)
        prefix[i + 1] = sum += pieces_[i];
    for (size_t end = span; end < prefix.size(); ++end)
        largest = std::max(largest, prefix[end] - prefix[end - span]);
    return blockLoudness(std::max(0.0, double(largest)) / (double(blocks) * blockSize_));
}

std::vector<double> LoudnessMeter::gatingWindows(const std::vector<double>& blocks) {
    std::vector<double> windows;
    if (blocks.size() < 4) return windows;
    windows.reserve(blocks.size() - 3);
    for (size_t i = 0; i + 3 < blocks.size(); ++i)
        windows.push_back((blocks[i] + blocks[i + 1] + blocks[i + 2] + blocks[i + 3]) / 4.0);
    return windows;
}

double LoudnessMeter::integrated(const std::vector<double>& windows) {
    constexpr double silence = -std::numeric_limits<double>::infinity();
    double total = 0;
    size_t count = 0;
    for (double z : windows) {
        if (blockLoudness(z) > -70.0) {
            total += z;
            ++count;
        }
    }
    if (count == 0) return silence;
    const double relativeGate = blockLoudness(total / double(count)) - 10.0;

    double kept = 0;
    size_t keptCount = 0;
    for (double z : windows) {
        if (blockLoudness(z) > -70.0 && blockLoudness(z) > relativeGate) {
            kept += z;
            ++keptCount;
        }
    }
    // The largest z always clears a gate 10 LU below the mean; the guard only keeps the division safe.
    if (keptCount == 0) return silence;
    return blockLoudness(kept / double(keptCount));
}

std::optional<double> LoudnessMeter::loudnessRange(const std::vector<double>& blocks) {
    // Short-term loudness: 3 s windows of thirty blocks, one every block (2.9 s overlap, the least the
    // current Tech 3342 allows; a window every second lets a short loud stretch fall between windows).
    constexpr size_t window = 30;
    std::vector<double> shortTerm;
    for (size_t i = 0; i + window <= blocks.size(); ++i) {
        double sum = 0;
        for (size_t b = i; b < i + window; ++b)
            sum += blocks[b];
        const double z = sum / double(window);
        if (blockLoudness(z) > -70.0) shortTerm.push_back(z);
    }
    if (shortTerm.empty()) return std::nullopt;
    double total = 0;
    for (double z : shortTerm)
        total += z;
    const double relativeGate = blockLoudness(total / double(shortTerm.size())) - 20.0;
    std::vector<double> levels;
    levels.reserve(shortTerm.size());
    for (double z : shortTerm)
        if (blockLoudness(z) > relativeGate) levels.push_back(blockLoudness(z));
    if (levels.empty()) return std::nullopt;
    std::sort(levels.begin(), levels.end());
    // Nearest-rank percentiles of the sorted levels.
    const auto percentile = [&](double p) {
        return levels[size_t(std::lround(p * double(levels.size() - 1)))];
    };
    return percentile(0.95) - percentile(0.10);
}

Loudness LoudnessMeter::result() const {
    Loudness loudness;
    loudness.samplePeak = peak_;
    loudness.channelTruePeaks.reserve(truePeaks_.size());
    for (const auto& channel : truePeaks_) {
        loudness.channelTruePeaks.push_back(std::max(channel.result(), 0.0));
        loudness.truePeak = std::max(loudness.truePeak, loudness.channelTruePeaks.back());
    }
    if (blocks_.size() < 4) return loudness;
    loudness.maxMomentary = largestReading(4);
    loudness.maxShortTerm = largestReading(30);
    loudness.integratedLUFS = integrated(gatingWindows(blocks_));
    loudness.loudnessRange = loudnessRange(blocks_);
    return loudness;
}

std::optional<Loudness> LoudnessMeter::measure(const QString& path, const std::function<bool()>& isCancelled,
                                               std::vector<double>* blocks) {
    AudioDecoder::Options options;
    options.channels = AudioDecoder::Channels::source;
    auto created = AudioDecoder::create(path, options);
    if (!created) return std::nullopt;
    std::unique_ptr<AudioDecoder> decoder = std::move(created).value();
    LoudnessMeter meter(decoder->format().sampleRate, weights(decoder->positions()));

    // The filters run on a thread of its own, one buffer behind, so that they overlap with decoding.
    // Decoding stays on the calling thread, which asks the cancellation query before each buffer is
    // used. (Decoding on a second thread instead cost more than twice the system time: its arena
    // returned each freed buffer's pages and faulted them in again.)
    BufferPipe pipe;
    std::thread filtering([&pipe, &meter] {
        while (auto buffer = pipe.pop()) {
            meter.add(*buffer);
            pipe.recycle(std::move(buffer));
        }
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

    while (auto buffer = decoder->nextBuffer(bufferFrames, pipe.spare())) {
        if (isCancelled && isCancelled()) return std::nullopt;
        pipe.push(std::move(buffer));
    }
    pipe.push(nullptr);
    filtering.join();
    if (blocks) *blocks = meter.blocks();
    return meter.result();
}

} // namespace auralens
