#pragma once

#include "platform/HotKeyService.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QDBusMessage;

namespace auralens {

// The shortcut through the desktop portal's global shortcuts (org.freedesktop.portal.GlobalShortcuts),
// where a Wayland desktop offers them: a session, the combination bound as the preferred trigger of one
// shortcut, and its Activated signal. The desktop decides the trigger (it may ask the user, or keep
// what the user chose there before): assignedTrigger() says what it is.
//
// A binding lives as long as the session: dropping the combination (the file manager is no longer in
// front) only stops acting on it, since binding anew may put a dialog in front of the user each time.
// Another combination ends the session and binds in a new one. Every call follows the portal's request
// pattern: the Response signal of the request object is subscribed before the call is made.
class HotKeyServicePortal : public QObject, public HotKeyService {
    Q_OBJECT

public:
    static constexpr int callTimeoutMs = 5000;

    // Uses the session bus; isAvailable() is false when no portal there offers global shortcuts.
    explicit HotKeyServicePortal(QObject* parent = nullptr);
    ~HotKeyServicePortal() override;

    bool isAvailable() const override { return available_; }
    bool registerHotKey(quint32 id, int keyCode, int carbonModifiers) override;
    void unregisterHotKey(quint32 id) override;

    // The trigger as the desktop describes it once bound (e.g. "Alt+Super+I"); empty before.
    QString assignedTrigger() const { return assignedTrigger_; }

    // The portal's spelling of a combination ("LOGO+ALT+i"), or nothing for a key it has no name for.
    static std::optional<QString> preferredTrigger(int keyCode, int carbonModifiers);

Q_SIGNALS:
    void assignedTriggerChanged(const QString& trigger);
    // The portal refused or failed to bind; `reason` is for the log.
    void bindingFailed(const QString& reason);

private Q_SLOTS:
    void onActivated(const QDBusMessage& message);
    void onResponse(const QDBusMessage& message);

private:
    using Handler = std::function<void(uint response, const QVariantMap& results)>;
    void request(const QString& method, const QVariantList& arguments, const QString& token, Handler handler);
    void bind();
    void closeSession();
    QString requestPath(const QString& token) const;

    QDBusConnection bus_;
    bool available_ = false;
    QString sessionHandle_;
    bool sessionPending_ = false;
    // The combination asked for, bound in the current session or on its way there.
    std::optional<QString> wantedTrigger_;
    QString boundTrigger_;
    QString assignedTrigger_;
    std::optional<quint32> activeId_;
    QHash<QString, Handler> pending_; // request object path → what to do with its response
    quint32 nextToken_ = 1;
};

} // namespace auralens
