#include "platform/linux/HotKeyServicePortal.h"

#include "platform/KeyCodes.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace auralens {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The one shortcut this application binds.
const QString shortcutId = QStringLiteral("show-selection");

// One shortcut as BindShortcuts takes it: (id, {description, preferred_trigger}).
struct NewShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const NewShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, NewShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

} // namespace auralens

Q_DECLARE_METATYPE(auralens::NewShortcut)

namespace auralens {

HotKeyServicePortal::HotKeyServicePortal(QObject* parent)
    : QObject(parent), bus_(QDBusConnection::sessionBus()) {
    qDBusRegisterMetaType<NewShortcut>();
    qDBusRegisterMetaType<QList<NewShortcut>>();
    if (!bus_.isConnected()) return;
    // The portal answers for the interfaces it offers with their version.
    QDBusMessage get = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << shortcutsInterface << QStringLiteral("version");
    const QDBusMessage reply = bus_.call(get, QDBus::Block, callTimeoutMs);
    available_ = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                 reply.arguments().first().value<QDBusVariant>().variant().toUInt() >= 1;
    if (!available_) return;
    bus_.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
                 SLOT(onActivated(QDBusMessage)));
}

HotKeyServicePortal::~HotKeyServicePortal() {
    closeSession();
}

std::optional<QString> HotKeyServicePortal::preferredTrigger(int keyCode, int carbonModifiers) {
    const std::optional<QString> key = keySymbolName(keyCode);
    if (!key) return std::nullopt;
    QStringList parts;
    if (carbonModifiers & Shortcut::controlKey) parts << QStringLiteral("CTRL");
    if (carbonModifiers & Shortcut::optionKey) parts << QStringLiteral("ALT");
    if (carbonModifiers & Shortcut::shiftKey) parts << QStringLiteral("SHIFT");
    if (carbonModifiers & Shortcut::commandKey) parts << QStringLiteral("LOGO");
    parts << *key;
    return parts.join(u'+');
}

bool HotKeyServicePortal::registerHotKey(quint32 id, int keyCode, int carbonModifiers) {
    if (!available_) return false;
    const std::optional<QString> trigger = preferredTrigger(keyCode, carbonModifiers);
    if (!trigger) return false;
    activeId_ = id;
    if (trigger == wantedTrigger_) return true;
    wantedTrigger_ = trigger;
    // Another combination: the binding of a session cannot be changed, a new session binds it.
    if (!sessionHandle_.isEmpty() && boundTrigger_ != *trigger) closeSession();
    bind();
    return true;
}

void HotKeyServicePortal::unregisterHotKey(quint32 id) {
    if (activeId_ == id) activeId_.reset();
}

QString HotKeyServicePortal::requestPath(const QString& token) const {
    // The request object's path is known before the call: /…/request/SENDER/TOKEN, where SENDER is
    // the caller's unique name without its colon and with dots as underscores.
    QString sender = bus_.baseService();
    sender.remove(0, 1).replace(u'.', u'_');
    return portalPath + QStringLiteral("/request/") + sender + u'/' + token;
}

void HotKeyServicePortal::request(const QString& method, const QVariantList& arguments, const QString& token,
                                  Handler handler) {
    const QString path = requestPath(token);
    // Subscribed first, so a response that comes before the call's reply is not lost.
    bus_.connect(portalService, path, requestInterface, QStringLiteral("Response"), this,
                 SLOT(onResponse(QDBusMessage)));
    pending_.insert(path, std::move(handler));
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus_.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        bus_.disconnect(portalService, path, requestInterface, QStringLiteral("Response"), this,
                        SLOT(onResponse(QDBusMessage)));
        const Handler failed = pending_.take(path);
        if (failed) failed(2, {{QStringLiteral("error"), reply.errorMessage()}});
        return;
    }
    // An older portal ignores the token and names the request itself.
    const QString actual = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!actual.isEmpty() && actual != path) {
        bus_.disconnect(portalService, path, requestInterface, QStringLiteral("Response"), this,
                        SLOT(onResponse(QDBusMessage)));
        bus_.connect(portalService, actual, requestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(QDBusMessage)));
        pending_.insert(actual, pending_.take(path));
    }
}

