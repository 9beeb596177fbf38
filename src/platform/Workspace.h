#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace auralens {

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
};

} // namespace auralens
