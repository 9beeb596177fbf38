#include "ScratchBundle.h"

#include "TestSupport.h"
#include "support/Links.h"

#include <QDir>

namespace auralens::test {

QString scratchBundle(const QString& name, const QByteArray& info) {
    static int count = 0;
    const QString dir = QDir(scratchDirectory()).filePath(name + QString::number(++count));
    QDir().mkpath(dir);
    writeAll(QDir(dir).filePath(QStringLiteral("Info.json")), info);
    Links::setBundleDirectory(dir);
    return dir;
}

} // namespace auralens::test
