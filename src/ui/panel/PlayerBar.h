#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;
class QSlider;
class QToolButton;
class QWheelEvent;

namespace auralens {
class AudioPlayer;
}

namespace auralens::ui {

// Play/pause, the position, a slider and the duration of the model's player. Scrolling anywhere over
// the bar seeks: the position moves at once, the player seeks 0.2 s after the last scroll event.
class PlayerBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int seekDelayMs = 200;

    explicit PlayerBar(AudioPlayer& player, QWidget* parent = nullptr);

    // The scroll handler: true when the event was used for seeking (the panel must not scroll).
    bool scrollSeek(const QWheelEvent& event);
    std::optional<double> scrubTime() const { return scrubTime_; }
    QToolButton* playButton() const { return playButton_; }
    QSlider* slider() const { return slider_; }
    QLabel* currentLabel() const { return current_; }
    QLabel* durationLabel() const { return duration_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void refresh();
    void setScrub(std::optional<double> time);
    double shownTime() const;

    QPointer<AudioPlayer> player_;
    QToolButton* playButton_ = nullptr;
    QLabel* current_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* duration_ = nullptr;
    std::optional<double> scrubTime_;
    QTimer pendingSeek_;
    bool dragging_ = false;
    bool updatingSlider_ = false;
};

} // namespace auralens::ui
