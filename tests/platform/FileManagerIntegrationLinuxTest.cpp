#include "platform/linux/FileManagerIntegrationLinux.h"

#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace auralens;
using Integration = FileManagerIntegrationLinux;

namespace {

// A user's custom actions as Thunar writes them, with bytes an editor would not reproduce (a missing
// line end at the end, tabs, a non-ASCII name, a comment).
const QByteArray userUca = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!-- mine -->\n"
                           "<actions>\n"
                           "<action>\n"
                           "\t<icon>utilities-terminal</icon>\n"
                           "\t<name>Terminal hier öffnen</name>\n"
                           "\t<unique-id>1700000000000000-1</unique-id>\n"
                           "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
                           "\t<patterns>*</patterns>\n"
                           "\t<directories/>\n"
                           "</action>\n"
                           "   </actions>";
const QByteArray userAccels = "; thunar GtkAccelMap rc-file         -*- scheme -*-\n"
                              "; (gtk_accel_path \"<Actions>/ThunarWindow/new-tab\" \"<Primary>t\")\n"
                              "(gtk_accel_path \"<Actions>/ThunarActions/uca-action-1700000000000000-1\" "
                              "\"<Primary><Shift>t\")";

using test::readAll;

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    test::writeAll(path, bytes);
}

int countActions(const QByteArray& uca) {
    QXmlStreamReader xml(uca);
    int ours = 0;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QStringLiteral("unique-id") &&
            xml.readElementText() == QLatin1String(Integration::actionId))
            ++ours;
    return xml.hasError() ? -1 : ours;
}

Integration::Environment environmentIn(const QString& home) {
    Integration::Environment environment;
    environment.configHome = home + QStringLiteral("/.config");
    environment.dataHome = home + QStringLiteral("/.local/share");
    environment.executable = QStringLiteral("/opt/Auralens it's/auralens");
    environment.nautilusExtension =
        QStringLiteral(AURALENS_SOURCE_DIR "/resources/file-manager/auralens_nautilus.py");
    environment.audioExtensions = {QStringLiteral("mp3"), QStringLiteral("flac")};
    return environment;
}

} // namespace

TEST(FileManagerIntegrationLinuxTest, OurThunarEntriesComeAndGoWithoutTouchingTheUsersBytes) {
    const Integration integration(environmentIn(test::scratchFolder(QStringLiteral("fmint-merge"))));
    const QByteArray action = integration.ucaAction();
    const QByteArray line = Integration::acceleratorLine();
    struct Case {
        const char* what;
        QByteArray uca;
        QByteArray accels;
    };
    const Case cases[] = {
        {"the user's own files", userUca, userAccels},
        {"files with line ends everywhere", userUca + "\n", userAccels + "\n"},
        {"no files yet", {}, {}},
        {"an empty list", "<actions/>\n", "\n"},
    };
    for (const Case& c : cases) {
        QString error;
        const std::optional<QByteArray> uca = Integration::addUcaAction(c.uca, action, &error);
        ASSERT_TRUE(uca) << c.what << ": " << error.toStdString();
        EXPECT_EQ(countActions(*uca), 1) << c.what;
        const std::optional<QByteArray> accels = Integration::addAccelerator(c.accels, line, &error);
        ASSERT_TRUE(accels) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(accels->contains(line.trimmed())) << c.what;

        // Twice is once.
        EXPECT_EQ(Integration::addUcaAction(*uca, action, &error), uca) << c.what;
        EXPECT_EQ(Integration::addAccelerator(*accels, line, &error), accels) << c.what;

        // Taking ours out gives back what the user had (a file that did not exist stays empty).
        if (c.uca.contains("<action>")) {
            EXPECT_EQ(Integration::removeUcaAction(*uca, &error), c.uca) << c.what;
            EXPECT_EQ(Integration::removeAccelerator(*accels, &error), c.accels) << c.what;
        } else {
            EXPECT_EQ(countActions(*Integration::removeUcaAction(*uca, &error)), 0) << c.what;
            EXPECT_FALSE(Integration::removeAccelerator(*accels, &error)->contains("uca-action-com"))
                << c.what;
        }
    }

    // An older form of our action (another program path) is replaced, not added beside it.
    QByteArray older = *Integration::addUcaAction(userUca, action, nullptr);
    older.replace("/opt/Auralens", "/usr/bin/old");
    const QByteArray renewed = *Integration::addUcaAction(older, action, nullptr);
    EXPECT_EQ(countActions(renewed), 1);
    EXPECT_FALSE(renewed.contains("/usr/bin/old"));
    EXPECT_EQ(*Integration::removeUcaAction(renewed, nullptr), userUca);

    // The program path is one shell word even with a quote in it, and XML-escaped.
    EXPECT_TRUE(
        action.contains("<command>&#x27;/opt/Auralens it&#x27;\\&#x27;&#x27;s/auralens&#x27; %F</command>") ||
        action.contains("<command>'/opt/Auralens it'\\''s/auralens' %F</command>"))
        << action.toStdString();
}

