// The main() of every core test program: a Qt application object (the main queue needs its event
// loop) and preferences kept in a scratch folder so no test touches the user's own.
#include "TestSupport.h"

#include "support/UserDefaults.h"

#include <QDir>
#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString config = QDir(auralens::test::scratchDirectory()).filePath(QStringLiteral("config"));
    QDir().mkpath(config);
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    qputenv("XDG_CACHE_HOME", QDir(auralens::test::scratchDirectory()).filePath(QStringLiteral("cache")).toUtf8());
    auralens::UserDefaults::setRootDirectory(config);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The scratch folder lives as long as the process; remove it here rather than in a static
    // destructor, which could run while another static still writes into it.
    QDir(auralens::test::scratchDirectory()).removeRecursively();
    return result;
}
