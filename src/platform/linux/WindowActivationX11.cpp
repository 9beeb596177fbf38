#include "WindowActivationX11.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace auralens {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
}

void sendToRoot(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                uint32_t data0, uint32_t data1) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = data0;
    event.data.data32[1] = data1;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
}

} // namespace

void WindowActivationX11::bringToFront(QWindow* window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!window || !x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t id = xcb_window_t(window->winId());
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return;
    const xcb_window_t root = screen->root;

    // The desktop the user is on now.
    const xcb_atom_t currentDesktop = atom(connection, "_NET_CURRENT_DESKTOP");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, currentDesktop, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (reply) {
        if (xcb_get_property_value_length(reply) >= 4) {
            const uint32_t desktop = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
            sendToRoot(connection, root, id, atom(connection, "_NET_WM_DESKTOP"), desktop, 2);
        }
        std::free(reply);
    }
    // Source 2: a request on the user's behalf, which window managers do not treat as focus stealing.
    sendToRoot(connection, root, id, atom(connection, "_NET_ACTIVE_WINDOW"), 2, XCB_CURRENT_TIME);
    xcb_flush(connection);
}

} // namespace auralens
