#include "GainUnit.h"

#include <algorithm>
#include <cmath>

namespace auralens {

float GainUnit::linear(float decibels) noexcept {
    return std::pow(10.0f, decibels / 20.0f);
}

void GainUnit::setGlobalGain(float decibels) {
    // A gain that is not a number would silence everything for good; treat it as no gain. The range
    // is that of a studio gain stage: enough to silence, never enough to blow up the output.
    if (!std::isfinite(decibels)) decibels = 0.0f;
    gain_.store(std::clamp(decibels, minimumGain, maximumGain), std::memory_order_relaxed);
}

bool GainUnit::connectInput(AudioNode* input) {
    if (input_ && input_ != input) return false;
    input_ = input;
    return true;
}

void GainUnit::disconnectInput(AudioNode* input) {
    if (input_ == input) input_ = nullptr;
}

void GainUnit::resetSmoothing() noexcept {
    appliedLinear_ = linear(globalGain());
}

void GainUnit::render(const RenderContext& context, float* left, float* right, int frames) noexcept {
    if (!input_) {
        fillSilence(left, right, frames);
        return;
    }
    input_->render(context, left, right, frames);
    const float target = linear(globalGain());
    applyGainRamp(left, right, frames, appliedLinear_, target);
    appliedLinear_ = target;
}

} // namespace auralens
