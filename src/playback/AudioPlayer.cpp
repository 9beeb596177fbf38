#include "AudioPlayer.h"

#include "decoding/AudioDecoder.h"
#include "support/DispatchQueue.h"
#include "support/Localizer.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace auralens {

// What the decode queue owns. Queue work and buffer completions reach it through weak pointers; the
// player is its only strong owner.
struct AudioPlayer::Decode : std::enable_shared_from_this<AudioPlayer::Decode> {
    Decode(PlayerNode& node, AudioPlayer* owner) : node(node), owner(owner) {}

    std::unique_ptr<AudioDecoder> decoder;
    quint64 generation = 0;
    int buffersInFlight = 0;
    bool decoderFinished = false;

    PlayerNode& node;
    // Dereferenced on the main thread only.
    QPointer<AudioPlayer> owner;
    // Declared last so that it goes first: its destructor finishes what is still queued while the
    // state that work uses is still there.
    DispatchQueue queue{QStringLiteral("AudioPlayer.decode")};

    // On the queue.
    void scheduleBuffers() {
        if (buffersInFlight >= buffersAhead) return;
        const quint64 scheduledGeneration = generation;
        while (!decoderFinished) {
            if (!decoder) return;
            auto buffer = decoder->nextBuffer(bufferFrames);
            if (!buffer) {
                // The end of the file, or a tail the decoder cannot read: either way the end.
                decoderFinished = true;
                if (buffersInFlight > 0) return;
                break;
            }
            std::weak_ptr<Decode> weak = weak_from_this();
            // Called on the engine's notification thread once the buffer has been played back (or
            // dropped by a stop): it only hands the news to the queue.
            auto completion = [weak, scheduledGeneration] {
                if (auto self = weak.lock())
                    self->queue.async([weak, scheduledGeneration] {
                        if (auto self = weak.lock()) self->bufferCompleted(scheduledGeneration);
                    });
            };
            if (!node.scheduleBuffer(std::move(buffer), std::move(completion))) return;
            ++buffersInFlight;
            if (buffersInFlight >= buffersAhead) return;
        }
        if (buffersInFlight == 0) {
            DispatchQueue::main().async([owner = owner, scheduledGeneration] {
                if (owner) owner->playbackEnded(scheduledGeneration);
            });
        }
    }

    // On the queue.
    void bufferCompleted(quint64 scheduledGeneration) {
        // A buffer scheduled before the latest seek or stop: its slot is already accounted for.
        if (scheduledGeneration != generation) return;
        buffersInFlight = std::max(0, buffersInFlight - 1);
        scheduleBuffers();
    }
};

AudioPlayer::AudioPlayer(std::unique_ptr<AudioOutput> output, QObject* parent)
    : QObject(parent), engine_(std::make_unique<AudioEngine>(std::move(output))),
      decode_(std::make_shared<Decode>(node_, this)) {
    engine_->attach(node_);
    engine_->output().setFailureHandler([owner = QPointer<AudioPlayer>(this)](const QString& description) {
        DispatchQueue::main().async([owner, description] {
            if (owner) owner->outputFailed(description);
        });
    });

    progressTimer_.setInterval(progressInterval);
    connect(&progressTimer_, &QTimer::timeout, this, &AudioPlayer::updateCurrentTime);
    fadeTimer_.setInterval(fadeTick);
    fadeTimer_.setTimerType(Qt::PreciseTimer);
    connect(&fadeTimer_, &QTimer::timeout, this, &AudioPlayer::fadeStep);
    drainTimer_.setInterval(fadeTick);
    drainTimer_.setTimerType(Qt::PreciseTimer);
    connect(&drainTimer_, &QTimer::timeout, this, &AudioPlayer::drainStep);
    gainTimer_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(gainRampTick));
    gainTimer_.setTimerType(Qt::PreciseTimer);
    connect(&gainTimer_, &QTimer::timeout, this, &AudioPlayer::gainStep);
}

AudioPlayer::~AudioPlayer() {
    progressTimer_.stop();
    fadeTimer_.stop();
    drainTimer_.stop();
    gainTimer_.stop();
    engine_->stop();
    // Once the decoder is gone and the generation has moved on, queue work neither schedules nor
    // counts anything, so the engine can go (with its notification thread) and the queue drain.
    decode_->queue.sync([d = decode_.get()] {
        d->generation += 1;
        d->decoder.reset();
    });
    engine_.reset();
    decode_->queue.sync([] {});
    decode_.reset();
}

