#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace auralens {

// What `auralens --install-file-manager-integration` puts into the user's account, and takes out again:
// a Nautilus extension that pushes every change of the selection to the running copy, and a Thunar custom
// action "Show in Auralens" for audio files with a keyboard shortcut (its icon view shows the accessibility
// bus no items). Per user, no administrator rights, and repeatable: a second install changes nothing.
//
// Thunar's uca.xml and accels.scm are the user's own files: our entry is added to them and taken out of
// them by its unique id, every other byte stays as it was, the file is replaced in one step with the
// previous one kept beside it, and a file that does not read as what it should be is left alone.
class FileManagerIntegrationLinux {
public:
    // Thunar's name of our action, and with it the accelerator path.
    static constexpr const char* actionId = "com.tonewright.Auralens.show";
    static constexpr const char* accelerator = "<Primary><Alt>i";

    struct Environment {
        QString configHome; // ~/.config
        QString dataHome;   // ~/.local/share
        QString executable; // what the action runs
        // The extension's file, from the installation or the source tree; empty when not found.
        QString nautilusExtension;
        QStringList audioExtensions;

        static Environment standard(const QStringList& audioExtensions);
    };

    struct Report {
        QStringList lines;
        bool ok = true;
    };

    explicit FileManagerIntegrationLinux(Environment environment);

    Report install() const;
    Report uninstall() const;

    // The file names, for tests and messages.
    QString nautilusExtensionTarget() const;
    QString ucaFile() const;
    QString accelsFile() const;

    // The merges on a file's bytes. Each gives the new content (unchanged when there is nothing to do),
    // or nothing with `error` set when the content does not parse.
    static std::optional<QByteArray> addUcaAction(const QByteArray& content, const QByteArray& action,
                                                  QString* error);
    static std::optional<QByteArray> removeUcaAction(const QByteArray& content, QString* error);
    static std::optional<QByteArray> addAccelerator(const QByteArray& content, const QByteArray& line,
                                                    QString* error);
    static std::optional<QByteArray> removeAccelerator(const QByteArray& content, QString* error);

    // Our action's <action> element and our accelerator's line.
    QByteArray ucaAction() const;
    static QByteArray acceleratorLine();

private:
    enum class Change { unchanged, written, failed };
    // `usersOwn`: `before` holds nothing of ours, so it is what the user's backup keeps.
    Change rewrite(const QString& file, const QByteArray& before, const QByteArray& after, bool usersOwn,
                   Report& report) const;

    Environment environment_;
};

} // namespace auralens
