// Moving a copy started from Downloads or an unpacked archive into the applications folder: the
// offer, its suppression, the move with and without administrator rights, the relaunch line and
// the user's desktop entry. The desktop and the processes are recorded, the folders are temporary.
#include "common/FakeAlertPresenter.h"
#include "common/QtPrinters.h"
#include "common/TestSupport.h"

#include "common/BundleFixtures.h"

#include "platform/PrivilegedShell.h"
#ifdef AURALENS_PLATFORM_LINUX
#include "platform/linux/BundleSwapLinux.h"
#include "platform/linux/CodeSignatureSodium.h"
#endif
#include "support/UserDefaults.h"
#include "updates/AppMover.h"
#include "updates/BundleManifest.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace auralens {
namespace {

using namespace Qt::Literals::StringLiterals;

// Records the command and runs it without privileges (the test owns every folder), or answers as a
// dismissed prompt.
class RecordingShell : public PrivilegedShell {
public:
    Result run(const QString& command) const override {
        commands.append(command);
        if (dismiss) return {false, true, {}};
        const auto result = test::run(u"/bin/sh"_s, {u"-c"_s, command});
        return {result.ok(), false, QString::fromUtf8(result.standardError).trimmed(), result.exitCode};
    }
    mutable QStringList commands;
    bool dismiss = false;
};

class AppMoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int count = 0;
        root = QDir(test::scratchDirectory()).filePath(u"mover"_s + QString::number(++count));
        qputenv("XDG_DATA_HOME", QDir(root).filePath(u"data"_s).toUtf8());
        QDir().mkpath(QDir(root).filePath(u"data"_s));
        downloads = QDir(root).filePath(u"home/Downloads"_s);
        QDir().mkpath(downloads);
        source = QDir(downloads).filePath(u"Auralens"_s);
        QDir(source).mkpath(u"bin"_s);
        test::writeAll(
            QDir(source).filePath(u"Info.json"_s),
            R"({"CFBundleIdentifier":"com.tonewright.Auralens","CFBundleShortVersionString":"2.0",)"
            R"("CFBundleDisplayName":"Auralens","CFBundleExecutable":"bin/auralens","CFBundleIconFile":"auralens.svg"})");
        test::writeAll(QDir(source).filePath(u"bin/auralens"_s), "#!/bin/sh\n");
        QFile::setPermissions(QDir(source).filePath(u"bin/auralens"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        launched.clear();
        terminated = 0;
        alerts.alerts.clear();
        defaults = std::make_unique<UserDefaults>(QDir(root).filePath(u"defaults.json"_s));

        env.runningBundle = source;
        env.runningVersion = u"2.0"_s;
        env.displayName = u"Auralens"_s;
        env.userApplications = QDir(root).filePath(u"home/Applications"_s);
        env.systemApplications = QDir(root).filePath(u"opt"_s);
        env.downloads = downloads;
        env.desktopEntries = QDir(root).filePath(u"home/.local/share/applications"_s);
        env.defaults = defaults.get();
        env.alerts = &alerts;
        env.privilegedShell = shell;
#ifdef AURALENS_PLATFORM_LINUX
        env.swap = std::make_shared<BundleSwapLinux>();
#endif
        env.isWritable = [this](const QString& path) { return !readOnly.contains(path); };
        env.activateRunningCopy = [this](const QString& bundle) { return bundle == runningCopy; };
        env.startDetached = [this](const QString& program, const QStringList& arguments) {
            launched.append(QStringList{program} + arguments);
            return true;
        };
        env.terminate = [this] { ++terminated; };
        env.processId = 777;
    }

    QString root, downloads, source, runningCopy;
    QStringList readOnly;
    std::unique_ptr<UserDefaults> defaults;
    test::FakeAlertPresenter alerts;
    std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
    AppMover::Environment env;
    QList<QStringList> launched;
    int terminated = 0;
};

TEST_F(AppMoverTest, WhereTheBundleAlreadyBelongsThereIsNoOffer) {
    for (const QString& place : {QDir(env.userApplications).filePath(u"Auralens"_s),
                                 QDir(env.userApplications).filePath(u"Audio/Auralens"_s),
                                 QDir(env.systemApplications).filePath(u"Auralens"_s),
                                 QDir(root).filePath(u"elsewhere/Applications/Auralens"_s)}) {
        env.runningBundle = place;
        EXPECT_TRUE(AppMover::isInApplicationsFolder(place, env)) << place.toStdString();
        EXPECT_FALSE(AppMover::moveToApplicationsIfNeeded(env));
    }
    env.runningBundle.clear(); // run from a build tree: no bundle, no offer
    EXPECT_FALSE(AppMover::moveToApplicationsIfNeeded(env));
    EXPECT_TRUE(alerts.alerts.isEmpty());
    EXPECT_FALSE(
        AppMover::isInApplicationsFolder(QDir(root).filePath(u"home/Applications-old/Auralens"_s), env));
}

TEST_F(AppMoverTest, MovesFromDownloadsRelaunchesAndPointsTheDesktopEntryAtTheNewPlace) {
    EXPECT_TRUE(AppMover::moveToApplicationsIfNeeded(env));
    ASSERT_EQ(alerts.alerts.size(), 1);
    const Alert& offer = alerts.alerts[0];
    EXPECT_EQ(offer.messageText, u"Move to your applications folder?"_s);
    EXPECT_EQ(
        offer.informativeText,
        u"Auralens works best from an applications folder such as ~/Applications. It can move itself there "
        u"and relaunch. This will also keep your Downloads folder uncluttered."_s);
    EXPECT_EQ(offer.buttons.mid(0, 2), (QStringList{u"Move to ~/Applications"_s, u"Do Not Move"_s}));
    EXPECT_EQ(offer.suppressionButtonTitle, u"Do not show this message again"_s);

    const QString destination = QDir(env.userApplications).filePath(u"Auralens"_s);
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_TRUE(QFileInfo(QDir(destination).filePath(u"bin/auralens"_s)).isExecutable());
    EXPECT_TRUE(shell->commands.isEmpty());
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0], (QStringList{u"/bin/sh"_s, u"-c"_s,
                                        u"while kill -0 777 2>/dev/null; do sleep 0.2; done; '"_s +
                                            destination + u"/bin/auralens' </dev/null >/dev/null 2>&1 &"_s}));
    EXPECT_EQ(terminated, 1);

    const QByteArray entry =
        test::readAll(QDir(env.desktopEntries).filePath(u"com.tonewright.Auralens.desktop"_s));
    EXPECT_TRUE(
        entry.contains(QByteArray("\nExec=\"" + QFile::encodeName(destination) + "/bin/auralens\" %F\n")))
        << entry.toStdString();
    EXPECT_TRUE(entry.contains(QByteArray("\nIcon=" + QFile::encodeName(destination) + "/auralens.svg\n")));
    // Valid for the desktop without a single remark (a hint such as "shown twice in the menu" included).
    const auto validated =
        test::run(u"desktop-file-validate"_s,
                  {QDir(env.desktopEntries).filePath(u"com.tonewright.Auralens.desktop"_s)});
    EXPECT_TRUE(validated.ok() && validated.standardOutput.isEmpty() && validated.standardError.isEmpty())
        << validated.standardOutput.toStdString() << validated.standardError.toStdString();
}

