#pragma once

#include "updates/UpdateInfo.h"
#include "updates/UpdateInstaller.h"
#include "updates/UpdateWindowOpener.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace auralens {
class Localizer;
class Workspace;
} // namespace auralens

namespace auralens::ui {

// One release's notes: "Version …" with its date, then a bullet per display line.
class ReleaseNotes : public QWidget {
    Q_OBJECT
public:
    ReleaseNotes(const UpdateInfo::Release& release, const Localizer& localizer, QWidget* parent = nullptr);
};

// The update window's content: header, notes of every newer release, and the actions of the
// installer's state.
class UpdateView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> skip, later, browser;
    };
    UpdateView(const UpdateInfo& info, const QString& runningVersion, UpdateInstaller* installer,
               Actions actions, const Localizer& localizer, QWidget* parent = nullptr);

    // What Escape does in the current state (Remind Me Later, Cancel or Close; nothing while installing).
    void escape();

    // The age text of a release day, one unit among years, months and days ("1 month", "40 days").
    static QString age(const QDate& released, const QDate& today, const Localizer& localizer);

    // Follows the installer; public so that screenshots can show every state.
    void showState(const UpdateInstaller::State& state);

private:
    const Localizer& l10n_;
    UpdateInstaller* installer_;
    Actions actions_;
    QStackedWidget* stack_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* progressText_ = nullptr;
    QLabel* failure_ = nullptr;
    QPushButton* install_ = nullptr;
    QPushButton* browser_ = nullptr;
};

// Shows offered updates: at most one window at a time; closing it, by any means, cancels its
// installer. The shell creates one and hands it to Updater::setUpdateWindowOpener.
class UpdateWindow : public QObject, public UpdateWindowOpener {
    Q_OBJECT
public:
    using EnvironmentFactory = std::function<UpdateInstaller::Environment()>;
    // `environment` is asked once per window for the installer's services (standard() in the app).
    UpdateWindow(Workspace& workspace, EnvironmentFactory environment, const Localizer& localizer,
                 QObject* parent = nullptr);
    ~UpdateWindow() override;

    void show(const UpdateInfo& info, std::function<void()> skip) override;

    // The window now shown, or null; for tests and screenshots.
    QDialog* current() const { return current_; }
    UpdateView* currentView() const;
    UpdateInstaller* currentInstaller() const;

private:
    Workspace& workspace_;
    const Localizer& l10n_;
    EnvironmentFactory environment_;
    QPointer<QDialog> current_;
};

} // namespace auralens::ui
