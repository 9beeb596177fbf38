#pragma once

// The tag writer's test corpus: audio files in many formats, tagged by outside tools
// (python3-mutagen, eyeD3, metaflac, vorbiscomment, opusenc, ffmpeg), and an outside reader that
// reports every tag field and picture of a file, so write tests never trust our own reading alone.
// Header-only: the script lives beside this file in the source tree.

#include "Media.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>

namespace auralens::test {

inline QString tagCorpusScript() {
    return QStringLiteral(AURALENS_SOURCE_DIR "/tests/common/tag_corpus.py");
}

// The folder holding the corpus (made once per test process) and the cover images front.jpg,
// back.png, new.jpg and other.png.
inline QString tagCorpus() {
    static QMutex lock;
    static QString folder;
    QMutexLocker locker(&lock);
    if (folder.isEmpty()) {
        // Made once per build tree and script version, shared by the test processes (ctest runs each
        // test in a process of its own); tests only ever write to copies.
        const QByteArray script = readAll(tagCorpusScript());
        const QString dir =
            QStringLiteral(AURALENS_BINARY_DIR "/tests/tag-corpus-") +
            QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha1).toHex().left(12));
        QLockFile making(dir + QStringLiteral(".lock"));
        making.setStaleLockTime(0);
        making.lock();
        const QString done = QDir(dir).filePath(QStringLiteral(".complete"));
        if (!QFileInfo::exists(done)) {
            QDir(dir).removeRecursively();
            checkedRun(QStringLiteral("/usr/bin/python3"), {tagCorpusScript(), QStringLiteral("make"), dir});
            writeAll(done, "made by tag_corpus.py\n");
        }
        folder = dir;
    }
    return folder;
}

inline QString corpusFile(const QString& name) {
    return QDir(tagCorpus()).filePath(name);
}

// Per path: {"fields": {"kind:key": [values]}, "pictures": [{"sha": …, "front": bool}],
// "audio": MD5 of the first audio stream as FFmpeg decodes it}.
inline QJsonObject outsideDump(const QStringList& paths) {
    const QByteArray out = checkedRun(QStringLiteral("/usr/bin/python3"),
                                      QStringList{tagCorpusScript(), QStringLiteral("dump")} + paths);
    return QJsonDocument::fromJson(out).object();
}

} // namespace auralens::test
