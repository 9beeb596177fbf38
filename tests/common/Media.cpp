#include "Media.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QSet>

#include <stdexcept>

namespace auralens::test {

QByteArray checkedRun(const QString& program, const QStringList& arguments) {
    const auto result = run(program, arguments, std::chrono::minutes(5));
    if (!result.ok())
        throw std::runtime_error(QString(program + u' ' + arguments.join(u' ')).toStdString() + " failed: " +
                                 result.standardError.toStdString());
    return result.standardOutput;
}

QString ffmpegGenerated(const QString& fileName, const QStringList& arguments) {
    static QMutex lock;
    static QSet<QString> made;
    QMutexLocker locker(&lock);
    const QString dir = QDir(scratchDirectory()).filePath(QStringLiteral("media"));
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(fileName);
    if (made.contains(fileName)) return path;
    checkedRun(QStringLiteral("ffmpeg"),
               QStringList{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                           QStringLiteral("error")} +
                   arguments + QStringList{path});
    made.insert(fileName);
    return path;
}

QStringList toneInput(double seconds, int rate, int channels, int frequency) {
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3").arg(frequency).arg(rate).arg(seconds)};
    if (channels != 1) args += QStringList{QStringLiteral("-ac"), QString::number(channels)};
    return args;
}

QString copyToScratch(const QString& path) {
    static int count = 0;
    const QString dir = QDir(scratchDirectory()).filePath(QStringLiteral("copy-%1").arg(++count));
    QDir().mkpath(dir);
    const QString target = QDir(dir).filePath(QFileInfo(path).fileName());
    if (!QFile::copy(path, target)) throw std::runtime_error("cannot copy " + path.toStdString());
    QFile(target).setPermissions(QFile(target).permissions() | QFileDevice::WriteOwner);
    return target;
}

QJsonObject ffprobe(const QString& path) {
    const QByteArray out = checkedRun(QStringLiteral("ffprobe"),
                                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                                       QStringLiteral("-show_streams"), QStringLiteral("-of"), QStringLiteral("json"), path});
    return QJsonDocument::fromJson(out).object();
}

} // namespace auralens::test
