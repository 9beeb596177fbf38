#pragma once

#include "platform/LoginItem.h"

#include <QString>

namespace auralens {

// Launch at login through an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/com.tonewright.Auralens.desktop (~/.config when the variable is unset).
class LoginItemXdg : public LoginItem {
public:
    static inline const QString entryName = QStringLiteral("com.tonewright.Auralens.desktop");

    // `executable`: the installed program the entry starts; `configHome`: the configuration folder
    // (empty: from the environment).
    explicit LoginItemXdg(QString executable, QString configHome = {});

    QString entryPath() const;

    // The entry exists and is not hidden (a desktop's own switch writes Hidden=true).
    bool isEnabled() const override;
    bool setEnabled(bool enabled) override;

    // The Exec value that starts `program` without arguments, quoted and escaped for a desktop entry.
    static QString execValue(const QString& program);

private:
    QString executable_;
    QString configHome_;
};

} // namespace auralens
