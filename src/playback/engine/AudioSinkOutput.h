#pragma once

#include "platform/AudioOutput.h"

#include <QThread>

#include <atomic>
#include <memory>

namespace auralens {

// The system's audio output through Qt Multimedia's QAudioSink (PulseAudio or PipeWire on Linux),
// opened as 32-bit float stereo at the sample rate asked for. The sink lives on a dedicated audio
// thread with its own event loop and pulls rendered frames from there; the frames played back are
// read from the sink's own clock on that thread.
class AudioSinkOutput final : public AudioOutput {
public:
    AudioSinkOutput();
    ~AudioSinkOutput() override;

    std::optional<QString> start(double sampleRate, AudioRenderCallback* callback) override;
    void stop() override;
    bool isRunning() const override;
    qint64 framesPlayed() const override;

    class Worker;

private:
    QThread thread_;
    std::unique_ptr<Worker> worker_;
};

} // namespace auralens