TEST(FileManagerIntegrationLinuxTest, FilesThatDoNotParseAreRefused) {
    const QByteArray action =
        Integration(environmentIn(test::scratchFolder(QStringLiteral("fmint-refuse")))).ucaAction();
    const QByteArray ucaCases[] = {
        "<actions><action><name>cut",
        "<?xml version=\"1.0\"?>\n<menu><item/></menu>\n",
        "not xml at all",
        userUca.left(userUca.size() - 3),
    };
    for (const QByteArray& uca : ucaCases) {
        QString error;
        EXPECT_FALSE(Integration::addUcaAction(uca, action, &error)) << uca.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(Integration::removeUcaAction(uca, &error)) << uca.toStdString();
    }
    const QByteArray accelCases[] = {
        "(gtk_accel_path \"<Actions>/x\"",
        "(define x 1)\n",
        // The shortcut is the user's for something else already.
        "(gtk_accel_path \"<Actions>/ThunarWindow/mine\" \"<Primary><Alt>i\")\n",
    };
    for (const QByteArray& accels : accelCases) {
        QString error;
        EXPECT_FALSE(Integration::addAccelerator(accels, Integration::acceleratorLine(), &error))
            << accels.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(FileManagerIntegrationLinuxTest, InstallAndUninstallInAnAccount) {
    const QString home = test::scratchFolder(QStringLiteral("fmint-account"));
    const Integration integration(environmentIn(home));
    write(integration.ucaFile(), userUca);
    write(integration.accelsFile(), userAccels);

    const Integration::Report first = integration.install();
    ASSERT_TRUE(first.ok) << first.lines.join(u'\n').toStdString();
    EXPECT_EQ(readAll(integration.nautilusExtensionTarget()),
              readAll(QStringLiteral(AURALENS_SOURCE_DIR "/resources/file-manager/auralens_nautilus.py")));
    EXPECT_EQ(countActions(readAll(integration.ucaFile())), 1);
    // The user's files as they were are kept beside them.
    EXPECT_EQ(readAll(integration.ucaFile() + QStringLiteral(".auralens-backup")), userUca);
    EXPECT_EQ(readAll(integration.accelsFile() + QStringLiteral(".auralens-backup")), userAccels);
    // Every line names where.
    EXPECT_TRUE(first.lines.join(u'\n').contains(integration.nautilusExtensionTarget()));
    EXPECT_TRUE(first.lines.join(u'\n').contains(integration.ucaFile()));

    const QByteArray uca = readAll(integration.ucaFile());
    const Integration::Report second = integration.install();
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(readAll(integration.ucaFile()), uca);
    EXPECT_FALSE(second.lines.join(u'\n').contains(QStringLiteral("Installed")));

    const Integration::Report removed = integration.uninstall();
    ASSERT_TRUE(removed.ok) << removed.lines.join(u'\n').toStdString();
    EXPECT_FALSE(QFile::exists(integration.nautilusExtensionTarget()));
    EXPECT_EQ(readAll(integration.ucaFile()), userUca);
    EXPECT_EQ(readAll(integration.accelsFile()), userAccels);

    // A damaged file is refused and left exactly as it is; nothing else is half done to it.
    const QByteArray damaged = userUca.left(60);
    write(integration.ucaFile(), damaged);
    const Integration::Report refused = integration.install();
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.lines.join(u'\n').contains(integration.ucaFile()));
    EXPECT_EQ(readAll(integration.ucaFile()), damaged);
    EXPECT_EQ(readAll(integration.accelsFile()), userAccels);
    EXPECT_FALSE(integration.uninstall().ok);
    EXPECT_EQ(readAll(integration.ucaFile()), damaged);

    // A file of the same name that is not ours is not replaced or removed.
    write(integration.nautilusExtensionTarget(), "print('mine')\n");
    EXPECT_FALSE(integration.uninstall().ok);
    EXPECT_EQ(readAll(integration.nautilusExtensionTarget()), QByteArray("print('mine')\n"));
}
