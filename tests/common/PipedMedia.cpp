#include "PipedMedia.h"

#include "Media.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>

namespace auralens::test {

QString pipedFlac(const QString& fileName, double seconds) {
    const QString path = QDir(scratchDirectory()).filePath(fileName);
    if (QFileInfo(path).size() > 0) return path;
    checkedRun(QStringLiteral("sh"),
               {QStringLiteral("-c"),
                QStringLiteral("ffmpeg -v error -y -f lavfi -i sine=duration=%1 -f flac - > '%2'")
                    .arg(seconds)
                    .arg(path)});
    return path;
}

} // namespace auralens::test
