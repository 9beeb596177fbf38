#pragma once

class QWindow;

namespace auralens {

// Brings one of our windows to the user: onto the workspace they are on, in front, with the keyboard.
class WindowActivation {
public:
    virtual ~WindowActivation() = default;
    // The window is shown already.
    virtual void bringToFront(QWindow* window) = 0;
};

} // namespace auralens
