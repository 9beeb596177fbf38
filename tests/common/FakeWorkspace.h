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

    QMap<QString, QString> installed; // bundle identifier → location
    QStringList lookedUp;
    QList<QPair<QStringList, QString>> openedFiles;
    QList<QUrl> openedURLs;
    int fileManagerActivations = 0;
};

} // namespace auralens::test
