#include "UpdateInfo.h"

#include "platform/SystemInfo.h"
#include "updates/Version.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace auralens {

using namespace Qt::Literals::StringLiterals;

namespace {

// Download elements the parser keeps; only the one for this build becomes downloadURL.
bool isDownloadElement(QStringView name) {
    return name == u"mac" || name == u"mac-arm64" || name == u"linux" || name == u"linux-arm64";
}

// Every start tag of this family re-decides whether the download that follows suits this system.
bool startsDownloadFamily(QStringView name) {
    return name.startsWith(u"mac") || name.startsWith(u"linux");
}

bool isCompatible(const QXmlStreamAttributes& attributes, const Version& system) {
    if (attributes.hasAttribute(u"min"_s) && system < Version(attributes.value(u"min"_s).toString()))
        return false;
    if (attributes.hasAttribute(u"max"_s) && Version(attributes.value(u"max"_s).toString()) < system)
        return false;
    return true;
}

std::optional<QDateTime> parseDate(const QString& text) {
    // Day and month may carry one or two digits, the year exactly four.
    static const QRegularExpression pattern(u"^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"_s);
    const auto match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const QDate date(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt());
    if (!date.isValid()) return std::nullopt;
    return date.startOfDay();
}

// A download must be fetched over https: anything else (file:, data:, a custom scheme that some
// handler would open) is no download. Plain http is accepted only from this machine itself, where
// the tests serve their feeds.
std::optional<QUrl> acceptedDownload(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https") return url;
    if (scheme == u"http") {
        const QString host = url.host().toLower();
        if (host == u"localhost" || QHostAddress(host).isLoopback()) return url;
    }
    return std::nullopt;
}

bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

QStringView trimSpacesAndTabs(QStringView text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && (text.at(begin) == u' ' || text.at(begin) == u'\t'))
        ++begin;
    while (end > begin && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

QString UpdateInfo::downloadElement() {
#if defined(Q_OS_MACOS)
#if defined(Q_PROCESSOR_ARM_64)
    return u"mac-arm64"_s;
#else
    return u"mac"_s;
#endif
#else
#if defined(Q_PROCESSOR_ARM_64)
    return u"linux-arm64"_s;
#else
    return u"linux"_s;
#endif
#endif
}

std::optional<UpdateInfo> UpdateInfo::parse(const QByteArray& feed) {
    return parse(feed, SystemInfo::version(), downloadElement());
}

std::optional<UpdateInfo> UpdateInfo::parse(const QByteArray& feed, const QString& systemVersion,
                                            const QString& downloadElement) {
    // The feed needs no single root element: drop the declaration and wrap the rest.
    QByteArray body = feed;
    if (body.startsWith("<?xml")) {
        const qsizetype end = body.indexOf("?>");
        if (end >= 0) body = body.mid(end + 2);
    }
    QXmlStreamReader reader("<feed>" + body + "</feed>");

    const Version system(systemVersion);
    UpdateInfo info;
    Release current;
    QString text;
    bool compatible = false;

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            text.clear();
            const auto name = reader.name();
            if (name == u"VersionInfo")
                current = Release();
            else if (startsDownloadFamily(name))
                compatible = isCompatible(reader.attributes(), system);
            break;
        }
        case QXmlStreamReader::Characters:
            if (!reader.isCDATA()) text += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            const auto name = reader.name();
            const QString value = text.trimmed();
            if (name == u"VersionInfo") {
                info.releases.append(current);
            } else if (name == u"current") {
                current.version = value;
            } else if (name == u"date") {
                current.date = parseDate(value);
            } else if (name == u"changes") {
                current.changes = value;
            } else if (isDownloadElement(name) && info.releases.isEmpty() && compatible) {
                if (auto url = acceptedDownload(value)) info.downloads.insert(name.toString(), *url);
            }
            break;
        }
        default:
            break;
        }
    }
    // An XML error ends the loop; whatever was collected before it still counts.

    if (info.releases.isEmpty() || info.releases.first().version.isEmpty()) return std::nullopt;
    if (info.downloads.contains(downloadElement)) info.downloadURL = info.downloads.value(downloadElement);
    return info;
}

QList<UpdateInfo::Release> UpdateInfo::releasesAfter(const QString& version) const {
    const Version running(version);
    QList<Release> newer;
    for (const auto& release : releases)
        if (running < Version(release.version)) newer.append(release);
    if (newer.isEmpty() && !releases.isEmpty()) newer.append(releases.first());
    return newer;
}

std::optional<QDateTime> UpdateInfo::date(const QString& of) const {
    const Version wanted(of);
    for (const auto& release : releases)
        if (Version(release.version) == wanted) return release.date;
    return std::nullopt;
}

QStringList UpdateInfo::Release::lines() const {
    QStringList result;
    qsizetype start = 0;
    const qsizetype n = changes.size();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && !isLineBreak(changes.at(i))) continue;
        QStringView piece = trimSpacesAndTabs(QStringView(changes).sliced(start, i - start));
        start = i + 1;
        if (piece.startsWith(u'-') || piece.startsWith(u'\u2022')) piece = trimSpacesAndTabs(piece.sliced(1));
        if (piece.isEmpty()) continue;
        // The first character may be a surrogate pair, and may become more than one letter (ß → SS).
        const qsizetype first = piece.at(0).isHighSurrogate() && piece.size() > 1 ? 2 : 1;
        result.append(piece.first(first).toString().toUpper() + piece.sliced(first).toString());
    }
    return result;
}

} // namespace auralens
