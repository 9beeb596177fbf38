#include "shell/CommandLine.h"

#include <QDir>

namespace auralens {

CommandLine CommandLine::parse(const QStringList& arguments, const QString& currentFolder) {
    CommandLine result;
    bool optionsEnded = false;
    bool showSelection = false;
    for (const QString& argument : arguments) {
        if (!optionsEnded && argument == u"--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.startsWith(u'-') && argument.size() > 1) {
            if (argument == u"--show-selection") {
                showSelection = true;
            } else if (argument == u"--help" || argument == u"-h") {
                result.action = Action::help;
                return result;
            } else {
                // A refused command line opens nothing, not even the files named before the option.
                result.action = Action::refuse;
                result.error = QStringLiteral("unknown option '%1' (see auralens --help)").arg(argument);
                result.files.clear();
                return result;
            }
        } else {
            result.files << QDir::cleanPath(QDir(currentFolder).absoluteFilePath(argument));
        }
    }
    if (showSelection && !result.files.isEmpty()) {
        result.action = Action::refuse;
        result.error = QStringLiteral("--show-selection takes no files");
        result.files.clear();
        return result;
    }
    result.action = showSelection            ? Action::showSelection
                    : result.files.isEmpty() ? Action::reopen
                                             : Action::open;
    return result;
}

QString CommandLine::usage() {
    return QStringLiteral(
        "usage: auralens [FILE…]            show the files in the panel (in the running copy)\n"
        "       auralens --show-selection   show the file manager's selection (what the shortcut does;\n"
        "                                   bind it to a key in the desktop's keyboard settings)\n"
        "       auralens --install-file-manager-integration\n"
        "       auralens --uninstall-file-manager-integration\n"
        "A file whose name starts with '-' goes after '--'.\n");
}

QByteArray CommandLine::platformFor(const QProcessEnvironment& environment) {
    if (environment.contains(QStringLiteral("QT_QPA_PLATFORM"))) return {};
    const QString sessionType = environment.value(QStringLiteral("XDG_SESSION_TYPE")).toLower();
    // A Wayland compositor's own clients see WAYLAND_DISPLAY; an X11 session that also runs a nested
    // compositor says x11.
    if (!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() && sessionType != u"x11")
        return QByteArrayLiteral("wayland;xcb");
    if (!environment.value(QStringLiteral("DISPLAY")).isEmpty()) return QByteArrayLiteral("xcb");
    return {};
}

} // namespace auralens