#ifdef AURALENS_PLATFORM_LINUX
TEST_F(AppMoverTest, AnOldCopyAtTheDestinationGoesToTheTrashAndARunningOneIsActivatedInstead) {
    const QString destination = QDir(env.userApplications).filePath(u"Auralens"_s);
    QDir().mkpath(destination);
    test::writeAll(QDir(destination).filePath(u"Info.json"_s), "{\"old\":true}");
    EXPECT_TRUE(AppMover::moveToApplicationsIfNeeded(env));
    EXPECT_EQ(test::readAll(QDir(root).filePath(u"data/Trash/files/Auralens/Info.json"_s)), "{\"old\":true}");
    EXPECT_TRUE(test::readAll(QDir(destination).filePath(u"Info.json"_s)).contains("2.0"));

    // Started again from Downloads while the moved copy runs: activate that one, move nothing.
    SetUp();
    runningCopy = QDir(env.userApplications).filePath(u"Auralens"_s);
    EXPECT_TRUE(AppMover::moveToApplicationsIfNeeded(env));
    EXPECT_TRUE(QFileInfo::exists(source));
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(terminated, 1);
}
#endif

TEST_F(AppMoverTest, DoNotMoveWithTheCheckBoxSuppressesThisVersionAtThisPlaceOnly) {
    alerts.answer = 1;
    alerts.suppress = true;
    EXPECT_FALSE(AppMover::moveToApplicationsIfNeeded(env));
    EXPECT_FALSE(AppMover::moveToApplicationsIfNeeded(env));
    EXPECT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(defaults->string(u"appMoverIgnoreVersion"_s), u"2.0"_s);
    EXPECT_EQ(defaults->string(u"appMoverIgnorePath"_s), source);

    env.runningVersion = u"2.1"_s; // a newer version asks again
    alerts.suppress = false;
    EXPECT_FALSE(AppMover::moveToApplicationsIfNeeded(env));
    EXPECT_EQ(alerts.alerts.size(), 2);
    // Plain "Do Not Move" writes nothing, so the offer returns.
    EXPECT_FALSE(AppMover::moveToApplicationsIfNeeded(env));
    EXPECT_EQ(alerts.alerts.size(), 3);
    EXPECT_TRUE(QFileInfo::exists(source));
    EXPECT_TRUE(launched.isEmpty());
}

