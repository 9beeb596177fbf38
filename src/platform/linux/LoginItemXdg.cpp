#include "LoginItemXdg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace auralens {

using namespace Qt::Literals::StringLiterals;

LoginItemXdg::LoginItemXdg(QString executable, QString configHome)
    : executable_(std::move(executable)), configHome_(std::move(configHome)) {}

QString LoginItemXdg::entryPath() const {
    QString home = configHome_;
    if (home.isEmpty()) home = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is invalid and must be ignored.
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) home = QDir::home().filePath(u".config"_s);
    return QDir(home).filePath(u"autostart/"_s + entryName);
}

bool LoginItemXdg::isEnabled() const {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == u"[Desktop Entry]"_s;
            continue;
        }
        if (!inEntry) continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // Hidden=true is the standard way to turn an entry off; GNOME's own switch writes the other.
        if ((key == u"Hidden"_s && value == u"true"_s) ||
            (key == u"X-GNOME-Autostart-enabled"_s && value == u"false"_s))
            return false;
    }
    return true;
}

bool LoginItemXdg::setEnabled(bool enabled) {
    const QString path = entryPath();
    if (!enabled) return !QFileInfo::exists(path) || QFile::remove(path);

    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    const QString entry = u"[Desktop Entry]\n"
                          u"Type=Application\n"
                          u"Name=Auralens\n"
                          u"Exec="_s +
                          execValue(executable_) +
                          u"\n"
                          u"Icon=com.tonewright.Auralens\n"
                          u"Terminal=false\n"
                          u"X-GNOME-Autostart-enabled=true\n"_s;
    // Written whole or not at all: a half-written entry would start nothing, or something else.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = entry.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString LoginItemXdg::execValue(const QString& program) {
    static const QString reserved = u" \t\n\"'\\><~|&;$*?#`()"_s;
    bool quote = program.isEmpty();
    for (const QChar c : program)
        quote = quote || reserved.contains(c);
    QString argument;
    if (quote) {
        argument += u'"';
        for (const QChar c : program) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') argument += u'\\';
            argument += c;
        }
        argument += u'"';
    } else {
        argument = program;
    }
    // Field codes start with %, so a literal one is doubled.
    argument.replace(u'%', u"%%"_s);
    // The string escapes of every value, applied by readers before the quoting above.
    QString value;
    for (const QChar c : argument) {
        if (c == u'\\')
            value += u"\\\\"_s;
        else if (c == u'\n')
            value += u"\\n"_s;
        else if (c == u'\t')
            value += u"\\t"_s;
        else if (c == u'\r')
            value += u"\\r"_s;
        else
            value += c;
    }
    return value;
}

} // namespace auralens
