// GNOME's custom keybinding written for the user, read back by GNOME's own settings tool. The schemas
// come from the test (a machine without GNOME has none); the settings go to a key file of the test.
#include "common/TestSupport.h"

#include "platform/linux/DesktopShortcutLinux.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace auralens {
namespace {

using namespace Qt::Literals::StringLiterals;

QString gsettings(const QStringList& arguments) {
    QProcess process;
    process.start(u"gsettings"_s, arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(DesktopShortcutLinuxTest, AddsGnomesCustomKeybindingBesideTheUsersOwn) {
    if (QStandardPaths::findExecutable(u"glib-compile-schemas"_s).isEmpty() ||
        QStandardPaths::findExecutable(u"gsettings"_s).isEmpty())
        GTEST_SKIP() << "needs glib-compile-schemas and gsettings (libglib2.0-bin)";
    const QString root = QDir(test::scratchDirectory()).filePath(u"gnome-keybinding"_s);
    QDir(root).removeRecursively();
    const QString schemas = root + u"/schemas"_s;
    QDir().mkpath(schemas);
    const QString source = QStringLiteral(AURALENS_SOURCE_DIR "/tests/platform/gnome-schemas/");
    const QString file = u"org.gnome.settings-daemon.plugins.media-keys.gschema.xml"_s;
    ASSERT_TRUE(QFile::copy(source + file, schemas + u'/' + file));
    ASSERT_EQ(QProcess::execute(u"glib-compile-schemas"_s, {schemas}), 0);
    // Before GIO first looks: it reads these once per process.
    qputenv("GSETTINGS_SCHEMA_DIR", schemas.toUtf8());
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qputenv("XDG_CONFIG_HOME", (root + u"/config"_s).toUtf8());
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");

    const QString list = u"org.gnome.settings-daemon.plugins.media-keys"_s;
    const QString entry = u"org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:"_s +
                          QString::fromLatin1(DesktopShortcutLinux::gnomeEntryPath);
    const QString own = u"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/"_s;
    gsettings({u"set"_s, list, u"custom-keybindings"_s, u"['"_s + own + u"']"_s});

    DesktopShortcutLinux desktop(DesktopShortcut::Kind::desktopBinding, u"/opt/Auralens/auralens"_s);
    ASSERT_TRUE(desktop.canAddBinding());
    QString error;
    ASSERT_TRUE(
        desktop.addBinding({34, Shortcut::optionKey | Shortcut::commandKey, u"Alt+Super+I"_s}, &error))
        << qPrintable(error);
    EXPECT_EQ(gsettings({u"get"_s, list, u"custom-keybindings"_s}),
              u"['"_s + own + u"', '"_s + QString::fromLatin1(DesktopShortcutLinux::gnomeEntryPath) +
                  u"']"_s);
    EXPECT_EQ(gsettings({u"get"_s, entry, u"binding"_s}), u"'<Alt><Super>i'"_s);
    EXPECT_EQ(gsettings({u"get"_s, entry, u"command"_s}), u"\"'/opt/Auralens/auralens' --show-selection\""_s);

    // Again with another combination: the same entry changes, the list stays as it is.
    ASSERT_TRUE(desktop.addBinding({96, 0, u"F5"_s}, &error)) << qPrintable(error);
    EXPECT_EQ(gsettings({u"get"_s, entry, u"binding"_s}), u"'F5'"_s);
    EXPECT_EQ(gsettings({u"get"_s, list, u"custom-keybindings"_s}).count(u"auralens"_s), 1);
}

} // namespace auralens
