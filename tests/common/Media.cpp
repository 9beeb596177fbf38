#include "Media.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace auralens::test {

QByteArray checkedRun(const QString& program, const QStringList& arguments) {
    const auto result = run(program, arguments, std::chrono::minutes(5));
    if (!result.ok())
        throw std::runtime_error(QString(program + u' ' + arguments.join(u' ')).toStdString() +
                                 " failed: " + result.standardError.toStdString());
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
    checkedRun(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-y"), QStringLiteral("-hide_banner"),
                                                     QStringLiteral("-loglevel"), QStringLiteral("error")} +
                                             arguments + QStringList{path});
    made.insert(fileName);
    return path;
}

QByteArray plainWav(int channels, int rate, qint64 frames,
                    const std::function<double(int channel, qint64 frame)>& sample) {
    const qint64 blockAlign = qint64(channels) * 2;
    QByteArray bytes("RIFF");
    const auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&](quint16 v) { bytes.append(char(v & 0xff)).append(char(v >> 8)); };
    u32(quint32(36 + frames * blockAlign));
    bytes.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(quint16(channels));
    u32(quint32(rate));
    u32(quint32(rate * blockAlign));
    u16(quint16(blockAlign));
    u16(16);
    bytes.append("data");
    u32(quint32(frames * blockAlign));
    if (!sample) return bytes.append(QByteArray(frames * blockAlign, '\0'));
    bytes.reserve(bytes.size() + frames * blockAlign);
    for (qint64 frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < channels; ++channel)
            u16(quint16(qint16(std::lround(std::clamp(sample(channel, frame), -1.0, 1.0) * 32767))));
    return bytes;
}

QString hugeTagFile(const QString& kind, int count) {
    static QMutex lock;
    QMutexLocker locker(&lock);
    const QString source = kind.startsWith(u"xiph") ? QStringLiteral("huge-tag-audio.flac")
                           : kind == u"mp4"         ? QStringLiteral("huge-tag-audio.m4a")
                                                    : QStringLiteral("huge-tag-audio.mp3");
    const QString path =
        QDir(scratchDirectory())
            .filePath(
                QStringLiteral("media/huge-%1-%2.%3").arg(kind).arg(count).arg(QFileInfo(source).suffix()));
    if (QFileInfo::exists(path)) return path;
    // Audio without tags of its own; the M4A keeps its moov after the audio, so the new tag moves
    // no chunk offsets.
    const QStringList untagged{QStringLiteral("-map_metadata"), QStringLiteral("-1"),
                               QStringLiteral("-fflags"),       QStringLiteral("+bitexact"),
                               QStringLiteral("-flags:a"),      QStringLiteral("+bitexact")};
    const QStringList codec =
        source.endsWith(u".mp3")   ? QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                                               QStringLiteral("-write_id3v2"), QStringLiteral("0")}
        : source.endsWith(u".m4a") ? QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")}
                                   : QStringList{};
    const QString audio = ffmpegGenerated(source, toneInput(2) + untagged + codec);
    checkedRun(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(AURALENS_SOURCE_DIR "/tests/common/huge_tags.py"), kind,
                QString::number(count), audio, path + u".part"});
    if (!QFile::rename(path + u".part", path))
        throw std::runtime_error("cannot rename " + path.toStdString());
    return path;
}

QString slowHeaderMP3() {
    return hugeTagFile(QStringLiteral("txxx"), 1000000);
}

QStringList toneInput(double seconds, int rate, int channels, int frequency) {
    QStringList args{
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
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
    const QByteArray out =
        checkedRun(QStringLiteral("ffprobe"),
                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                    QStringLiteral("-show_streams"), QStringLiteral("-of"), QStringLiteral("json"), path});
    return QJsonDocument::fromJson(out).object();
}

} // namespace auralens::test
