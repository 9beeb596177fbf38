#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace auralens {
class SpectrumModel;
struct Spectrogram;
} // namespace auralens

namespace auralens::ui {

class SpectrogramWindow;

// The small spectrogram of the shown file under the player bar. Empty (a dark strip) while the file is
// being analysed; a click opens the large window with axes and the colour scale.
class SpectrogramStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int stripHeight = 32;

    explicit SpectrogramStrip(SpectrumModel& model, QWidget* parent = nullptr);
    ~SpectrogramStrip() override;

    SpectrogramWindow* largeWindow() const { return window_.data(); }
    // Opens (or raises) the large window; nothing while there is no spectrogram.
    void openWindow();
    void closeWindow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();

    QPointer<SpectrumModel> model_;
    std::shared_ptr<const Spectrogram> shown_;
    QImage image_;
    QPointer<SpectrogramWindow> window_;
};

// The large spectrogram: time along the bottom (minutes:seconds), frequency up the left (kHz), the
// colour scale in dB on the right. It floats beside the panel; a click or Escape closes it.
class SpectrogramWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int plotWidth = 720;
    static constexpr int plotHeight = 360;

    SpectrogramWindow(std::shared_ptr<const Spectrogram> spectrogram, const QString& fileName,
                      QWidget* panel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRect plotRect() const;

    std::shared_ptr<const Spectrogram> spectrogram_;
    QString title_;
    QImage plot_;
};

} // namespace auralens::ui