void AudioPlayer::load(const QString& path) {
    stop();
    setError(std::nullopt);
    auto created = AudioDecoder::create(path);
    if (!created || !created.value() || created.value()->format().sampleRate <= 0) {
        setError(Localizer::ui().text(L10N("Can't decode this file")));
        setDuration(0);
        setCurrentTime(0);
        return;
    }
    std::unique_ptr<AudioDecoder> decoder = std::move(created).value();
    const AudioFormat format = decoder->format();
    const double duration = decoder->duration();

    engine_->disconnectOutput(node_);
    engine_->disconnectOutput(gainUnit_);
    engine_->connect(node_, gainUnit_, format);
    engine_->connect(gainUnit_, engine_->mainMixer(), format);

    decode_->queue.sync([&, d = decode_.get()] {
        d->decoder = std::move(decoder);
        d->decoderFinished = false;
    });
    sampleRate_ = format.sampleRate;
    setDuration(duration);
    setCurrentTime(0);
    timeOffset_ = 0;
}

void AudioPlayer::play() {
    // A fade-out that is to end in a stop ends in it now: the file may be about to be written.
    if (!pendingStops_.empty()) finishPendingFadeOut();

    bool loaded = false;
    decode_->queue.sync([&, d = decode_.get()] { loaded = d->decoder != nullptr; });
    if (!loaded) return;

    if (!engine_->isRunning()) {
        if (auto failure = engine_->start()) {
            setError(*failure);
            return;
        }
    }

    bool idle = false;
    bool finished = false;
    decode_->queue.sync([&, d = decode_.get()] {
        idle = d->buffersInFlight == 0;
        finished = d->decoderFinished;
    });
    if (idle) {
        // Playing again after the end starts from the beginning.
        if (finished) seek(0);
        fillQueue();
    }

    fade(1.0f, isPlaying_ ? node_.volume() : 0.0f, {});
    node_.play();
    setIsPlaying(true);
    startProgressTimer();
}

void AudioPlayer::pause() {
    node_.pause();
    setIsPlaying(false);
    progressTimer_.stop();
    updateCurrentTime();
}

void AudioPlayer::togglePlayback() {
    if (!isPlaying_)
        play();
    else
        pause();
}

void AudioPlayer::stop() {
    std::vector<std::function<void()>> completions;
    completions.swap(pendingStops_);
    stopNow();
    for (auto& completion : completions)
        if (completion) completion();
}

void AudioPlayer::stopNow() {
    fadeTimer_.stop();
    drainTimer_.stop();
    fadeThen_ = nullptr;
    node_.setVolume(1.0f);
    decode_->queue.sync([d = decode_.get()] {
        d->generation += 1;
        d->buffersInFlight = 0;
        d->decoder.reset();
    });
    node_.stop();
    engine_->stop();
    setIsPlaying(false);
    progressTimer_.stop();
}

void AudioPlayer::finishPendingFadeOut() {
    stop();
}

void AudioPlayer::fadeOutAndStop(std::function<void()> completion) {
    pendingStops_.push_back(std::move(completion));
    if (!isPlaying_) {
        stop();
        return;
    }
    fade(0.0f, node_.volume(), [this] { drainThenStop(); });
}

void AudioPlayer::drainThenStop() {
    // The fade was applied where audio is rendered; the output still holds the last of it (the sink's
    // buffer and the server's latency). Stopping now would cut the fade off unheard, with a click at
    // the volume the listener is still hearing. The node renders silence meanwhile.
    if (!engine_->isRunning()) {
        stop();
        return;
    }
    // The output's clock is read from the audio server and runs a little ahead of what the device has
    // taken (measured on PulseAudio: 15-25 ms); a tenth of a second of the silence that follows the
    // fade covers it.
    const auto margin = qint64(engine_->outputFormat().value_or(AudioFormat{}).sampleRate * drainMargin);
    drainTarget_ = engine_->framesRendered() + margin;
    drainClock_.start();
    drainTimer_.start();
    drainStep();
}

void AudioPlayer::drainStep() {
    const bool played = engine_->output().framesPlayed() >= drainTarget_;
    if (!played && drainClock_.elapsed() < drainLimit.count() && engine_->isRunning()) return;
    drainTimer_.stop();
    stop();
}

