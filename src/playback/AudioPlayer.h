#pragma once

#include "playback/engine/AudioEngine.h"
#include "playback/engine/GainUnit.h"
#include "playback/engine/PlayerNode.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace auralens {

class AudioOutput;

// Plays the file shown in the panel: decodes it on the serial queue "AudioPlayer.decode", keeps a
// few buffers scheduled on a player node ahead of the output, fades the volume in and out briefly and
// applies a gain in decibels for loudness normalization. The graph is fixed: player node → gain
// unit → main mixer → output.
//
// Every public call and every property belongs to the main thread. Timers run on the main thread;
// timers, queue work and engine callbacks hold the player weakly and do nothing once it is gone.
class AudioPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    // A null text while there is no error.
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)

public:
    static constexpr int buffersAhead = 3;
    static constexpr int bufferFrames = 16384;
    static constexpr std::chrono::milliseconds progressInterval{100};
    static constexpr double fadeDuration = 0.06;
    static constexpr std::chrono::milliseconds fadeTick{4};
    // After a fade-out has been rendered, the output plays what it still holds before it is stopped,
    // so the fade is heard; an output that falls silent is stopped after this long regardless.
    static constexpr std::chrono::milliseconds drainLimit{750};
    // Seconds of silence after the fade that the output plays before it is stopped.
    static constexpr double drainMargin = 0.1;
    static constexpr double gainRampDuration = 0.5;
    static constexpr std::chrono::microseconds gainRampTick{16667};
    // A gain change this small (in decibels) is applied at once, never ramped.
    static constexpr float gainRampThreshold = 0.1f;

    // Plays through `output`: the system's device is made by the executable's main (tests pass their
    // own), so nothing below main opens a device.
    explicit AudioPlayer(std::unique_ptr<AudioOutput> output, QObject* parent = nullptr);
    ~AudioPlayer() override;

    bool isPlaying() const { return isPlaying_; }
    double currentTime() const { return currentTime_; }
    double duration() const { return duration_; }
    const std::optional<QString>& error() const { return error_; }
    QString errorText() const { return error_.value_or(QString()); }

    void load(const QString& path);
    void play();
    void pause();
    void togglePlayback();
    void stop();
    // Fades out, then stops and calls `completion`; at once when not playing. The completion always
    // runs exactly once while the player exists, even when a stop, load or play cuts the fade short.
    void fadeOutAndStop(std::function<void()> completion);
    void seek(double seconds);
    void setGain(float decibels, bool smoothly);

    // The engine's parts, read-only, for observers of the rendered audio.
    const PlayerNode& node() const { return node_; }
    const GainUnit& gainUnit() const { return gainUnit_; }
    const AudioEngine& engine() const { return *engine_; }

Q_SIGNALS:
    void isPlayingChanged(bool isPlaying);
    void currentTimeChanged(double currentTime);
    void durationChanged(double duration);
    void errorChanged(const QString& error);

private:
    struct Decode;

    void fillQueue();
    void playbackEnded(quint64 generation);
    void outputFailed(const QString& description);
    void updateCurrentTime();
    void startProgressTimer();
    void fade(float to, float from, std::function<void()> then);
    void fadeStep();
    void drainThenStop();
    void drainStep();
    void gainStep();
    void stopNow();
    void finishPendingFadeOut();

    void setIsPlaying(bool value);
    void setCurrentTime(double value);
    void setDuration(double value);
    void setError(std::optional<QString> value);

    bool isPlaying_ = false;
    double currentTime_ = 0;
    double duration_ = 0;
    std::optional<QString> error_;

    PlayerNode node_;
    GainUnit gainUnit_;
    std::unique_ptr<AudioEngine> engine_;
    std::shared_ptr<Decode> decode_;

    double timeOffset_ = 0;
    double sampleRate_ = 0;

    QTimer progressTimer_;
    QTimer fadeTimer_;
    QElapsedTimer fadeClock_;
    float fadeFrom_ = 0;
    float fadeTo_ = 0;
    std::function<void()> fadeThen_;
    QTimer drainTimer_;
    QElapsedTimer drainClock_;
    qint64 drainTarget_ = 0;
    // Completions of fadeOutAndStop calls whose stop has not happened yet.
    std::vector<std::function<void()>> pendingStops_;

    QTimer gainTimer_;
    QElapsedTimer gainClock_;
    float gainFrom_ = 0;
    float gainTo_ = 0;
};

} // namespace auralens
