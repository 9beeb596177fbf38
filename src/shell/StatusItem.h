#pragma once

#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace auralens {

// The tray item and its menu. Without a tray host nothing is shown and the application goes on
// running; when a host appears later the item shows up there.
class StatusItem : public QObject {
    Q_OBJECT

public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    QSystemTrayIcon& trayIcon() { return *tray_; }
    QMenu& menu() { return *menu_; }

    // A short message from the tray (when there is a tray and it can show messages).
    void notify(const QString& message);

Q_SIGNALS:
    void aboutRequested();
    void checkForUpdatesRequested();
    void settingsRequested();
    void quitRequested();

private:
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

} // namespace auralens