void HotKeyServicePortal::onResponse(const QDBusMessage& message) {
    const QString path = message.path();
    bus_.disconnect(portalService, path, requestInterface, QStringLiteral("Response"), this,
                    SLOT(onResponse(QDBusMessage)));
    const Handler handler = pending_.take(path);
    if (!handler) return;
    const uint response = message.arguments().value(0).toUInt();
    QVariantMap results;
    message.arguments().value(1).value<QDBusArgument>() >> results;
    handler(response, results);
}

void HotKeyServicePortal::bind() {
    if (!wantedTrigger_ || sessionPending_) return;
    if (sessionHandle_.isEmpty()) {
        sessionPending_ = true;
        const QString token = QStringLiteral("auralens%1").arg(nextToken_++);
        const QVariantMap options{
            {QStringLiteral("handle_token"), token},
            {QStringLiteral("session_handle_token"), QStringLiteral("auralens_session%1").arg(nextToken_++)}};
        request(QStringLiteral("CreateSession"), {options}, token,
                [this](uint response, const QVariantMap& results) {
                    sessionPending_ = false;
                    if (response != 0) {
                        Q_EMIT bindingFailed(
                            QStringLiteral("the portal refused a shortcuts session (%1)").arg(response));
                        return;
                    }
                    // A string in the results, although it names an object.
                    const QVariant handle = results.value(QStringLiteral("session_handle"));
                    sessionHandle_ = handle.canConvert<QDBusObjectPath>() &&
                                             handle.userType() == qMetaTypeId<QDBusObjectPath>()
                                         ? handle.value<QDBusObjectPath>().path()
                                         : handle.toString();
                    if (sessionHandle_.isEmpty()) {
                        Q_EMIT bindingFailed(QStringLiteral("the portal gave no session"));
                        return;
                    }
                    bind();
                });
        return;
    }
    const QString trigger = *wantedTrigger_;
    const QString token = QStringLiteral("auralens%1").arg(nextToken_++);
    const QList<NewShortcut> shortcuts{
        {shortcutId,
         {{QStringLiteral("description"), QStringLiteral("Show the file manager's selection in Auralens")},
          {QStringLiteral("preferred_trigger"), trigger}}}};
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(sessionHandle_)), QVariant::fromValue(shortcuts), QString(),
             QVariantMap{{QStringLiteral("handle_token"), token}}},
            token, [this, trigger](uint response, const QVariantMap& results) {
                if (response != 0) {
                    Q_EMIT bindingFailed(
                        QStringLiteral("the portal did not bind the shortcut (%1)").arg(response));
                    return;
                }
                boundTrigger_ = trigger;
                QList<NewShortcut> bound;
                results.value(QStringLiteral("shortcuts")).value<QDBusArgument>() >> bound;
                QString assigned;
                for (const NewShortcut& shortcut : std::as_const(bound))
                    if (shortcut.id == shortcutId)
                        assigned =
                            shortcut.properties.value(QStringLiteral("trigger_description")).toString();
                if (assigned != assignedTrigger_) {
                    assignedTrigger_ = assigned;
                    Q_EMIT assignedTriggerChanged(assigned);
                }
            });
}

void HotKeyServicePortal::closeSession() {
    if (sessionHandle_.isEmpty()) return;
    bus_.call(QDBusMessage::createMethodCall(portalService, sessionHandle_,
                                             QStringLiteral("org.freedesktop.portal.Session"),
                                             QStringLiteral("Close")),
              QDBus::NoBlock);
    sessionHandle_.clear();
    boundTrigger_.clear();
}

void HotKeyServicePortal::onActivated(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2) return;
    if (arguments.at(0).value<QDBusObjectPath>().path() != sessionHandle_ ||
        arguments.at(1).toString() != shortcutId)
        return;
    if (activeId_) pressed(*activeId_);
}

} // namespace auralens
