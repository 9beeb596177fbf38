#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace auralens {

// The parsed update feed: the releases it lists, newest first, and the download of the newest one
// that suits this machine.
struct UpdateInfo {
    struct Release {
        QString version;               // as published; compared through Version
        std::optional<QDateTime> date; // local midnight of the release day
        QString changes;               // plain text, one change per line

        // The changes cut into display lines: split at every kind of line break, spaces and tabs
        // trimmed, one leading "-" or "•" dropped, empty lines dropped, the first letter upper-cased.
        QStringList lines() const;
    };

    QList<Release> releases;
    std::optional<QUrl> downloadURL;
    // Every compatible download element of the first release, by element name ("linux", "mac", …).
    QMap<QString, QUrl> downloads;

    // Nothing when the feed holds no release or its first release has no version. `systemVersion`
    // is compared with the download elements' min/max bounds; `downloadElement` names the element
    // whose URL becomes downloadURL.
    static std::optional<UpdateInfo> parse(const QByteArray& feed);
    static std::optional<UpdateInfo> parse(const QByteArray& feed, const QString& systemVersion,
                                           const QString& downloadElement);

    // The download element this build installs from: "linux" on Linux x86-64.
    static QString downloadElement();

    // Releases newer than `version`, in feed order; when there is none, the first release alone.
    QList<Release> releasesAfter(const QString& version) const;
    // The date of the first release whose version equals `version`.
    std::optional<QDateTime> date(const QString& of) const;
};

} // namespace auralens
