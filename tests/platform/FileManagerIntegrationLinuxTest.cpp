#include "platform/linux/FileManagerIntegrationLinux.h"

#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

namespace {

// The command element of our action in a custom-actions file.
QString commandOf(const QByteArray& uca) {
    QXmlStreamReader xml(uca);
    QString command;
    bool ours = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QStringLiteral("action")) ours = false;
        if (xml.name() == QStringLiteral("unique-id"))
            ours = xml.readElementText() == QLatin1String(Integration::actionId);
        if (xml.name() == QStringLiteral("command")) {
            const QString text = xml.readElementText();
            if (ours || command.isEmpty()) command = text;
        }
    }
    return command;
}

// Thunar's expansion of a custom action's command, as its manual describes it: each %-code is replaced
// anywhere in the command (quoted or not) by the selected files, every file quoted for the shell alone,
// "%%" by "%"; the result is run by the shell.
QString expandAsThunarDoes(const QString& command, const QStringList& files) {
    auto quoted = [](const QString& word) {
        QString result(QLatin1Char('\''));
        result += QString(word).replace(u'\'', QStringLiteral("'\\''"));
        result += QLatin1Char('\'');
        return result;
    };
    QStringList all;
    for (const QString& file : files)
        all << quoted(file);
    QString result;
    for (qsizetype i = 0; i < command.size(); ++i) {
        if (command[i] != u'%' || i + 1 == command.size()) {
            result += command[i];
            continue;
        }
        const QChar code = command[++i];
        if (code == u'%')
            result += u'%';
        else if (code == u'f' || code == u'u')
            result += all.value(0);
        else if (code == u'F' || code == u'U')
            result += all.join(u' ');
        else if (code == u'd' || code == u'D')
            result += quoted(QFileInfo(files.value(0)).absolutePath());
        else if (code == u'n' || code == u'N')
            result += quoted(QFileInfo(files.value(0)).fileName());
        else
            result += u'%' + code;
    }
    return result;
}

} // namespace

// Wherever the program is installed, the action runs it on the selected files and nothing else: a
// %-code in a folder's name is not expanded, and a file name never becomes shell code.
TEST(FileManagerIntegrationLinuxTest, TheActionRunsTheProgramOnTheFilesWhateverThePaths) {
    const QString home = test::scratchFolder(QStringLiteral("fmint-percent"));
    const QString witness = home + QStringLiteral("/INJECTED");
    const QStringList files{home + QStringLiteral("/01 $(touch ") + witness + QStringLiteral(").mp3"),
                            home + QStringLiteral("/02 it's;touch ") + witness + QStringLiteral(".flac"),
                            home + QStringLiteral("/03 100%F `touch ") + witness + QStringLiteral("`.mp3")};
    const QString programs[] = {
        QStringLiteral("/opt/Auralens 100%F/auralens"),
        QStringLiteral("/home/u/%f%u%d%n%%/bin/auralens"),
        QStringLiteral("/opt/it's 50%/auralens"),
        QStringLiteral("/usr/bin/auralens"),
    };
    for (const QString& executable : programs) {
        Integration::Environment environment = environmentIn(home);
        environment.executable = executable;
        const Integration integration(environment);
        QFile::remove(integration.ucaFile());
        ASSERT_TRUE(integration.install().ok) << executable.toStdString();
        const QString command = commandOf(test::readAll(integration.ucaFile()));
        ASSERT_FALSE(command.isEmpty());
        // What the shell makes of the expanded command: its words, printed one per line by the shell itself.
        const test::ProcessResult words = test::run(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("printf '%s\\n' ") + expandAsThunarDoes(command, files)});
        ASSERT_TRUE(words.ok()) << command.toStdString() << "\n" << words.standardError.toStdString();
        EXPECT_EQ(QString::fromUtf8(words.standardOutput).split(u'\n', Qt::SkipEmptyParts),
                  QStringList{executable} + files)
            << command.toStdString();
        EXPECT_FALSE(QFile::exists(witness)) << command.toStdString();
    }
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
    // The user's files are private; so must their copies be.
    const QFile::Permissions privateMode =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    for (const QString& file : {integration.ucaFile(), integration.accelsFile()})
        ASSERT_TRUE(QFile::setPermissions(file, privateMode));
    // A copy left by an earlier version, readable by everyone.
    write(integration.ucaFile() + QStringLiteral(".auralens-backup"), "old");
    QFile::setPermissions(integration.ucaFile() + QStringLiteral(".auralens-backup"),
                          QFile::Permissions(0x6644));

    const Integration::Report first = integration.install();
    ASSERT_TRUE(first.ok) << first.lines.join(u'\n').toStdString();
    EXPECT_EQ(readAll(integration.nautilusExtensionTarget()),
              readAll(QStringLiteral(AURALENS_SOURCE_DIR "/resources/file-manager/auralens_nautilus.py")));
    EXPECT_EQ(countActions(readAll(integration.ucaFile())), 1);
    // The user's files as they were are kept beside them.
    EXPECT_EQ(readAll(integration.ucaFile() + QStringLiteral(".auralens-backup")), userUca);
    EXPECT_EQ(readAll(integration.accelsFile() + QStringLiteral(".auralens-backup")), userAccels);
    for (const QString& file : {integration.ucaFile(), integration.accelsFile()}) {
        EXPECT_EQ(QFileInfo(file).permissions(), privateMode) << file.toStdString();
        EXPECT_EQ(QFileInfo(file + QStringLiteral(".auralens-backup")).permissions(), privateMode)
            << file.toStdString();
    }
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
    // The copies still hold the user's own bytes, not the files with our entries in them, and are as
    // private as before.
    for (const auto& [file, bytes] :
         {std::pair{integration.ucaFile(), userUca}, std::pair{integration.accelsFile(), userAccels}}) {
        EXPECT_EQ(readAll(file + QStringLiteral(".auralens-backup")), bytes) << file.toStdString();
        EXPECT_EQ(QFileInfo(file).permissions(), privateMode) << file.toStdString();
        EXPECT_EQ(QFileInfo(file + QStringLiteral(".auralens-backup")).permissions(), privateMode)
            << file.toStdString();
    }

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
