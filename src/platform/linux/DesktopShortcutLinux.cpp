#include "platform/linux/DesktopShortcutLinux.h"

#include "platform/KeyCodes.h"
#include "platform/linux/HotKeyServicePortal.h"
#include "support/ShellQuote.h"

#undef signals // GLib headers use the word
#include <gio/gio.h>

namespace auralens {

namespace {

struct Schemas {
    GSettingsSchema* list = nullptr;
    GSettingsSchema* entry = nullptr;
    Schemas() {
        if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
            list = g_settings_schema_source_lookup(source, DesktopShortcutLinux::gnomeListSchema, TRUE);
            entry = g_settings_schema_source_lookup(source, DesktopShortcutLinux::gnomeEntrySchema, TRUE);
        }
    }
    ~Schemas() {
        if (list) g_settings_schema_unref(list);
        if (entry) g_settings_schema_unref(entry);
    }
    Schemas(const Schemas&) = delete;
    Schemas& operator=(const Schemas&) = delete;
    bool present() const {
        return list && entry && g_settings_schema_has_key(list, "custom-keybindings") &&
               g_settings_schema_has_key(entry, "binding") && g_settings_schema_has_key(entry, "command") &&
               g_settings_schema_has_key(entry, "name");
    }
};

} // namespace

DesktopShortcutLinux::DesktopShortcutLinux(Kind kind, QString executable, HotKeyServicePortal* portal,
                                           QObject* parent)
    : DesktopShortcut(parent), kind_(kind), executable_(std::move(executable)), portal_(portal) {
    if (portal)
        connect(portal, &HotKeyServicePortal::assignedTriggerChanged, this, &DesktopShortcut::changed);
}

QString DesktopShortcutLinux::assignedTrigger() const {
    return portal_ ? portal_->assignedTrigger() : QString();
}

QString DesktopShortcutLinux::command() const {
    return shellQuoted(executable_) + QStringLiteral(" --show-selection");
}

bool DesktopShortcutLinux::canAddBinding() const {
    if (!qEnvironmentVariable("XDG_CURRENT_DESKTOP")
             .split(u':')
             .contains(QStringLiteral("GNOME"), Qt::CaseInsensitive))
        return false;
    return Schemas().present();
}

std::optional<QString> DesktopShortcutLinux::gnomeAccelerator(const Shortcut& shortcut) {
    const std::optional<QString> key = keySymbolName(shortcut.keyCode);
    if (!key) return std::nullopt;
    QString accelerator;
    if (shortcut.carbonModifiers & Shortcut::controlKey) accelerator += QStringLiteral("<Control>");
    if (shortcut.carbonModifiers & Shortcut::optionKey) accelerator += QStringLiteral("<Alt>");
    if (shortcut.carbonModifiers & Shortcut::shiftKey) accelerator += QStringLiteral("<Shift>");
    if (shortcut.carbonModifiers & Shortcut::commandKey) accelerator += QStringLiteral("<Super>");
    return accelerator + *key;
}

bool DesktopShortcutLinux::addBinding(const Shortcut& shortcut, QString* error) {
    const Schemas schemas;
    if (!schemas.present()) {
        if (error) *error = QStringLiteral("GNOME's keyboard settings are not installed.");
        return false;
    }
    const std::optional<QString> accelerator = gnomeAccelerator(shortcut);
    if (!accelerator) {
        if (error)
            *error = QStringLiteral("GNOME cannot bind the key of %1.")
                         .arg(shortcutDisplayText(shortcut.keyCode, shortcut.carbonModifiers));
        return false;
    }
    GSettings* list = g_settings_new_full(schemas.list, nullptr, nullptr);
    gchar** paths = g_settings_get_strv(list, "custom-keybindings");
    bool listed = false;
    for (gchar** p = paths; p && *p; ++p)
        listed = listed || g_strcmp0(*p, gnomeEntryPath) == 0;
    bool ok = true;
    if (!listed) {
        // The user's other custom bindings stay; ours is added at the end.
        const guint count = paths ? g_strv_length(paths) : 0;
        QList<const gchar*> extended;
        for (guint i = 0; i < count; ++i)
            extended << paths[i];
        extended << gnomeEntryPath << nullptr;
        ok = g_settings_set_strv(list, "custom-keybindings", extended.data());
    }
    g_strfreev(paths);
    GSettings* entry = g_settings_new_full(schemas.entry, nullptr, gnomeEntryPath);
    ok = ok && g_settings_set_string(entry, "name", "Auralens: show the file manager's selection");
    ok = ok && g_settings_set_string(entry, "command", command().toUtf8().constData());
    ok = ok && g_settings_set_string(entry, "binding", accelerator->toUtf8().constData());
    g_settings_sync();
    g_object_unref(entry);
    g_object_unref(list);
    if (!ok && error) *error = QStringLiteral("GNOME's keyboard settings did not take the binding.");
    if (ok) Q_EMIT changed();
    return ok;
}

} // namespace auralens
