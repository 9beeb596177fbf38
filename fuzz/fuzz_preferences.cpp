// The preferences reader: a JSON document anyone with access to the user's folder may have edited.
#include "FuzzSupport.h"

#include "support/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace auralens;
    fuzz::application();
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Auralens.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    UserDefaults defaults(path);
    const QVariantMap all = defaults.dictionary();
    for (auto it = all.begin(); it != all.end(); ++it) {
        (void)defaults.boolValue(it.key());
        (void)defaults.integerValue(it.key());
        (void)defaults.date(it.key());
        (void)defaults.stringList(it.key());
        (void)defaults.number(it.key());
    }
    return 0;
}
