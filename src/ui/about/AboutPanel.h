#pragma once

#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace auralens {
class Localizer;
class WindowActivation;
} // namespace auralens

namespace auralens::ui {

// What the about panel shows and where its buttons lead.
struct AboutEnvironment {
    // CFBundleDisplayName, CFBundleShortVersionString, CFBundleVersion; empty: the running bundle's.
    QVariantMap info;
    const Localizer* localizer = nullptr;
    WindowActivation* activation = nullptr;
    // Opens a link in the default browser (QDesktopServices when unset).
    std::function<void(const QUrl&)> openURL;
    // Records a statistics event (the shared statistics when unset).
    std::function<void(const QString&)> track;
    // The maker's web host (the build setting when unset); the links and social buttons are hidden
    // when it is empty.
    std::optional<QString> webHost;
};

// The content of the about window: icon, name, description, version, the social buttons, the
// year and home-page line, the licence notes and OK.
class AboutView : public QWidget {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 320;

    AboutView(const AboutEnvironment& environment, std::function<void()> close, QWidget* parent = nullptr);

    QList<QPushButton*> socialButtons() const { return social_; }
    QPushButton* okButton() const { return ok_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> close_;
    QList<QPushButton*> social_;
    QPushButton* ok_ = nullptr;
};

// The one about window of the run.
namespace AboutPanel {

// Before the first show(): what later windows show and use.
void setEnvironment(const AboutEnvironment& environment);
// Shows the window (made on first use, centred once) and brings it to the front.
void show();
// The window, once made.
QWidget* window();

} // namespace AboutPanel

} // namespace auralens::ui
