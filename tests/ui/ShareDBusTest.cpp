// The panel's share menu over the Linux share service, on a private session bus of its own (so that
// no installed file manager is started by D-Bus activation) with desktop tools that record how they
// were called: a file manager that answers ShowItems, xdg-email and xdg-open.
#include "PanelFixture.h"

#include "platform/linux/ShareLinux.h"
#include "ui/panel/TitlebarButtons.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMenu>
#include <QProcess>
#include <QToolButton>

namespace auralens::test {
namespace {

using namespace Qt::Literals::StringLiterals;

// A session bus without any activatable service. Started before the first test, so that the
// process's session-bus connection (made on first use) goes to it.
class PrivateBus : public ::testing::Environment {
public:
    void SetUp() override {
        const QString config = QDir(scratchFolder(u"private-bus"_s)).filePath(u"session.conf"_s);
        writeAll(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\""
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                         "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        daemon.start(u"dbus-daemon"_s, {u"--config-file="_s + config, u"--nofork"_s, u"--print-address=1"_s});
        ASSERT_TRUE(daemon.waitForStarted()) << "dbus-daemon is needed";
        ASSERT_TRUE(waitUntil([&] { return daemon.canReadLine(); }));
        address = QString::fromUtf8(daemon.readLine().trimmed());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }
    void TearDown() override {
        daemon.terminate();
        daemon.waitForFinished();
    }
    static inline QString address;
    QProcess daemon;
};

[[maybe_unused]] ::testing::Environment* const bus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// Answers org.freedesktop.FileManager1.ShowItems on a connection of its own, as a file manager does,
// and notes each call's arguments.
class StandInFileManager : public QDBusVirtualObject {
public:
    struct Call {
        QStringList uris;
        QString startupId;
    };
    StandInFileManager()
        : connection(QDBusConnection::connectToBus(PrivateBus::address, u"stand-in-file-manager"_s)) {
        registered = connection.registerVirtualObject(u"/org/freedesktop/FileManager1"_s, this) &&
                     connection.registerService(u"org.freedesktop.FileManager1"_s);
    }
    ~StandInFileManager() override {
        connection.unregisterService(u"org.freedesktop.FileManager1"_s);
        connection.unregisterObject(u"/org/freedesktop/FileManager1"_s);
        QDBusConnection::disconnectFromBus(u"stand-in-file-manager"_s);
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& from) override {
        if (message.interface() != u"org.freedesktop.FileManager1"_s || message.member() != u"ShowItems"_s ||
            message.signature() != u"ass"_s)
            return false;
        calls.append({message.arguments().at(0).toStringList(), message.arguments().at(1).toString()});
        from.send(message.createReply());
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    QDBusConnection connection;
    bool registered = false;
    QList<Call> calls;
};

// A desktop tool on PATH that writes its arguments (NUL-terminated) to <name>.args beside itself,
// says `complaint` on standard error and ends with `status`.
class FakeTools {
public:
    FakeTools() : folder(scratchFolder(u"fake-tools-%1"_s.arg(++instances))), savedPath(qgetenv("PATH")) {
        qputenv("PATH", (folder + u':' + QString::fromLocal8Bit(savedPath)).toLocal8Bit());
    }
    ~FakeTools() { qputenv("PATH", savedPath); }
    void add(const QString& name, int status = 0, const QString& complaint = {}) {
        const QString script = QDir(folder).filePath(name);
        writeAll(script, (u"#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.args.tmp\"\n"
                          "mv \"$0.args.tmp\" \"$0.args\"\n"_s +
                          (complaint.isEmpty() ? QString() : u"echo '%1' >&2\n"_s.arg(complaint)) +
                          u"exit %1\n"_s.arg(status))
                             .toUtf8());
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool ran(const QString& name) const { return QFile::exists(QDir(folder).filePath(name + u".args"_s)); }
    QStringList arguments(const QString& name) const {
        QByteArray data = readAll(QDir(folder).filePath(name + u".args"_s));
        data.chop(1);
        QStringList list;
        for (const QByteArray& piece : data.split('\0'))
            list.append(QString::fromUtf8(piece));
        return list;
    }
    // Only the fake tools are found from here on: one not added is missing.
    void hideSystemTools() { qputenv("PATH", folder.toLocal8Bit()); }

    static inline int instances = 0;
    QString folder;
    QByteArray savedPath;
};

class ShareDBus : public PanelFixture {
protected:
    ShareDBus() : PanelFixture(nullptr, &linuxShare) {}

    // Shows a copy of a small MP3 under `name` and chooses `item` from the share menu, as the user
    // does; the copy's path.
    QString choose(const QString& item, const QString& name) {
        const QString file = copyAs(untaggedMP3(), name);
        panel->show(file);
        ui::PanelToolbar* toolbar = panel->titlebarButtons()->toolbar();
        QAction* chosen = nullptr;
        if (toolbar && toolbar->shareButton() && toolbar->shareButton()->menu())
            for (QAction* action : toolbar->shareButton()->menu()->actions())
                if (action->text() == item) chosen = action;
        if (!chosen)
            ADD_FAILURE() << "no share item " << item.toStdString();
        else
            chosen->trigger();
        return file;
    }

