#pragma once

#include "platform/PrivilegedShell.h"

namespace auralens {

// `pkexec /bin/sh -c COMMAND`: polkit asks the user through the desktop's authentication agent.
// pkexec answers 126 when the user dismissed the prompt (or was not authorised) and 127 when no
// agent could ask; the program is a parameter so that tests can stand a recording program in for it.
class PrivilegedShellPkexec final : public PrivilegedShell {
public:
    explicit PrivilegedShellPkexec(QString program = QStringLiteral("/usr/bin/pkexec"));
    Result run(const QString& command) const override;

private:
    QString program_;
};

} // namespace auralens
