#include "platform/linux/ActiveWindowMonitorAtspi.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

namespace auralens {

namespace {

const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

// AtspiRole and AtspiStateType values of the protocol.
constexpr uint roleDialog = 16;
constexpr uint roleFrame = 23;
constexpr uint roleWindow = 69;
constexpr uint stateActive = 1;

// Our own windows: Wayland says when the application has the keyboard, whether or not this process
// shows itself on the accessibility bus.
constexpr quint64 ownWindow = ~quint64(0);

struct Reference {
    QString busName;
    QString path;
};

QList<Reference> references(const QDBusMessage& reply) {
    QList<Reference> result;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return result;
    const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        Reference reference;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> reference.busName >> path;
        argument.endStructure();
        reference.path = path.path();
        result << reference;
    }
    argument.endArray();
    return result;
}

QString procComm(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

} // namespace

ActiveWindowMonitorAtspi::ActiveWindowMonitorAtspi(QObject* parent)
    : ActiveWindowMonitor(parent), bus_(QStringLiteral("auralens-accessibility")) {
    QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (address.isEmpty()) {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            address = reply.arguments().first().toString();
    }
    if (address.isEmpty()) return;
    bus_ = QDBusConnection::connectToBus(address, QStringLiteral("auralens-accessibility"));
    connected_ = bus_.isConnected();
    if (!connected_) return;
    // Any application's frame that becomes (in)active, from any sender.
    bus_.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                 QStringLiteral("StateChanged"), this, SLOT(onEvent(QDBusMessage)));
    for (const char* member : {"Activate", "Deactivate"})
        bus_.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Window"),
                     QString::fromLatin1(member), this, SLOT(onEvent(QDBusMessage)));
    registerEvents();
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::applicationStateChanged, this, &ActiveWindowMonitorAtspi::refresh);
    reported_ = activeWindow();
}

ActiveWindowMonitorAtspi::~ActiveWindowMonitorAtspi() {
    if (connected_) QDBusConnection::disconnectFromBus(QStringLiteral("auralens-accessibility"));
}

