#pragma once

#include "platform/ActiveWindowMonitor.h"
#include "platform/WindowActivation.h"

#include <QDBusConnection>
#include <QHash>
#include <QPair>

#include <optional>

class QDBusMessage;

namespace auralens {

// The active window where no X server can say (a Wayland session): the accessibility bus's frame with
// the ACTIVE state, its application's name as the window class and its process. Changes come as the
// applications' own window and state events, so nothing is polled. Windows are this object's own
// numbers for the frames it has seen; it can neither activate nor stack them (a Wayland compositor lets
// no client do that). A change is reported when another window becomes active, never when none is.
//
// Speaks AT-SPI's D-Bus protocol directly on a connection of its own: libatspi belongs to the selection
// reader's worker thread.
class ActiveWindowMonitorAtspi : public ActiveWindowMonitor, public WindowActivation {
    Q_OBJECT

public:
    // Each call to an application waits this long at most: a hanging application must not hold the
    // caller (the main thread) for longer.
    static constexpr int callTimeoutMs = 300;

    explicit ActiveWindowMonitorAtspi(QObject* parent = nullptr);
    ~ActiveWindowMonitorAtspi() override;

    // False without an accessibility bus.
    bool isConnected() const { return connected_; }

    // Wayland tells no client where the pointer is or which buttons are held.
    bool anyMouseButtonPressed() override { return false; }

    std::optional<WindowId> activeWindow() override;
    bool activate(WindowId) override { return false; }
    bool activateOwn(WindowId) override { return false; }
    QString windowClass(WindowId window) override;
    QString windowInstance(WindowId window) override;
    std::optional<qint64> windowProcess(WindowId window) override;
    QList<WindowId> stackingOrder() override { return {}; }

private Q_SLOTS:
    void onEvent(const QDBusMessage& message);

private:
    struct Frame {
        QString busName;
        QString path;
    };
    using Key = QPair<QString, QString>;

    std::optional<Frame> findActiveFrame();
    bool isActive(const Frame& frame);
    WindowId idFor(const Frame& frame);
    std::optional<qint64> processOf(const QString& busName);
    void registerEvents();
    void refresh();

    QDBusConnection bus_;
    bool connected_ = false;
    // The frame last found active: asked first, so a read is one call while it stays active.
    std::optional<Frame> active_;
    QHash<Key, WindowId> ids_;
    QHash<WindowId, Frame> frames_;
    QHash<QString, qint64> processes_;
    WindowId nextId_ = 1;
    std::optional<WindowId> reported_;
};

} // namespace auralens
