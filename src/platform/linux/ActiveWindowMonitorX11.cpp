#include "platform/linux/ActiveWindowMonitorX11.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace auralens {

ActiveWindowMonitorX11::ActiveWindowMonitorX11(QObject* parent) : ActiveWindowMonitor(parent) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    connection_ = x11->connection();
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    if (!screens.rem) {
        connection_ = nullptr;
        return;
    }
    root_ = screens.data->root;
    const char name[] = "_NET_ACTIVE_WINDOW";
    if (xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, strlen(name), name), nullptr)) {
        activeWindowAtom_ = atom->atom;
        std::free(atom);
    }
    // Our event mask on the root is shared with Qt's own use of the connection: add to it, never replace.
    quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, root_), nullptr)) {
        mask |= attributes->your_event_mask;
        std::free(attributes);
    }
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

ActiveWindowMonitorX11::~ActiveWindowMonitorX11() {
    if (connection_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool ActiveWindowMonitorX11::anyMouseButtonPressed() {
    if (!connection_) return false;
    xcb_query_pointer_reply_t* pointer =
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
    if (!pointer) return false;
    const bool pressed = pointer->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3);
    std::free(pointer);
    return pressed;
}

bool ActiveWindowMonitorX11::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !activeWindowAtom_) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
    if (notify->window == root_ && notify->atom == activeWindowAtom_) Q_EMIT activeWindowChanged();
    return false;
}

} // namespace auralens
