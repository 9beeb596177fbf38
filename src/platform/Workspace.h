#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace auralens {

// An application the desktop knows, as the open-with menus show it.
struct ApplicationInfo {
    QString id;   // how the desktop names it (on Linux the desktop file id, "org.gnome.Totem.desktop")
    QString name; // display name
    QStringList iconNames; // icon theme names, best first, or one absolute image path
    friend bool operator==(const ApplicationInfo&, const ApplicationInfo&) = default;
};

// The desktop's view of installed applications and of opening things.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Where the application with this bundle identifier is installed (on Linux its desktop file,
    // found by the identifier without spaces), or nothing when it is not installed.
    virtual std::optional<QString> applicationLocation(const QString& bundleIdentifier) = 0;
    // Opens the files (absolute paths) with that application; does not wait for it.
    virtual void open(const QStringList& files, const QString& applicationLocation) = 0;
    // Opens a URL with its default handler (web links in the default browser).
    virtual void open(const QUrl& url) = 0;
    // Brings the file manager back to the front if it is running.
    virtual void activateFileManager() = 0;

    // The application that opens `file` (an absolute path) by default, by the file's type; none
    // when the desktop names none.
    virtual std::optional<ApplicationInfo> defaultApplication(const QString& file) = 0;
    // Every application registered for the type of `file`, the default among them.
    virtual QList<ApplicationInfo> applications(const QString& file) = 0;
    // Opens one file with the application of that id; false when it could not be started.
    virtual bool openWith(const QString& file, const QString& applicationId) = 0;
    // The icon of a file's type: icon theme names, best first.
    virtual QStringList fileIconNames(const QString& file) = 0;

    // The desktop-file id of this application itself (never offered in its own open-with menu).
    static QString ownApplicationId() { return QStringLiteral("com.tonewright.Auralens.desktop"); }
};

// The applications other than the default that can open `file`, without this application, sorted by
// name (case-insensitive, in the user's locale): the entries of an open-with menu.
QList<ApplicationInfo> otherApplications(Workspace& workspace, const QString& file);

} // namespace auralens
