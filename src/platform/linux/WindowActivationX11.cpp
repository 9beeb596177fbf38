#include "platform/linux/WindowActivationX11.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace auralens {

namespace {

// The reply of an xcb request, freed with free() as xcb asks.
template <typename T> struct Reply {
    T* value = nullptr;
    explicit Reply(T* v) : value(v) {}
    ~Reply() { std::free(value); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
};

} // namespace

struct WindowActivationX11::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t activeWindow = XCB_ATOM_NONE;
    xcb_atom_t clientListStacking = XCB_ATOM_NONE;
    xcb_atom_t wmPid = XCB_ATOM_NONE;

    Connection() {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            connection = nullptr;
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem) {
            xcb_disconnect(connection);
            connection = nullptr;
            return;
        }
        root = it.data->root;
        activeWindow = atom("_NET_ACTIVE_WINDOW");
        clientListStacking = atom("_NET_CLIENT_LIST_STACKING");
        wmPid = atom("_NET_WM_PID");
    }

    ~Connection() {
        if (connection) xcb_disconnect(connection);
    }

    xcb_atom_t atom(const char* name) const {
        Reply reply(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr));
        return reply ? xcb_atom_t(reply->atom) : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The value of a property as raw bytes, or empty when the window or property is missing.
    QByteArray property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                        uint32_t maxWords = 4096) const {
        if (!connection || property == XCB_ATOM_NONE) return {};
        Reply reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, type, 0, maxWords), nullptr));
        if (!reply || reply->type == XCB_ATOM_NONE) return {};
        const int length = xcb_get_property_value_length(reply.value);
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.value)), length);
    }

    QList<quint32> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const {
        const QByteArray bytes = this->property(window, property, type);
        QList<quint32> values;
        for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4) {
            quint32 v;
            std::memcpy(&v, bytes.constData() + i, 4);
            values.append(v);
        }
        return values;
    }

    bool sendActivation(xcb_window_t window) const {
        if (!connection || activeWindow == XCB_ATOM_NONE || window == 0) return false;
        // The window must exist: an id of a closed window would make the request silently do nothing.
        Reply attributes(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, window), nullptr));
        if (!attributes) return false;
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = activeWindow;
        // Source 2 ("pager"): the activation is the user's own request (the edit they started or
        // finished), so the window manager's focus-stealing prevention must not hold it back.
        event.data.data32[0] = 2;
        event.data.data32[1] = XCB_CURRENT_TIME;
        const QList<quint32> active = cardinals(root, activeWindow, XCB_ATOM_WINDOW);
        event.data.data32[2] = active.isEmpty() ? 0 : active.first();
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
        return true;
    }

    bool sendDesktop(xcb_window_t window) const {
        if (!connection || window == 0) return false;
        const QList<quint32> current = cardinals(root, atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
        if (current.isEmpty()) return false;
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_WM_DESKTOP");
        event.data.data32[0] = current.first();
        event.data.data32[1] = 2; // on the user's behalf
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
        return true;
    }

    // WM_CLASS holds two NUL-terminated texts: the instance, then the class.
    QStringList wmClass(xcb_window_t window) const {
        const QByteArray bytes = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        QStringList parts;
        for (const QByteArray& part : bytes.split('\0'))
            if (!part.isEmpty()) parts.append(QString::fromLocal8Bit(part));
        return parts;
    }
};

WindowActivationX11::WindowActivationX11() : x_(std::make_unique<Connection>()) {}
WindowActivationX11::~WindowActivationX11() = default;

bool WindowActivationX11::isConnected() const {
    return x_->connection != nullptr;
}

std::optional<WindowActivation::WindowId> WindowActivationX11::activeWindow() {
    if (!x_->connection) return std::nullopt;
    const QList<quint32> active = x_->cardinals(x_->root, x_->activeWindow, XCB_ATOM_WINDOW);
    if (active.isEmpty() || active.first() == 0) return std::nullopt;
    return active.first();
}

bool WindowActivationX11::activate(WindowId window) {
    return x_->sendActivation(static_cast<xcb_window_t>(window));
}

bool WindowActivationX11::activateOwn(WindowId window) {
    if (!x_->connection) return false;
    // A window manager gives the keyboard only to a window whose WM_HINTS accept input. The toolkit
    // changes the hint on a connection of its own, which may reach the server after our request, so
    // the hint is set here too, in order on this connection.
    const auto id = static_cast<xcb_window_t>(window);
    QList<quint32> hints = x_->cardinals(id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS);
    if (hints.size() < 9) hints.resize(9, 0);
    constexpr quint32 inputHint = 1;
    hints[0] |= inputHint;
    hints[1] = 1;
    xcb_change_property(x_->connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        uint32_t(hints.size()), hints.constData());
    return x_->sendActivation(id);
}

bool WindowActivationX11::moveToCurrentDesktop(WindowId window) {
    return x_->sendDesktop(static_cast<xcb_window_t>(window));
}

std::optional<QRect> WindowActivationX11::frameGeometry(WindowId window) {
    if (!x_->connection || window == 0) return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window);
    Reply geometry(xcb_get_geometry_reply(x_->connection, xcb_get_geometry(x_->connection, id), nullptr));
    if (!geometry) return std::nullopt;
    Reply origin(xcb_translate_coordinates_reply(
        x_->connection, xcb_translate_coordinates(x_->connection, id, x_->root, 0, 0), nullptr));
    if (!origin) return std::nullopt;
    QRect rect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    // left, right, top, bottom
    const QList<quint32> extents = x_->cardinals(id, x_->atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    if (extents.size() == 4)
        rect.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
    return rect;
}

bool WindowActivationX11::setExactTitle(WindowId window, const QString& title) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || window == 0) return false;
    const auto atom = [c](const char* name) {
        Reply reply(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? xcb_atom_t(reply->atom) : xcb_atom_t(XCB_ATOM_NONE);
    };
    const QByteArray utf8 = title.toUtf8();
    const xcb_atom_t utf8String = atom("UTF8_STRING");
    const xcb_atom_t netWmName = atom("_NET_WM_NAME");
    if (utf8String == XCB_ATOM_NONE || netWmName == XCB_ATOM_NONE) return false;
    const auto id = static_cast<xcb_window_t>(window);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, netWmName, utf8String, 8, uint32_t(utf8.size()),
                        utf8.constData());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, utf8String, 8, uint32_t(utf8.size()),
                        utf8.constData());
    xcb_flush(c);
    return true;
}

QString WindowActivationX11::windowClass(WindowId window) {
    const QStringList parts = x_->wmClass(static_cast<xcb_window_t>(window));
    return parts.size() >= 2 ? parts.at(1) : QString();
}

QString WindowActivationX11::windowInstance(WindowId window) {
    const QStringList parts = x_->wmClass(static_cast<xcb_window_t>(window));
    return parts.isEmpty() ? QString() : parts.first();
}

std::optional<qint64> WindowActivationX11::windowProcess(WindowId window) {
    const QList<quint32> pid = x_->cardinals(static_cast<xcb_window_t>(window), x_->wmPid, XCB_ATOM_CARDINAL);
    if (pid.isEmpty() || pid.first() == 0) return std::nullopt;
    return static_cast<qint64>(pid.first());
}

QList<WindowActivation::WindowId> WindowActivationX11::stackingOrder() {
    QList<WindowId> windows;
    if (!x_->connection) return windows;
    for (quint32 w : x_->cardinals(x_->root, x_->clientListStacking, XCB_ATOM_WINDOW))
        windows.append(w);
    return windows;
}

} // namespace auralens
