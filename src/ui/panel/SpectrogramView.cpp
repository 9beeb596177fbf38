#include "ui/panel/SpectrogramView.h"

#include "inspection/Format.h"
#include "inspection/Spectrogram.h"
#include "panel/SpectrumModel.h"
#include "support/Localizer.h"
#include "ui/common/Hud.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace auralens::ui {

SpectrogramStrip::SpectrogramStrip(SpectrumModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    setFixedHeight(stripHeight);
    setObjectName(QStringLiteral("spectrogramStrip"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(Localizer::ui().text(
        L10N("Spectrogram: click to enlarge", "Tooltip of the small spectrogram in the panel")));
    connect(&model, &SpectrumModel::changed, this, &SpectrogramStrip::refresh);
    refresh();
}

SpectrogramStrip::~SpectrogramStrip() {
    closeWindow();
}

void SpectrogramStrip::refresh() {
    const auto spectrogram = model_ ? model_->spectrogram() : nullptr;
    if (spectrogram != shown_) {
        shown_ = spectrogram;
        image_ = QImage();
        // A new file: the large window of the previous one would show the wrong picture.
        closeWindow();
    }
    update();
}

void SpectrogramStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    painter.fillRect(area, Hud::raised());
    if (!shown_ || shown_->isEmpty()) return;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(qCeil(area.width() * ratio), qCeil(area.height() * ratio));
    if (image_.size() != pixels) image_ = shown_->image(pixels.width(), pixels.height());
    painter.drawImage(area, image_);
}

void SpectrogramStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) openWindow();
}

void SpectrogramStrip::openWindow() {
    if (!shown_ || shown_->isEmpty()) return;
    if (window_) {
        window_->raise();
        return;
    }
    const QString name = model_ ? QFileInfo(model_->url()).fileName() : QString();
    window_ = new SpectrogramWindow(shown_, name, QWidget::window());
    // Beside the panel, on the side with room.
    const QRect panel = QWidget::window()->frameGeometry();
    QScreen* screen =
        QWidget::window()->screen() ? QWidget::window()->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    window_->adjustSize();
    int left = panel.right() + 1 + 8;
    if (!available.isEmpty() && left + window_->width() > available.right() + 1)
        left = std::max(available.left(), panel.left() - 8 - window_->width());
    window_->move(left, panel.top());
    window_->show();
    window_->raise();
}

void SpectrogramStrip::closeWindow() {
    if (window_) window_->close();
}

namespace {
constexpr int leftAxis = 52, bottomAxis = 34, topMargin = 36, rightAxis = 78, scaleWidth = 14;
} // namespace

SpectrogramWindow::SpectrogramWindow(std::shared_ptr<const Spectrogram> spectrogram, const QString& fileName,
                                     QWidget* panel)
    : QWidget(panel,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      spectrogram_(std::move(spectrogram)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("spectrogramWindow"));
    const Localizer& l = Localizer::ui();
    title_ = l.text(L10N("Spectrogram", "Title of the large spectrogram window"));
    if (!fileName.isEmpty()) title_ += u" · " + fileName;
    setWindowTitle(title_);
    Hud::apply(this);
    setFixedSize(leftAxis + plotWidth + rightAxis, topMargin + plotHeight + bottomAxis);
}

QRect SpectrogramWindow::plotRect() const {
    return QRect(leftAxis, topMargin, plotWidth, plotHeight);
}

void SpectrogramWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Hud::background());
    const QRect plot = plotRect();
    const Localizer& l = Localizer::ui();
    painter.setFont(Hud::font(13, QFont::DemiBold));
    painter.setPen(Hud::primaryText());
    painter.drawText(QRect(leftAxis, 8, plotWidth, topMargin - 12), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(title_, Qt::ElideMiddle, plotWidth));
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(qCeil(plot.width() * ratio), qCeil(plot.height() * ratio));
    if (plot_.size() != pixels) plot_ = spectrogram_->image(pixels.width(), pixels.height());
    painter.drawImage(plot, plot_);

    painter.setFont(Hud::monospacedDigitsFont(11));
    const QFontMetrics metrics = painter.fontMetrics();
    const QColor tick = Hud::secondaryText();
    painter.setPen(tick);

    // Frequency: a tick every 2, 5, 10 or 20 kHz, whichever gives at least five.
    const double nyquistKHz = spectrogram_->sampleRate / 2000;
    double step = 2;
    for (const double candidate : {20.0, 10.0, 5.0, 2.0})
        if (nyquistKHz / candidate >= 5) {
            step = candidate;
            break;
        }
    for (double kHz = 0; kHz <= nyquistKHz + 1e-9; kHz += step) {
        const int y = plot.bottom() - int(std::lround(kHz / nyquistKHz * (plot.height() - 1)));
        painter.drawLine(plot.left() - 4, y, plot.left() - 1, y);
        painter.drawText(QRect(0, y - 8, leftAxis - 8, 16), Qt::AlignRight | Qt::AlignVCenter,
                         l.locale().toString(kHz, 'f', 0));
    }
    painter.save();
    painter.translate(12, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRect(-60, -8, 120, 16), Qt::AlignCenter,
                     l.text(L10N("kHz", "Frequency axis of the spectrogram")));
    painter.restore();

    // Time: ticks at round steps, about every 100 pixels.
    const double duration = spectrogram_->duration();
    if (duration > 0) {
        double timeStep = 1;
        for (const double candidate :
             {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1200.0, 1800.0, 3600.0}) {
            timeStep = candidate;
            if (duration / candidate <= plot.width() / 100.0) break;
        }
        for (double t = 0; t <= duration + 1e-9; t += timeStep) {
            const int x = plot.left() + int(std::lround(t / duration * (plot.width() - 1)));
            painter.drawLine(x, plot.bottom() + 1, x, plot.bottom() + 4);
            const QString text = Format::time(t);
            const int w = metrics.horizontalAdvance(text);
            painter.drawText(QRect(std::clamp(x - w / 2, 0, width() - w), plot.bottom() + 6, w, 16),
                             Qt::AlignCenter, text);
        }
    }

    // The colour scale.
    const QRect scale(plot.right() + 14, plot.top(), scaleWidth, plot.height());
    for (int y = 0; y < scale.height(); ++y) {
        const double db = Spectrogram::ceilingDb - (Spectrogram::ceilingDb - Spectrogram::floorDb) * y /
                                                       std::max(1, scale.height() - 1);
        painter.setPen(QColor::fromRgb(Spectrogram::colour(db)));
        painter.drawLine(scale.left(), scale.top() + y, scale.right(), scale.top() + y);
    }
    painter.setPen(tick);
    for (int db = int(Spectrogram::ceilingDb); db >= int(Spectrogram::floorDb); db -= 20) {
        const int y = scale.top() + int(std::lround((Spectrogram::ceilingDb - db) /
                                                    (Spectrogram::ceilingDb - Spectrogram::floorDb) *
                                                    (scale.height() - 1)));
        painter.drawLine(scale.right() + 1, y, scale.right() + 4, y);
        painter.drawText(QRect(scale.right() + 6, y - 8, rightAxis - scaleWidth - 20, 16),
                         Qt::AlignLeft | Qt::AlignVCenter, l.locale().toString(db));
    }
    painter.drawText(QRect(scale.left() - 8, plot.bottom() + 6, rightAxis - 8, 16),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     l.text(L10N("dB", "Unit of the spectrogram's colour scale")));
}

void SpectrogramWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) close();
}

void SpectrogramWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace auralens::ui
