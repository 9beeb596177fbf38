#pragma once

#include "platform/AudioOutput.h"
#include "decoding/PCMBuffer.h"
#include "playback/engine/MainMixer.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace auralens {

class PlayerNode;

// A small fixed-graph audio engine: attached nodes are connected into the main mixer, whose sum an
// AudioOutput pulls on its own audio thread. A notification thread of the engine reports buffer
// completions of its player nodes once the output has played them back; it wakes only while
// something is scheduled.
//
// Graph changes (connect, disconnect) are made while the engine is stopped. All other calls come
// from control threads; the audio thread only renders.
class AudioEngine final : private AudioRenderCallback {
public:
    explicit AudioEngine(std::unique_ptr<AudioOutput> output);
    ~AudioEngine();

    MainMixer& mainMixer() { return mixer_; }
    AudioOutput& output() { return *output_; }

    // Makes a node part of the engine, so its completions are reported. The node must outlive the
    // engine or be detached first.
    void attach(PlayerNode& node);
    void detach(PlayerNode& node);

    // Connects `from`'s output to `to` in `format`; false while the engine runs, when `to` takes no
    // (further) input, or when the format differs from what already feeds the main mixer.
    bool connect(AudioNode& from, AudioNode& to, const AudioFormat& format);
    // False (and nothing changed) while the engine runs.
    bool disconnectOutput(AudioNode& node);
    // The format of what feeds the main mixer; the output opens at its sample rate.
    std::optional<AudioFormat> outputFormat() const;

    // Opens the output at the mixer's sample rate; the failure's description when it cannot.
    std::optional<QString> start();
    void stop();
    bool isRunning() const { return running_.load(std::memory_order_acquire); }

    // Frames handed to the output since the engine last started.
    qint64 framesRendered() const { return framesRendered_.load(std::memory_order_relaxed); }

private:
    void render(float* interleaved, int frames) noexcept override;
    void wake();
    void notifyLoop();

    struct Connection {
        AudioNode* to = nullptr;
        AudioFormat format;
    };

    std::unique_ptr<AudioOutput> output_;
    MainMixer mixer_;
    std::map<AudioNode*, Connection> connections_;
    std::atomic<bool> running_{false};

    // Audio-thread state.
    qint64 frame_ = 0;
    std::atomic<qint64> framesRendered_{0};
    std::array<float, AudioNode::maxBlockFrames> left_{};
    std::array<float, AudioNode::maxBlockFrames> right_{};

    // Notification thread.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PlayerNode*> nodes_;
    std::vector<std::function<void()>> ready_;
    bool woken_ = false;
    bool quit_ = false;
    std::thread notifier_;
};

} // namespace auralens
