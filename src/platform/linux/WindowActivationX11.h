#pragma once

#include "platform/WindowActivation.h"

namespace auralens {

// Through the window manager's EWMH messages: _NET_WM_DESKTOP moves the window to the current
// desktop, _NET_ACTIVE_WINDOW (as a pager, so focus-stealing prevention lets it through) activates
// it. Does nothing when the application does not run on X11.
class WindowActivationX11 : public WindowActivation {
public:
    void bringToFront(QWindow* window) override;
};

} // namespace auralens
