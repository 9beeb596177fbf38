#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace auralens {

// The desktop's windows as the window manager sees them: which one is active, and moving the
// activation between them. Windows are native window ids (an X11 window, QWindow::winId()); 0 is
// never a window.
class WindowActivation {
public:
    using WindowId = quint64;

    virtual ~WindowActivation() = default;

    // The window the window manager reports as active, or none (no window manager, nothing active).
    virtual std::optional<WindowId> activeWindow() = 0;
    // Asks the window manager to activate `window` (raise it and give it the keyboard). Returns
    // false when there is no window manager to ask or the window is gone.
    virtual bool activate(WindowId window) = 0;
    // Activates one of this application's own windows. The window must accept focus at that moment.
    virtual bool activateOwn(WindowId window) = 0;
    // Moves one of this application's windows to the desktop (workspace) the user is on, so that
    // activating it does not switch desktops. False where there is nothing to ask.
    virtual bool moveToCurrentDesktop(WindowId window) {
        Q_UNUSED(window);
        return false;
    }

    // Where a window is on the screen, with the window manager's frame around it (X11: in the root
    // window's pixels); none where there is nothing to ask or the window is gone.
    virtual std::optional<QRect> frameGeometry(WindowId window) {
        Q_UNUSED(window);
        return std::nullopt;
    }

    // Sets the title the window system shows for one of this application's windows exactly as given
    // (the toolkit would add the application's name to it, which a title that starts with the name
    // already has). False where there is nothing to set it on.
    virtual bool setExactTitle(WindowId window, const QString& title) {
        Q_UNUSED(window);
        Q_UNUSED(title);
        return false;
    }

    // The class of a window (X11: the class part of WM_CLASS, e.g. "org.gnome.Nautilus"); empty
    // when unknown.
    virtual QString windowClass(WindowId window) = 0;
    // The instance part of WM_CLASS (e.g. "nautilus"); empty when unknown.
    virtual QString windowInstance(WindowId window) = 0;
    // The process that owns a window, or none when the window does not say.
    virtual std::optional<qint64> windowProcess(WindowId window) = 0;
    // The managed top-level windows, bottom to top in the window manager's stacking order.
    virtual QList<WindowId> stackingOrder() = 0;
};

} // namespace auralens
