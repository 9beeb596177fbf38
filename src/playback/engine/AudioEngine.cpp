#include "AudioEngine.h"

#include "playback/engine/PlayerNode.h"
#include "support/Localizer.h"

#include <algorithm>
#include <chrono>

namespace auralens {

namespace {
// How often completions are looked for while buffers are scheduled on a running output: far finer
// than a buffer (about a third of a second) and far coarser than a render block.
constexpr auto completionPoll = std::chrono::milliseconds(10);
} // namespace

AudioEngine::AudioEngine(std::unique_ptr<AudioOutput> output) : output_(std::move(output)) {
    notifier_ = std::thread([this] { notifyLoop(); });
}

AudioEngine::~AudioEngine() {
    stop();
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    notifier_.join();
    for (PlayerNode* node : nodes_)
        node->setWake({});
}

void AudioEngine::attach(PlayerNode& node) {
    {
        std::lock_guard lock(mutex_);
        if (std::find(nodes_.begin(), nodes_.end(), &node) != nodes_.end()) return;
        nodes_.push_back(&node);
    }
    node.setWake([this] { wake(); });
}

void AudioEngine::detach(PlayerNode& node) {
    disconnectOutput(node);
    node.setWake({});
    std::lock_guard lock(mutex_);
    nodes_.erase(std::remove(nodes_.begin(), nodes_.end(), &node), nodes_.end());
}

bool AudioEngine::connect(AudioNode& from, AudioNode& to, const AudioFormat& format) {
    if (isRunning() || &from == &to || format.sampleRate <= 0) return false;
    if (&to == &mixer_) {
        for (const auto& [node, connection] : connections_)
            if (connection.to == &mixer_ && node != &from && !(connection.format == format)) return false;
    }
    if (!disconnectOutput(from)) return false;
    if (!to.connectInput(&from)) return false;
    connections_[&from] = Connection{&to, format};
    return true;
}

bool AudioEngine::disconnectOutput(AudioNode& node) {
    if (isRunning()) return false;
    auto it = connections_.find(&node);
    if (it == connections_.end()) return true;
    it->second.to->disconnectInput(&node);
    connections_.erase(it);
    return true;
}

std::optional<AudioFormat> AudioEngine::outputFormat() const {
    for (const auto& [node, connection] : connections_)
        if (connection.to == &mixer_) return connection.format;
    return std::nullopt;
}

std::optional<QString> AudioEngine::start() {
    if (isRunning()) return std::nullopt;
    const auto format = outputFormat();
    if (!format) return Localizer::ui().text(L10N("Nothing is connected to the audio output."));
    frame_ = 0;
    framesRendered_.store(0, std::memory_order_relaxed);
    mixer_.resetSmoothing();
    for (const auto& [node, connection] : connections_)
        node->resetSmoothing();
    if (auto failure = output_->start(format->sampleRate, this)) return failure;
    running_.store(true, std::memory_order_release);
    wake();
    return std::nullopt;
}

void AudioEngine::stop() {
    if (!isRunning()) return;
    output_->stop();
    running_.store(false, std::memory_order_release);
    // What was rendered and not yet played is gone with the output: those buffers are finished now,
    // before a later start begins a new timeline their end frames would be measured against.
    {
        std::lock_guard lock(mutex_);
        for (PlayerNode* node : nodes_)
            node->endOfTimeline(ready_);
        woken_ = true;
    }
    changed_.notify_all();
}

void AudioEngine::render(float* interleaved, int frames) noexcept {
    int offset = 0;
    while (offset < frames) {
        const int n = std::min(frames - offset, AudioNode::maxBlockFrames);
        mixer_.render(RenderContext{frame_}, left_.data(), right_.data(), n);
        float* out = interleaved + 2 * qsizetype(offset);
        for (int i = 0; i < n; ++i) {
            out[2 * i] = left_[size_t(i)];
            out[2 * i + 1] = right_[size_t(i)];
        }
        frame_ += n;
        offset += n;
    }
    framesRendered_.store(frame_, std::memory_order_relaxed);
}

void AudioEngine::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    changed_.notify_all();
}

void AudioEngine::notifyLoop() {
    std::vector<PlayerNode::Completion> due;
    std::unique_lock lock(mutex_);
    while (!quit_) {
        woken_ = false;
        const bool running = isRunning();
        // Slots of a stopped engine were finished by stop(); only dropped buffers can be due then.
        const qint64 played = running ? output_->framesPlayed() : -1;
        due.swap(ready_);
        bool outstanding = false;
        for (PlayerNode* node : nodes_)
            outstanding = node->collectCompletions(played, due) || outstanding;
        if (!due.empty()) {
            lock.unlock();
            for (auto& completion : due)
                completion();
            due.clear();
            lock.lock();
            continue;
        }
        if (outstanding && running)
            changed_.wait_for(lock, completionPoll, [this] { return woken_ || quit_; });
        else
            changed_.wait(lock, [this] { return woken_ || quit_; });
    }
}

} // namespace auralens
