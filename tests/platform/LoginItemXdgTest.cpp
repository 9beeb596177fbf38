// Launch at login through the XDG autostart entry, read back by the desktop's own tools
// (desktop-file-validate, gio launch).
#ifdef AURALENS_PLATFORM_LINUX
#include "common/ScratchMount.h"
#include "common/TestSupport.h"

#include "platform/linux/LoginItemXdg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace auralens {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

QString freshFolder(const QString& name) {
    static int count = 0;
    const QString dir = QDir(test::scratchDirectory()).filePath(u"login-%1-%2"_s.arg(name).arg(++count));
    QDir().mkpath(dir);
    return dir;
}

TEST(LoginItemXdg, EntryLivesInTheConfigurationFolderOfTheEnvironment) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/some/where");
    EXPECT_EQ(LoginItemXdg(u"/usr/bin/auralens"_s).entryPath(),
              u"/some/where/autostart/com.tonewright.Auralens.desktop"_s);
    // A relative value is not a location.
    qputenv("XDG_CONFIG_HOME", "relative/path");
    EXPECT_EQ(LoginItemXdg(u"/usr/bin/auralens"_s).entryPath(),
              QDir::homePath() + u"/.config/autostart/com.tonewright.Auralens.desktop"_s);
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(LoginItemXdg(u"/usr/bin/auralens"_s).entryPath(),
              QDir::homePath() + u"/.config/autostart/com.tonewright.Auralens.desktop"_s);
    if (!saved.isNull()) qputenv("XDG_CONFIG_HOME", saved);
}

TEST(LoginItemXdg, ExecValueQuotesAndEscapesAsDesktopEntriesRead) {
    const QList<std::pair<QString, QString>> cases{
        {u"/usr/bin/auralens"_s, u"/usr/bin/auralens"_s},
        {u"/opt/My Apps/auralens"_s, u"\"/opt/My Apps/auralens\""_s},
        {u"/home/a/100%/auralens"_s, u"/home/a/100%%/auralens"_s},
        {u"/x/$HOME/`id`/\"q\"/auralens"_s, uR"("/x/\\$HOME/\\`id\\`/\\"q\\"/auralens")"_s},
        {u"/x/back\\slash"_s, uR"("/x/back\\\\slash")"_s},
        {u"/x/line\nbreak"_s, uR"("/x/line\nbreak")"_s},
    };
    for (const auto& [program, exec] : cases)
        EXPECT_EQ(LoginItemXdg::execValue(program), exec) << program.toStdString();
}

TEST(LoginItemXdg, TurningOnWritesAnEntryTheDesktopStartsAndOffRemovesIt) {
    const QString config = freshFolder(u"config"_s);
    // A program in a folder whose name needs every kind of quoting. (No "%": GLib looks for the program
    // before it turns "%%" back into "%", so no entry can start such a path there.)
    const QString programDir =
        QDir(freshFolder(u"programs"_s)).filePath(u"odd \"dir\" $HOME back\\slash (x) ~ `id`"_s);
    QDir().mkpath(programDir);
    const QString marker = QDir(config).filePath(u"started"_s);
    const QString program = QDir(programDir).filePath(u"start me.sh"_s);
    test::writeAll(program, u"#!/bin/sh\necho \"started:$#\" > '%1'\n"_s.arg(marker).toUtf8());
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    LoginItemXdg item(program, config);
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.setEnabled(true));
    EXPECT_TRUE(item.isEnabled());
    const QString entry = QDir(config).filePath(u"autostart/com.tonewright.Auralens.desktop"_s);
    ASSERT_EQ(item.entryPath(), entry);
    ASSERT_TRUE(QFileInfo::exists(entry));
    // No temporary file left beside it.
    EXPECT_EQ(QDir(QFileInfo(entry).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    if (test::haveProgram(u"desktop-file-validate"_s)) {
        const auto validated = test::run(u"desktop-file-validate"_s, {entry});
        EXPECT_TRUE(validated.ok()) << validated.standardOutput.toStdString()
                                    << validated.standardError.toStdString();
    }
    if (test::haveProgram(u"gio"_s)) {
        const auto launched = test::run(u"gio"_s, {u"launch"_s, entry});
        ASSERT_TRUE(launched.ok()) << launched.standardError.toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(marker); }, 10s));
        ASSERT_TRUE(test::waitUntil([&] { return test::readAll(marker) == "started:0\n"; }, 5s))
            << test::readAll(marker).toStdString();
    }

    ASSERT_TRUE(item.setEnabled(false));
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_FALSE(item.isEnabled());
    // Turning off what is already off is fine.
    EXPECT_TRUE(item.setEnabled(false));
}

TEST(LoginItemXdg, AHiddenEntryCountsAsOff) {
    const QString config = freshFolder(u"hidden"_s);
    LoginItemXdg item(u"/usr/bin/auralens"_s, config);
    QDir().mkpath(QFileInfo(item.entryPath()).path());
    struct Case {
        QByteArray content;
        bool enabled;
    };
    for (const Case& c :
         {Case{"[Desktop Entry]\nType=Application\nExec=auralens\n", true},
          Case{"[Desktop Entry]\nType=Application\nHidden=true\nExec=auralens\n", false},
          Case{"[Desktop Entry]\nHidden = true\n", false}, Case{"[Desktop Entry]\nHidden=false\n", true},
          Case{"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
          Case{"[Desktop Entry]\nExec=a\n[Desktop Action x]\nHidden=true\n", true}}) {
        test::writeAll(item.entryPath(), c.content);
        EXPECT_EQ(item.isEnabled(), c.enabled) << c.content.toStdString();
    }
    // Turning it on again replaces the hidden entry with a working one.
    test::writeAll(item.entryPath(), "[Desktop Entry]\nHidden=true\n");
    ASSERT_TRUE(item.setEnabled(true));
    EXPECT_TRUE(item.isEnabled());
}

TEST(LoginItemXdg, AReadOnlyConfigurationFolderRefusesAndReportsWhatHolds) {
    const QString source = freshFolder(u"readonly-source"_s);
    QDir().mkpath(QDir(source).filePath(u"autostart"_s));
    {
        auto view = test::ScratchMount::readOnlyView(source);
        if (!view.available()) GTEST_SKIP() << "needs root for a read-only mount";
        LoginItemXdg item(u"/usr/bin/auralens"_s, view.path());
        EXPECT_FALSE(item.setEnabled(true));
        EXPECT_FALSE(item.isEnabled());
    }
    // An entry that exists in a folder that cannot change: turning off fails, and it is still on.
    LoginItemXdg writer(u"/usr/bin/auralens"_s, source);
    ASSERT_TRUE(writer.setEnabled(true));
    auto view = test::ScratchMount::readOnlyView(source);
    ASSERT_TRUE(view.available());
    LoginItemXdg item(u"/usr/bin/auralens"_s, view.path());
    EXPECT_TRUE(item.isEnabled());
    EXPECT_FALSE(item.setEnabled(false));
    EXPECT_TRUE(item.isEnabled());
}

} // namespace
} // namespace auralens
#endif
