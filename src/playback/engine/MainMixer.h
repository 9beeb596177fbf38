#pragma once

#include "playback/engine/AudioNode.h"

#include <array>
#include <atomic>

namespace auralens {

// Sums its inputs and applies the output volume; the last stage before the output.
class MainMixer final : public AudioNode {
public:
    static constexpr int maxInputs = 8;

    MainMixer() = default;

    void setOutputVolume(float volume);
    float outputVolume() const { return volume_.load(std::memory_order_relaxed); }
    int inputCount() const { return count_; }

    void render(const RenderContext& context, float* left, float* right, int frames) noexcept override;

private:
    friend class AudioEngine;
    bool connectInput(AudioNode* input) override;
    void disconnectInput(AudioNode* input) override;
    void resetSmoothing() noexcept override;

    std::array<AudioNode*, maxInputs> inputs_{};
    int count_ = 0;
    std::atomic<float> volume_{1.0f};
    float appliedVolume_ = 1.0f;
    // Fixed scratch for one input's block: the audio thread never allocates.
    std::array<float, maxBlockFrames> scratchLeft_{};
    std::array<float, maxBlockFrames> scratchRight_{};
};

} // namespace auralens
