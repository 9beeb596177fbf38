#pragma once

#include "platform/Shortcut.h"

#include <QObject>
#include <QString>

namespace auralens {

// How the user's shortcut reaches the application on this desktop, for the settings window to say:
// taken by the application itself (a key grab), bound through the desktop's shortcut service (which
// may assign another trigger than the one asked for), or left to the desktop's own key bindings, which
// run `auralens --show-selection`.
class DesktopShortcut : public QObject {
    Q_OBJECT

public:
    enum class Kind { grab, desktopService, desktopBinding };

    using QObject::QObject;

    virtual Kind kind() const = 0;
    // desktopService: the trigger as the desktop describes it once bound; empty before.
    virtual QString assignedTrigger() const { return {}; }
    // desktopBinding: the command a key binding runs (quoted for a shell).
    virtual QString command() const = 0;
    // desktopBinding: whether addBinding() can write the desktop's key binding for the user (GNOME).
    virtual bool canAddBinding() const { return false; }
    // Writes (or rewrites) the desktop's key binding of `shortcut` to command(); false with a reason.
    virtual bool addBinding(const Shortcut& shortcut, QString* error) {
        Q_UNUSED(shortcut);
        if (error) error->clear();
        return false;
    }
    // desktopBinding: the line for a sway or i3 configuration file, and for Hyprland's.
    QString configurationLine(const Shortcut& shortcut) const;
    QString hyprlandLine(const Shortcut& shortcut) const;

Q_SIGNALS:
    void changed();
};

} // namespace auralens
