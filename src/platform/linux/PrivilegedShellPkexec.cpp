#include "PrivilegedShellPkexec.h"

#include "support/Localizer.h"

#include <QFileInfo>
#include <QProcess>

namespace auralens {

PrivilegedShellPkexec::PrivilegedShellPkexec(QString program) : program_(std::move(program)) {}

PrivilegedShell::Result PrivilegedShellPkexec::run(const QString& command) const {
    const auto& localizer = Localizer::ui();
    if (!QFileInfo(program_).isExecutable())
        return {false, false,
                localizer.format(L10N("Administrator rights are needed, but %@ isn't installed."),
                                 {QFileInfo(program_).fileName()})};

    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    // The command is one argument: pkexec hands it to the shell unchanged, so the single quotes its
    // caller put around every path are the only quoting that applies.
    process.start(program_, {QStringLiteral("/bin/sh"), QStringLiteral("-c"), command});
    if (!process.waitForStarted(-1)) return {false, false, process.errorString()};
    process.waitForFinished(-1);
    const QString output = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    const int exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (exitCode == 0) return {true, false, {}, 0};
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 126)
        return {false, true, localizer.text(L10N("Canceled."))};
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 127 && output.isEmpty())
        return {false, false, localizer.text(L10N("Administrator rights could not be requested."))};
    return {false, false, output.isEmpty() ? localizer.text(L10N("Unknown error.")) : output, exitCode};
}

} // namespace auralens
