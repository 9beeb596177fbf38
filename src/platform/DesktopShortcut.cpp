#include "platform/DesktopShortcut.h"

#include "platform/KeyCodes.h"

namespace auralens {

QString DesktopShortcut::configurationLine(const Shortcut& shortcut) const {
    // sway and i3 name the modifiers Mod4 (Super), Mod1 (Alt), Control and Shift.
    QStringList parts;
    if (shortcut.carbonModifiers & Shortcut::commandKey) parts << QStringLiteral("Mod4");
    if (shortcut.carbonModifiers & Shortcut::controlKey) parts << QStringLiteral("Control");
    if (shortcut.carbonModifiers & Shortcut::optionKey) parts << QStringLiteral("Mod1");
    if (shortcut.carbonModifiers & Shortcut::shiftKey) parts << QStringLiteral("Shift");
    parts << keySymbolName(shortcut.keyCode).value_or(QStringLiteral("?"));
    return QStringLiteral("bindsym %1 exec %2").arg(parts.join(u'+'), command());
}

QString DesktopShortcut::hyprlandLine(const Shortcut& shortcut) const {
    QStringList modifiers;
    if (shortcut.carbonModifiers & Shortcut::commandKey) modifiers << QStringLiteral("SUPER");
    if (shortcut.carbonModifiers & Shortcut::controlKey) modifiers << QStringLiteral("CTRL");
    if (shortcut.carbonModifiers & Shortcut::optionKey) modifiers << QStringLiteral("ALT");
    if (shortcut.carbonModifiers & Shortcut::shiftKey) modifiers << QStringLiteral("SHIFT");
    return QStringLiteral("bind = %1, %2, exec, %3")
        .arg(modifiers.join(u' '), keySymbolName(shortcut.keyCode).value_or(QStringLiteral("?")), command());
}

} // namespace auralens
