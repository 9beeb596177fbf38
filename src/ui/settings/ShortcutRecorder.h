#pragma once

#include <QPushButton>
#include <QTimer>

namespace auralens {
class AppSettings;
class Localizer;
} // namespace auralens

namespace auralens::ui {

// A button that records the global shortcut: click, then press the combination. Combinations
// without Super, Alt or Ctrl are refused with a red hint; Escape alone cancels. While it records,
// every key press goes to it and the global shortcut is dropped (the settings say so).
class ShortcutRecorder : public QPushButton {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 140;
    static constexpr std::chrono::milliseconds rejectionTime{1200};

    ShortcutRecorder(AppSettings& settings, const Localizer& localizer, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    bool isRejected() const { return rejected_; }
    void startRecording();
    void stopRecording();

protected:
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void keyPressed(QKeyEvent* event);
    void refresh();

    AppSettings& settings_;
    const Localizer& localizer_;
    bool recording_ = false;
    bool rejected_ = false;
    QTimer rejection_;
};

} // namespace auralens::ui