#ifdef AURALENS_PLATFORM_LINUX
TEST_F(AppMoverTest, AFolderTheUserCannotWriteAsksForAdministratorRights) {
    // A path with quotes and spaces must reach the shell as one word each. The bundle is a signed one
    // with its install helper; the recording shell runs the command without privileges.
    const QString odd = QDir(downloads).filePath(u"it's \"Auralens\" $x"_s);
    QDir(source).removeRecursively();
    test::makeBundle(odd, u"2.0"_s);
    const test::KeyPair key = test::makeKeyPair(QDir(root).filePath(u"keys"_s));
    ASSERT_TRUE(test::signBundle(odd, key));
    env.updatePublicKey = key.publicKey;
    env.signature = std::make_shared<CodeSignatureSodium>();
    env.runningBundle = odd;
    readOnly = {env.userApplications, QFileInfo(env.userApplications).path()};

    shell->dismiss = true;
    EXPECT_FALSE(AppMover::moveToApplicationsIfNeeded(env));
    ASSERT_EQ(alerts.alerts.size(), 2);
    EXPECT_TRUE(
        alerts.alerts[0].informativeText.endsWith(u"You'll be asked for an administrator password."_s));
    EXPECT_EQ(alerts.alerts[1].messageText, u"Couldn't move to the applications folder"_s);
    EXPECT_EQ(alerts.alerts[1].informativeText, u"Canceled."_s);
    EXPECT_TRUE(QFileInfo::exists(odd));
    EXPECT_TRUE(launched.isEmpty());

    shell->dismiss = false;
    QDir().mkpath(env.userApplications);
    EXPECT_TRUE(AppMover::moveToApplicationsIfNeeded(env));
    const QString destination = QDir(env.userApplications).filePath(u"it's \"Auralens\" $x"_s);
    EXPECT_EQ(shell->commands.last(),
              AppMover::privilegedInstallCommand(
                  odd, destination,
                  *BundleManifest::fileDigest(destination, QLatin1String(AppMover::installHelper)),
                  key.publicKey, u"com.tonewright.Auralens"_s, u"2.0"_s));
    EXPECT_TRUE(shell->commands.last().contains(u"it'\\''s"_s));
    EXPECT_FALSE(QFileInfo::exists(odd));
    EXPECT_TRUE(QFileInfo::exists(QDir(destination).filePath(u"bin/auralens"_s)));
    ASSERT_EQ(launched.size(), 1);
    EXPECT_TRUE(launched[0][2].contains(u"'"_s + QString(destination).replace(u"'"_s, u"'\\''"_s) +
                                        u"/bin/auralens'"_s));
}
#endif

TEST_F(AppMoverTest, InstallingForAllUsersGoesToTheSystemFolder) {
    alerts.answer = 2;
    EXPECT_TRUE(AppMover::moveToApplicationsIfNeeded(env));
    EXPECT_TRUE(QFileInfo::exists(QDir(env.systemApplications).filePath(u"Auralens/bin/auralens"_s)));
    EXPECT_EQ(alerts.alerts[0].buttons.value(2), u"Install for All Users in "_s + env.systemApplications);
}

} // namespace
} // namespace auralens
