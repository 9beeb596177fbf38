#include "SystemInfo.h"

#include <QFile>
#include <QLibrary>
#include <QOperatingSystemVersion>
#include <QStringList>
#include <QSysInfo>

namespace auralens::SystemInfo {

using namespace Qt::Literals::StringLiterals;

namespace {

// major.minor.patch from any dotted text, missing parts 0.
QString threeParts(const QString& text) {
    QStringList parts = text.split(u'.', Qt::SkipEmptyParts);
    while (parts.size() < 3)
        parts.append(u"0"_s);
    return parts.mid(0, 3).join(u'.');
}

} // namespace

QString version() {
    static const QString value = [] {
#if defined(Q_OS_LINUX)
        // Looked up at run time so that the core needs no C-library-specific header; a system
        // without glibc has no such function and reports 0.0.0.
        using Function = const char* (*)();
        if (auto function = reinterpret_cast<Function>(QLibrary::resolve(u"c"_s, 6, "gnu_get_libc_version")))
            if (const char* text = function()) return threeParts(QString::fromLatin1(text));
        return u"0.0.0"_s;
#else
        const auto current = QOperatingSystemVersion::current();
        return u"%1.%2.%3"_s.arg(std::max(current.majorVersion(), 0))
            .arg(std::max(current.minorVersion(), 0))
            .arg(std::max(current.microVersion(), 0));
#endif
    }();
    return value;
}

QString userAgentPlatform() {
#if defined(Q_OS_MACOS)
    return u"Macintosh; Intel Mac OS X "_s + version().section(u'.', 0, 1).replace(u'.', u'_');
#else
    // Browsers name the machine the way uname does.
    QString machine = QSysInfo::currentCpuArchitecture();
    if (machine == u"arm64")
        machine = u"aarch64"_s;
    else if (machine == u"i386")
        machine = u"i686"_s;
    return u"X11; Linux "_s + machine;
#endif
}

QString releaseName() {
#if defined(Q_OS_LINUX)
    // os-release's NAME, for example "Debian GNU/Linux".
    for (const auto& path : {u"/etc/os-release"_s, u"/usr/lib/os-release"_s}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (!line.startsWith(u"NAME=")) continue;
            QString value = line.mid(5);
            if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) &&
                value.endsWith(value.at(0)))
                value = value.mid(1, value.size() - 2);
            if (!value.isEmpty()) return value;
        }
    }
    return u"Linux"_s;
#else
    return QSysInfo::productType();
#endif
}

QString releaseVersion() {
    const QString version = QSysInfo::productVersion();
    return version == u"unknown" ? QString() : version;
}

} // namespace auralens::SystemInfo
