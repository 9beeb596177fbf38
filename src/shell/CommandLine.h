#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace auralens {

// What `auralens ARGUMENTS…` asks for. Anything that starts with a dash is an option; one the program
// does not know is refused rather than opened as a file (a file whose name starts with a dash comes
// after `--`).
struct CommandLine {
    enum class Action {
        reopen,        // no arguments: open the settings (or start)
        open,          // files
        showSelection, // --show-selection: what the shortcut does, for the desktop's own key binding
        help,          // --help: print usage()
        refuse,        // print error, exit 2
    };

    Action action = Action::reopen;
    // Absolute paths (relative ones are taken from `currentFolder`).
    QStringList files;
    QString error;

    // `arguments` without the program's name.
    static CommandLine parse(const QStringList& arguments, const QString& currentFolder);
    static QString usage();

    // The Qt platform plugin for this session: Wayland natively on a Wayland session (X11 through
    // XWayland only when Qt has no Wayland plugin), X11 on an X11 session; empty to leave the choice to
    // Qt (the user set QT_QPA_PLATFORM, or there is no display at all).
    static QByteArray platformFor(const QProcessEnvironment& environment);
};

} // namespace auralens
