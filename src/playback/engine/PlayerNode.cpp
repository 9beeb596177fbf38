#include "PlayerNode.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

namespace auralens {

namespace {
constexpr qint64 notRendered = std::numeric_limits<qint64>::max();
}

PlayerNode::PlayerNode(int capacity)
    : capacity_(std::max(1, capacity)), slots_(std::make_unique<Slot[]>(size_t(capacity_))) {}

PlayerNode::~PlayerNode() = default;

void PlayerNode::setWake(std::function<void()> wake) {
    std::lock_guard lock(control_);
    wake_ = std::move(wake);
}

bool PlayerNode::scheduleBuffer(std::shared_ptr<const PCMBuffer> buffer, Completion completion) {
    if (!buffer) return false;
    std::function<void()> wake;
    {
        std::lock_guard lock(control_);
        const quint64 index = published_.load(std::memory_order_relaxed);
        if (index - released_ >= quint64(capacity_)) return false;
        // The slot's previous occupant has been released, so the audio thread is done with it.
        Slot& slot = slots_[index % quint64(capacity_)];
        slot.left = buffer->channel(0);
        slot.right = buffer->channel(1);
        slot.frames = buffer->frameLength();
        slot.buffer = std::move(buffer);
        slot.completion = std::move(completion);
        slot.endFrame.store(notRendered, std::memory_order_relaxed);
        published_.store(index + 1, std::memory_order_release);
        wake = wake_;
    }
    if (wake) wake();
    return true;
}

void PlayerNode::play() {
    playing_.store(true, std::memory_order_release);
    std::function<void()> wake;
    {
        std::lock_guard lock(control_);
        wake = wake_;
    }
    if (wake) wake();
}

void PlayerNode::pause() {
    playing_.store(false, std::memory_order_release);
}

void PlayerNode::stop() {
    std::function<void()> wake;
    {
        std::lock_guard lock(control_);
        playing_.store(false, std::memory_order_release);
        // A render block in progress finishes within microseconds; one starting now sees the gate and
        // plays silence instead of touching the slots.
        while (renderGate_.exchange(true, std::memory_order_acquire))
            std::this_thread::yield();
        const quint64 published = published_.load(std::memory_order_relaxed);
        for (quint64 i = released_; i < published; ++i) {
            Slot& slot = slots_[i % quint64(capacity_)];
            if (slot.completion) dropped_.push_back(std::move(slot.completion));
            slot.completion = nullptr;
            slot.buffer.reset();
        }
        released_ = published;
        consumed_.store(published, std::memory_order_relaxed);
        offset_ = 0;
        wasPlaying_ = false;
        sampleTime_.store(-1, std::memory_order_relaxed);
        renderGate_.store(false, std::memory_order_release);
        if (!dropped_.empty()) wake = wake_;
    }
    if (wake) wake();
}

void PlayerNode::setVolume(float volume) {
    volume_.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed);
}

std::optional<qint64> PlayerNode::playerTime() const {
    const qint64 t = sampleTime_.load(std::memory_order_acquire);
    if (t < 0) return std::nullopt;
    return t;
}

int PlayerNode::scheduledBufferCount() const {
    std::lock_guard lock(control_);
    return int(published_.load(std::memory_order_relaxed) - released_);
}

void PlayerNode::resetSmoothing() noexcept {
    appliedVolume_ = volume_.load(std::memory_order_relaxed);
}

void PlayerNode::render(const RenderContext& context, float* left, float* right, int frames) noexcept {
    if (renderGate_.exchange(true, std::memory_order_acquire)) {
        fillSilence(left, right, frames);
        return;
    }
    if (!playing_.load(std::memory_order_acquire)) {
        wasPlaying_ = false;
        renderGate_.store(false, std::memory_order_release);
        fillSilence(left, right, frames);
        return;
    }
    const float target = volume_.load(std::memory_order_relaxed);
    // Coming out of a pause or stop the volume starts where it is now set (a fade-in starts at 0),
    // never where it was when playback stopped.
    if (!wasPlaying_) appliedVolume_ = target;
    wasPlaying_ = true;

    int done = 0;
    quint64 index = consumed_.load(std::memory_order_relaxed);
    const quint64 available = published_.load(std::memory_order_acquire);
    while (done < frames && index < available) {
        Slot& slot = slots_[index % quint64(capacity_)];
        const int take = std::min(slot.frames - offset_, frames - done);
        if (take > 0) {
            std::memcpy(left + done, slot.left + offset_, size_t(take) * sizeof(float));
            std::memcpy(right + done, slot.right + offset_, size_t(take) * sizeof(float));
            offset_ += take;
            done += take;
        }
        if (offset_ >= slot.frames) {
            slot.endFrame.store(context.frame + done, std::memory_order_relaxed);
            offset_ = 0;
            ++index;
            consumed_.store(index, std::memory_order_release);
        }
    }
    fillSilence(left + done, right + done, frames - done);
    if (done > 0) {
        const qint64 t = sampleTime_.load(std::memory_order_relaxed);
        sampleTime_.store(std::max<qint64>(t, 0) + done, std::memory_order_release);
    }
    applyGainRamp(left, right, frames, appliedVolume_, target);
    appliedVolume_ = target;
    renderGate_.store(false, std::memory_order_release);
}

bool PlayerNode::collectCompletions(qint64 playedFrame, std::vector<Completion>& due) {
    std::lock_guard lock(control_);
    for (auto& completion : dropped_)
        due.push_back(std::move(completion));
    dropped_.clear();
    const quint64 consumed = consumed_.load(std::memory_order_acquire);
    while (released_ < consumed) {
        Slot& slot = slots_[released_ % quint64(capacity_)];
        if (slot.endFrame.load(std::memory_order_relaxed) > playedFrame) break;
        if (slot.completion) due.push_back(std::move(slot.completion));
        slot.completion = nullptr;
        slot.buffer.reset();
        ++released_;
    }
    return released_ < published_.load(std::memory_order_relaxed);
}

void PlayerNode::endOfTimeline(std::vector<Completion>& due) {
    collectCompletions(notRendered - 1, due);
}

} // namespace auralens
