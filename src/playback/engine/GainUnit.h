#pragma once

#include "playback/engine/AudioNode.h"

#include <atomic>

namespace auralens {

// Applies one global gain in decibels to its input; the loudness normalization rides on it. The gain
// is read by the audio thread without locks and glides across one render block when it changes.
class GainUnit final : public AudioNode {
public:
    static constexpr float minimumGain = -96.0f;
    static constexpr float maximumGain = 24.0f;

    GainUnit() = default;

    // Clamped to minimumGain…maximumGain.
    void setGlobalGain(float decibels);
    float globalGain() const { return gain_.load(std::memory_order_relaxed); }

    void render(const RenderContext& context, float* left, float* right, int frames) noexcept override;

    static float linear(float decibels) noexcept;

private:
    friend class AudioEngine;
    bool connectInput(AudioNode* input) override;
    void disconnectInput(AudioNode* input) override;
    void resetSmoothing() noexcept override;

    AudioNode* input_ = nullptr;
    std::atomic<float> gain_{0.0f};
    float appliedLinear_ = 1.0f;
};

} // namespace auralens
