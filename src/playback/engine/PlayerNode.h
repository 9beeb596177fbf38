#pragma once

#include "decoding/PCMBuffer.h"
#include "playback/engine/AudioNode.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace auralens {

// Plays scheduled PCM buffers one after another. Each buffer's completion is reported once its last
// frame has been played back by the output (not when it is handed over), or when stop() drops it;
// completions are called on the engine's notification thread, in scheduling order.
//
// Control calls (schedule, play, pause, stop, volume) may come from any thread but the audio thread.
// The audio thread never waits for them: buffers are handed over through a fixed ring of slots and
// atomics, and stop() is the only call that has to exclude a running render, which it does by
// holding a flag the render block checks once (a render that finds it held plays silence).
class PlayerNode final : public AudioNode {
public:
    using Completion = std::function<void()>;

    // At most `capacity` buffers can be scheduled and not yet completed.
    explicit PlayerNode(int capacity = 16);
    ~PlayerNode() override;

    // Appends a buffer in the connected format; false (and nothing scheduled) when the ring is full
    // or the buffer is null.
    bool scheduleBuffer(std::shared_ptr<const PCMBuffer> buffer, Completion completion = {});

    void play();
    // Keeps everything scheduled and the sample clock where it is; play() resumes from that frame.
    void pause();
    // Drops every scheduled buffer (their completions still fire) and resets the sample clock.
    void stop();
    bool isPlaying() const { return playing_.load(std::memory_order_acquire); }

    // 0…1, applied on the audio thread without locks, gliding across one render block.
    void setVolume(float volume);
    float volume() const { return volume_.load(std::memory_order_relaxed); }

    // Frames of scheduled audio rendered since the clock last started; none after a stop until the
    // first frame has been rendered again.
    std::optional<qint64> playerTime() const;
    // Buffers scheduled whose completion has not been reported yet.
    int scheduledBufferCount() const;

    void render(const RenderContext& context, float* left, float* right, int frames) noexcept override;

private:
    friend class AudioEngine;
    // Engine side: moves the completions that are due (played back up to `playedFrame`, or dropped)
    // into `due`. Returns true while buffers remain whose completion is outstanding.
    bool collectCompletions(qint64 playedFrame, std::vector<Completion>& due);
    // Called when the engine's output timeline ends: everything rendered so far is finished.
    void endOfTimeline(std::vector<Completion>& due);
    void setWake(std::function<void()> wake);
    void resetSmoothing() noexcept override;

    struct Slot {
        std::shared_ptr<const PCMBuffer> buffer;
        Completion completion;
        const float* left = nullptr;
        const float* right = nullptr;
        int frames = 0;
        // Engine frame just after the slot's last frame; "not yet" until the render thread sets it.
        std::atomic<qint64> endFrame{0};
    };

    const int capacity_;
    std::unique_ptr<Slot[]> slots_;

    // Guards the control side (published_ writes, released_, dropped_); never taken on the audio thread.
    mutable std::mutex control_;
    std::atomic<quint64> published_{0}; // slots handed to the audio thread
    std::atomic<quint64> consumed_{0};  // slots fully rendered
    quint64 released_ = 0;              // slots whose completion has been taken
    std::vector<Completion> dropped_;
    std::function<void()> wake_;

    // Held by stop() while it rewinds the render state.
    std::atomic<bool> renderGate_{false};
    std::atomic<bool> playing_{false};
    std::atomic<float> volume_{1.0f};
    std::atomic<qint64> sampleTime_{-1};

    // Audio-thread state (rewound by stop() only while it holds the gate).
    int offset_ = 0;
    float appliedVolume_ = 1.0f;
    bool wasPlaying_ = false;
};

} // namespace auralens