// Applications built on the accessibility bridge send events only while someone has asked the registry
// for them.
void ActiveWindowMonitorAtspi::registerEvents() {
    for (const char* event : {"object:state-changed:active", "window:activate", "window:deactivate"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            registryService, QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        call << QString::fromLatin1(event) << QStringList{} << QString();
        const QDBusMessage reply = bus_.call(call, QDBus::Block, 2000);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            // Older registries take the event name alone.
            QDBusMessage shortCall = QDBusMessage::createMethodCall(
                registryService, QStringLiteral("/org/a11y/atspi/registry"),
                QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
            shortCall << QString::fromLatin1(event);
            bus_.call(shortCall, QDBus::NoBlock);
        }
    }
}

void ActiveWindowMonitorAtspi::onEvent(const QDBusMessage& message) {
    if (message.interface().endsWith(u".Object") &&
        (message.arguments().isEmpty() || message.arguments().first().toString() != u"active"))
        return;
    // A change of the active window comes as a pair (the old one loses, the new one gains): look once
    // both are in.
    QTimer::singleShot(0, this, &ActiveWindowMonitorAtspi::refresh);
}

void ActiveWindowMonitorAtspi::refresh() {
    const std::optional<WindowId> now = activeWindow();
    // Between one window losing the keyboard and the next one saying it has it, none is active: that
    // moment is no change (the next window's own event, or Qt's for ours, follows). A window of an
    // application that the bus does not know is never seen either way.
    if (!now || now == reported_) return;
    reported_ = now;
    Q_EMIT activeWindowChanged();
}

bool ActiveWindowMonitorAtspi::isActive(const Frame& frame) {
    const QDBusMessage reply =
        bus_.call(QDBusMessage::createMethodCall(frame.busName, frame.path, accessibleInterface,
                                                 QStringLiteral("GetState")),
                  QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    QList<uint> words;
    reply.arguments().first().value<QDBusArgument>() >> words;
    return !words.isEmpty() && (words.first() & (1u << stateActive));
}

std::optional<ActiveWindowMonitorAtspi::Frame> ActiveWindowMonitorAtspi::findActiveFrame() {
    if (active_ && isActive(*active_)) return active_;
    active_.reset();
    const QList<Reference> applications =
        references(bus_.call(QDBusMessage::createMethodCall(registryService, rootPath, accessibleInterface,
                                                            QStringLiteral("GetChildren")),
                             QDBus::Block, callTimeoutMs));
    const qint64 self = QCoreApplication::applicationPid();
    for (const Reference& application : applications) {
        // This process's own windows would answer only once this call has returned: a blocking call
        // to them waits for its time-out. Whether one of them is active Qt says anyway.
        if (processOf(application.busName) == self) continue;
        const QList<Reference> windows = references(
            bus_.call(QDBusMessage::createMethodCall(application.busName, application.path,
                                                     accessibleInterface, QStringLiteral("GetChildren")),
                      QDBus::Block, callTimeoutMs));
        for (const Reference& window : windows) {
            const QDBusMessage role =
                bus_.call(QDBusMessage::createMethodCall(window.busName, window.path, accessibleInterface,
                                                         QStringLiteral("GetRole")),
                          QDBus::Block, callTimeoutMs);
            if (role.type() != QDBusMessage::ReplyMessage || role.arguments().isEmpty()) continue;
            const uint value = role.arguments().first().toUInt();
            if (value != roleFrame && value != roleWindow && value != roleDialog) continue;
            const Frame frame{window.busName, window.path};
            if (isActive(frame)) {
                active_ = frame;
                return active_;
            }
        }
    }
    return std::nullopt;
}

WindowActivation::WindowId ActiveWindowMonitorAtspi::idFor(const Frame& frame) {
    const Key key(frame.busName, frame.path);
    const auto it = ids_.constFind(key);
    if (it != ids_.cend()) return *it;
    const WindowId id = nextId_++;
    ids_.insert(key, id);
    frames_.insert(id, frame);
    return id;
}

std::optional<WindowActivation::WindowId> ActiveWindowMonitorAtspi::activeWindow() {
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) return ownWindow;
    if (!connected_) return std::nullopt;
    const std::optional<Frame> frame = findActiveFrame();
    if (!frame) return std::nullopt;
    return idFor(*frame);
}

QString ActiveWindowMonitorAtspi::windowClass(WindowId window) {
    if (window == ownWindow) return QCoreApplication::applicationName();
    const auto it = frames_.constFind(window);
    if (it == frames_.cend()) return {};
    // The application's accessible name: its application id (GTK) or name (Qt).
    QDBusMessage call = QDBusMessage::createMethodCall(
        it->busName, rootPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << accessibleInterface << QStringLiteral("Name");
    const QDBusMessage reply = bus_.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().value<QDBusVariant>().variant().toString();
}

QString ActiveWindowMonitorAtspi::windowInstance(WindowId window) {
    const std::optional<qint64> pid = windowProcess(window);
    return pid ? procComm(*pid) : QString();
}

std::optional<qint64> ActiveWindowMonitorAtspi::windowProcess(WindowId window) {
    if (window == ownWindow) return QCoreApplication::applicationPid();
    const auto it = frames_.constFind(window);
    if (it == frames_.cend()) return std::nullopt;
    return processOf(it->busName);
}

// The bus answers for the connection, so no application is asked.
std::optional<qint64> ActiveWindowMonitorAtspi::processOf(const QString& busName) {
    const auto known = processes_.constFind(busName);
    if (known != processes_.cend()) return *known;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    call << busName;
    const QDBusMessage reply = bus_.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const qint64 pid = qint64(reply.arguments().first().toUInt());
    // Unique names are never reused on a bus.
    processes_.insert(busName, pid);
    return pid;
}

} // namespace auralens
