#pragma once

#include "platform/Workspace.h"

namespace auralens {

class WindowActivation;

// Installed applications, file types and launching through GIO (desktop files, the shared MIME
// database, the user's default applications). The file manager is found among the windows that
// `windows` reports; without it activateFileManager() does nothing.
class WorkspaceGio : public Workspace {
public:
    explicit WorkspaceGio(WindowActivation* windows = nullptr);

    std::optional<QString> applicationLocation(const QString& bundleIdentifier) override;
    void open(const QStringList& files, const QString& applicationLocation) override;
    void open(const QUrl& url) override;
    void activateFileManager() override;
    std::optional<ApplicationInfo> defaultApplication(const QString& file) override;
    QList<ApplicationInfo> applications(const QString& file) override;
    bool openWith(const QString& file, const QString& applicationId) override;
    QStringList fileIconNames(const QString& file) override;

    // The window classes (and instances) of the file managers we know, lower-case.
    static const QStringList& fileManagerClasses();

private:
    WindowActivation* windows_;
};

} // namespace auralens
