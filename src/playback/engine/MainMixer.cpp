#include "MainMixer.h"

#include <algorithm>

namespace auralens {

void MainMixer::setOutputVolume(float volume) {
    volume_.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed);
}

bool MainMixer::connectInput(AudioNode* input) {
    if (std::find(inputs_.begin(), inputs_.begin() + count_, input) != inputs_.begin() + count_) return true;
    if (count_ == maxInputs) return false;
    inputs_[size_t(count_++)] = input;
    return true;
}

void MainMixer::disconnectInput(AudioNode* input) {
    auto end = inputs_.begin() + count_;
    auto it = std::find(inputs_.begin(), end, input);
    if (it == end) return;
    std::move(it + 1, end, it);
    inputs_[size_t(--count_)] = nullptr;
}

void MainMixer::resetSmoothing() noexcept {
    appliedVolume_ = outputVolume();
}

void MainMixer::render(const RenderContext& context, float* left, float* right, int frames) noexcept {
    frames = std::min(frames, maxBlockFrames);
    if (count_ == 0) {
        fillSilence(left, right, frames);
    } else {
        // The first input renders straight into the output; the others are added through scratch.
        inputs_[0]->render(context, left, right, frames);
        for (int n = 1; n < count_; ++n) {
            inputs_[size_t(n)]->render(context, scratchLeft_.data(), scratchRight_.data(), frames);
            for (int i = 0; i < frames; ++i) {
                left[i] += scratchLeft_[size_t(i)];
                right[i] += scratchRight_[size_t(i)];
            }
        }
    }
    const float target = outputVolume();
    applyGainRamp(left, right, frames, appliedVolume_, target);
    appliedVolume_ = target;
}

} // namespace auralens
