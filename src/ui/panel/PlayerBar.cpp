#include "ui/panel/PlayerBar.h"

#include "inspection/Format.h"
#include "playback/AudioPlayer.h"
#include "support/Localizer.h"
#include "ui/common/Hud.h"
#include "ui/common/Icons.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>

namespace auralens::ui {

namespace {
// The slider works in milliseconds.
constexpr double sliderScale = 1000.0;
// Qt reports one wheel notch as 120 eighths of a degree, and a trackpad's pixel delta in pixels.
constexpr double notch = 120.0;
} // namespace

PlayerBar::PlayerBar(AudioPlayer& player, QWidget* parent) : QWidget(parent), player_(&player) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    playButton_ = new QToolButton(this);
    playButton_->setAutoRaise(true);
    playButton_->setFixedSize(28, 28);
    playButton_->setIconSize(QSize(16, 16));
    playButton_->setFocusPolicy(Qt::NoFocus);
    connect(playButton_, &QToolButton::clicked, this, [this] {
        if (player_) player_->togglePlayback();
    });

    current_ = new QLabel(this);
    duration_ = new QLabel(this);
    for (QLabel* label : {current_, duration_}) {
        label->setFont(Hud::monospacedDigitsFont(11));
        Hud::setTextColor(label, Hud::secondaryText());
    }

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setFocusPolicy(Qt::NoFocus);
    slider_->setAccessibleName(Localizer::ui().text(L10N("Playback Position")));
    slider_->setSingleStep(10000);
    slider_->setPageStep(10000);
    connect(slider_, &QSlider::sliderPressed, this, [this] { dragging_ = true; });
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (updatingSlider_ || !player_) return;
        if (dragging_) {
            setScrub(value / sliderScale);
        } else {
            // Keyboard or a click on the track: the adjustable steps seek at once.
            player_->seek(value / sliderScale);
        }
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        dragging_ = false;
        if (scrubTime_ && player_) {
            const double target = *scrubTime_;
            player_->seek(target);
            setScrub(std::nullopt);
        }
    });
    // Wheel events over the controls belong to the bar, not to the slider's own stepping.
    for (QWidget* child : std::initializer_list<QWidget*>{playButton_, current_, slider_, duration_})
        child->installEventFilter(this);

    layout->addWidget(playButton_);
    layout->addWidget(current_);
    layout->addWidget(slider_, 1);
    layout->addWidget(duration_);

    pendingSeek_.setSingleShot(true);
    pendingSeek_.setInterval(seekDelayMs);
    connect(&pendingSeek_, &QTimer::timeout, this, [this] {
        if (scrubTime_ && player_) {
            const double target = *scrubTime_;
            setScrub(std::nullopt);
            player_->seek(target);
        }
    });

    connect(&player, &AudioPlayer::isPlayingChanged, this, &PlayerBar::refresh);
    connect(&player, &AudioPlayer::currentTimeChanged, this, &PlayerBar::refresh);
    connect(&player, &AudioPlayer::durationChanged, this, &PlayerBar::refresh);
    connect(&player, &AudioPlayer::errorChanged, this, &PlayerBar::refresh);
    refresh();
}

double PlayerBar::shownTime() const {
    if (scrubTime_) return *scrubTime_;
    return player_ ? player_->currentTime() : 0;
}

void PlayerBar::setScrub(std::optional<double> time) {
    scrubTime_ = time;
    refresh();
}

void PlayerBar::refresh() {
    if (!player_) return;
    const bool playing = player_->isPlaying();
    const Localizer& l = Localizer::ui();
    playButton_->setIcon(Icons::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), 16,
                                     Hud::primaryText()));
    playButton_->setAccessibleName(playing ? l.text(L10N("Pause")) : l.text(L10N("Play")));
    playButton_->setEnabled(!player_->error().has_value());
    const double duration = player_->duration();
    current_->setText(Format::time(shownTime()));
    duration_->setText(Format::time(duration));
    updatingSlider_ = true;
    slider_->setRange(0, int(std::max(0.1, duration) * sliderScale));
    if (!dragging_) slider_->setValue(int(shownTime() * sliderScale));
    updatingSlider_ = false;
    slider_->setAccessibleDescription(Format::time(player_->currentTime()) + l.text(L10N(" of ")) +
                                      Format::time(duration));
}

bool PlayerBar::scrollSeek(const QWheelEvent& event) {
    if (!player_ || player_->error() || player_->duration() <= 0) return false;
    const double duration = player_->duration();
    double delta = 0;
    double factor = 0;
    if (!event.pixelDelta().isNull()) {
        // A trackpad: horizontal gestures seek, vertical ones scroll the panel.
        const QPoint pixels = event.pixelDelta();
        if (std::abs(pixels.x()) <= std::abs(pixels.y())) return false;
        delta = pixels.x();
        factor = std::max(duration / 1500.0, 0.1);
    } else {
        const QPoint angle = event.angleDelta();
        delta = (angle.x() != 0 ? angle.x() : angle.y()) / notch;
        factor = std::max(duration / 60.0, 5.0);
    }
    // Scrolling towards the user (a negative delta) moves forward, away from the user moves back.
    const double change = -delta * factor;
    if (change == 0) return true;
    double target = shownTime() + change;
    if (target <= 0) target = 0;
    target = std::min(target, duration);
    setScrub(target);
    pendingSeek_.start();
    return true;
}

bool PlayerBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (scrollSeek(*wheel)) {
            wheel->accept();
            return true;
        }
        // Not for seeking: the panel scrolls, and the slider must not step on its own.
        if (parentWidget()) {
            const QPointF position = static_cast<QWidget*>(watched)->mapTo(parentWidget(), wheel->position());
            QWheelEvent forwarded(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                                  wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted());
            QCoreApplication::sendEvent(parentWidget(), &forwarded);
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PlayerBar::wheelEvent(QWheelEvent* event) {
    if (scrollSeek(*event))
        event->accept();
    else
        event->ignore();
}

} // namespace auralens::ui