void AudioPlayer::seek(double seconds) {
    const bool wasPlaying = isPlaying_;
    double t = std::isfinite(seconds) ? seconds : 0.0;
    if (duration_ > 0) t = std::min(t, duration_);
    t = std::max(t, 0.0);

    decode_->queue.sync([t, d = decode_.get()] {
        d->generation += 1;
        d->buffersInFlight = 0;
        d->decoderFinished = false;
        if (d->decoder) d->decoder->seek(t);
    });
    node_.stop();
    timeOffset_ = t;
    setCurrentTime(t);
    if (wasPlaying) {
        fillQueue();
        node_.play();
    }
}

void AudioPlayer::setGain(float decibels, bool smoothly) {
    gainTimer_.stop();
    const float g0 = gainUnit_.globalGain();
    if (smoothly && isPlaying_ && std::fabs(decibels - g0) > gainRampThreshold) {
        gainFrom_ = g0;
        gainTo_ = decibels;
        gainClock_.start();
        gainTimer_.start();
        return;
    }
    gainUnit_.setGlobalGain(decibels);
}

void AudioPlayer::gainStep() {
    const double p = std::min(double(gainClock_.nsecsElapsed()) / 1e9 / gainRampDuration, 1.0);
    gainUnit_.setGlobalGain(gainFrom_ + (gainTo_ - gainFrom_) * float(p));
    if (p >= 1.0) gainTimer_.stop();
}

void AudioPlayer::fillQueue() {
    decode_->queue.async([weak = std::weak_ptr<Decode>(decode_)] {
        if (auto d = weak.lock()) d->scheduleBuffers();
    });
}

void AudioPlayer::playbackEnded(quint64 generation) {
    // The news may have been overtaken by a seek, a stop or a load on this thread.
    bool current = false;
    decode_->queue.sync([&, d = decode_.get()] {
        current = d->generation == generation && d->decoderFinished && d->buffersInFlight == 0;
    });
    if (!current) return;
    // Without a container duration the end is where the audio ended, not 0.
    double end = duration_;
    if (end <= 0) {
        end = currentTime_;
        if (auto frames = node_.playerTime(); frames && sampleRate_ > 0)
            end = double(*frames) / sampleRate_ + timeOffset_;
    }
    node_.stop();
    setIsPlaying(false);
    progressTimer_.stop();
    setCurrentTime(end);
}

void AudioPlayer::outputFailed(const QString& description) {
    // A failure of an output this player has stopped since is old news.
    if (!engine_->isRunning()) return;
    // Like a pause: what is scheduled stays, and the next play opens the output again.
    node_.pause();
    engine_->stop();
    setError(description);
    setIsPlaying(false);
    progressTimer_.stop();
    updateCurrentTime();
}

void AudioPlayer::updateCurrentTime() {
    const auto frames = node_.playerTime();
    if (!frames || sampleRate_ <= 0) return;
    double t = double(*frames) / sampleRate_ + timeOffset_;
    if (duration_ > 0) t = std::min(t, duration_);
    setCurrentTime(t);
}

void AudioPlayer::startProgressTimer() {
    progressTimer_.start();
}

void AudioPlayer::fade(float to, float from, std::function<void()> then) {
    fadeTimer_.stop();
    fadeFrom_ = from;
    fadeTo_ = to;
    fadeThen_ = std::move(then);
    node_.setVolume(from);
    fadeClock_.start();
    fadeTimer_.start();
}

void AudioPlayer::fadeStep() {
    const double p = std::min(double(fadeClock_.nsecsElapsed()) / 1e9 / fadeDuration, 1.0);
    node_.setVolume(fadeFrom_ + (fadeTo_ - fadeFrom_) * float(p));
    if (p < 1.0) return;
    fadeTimer_.stop();
    if (auto then = std::exchange(fadeThen_, nullptr)) then();
}

void AudioPlayer::setIsPlaying(bool value) {
    if (isPlaying_ == value) return;
    isPlaying_ = value;
    Q_EMIT isPlayingChanged(value);
}

void AudioPlayer::setCurrentTime(double value) {
    if (currentTime_ == value) return;
    currentTime_ = value;
    Q_EMIT currentTimeChanged(value);
}

void AudioPlayer::setDuration(double value) {
    if (duration_ == value) return;
    duration_ = value;
    Q_EMIT durationChanged(value);
}

void AudioPlayer::setError(std::optional<QString> value) {
    if (error_ == value) return;
    error_ = std::move(value);
    Q_EMIT errorChanged(errorText());
}

} // namespace auralens
