#include "AudioSinkOutput.h"

#include "support/Localizer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace auralens {

namespace {

constexpr int bytesPerFrame = 2 * int(sizeof(float));

// What QAudioSink reads in pull mode: every read renders the engine straight into the sink's buffer.
class RenderDevice final : public QIODevice {
public:
    explicit RenderDevice(AudioRenderCallback* callback)
        : callback_(callback), scratch_(size_t(scratchFrames) * 2) {}

    bool isSequential() const override { return true; }
    // Audio never runs out: a starved engine renders silence, so the sink never falls idle.
    qint64 bytesAvailable() const override { return qint64(1) << 30; }
    qint64 framesDelivered() const { return delivered_.load(std::memory_order_relaxed); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 frames = maxSize / bytesPerFrame;
        if (frames <= 0) return 0;
        if (reinterpret_cast<std::uintptr_t>(data) % alignof(float) == 0) {
            callback_->render(reinterpret_cast<float*>(data), int(frames));
        } else {
            // A sink buffer that is not float-aligned is rendered through fixed scratch space.
            for (qint64 done = 0; done < frames;) {
                const int n = int(std::min<qint64>(frames - done, scratchFrames));
                callback_->render(scratch_.data(), n);
                std::memcpy(data + done * bytesPerFrame, scratch_.data(), size_t(n) * bytesPerFrame);
                done += n;
            }
        }
        delivered_.fetch_add(frames, std::memory_order_relaxed);
        return frames * bytesPerFrame;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr int scratchFrames = 4096;
    AudioRenderCallback* callback_;
    std::vector<float> scratch_;
    std::atomic<qint64> delivered_{0};
};

// Why the sink did not start; turned into text on the caller's thread, where the user's texts live.
struct Failure {
    enum class Kind { noDevice, unsupportedFormat, sink } kind;
    QAudio::Error error = QAudio::NoError;
};

QString describe(const Failure& failure, double sampleRate) {
    const Localizer& l = Localizer::ui();
    switch (failure.kind) {
    case Failure::Kind::noDevice:
        return l.text(L10N("No audio output device is available."));
    case Failure::Kind::unsupportedFormat:
        return l.format(L10N("The audio output cannot play %lld Hz stereo."), {qint64(sampleRate)});
    case Failure::Kind::sink:
        break;
    }
    switch (failure.error) {
    case QAudio::OpenError:
        return l.text(L10N("The audio output could not be opened."));
    case QAudio::IOError:
        return l.text(L10N("The audio output could not be written to."));
    case QAudio::UnderrunError:
    case QAudio::NoError:
    case QAudio::FatalError:
        break;
    }
    return l.text(L10N("The audio output failed."));
}

} // namespace

// Owns everything that must live on the audio thread.
class AudioSinkOutput::Worker : public QObject {
public:
    explicit Worker(AudioSinkOutput* output) : output_(output) {}

    std::optional<Failure> open(double sampleRate, AudioRenderCallback* callback) {
        close();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) return Failure{Failure::Kind::noDevice};
        QAudioFormat format;
        format.setSampleRate(int(sampleRate));
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Float);
        if (!device.isFormatSupported(format)) return Failure{Failure::Kind::unsupportedFormat};
        rate_ = sampleRate;
        played_.store(0, std::memory_order_relaxed);
        device_ = std::make_unique<RenderDevice>(callback);
        device_->open(QIODevice::ReadOnly);
        sink_ = std::make_unique<QAudioSink>(device, format);
        sink_->start(device_.get());
        // Without a server the sink stays stopped with an error and says nothing: ask it.
        if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
            const Failure failure{Failure::Kind::sink, sink_->error()};
            close();
            return failure;
        }
        // A server that goes away stops the sink with an error; playback must not pretend to go on.
        QObject::connect(
            sink_.get(), &QAudioSink::stateChanged, sink_.get(), [this, sampleRate](QAudio::State state) {
                if (state != QAudio::StoppedState || !sink_ || sink_->error() == QAudio::NoError) return;
                if (!running_.exchange(false, std::memory_order_acq_rel)) return;
                output_->reportFailure(describe(Failure{Failure::Kind::sink, sink_->error()}, sampleRate));
            });
        clock_ = std::make_unique<QTimer>();
        clock_->setTimerType(Qt::PreciseTimer);
        QObject::connect(clock_.get(), &QTimer::timeout, clock_.get(), [this] { readClock(); });
        clock_->start(10);
        running_.store(true, std::memory_order_release);
        return std::nullopt;
    }

    void close() {
        running_.store(false, std::memory_order_release);
        clock_.reset();
        if (sink_) sink_->stop();
        sink_.reset();
        device_.reset();
    }

    void readClock() {
        if (!sink_ || !device_) return;
        // The sink's clock follows what the server has played; it can never be ahead of what we gave.
        const qint64 played = qint64(double(sink_->processedUSecs()) * rate_ / 1e6);
        played_.store(std::clamp<qint64>(played, 0, device_->framesDelivered()), std::memory_order_release);
    }

    std::atomic<bool> running_{false};
    std::atomic<qint64> played_{0};

private:
    AudioSinkOutput* output_;
    double rate_ = 0;
    std::unique_ptr<RenderDevice> device_;
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<QTimer> clock_;
};

AudioSinkOutput::AudioSinkOutput() : worker_(std::make_unique<Worker>(this)) {
    thread_.setObjectName(QStringLiteral("AudioSinkOutput"));
    worker_->moveToThread(&thread_);
    thread_.start(QThread::TimeCriticalPriority);
}

AudioSinkOutput::~AudioSinkOutput() {
    stop();
    thread_.quit();
    thread_.wait();
}

std::optional<QString> AudioSinkOutput::start(double sampleRate, AudioRenderCallback* callback) {
    std::optional<Failure> failure;
    QMetaObject::invokeMethod(
        worker_.get(), [&] { failure = worker_->open(sampleRate, callback); }, Qt::BlockingQueuedConnection);
    if (failure) return describe(*failure, sampleRate);
    return std::nullopt;
}

void AudioSinkOutput::stop() {
    QMetaObject::invokeMethod(
        worker_.get(), [this] { worker_->close(); }, Qt::BlockingQueuedConnection);
}

bool AudioSinkOutput::isRunning() const {
    return worker_->running_.load(std::memory_order_acquire);
}

qint64 AudioSinkOutput::framesPlayed() const {
    return worker_->played_.load(std::memory_order_acquire);
}

} // namespace auralens