    ShareLinux linuxShare;
};

TEST_F(ShareDBus, ShowInFolderHandsTheFileManagerExactlyTheFilesUri) {
    StandInFileManager fileManager;
    ASSERT_TRUE(fileManager.registered);
    FakeTools tools;
    tools.add(u"xdg-open"_s);
    for (const QString& name : awkwardFileNames) {
        SCOPED_TRACE(name.toStdString());
        fileManager.calls.clear();
        const QString file = choose(u"Show in Folder"_s, name);
        ASSERT_TRUE(waitUntil([&] { return !fileManager.calls.isEmpty(); }));
        spinFor(std::chrono::milliseconds(50));
        ASSERT_EQ(fileManager.calls.size(), 1);
        EXPECT_EQ(fileManager.calls.first().uris, QStringList{expectedFileUri(file)});
        EXPECT_EQ(QUrl(fileManager.calls.first().uris.value(0)).toLocalFile(), file);
    }
    // A file manager that answered needs no fallback and the user no alert.
    EXPECT_FALSE(tools.ran(u"xdg-open"_s));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(ShareDBus, ShowInFolderWithoutAFileManagerOpensTheFolder) {
    FakeTools tools;
    tools.add(u"xdg-open"_s);
    const QString file = choose(u"Show in Folder"_s, u"-folder test #1.mp3"_s);
    ASSERT_TRUE(waitUntil([&] { return tools.ran(u"xdg-open"_s); }));
    EXPECT_EQ(tools.arguments(u"xdg-open"_s), QStringList{QFileInfo(file).absolutePath()});
    spinFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(ShareDBus, SendByEmailAttachesTheFileByItsAbsolutePath) {
    FakeTools tools;
    tools.add(u"xdg-email"_s);
    for (const QString& name : awkwardFileNames) {
        SCOPED_TRACE(name.toStdString());
        QFile::remove(QDir(tools.folder).filePath(u"xdg-email.args"_s));
        const QString file = choose(u"Send by Email…"_s, name);
        ASSERT_TRUE(waitUntil([&] { return tools.ran(u"xdg-email"_s); }));
        // Two arguments, the path whole and starting with "/" so that no name reads as an option.
        EXPECT_EQ(tools.arguments(u"xdg-email"_s), (QStringList{u"--attach"_s, file}));
        EXPECT_TRUE(file.startsWith(u'/'));
    }
    spinFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(alerts.isEmpty());
}

// Without a file manager on the bus (the private bus has none), with the desktop tool failing or
// missing: the user is told which action failed and why.
TEST_F(ShareDBus, ShareActionsThatCannotBeDoneSayWhy) {
    struct Case {
        const char* what;
        QString item;
        QString tool;
        bool installed;
        int status;
        QString complaint;
        QString expectedMessage;
        QString expectedReason;
    };
    const QString show = u"Show in Folder"_s, mail = u"Send by Email…"_s;
    const QString shown = u"Couldn't show \"-folder test #1.mp3\" in its folder."_s;
    const QString mailed = u"Couldn't send \"-folder test #1.mp3\" by email."_s;
    const QString noFolder = u"No file manager answered, and the folder could not be opened: "_s;
    const QString noMail = u"No mail program could be started: "_s;
    const QList<Case> cases = {
        {"nothing opens folders", show, u"xdg-open"_s, true, 3,
         u"xdg-open: no method available for opening /x"_s, shown,
         noFolder + u"xdg-open: no method available for opening /x"_s},
        {"the folder opener fails silently",
         show,
         u"xdg-open"_s,
         true,
         4,
         {},
         shown,
         noFolder + u"xdg-open ended with status 4."_s},
        {"no folder opener installed",
         show,
         u"xdg-open"_s,
         false,
         0,
         {},
         shown,
         noFolder + u"xdg-open isn't installed (it comes with xdg-utils)."_s},
        {"no mail program", mail, u"xdg-email"_s, true, 3,
         u"xdg-email: no method available for opening mailto:"_s, mailed,
         noMail + u"xdg-email: no method available for opening mailto:"_s},
        {"mail fails silently",
         mail,
         u"xdg-email"_s,
         true,
         4,
         {},
         mailed,
         noMail + u"xdg-email ended with status 4."_s},
        {"xdg-email missing",
         mail,
         u"xdg-email"_s,
         false,
         0,
         {},
         mailed,
         noMail + u"xdg-email isn't installed (it comes with xdg-utils)."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is made before the system's tools are hidden: ffmpeg makes it.
        (void)untaggedMP3();
        FakeTools tools;
        if (c.installed)
            tools.add(c.tool, c.status, c.complaint);
        else
            tools.hideSystemTools();
        alerts.clear();
        choose(c.item, u"-folder test #1.mp3"_s);
        ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
        EXPECT_EQ(alerts.first().messageText, c.expectedMessage);
        EXPECT_EQ(alerts.first().informativeText, c.expectedReason);
        if (c.installed) {
            EXPECT_TRUE(tools.ran(c.tool));
        }
    }
}

} // namespace
} // namespace auralens::test
