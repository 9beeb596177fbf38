#pragma once

#include "platform/Workspace.h"

#include <QList>
#include <QMap>
#include <QPair>

namespace auralens::test {

// An in-memory desktop: installed applications by bundle identifier, and a record of what was opened.
class FakeWorkspace : public Workspace {
public:
    std::optional<QString> applicationLocation(const QString& bundleIdentifier) override {
        lookedUp.append(bundleIdentifier);
        if (auto it = installed.constFind(bundleIdentifier); it != installed.constEnd()) return *it;
        return std::nullopt;
    }
    void open(const QStringList& files, const QString& application) override {
        openedFiles.append({files, application});
    }
    void open(const QUrl& url) override { openedURLs.append(url); }
    void activateFileManager() override { ++fileManagerActivations; }
    std::optional<ApplicationInfo> defaultApplication(const QString& file) override {
        return byType(file).isEmpty() ? std::nullopt : std::optional(byType(file).first());
    }
    QList<ApplicationInfo> applications(const QString& file) override { return byType(file); }
    bool openWith(const QString& file, const QString& applicationId) override {
        openedWith.append({file, applicationId});
        return true;
    }
    QStringList fileIconNames(const QString&) override { return {QStringLiteral("text-x-generic")}; }

    // The applications for a file by its lower-cased extension, the default first.
    QList<ApplicationInfo> byType(const QString& file) const {
        return handlers.value(file.section(QLatin1Char('.'), -1).toLower());
    }

    QMap<QString, QString> installed; // bundle identifier → location
    QStringList lookedUp;
    QList<QPair<QStringList, QString>> openedFiles;
    QList<QUrl> openedURLs;
    int fileManagerActivations = 0;
    QMap<QString, QList<ApplicationInfo>> handlers; // extension → applications, the default first
    QList<QPair<QString, QString>> openedWith;      // file, application id
};

} // namespace auralens::test
