#pragma once

#include "platform/DesktopShortcut.h"

#include <QPointer>

#include <optional>

namespace auralens {

class HotKeyServicePortal;

// The shortcut on a Linux desktop: an X key grab, the desktop portal's global shortcuts (which report
// the trigger they assigned), or a key binding of the desktop running `auralens --show-selection`. On
// GNOME that binding can be written for the user: a custom keybinding in the settings daemon's
// media-keys schema (through GSettings, so the desktop sees it at once).
class DesktopShortcutLinux : public DesktopShortcut {
    Q_OBJECT

public:
    static constexpr const char* gnomeListSchema = "org.gnome.settings-daemon.plugins.media-keys";
    static constexpr const char* gnomeEntrySchema =
        "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
    static constexpr const char* gnomeEntryPath =
        "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/auralens/";

    // `portal` when the shortcut goes through it (kind desktopService); `executable` is this program.
    DesktopShortcutLinux(Kind kind, QString executable, HotKeyServicePortal* portal = nullptr,
                         QObject* parent = nullptr);

    Kind kind() const override { return kind_; }
    QString assignedTrigger() const override;
    QString command() const override;
    // On GNOME (XDG_CURRENT_DESKTOP), when its settings schemas are installed.
    bool canAddBinding() const override;
    bool addBinding(const Shortcut& shortcut, QString* error) override;

    // GNOME's spelling of a combination ("<Alt><Super>i"); nothing for a key without a name there.
    static std::optional<QString> gnomeAccelerator(const Shortcut& shortcut);

private:
    Kind kind_;
    QString executable_;
    QPointer<HotKeyServicePortal> portal_;
};

} // namespace auralens
