#pragma once

#include <QtGlobal>

#include <algorithm>

namespace auralens {

// Where a render block sits in the engine's output timeline: the index, counted from the engine's
// start, of the block's first frame as handed to the output.
struct RenderContext {
    qint64 frame = 0;
};

// A stage of the engine's graph. render() runs on the audio thread only, never allocates, locks or
// blocks, and always fills every frame of both channels. The engine never asks for more than
// maxBlockFrames at a time, so stages can keep fixed scratch space.
class AudioNode {
public:
    static constexpr int maxBlockFrames = 1024;

    virtual ~AudioNode() = default;
    virtual void render(const RenderContext& context, float* left, float* right, int frames) noexcept = 0;

protected:
    AudioNode() = default;
    AudioNode(const AudioNode&) = delete;
    AudioNode& operator=(const AudioNode&) = delete;

    // Connections change only while the engine is stopped, so the render thread reads them unguarded.
    virtual bool connectInput(AudioNode*) { return false; }
    virtual void disconnectInput(AudioNode*) {}
    // Called by the engine before its output starts: smoothed parameters jump to their targets, so
    // a value set while nothing rendered does not glide in at the start.
    virtual void resetSmoothing() noexcept {}

    friend class AudioEngine;
};

// Multiplies a block by a gain that moves linearly from `from` to `to` across it, so a parameter
// changed between blocks never steps audibly.
inline void applyGainRamp(float* left, float* right, int frames, float from, float to) noexcept {
    if (frames <= 0) return;
    if (from == to) {
        if (to == 1.0f) return;
        for (int i = 0; i < frames; ++i) {
            left[i] *= to;
            right[i] *= to;
        }
        return;
    }
    const float step = (to - from) / float(frames);
    for (int i = 0; i < frames; ++i) {
        const float g = from + step * float(i + 1);
        left[i] *= g;
        right[i] *= g;
    }
}

inline void fillSilence(float* left, float* right, int frames) noexcept {
    if (frames <= 0) return;
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
}

} // namespace auralens
