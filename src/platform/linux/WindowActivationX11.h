#pragma once

#include "platform/WindowActivation.h"

#include <memory>

namespace auralens {

// The active window and activation through the EWMH properties of the root window
// (_NET_ACTIVE_WINDOW, _NET_CLIENT_LIST_STACKING, _NET_WM_PID) on a connection of its own to the X
// server named by DISPLAY. Without an X server every query answers nothing.
class WindowActivationX11 : public WindowActivation {
public:
    WindowActivationX11();
    ~WindowActivationX11() override;

    // Whether the X server could be reached.
    bool isConnected() const;

    std::optional<WindowId> activeWindow() override;
    bool activate(WindowId window) override;
    bool activateOwn(WindowId window) override;
    // _NET_WM_DESKTOP set to _NET_CURRENT_DESKTOP, through the window manager.
    bool moveToCurrentDesktop(WindowId window) override;
    // The window's place on the root window, widened by _NET_FRAME_EXTENTS (the decorations).
    std::optional<QRect> frameGeometry(WindowId window) override;
    // _NET_WM_NAME and WM_NAME, on the toolkit's own connection so that they land after its own title.
    bool setExactTitle(WindowId window, const QString& title) override;
    QString windowClass(WindowId window) override;
    QString windowInstance(WindowId window) override;
    std::optional<qint64> windowProcess(WindowId window) override;
    QList<WindowId> stackingOrder() override;

private:
    struct Connection;
    std::unique_ptr<Connection> x_;
};

} // namespace auralens
