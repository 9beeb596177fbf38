#include "common/TestSupport.h"
#include "settings/AppSettings.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace auralens;

namespace {

class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int count = 0;
        path = QDir(test::scratchDirectory()).filePath(QStringLiteral("settings-%1.json").arg(++count));
        defaults = std::make_unique<UserDefaults>(path);
    }
    QVariantMap onDisk() const { return UserDefaults(path).dictionary(); }

    QString path;
    std::unique_ptr<UserDefaults> defaults;
};

} // namespace

TEST_F(AppSettingsTest, AFreshAccountHasEveryDefaultAndNoKeys) {
    AppSettings settings(*defaults);
    EXPECT_EQ(settings.shortcut(), (Shortcut{49, 768, QStringLiteral("⇧⌘Space")}));
    EXPECT_TRUE(settings.autoplay());
    EXPECT_EQ(settings.startPosition(), StartPosition::beginning);
    EXPECT_FALSE(settings.normalizeLoudness());
    EXPECT_TRUE(settings.keepModificationDate());
    EXPECT_FALSE(settings.isRecordingShortcut());
    ASSERT_EQ(settings.audioExtensions().size(), 32);
    EXPECT_EQ(settings.audioExtensions().first(), QStringLiteral("mp3"));
    EXPECT_EQ(settings.audioExtensions().last(), QStringLiteral("s3m"));
    EXPECT_TRUE(onDisk().isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(AppSettingsTest, StoredValuesAreReadByTypeWithDefaultsForAnythingElse) {
    struct Case {
        const char* name;
        QVariantMap stored;
        std::function<void(const AppSettings&)> check;
    };
    const std::vector<Case> cases = {
        {"unknown start position", {{QStringLiteral("startPosition"), QStringLiteral("middle")}},
         [](const AppSettings& s) { EXPECT_EQ(s.startPosition(), StartPosition::beginning); }},
        {"one third", {{QStringLiteral("startPosition"), QStringLiteral("oneThird")}},
         [](const AppSettings& s) { EXPECT_EQ(s.startPosition(), StartPosition::oneThird); }},
        {"autoplay as text", {{QStringLiteral("autoplay"), QStringLiteral("false")}},
         [](const AppSettings& s) { EXPECT_TRUE(s.autoplay()); }},
        {"autoplay false", {{QStringLiteral("autoplay"), false}},
         [](const AppSettings& s) { EXPECT_FALSE(s.autoplay()); }},
        {"keep date as number", {{QStringLiteral("keepModificationDate"), qint64(0)}},
         [](const AppSettings& s) { EXPECT_TRUE(s.keepModificationDate()); }},
        {"normalize as number", {{QStringLiteral("normalizeLoudness"), qint64(1)}},
         [](const AppSettings& s) { EXPECT_TRUE(s.normalizeLoudness()); }},
        {"normalize as YES", {{QStringLiteral("normalizeLoudness"), QStringLiteral("YES")}},
         [](const AppSettings& s) { EXPECT_TRUE(s.normalizeLoudness()); }},
        {"shortcut without display",
         {{QStringLiteral("shortcutKeyCode"), qint64(0)}, {QStringLiteral("shortcutModifiers"), qint64(256)}},
         [](const AppSettings& s) { EXPECT_EQ(s.shortcut(), Shortcut::defaultShortcut()); }},
        {"shortcut display alone", {{QStringLiteral("shortcutDisplay"), QStringLiteral("⌘A")}},
         [](const AppSettings& s) { EXPECT_EQ(s.shortcut(), (Shortcut{0, 0, QStringLiteral("⌘A")})); }},
        {"shortcut whole",
         {{QStringLiteral("shortcutKeyCode"), qint64(0)},
          {QStringLiteral("shortcutModifiers"), qint64(0x100 | 0x800)},
          {QStringLiteral("shortcutDisplay"), QStringLiteral("⌥⌘A")}},
         [](const AppSettings& s) { EXPECT_EQ(s.shortcut(), (Shortcut{0, 0x900, QStringLiteral("⌥⌘A")})); }},
        {"empty extension list", {{QStringLiteral("audioExtensions"), QStringList{}}},
         [](const AppSettings& s) { EXPECT_TRUE(s.audioExtensions().isEmpty()); }},
        {"extensions not a list", {{QStringLiteral("audioExtensions"), QStringLiteral("mp3")}},
         [](const AppSettings& s) { EXPECT_EQ(s.audioExtensions(), AppSettings::defaultAudioExtensions()); }},
        {"extension list of numbers", {{QStringLiteral("audioExtensions"), QVariantList{qint64(1), qint64(2)}}},
         [](const AppSettings& s) { EXPECT_EQ(s.audioExtensions(), AppSettings::defaultAudioExtensions()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (auto it = c.stored.begin(); it != c.stored.end(); ++it)
            defaults->set(it.key(), it.value());
        const auto before = onDisk();
        AppSettings settings(*defaults);
        c.check(settings);
        EXPECT_EQ(onDisk(), before) << "loading must write nothing";
    }
}

TEST_F(AppSettingsTest, AssignmentsPublishAndWriteThrough) {
    AppSettings settings(*defaults);
    QStringList events;
    QObject::connect(&settings, &AppSettings::objectWillChange, [&] {
        events << QStringLiteral("will:") + (settings.autoplay() ? QStringLiteral("on") : QStringLiteral("off"));
    });
    QObject::connect(&settings, &AppSettings::autoplayChanged,
                     [&](bool value) { events << (value ? QStringLiteral("on") : QStringLiteral("off")); });
    settings.setAutoplay(false);
    EXPECT_EQ(events, (QStringList{QStringLiteral("will:on"), QStringLiteral("off")}));

    const Shortcut shortcut{0, 0x100 | 0x800, QStringLiteral("⌥⌘A")};
    settings.setShortcut(shortcut);
    settings.setStartPosition(StartPosition::oneThird);
    settings.setNormalizeLoudness(true);
    settings.setKeepModificationDate(false);
    settings.setAudioExtensions({QStringLiteral("flac")});
    QSignalSpy recording(&settings, &AppSettings::isRecordingShortcutChanged);
    settings.setIsRecordingShortcut(true);
    EXPECT_EQ(recording.count(), 1);

    const QVariantMap stored = onDisk();
    EXPECT_EQ(stored.value(QStringLiteral("shortcutKeyCode")), QVariant(qint64(0)));
    EXPECT_EQ(stored.value(QStringLiteral("shortcutModifiers")), QVariant(qint64(0x900)));
    EXPECT_EQ(stored.value(QStringLiteral("shortcutDisplay")), QVariant(QStringLiteral("⌥⌘A")));
    EXPECT_EQ(stored.value(QStringLiteral("autoplay")), QVariant(false));
    EXPECT_EQ(stored.value(QStringLiteral("startPosition")), QVariant(QStringLiteral("oneThird")));
    EXPECT_EQ(stored.value(QStringLiteral("normalizeLoudness")), QVariant(true));
    EXPECT_EQ(stored.value(QStringLiteral("keepModificationDate")), QVariant(false));
    EXPECT_EQ(stored.value(QStringLiteral("audioExtensions")), QVariant(QStringList{QStringLiteral("flac")}));
    EXPECT_FALSE(stored.contains(QStringLiteral("isRecordingShortcut")));
    EXPECT_EQ(stored.size(), 8);

    // A new instance reads back exactly what was written.
    AppSettings reloaded(*std::make_unique<UserDefaults>(path));
    EXPECT_EQ(reloaded.shortcut(), shortcut);
    EXPECT_FALSE(reloaded.autoplay());
    EXPECT_EQ(reloaded.startPosition(), StartPosition::oneThird);
    EXPECT_TRUE(reloaded.normalizeLoudness());
    EXPECT_FALSE(reloaded.keepModificationDate());
    EXPECT_EQ(reloaded.audioExtensions(), QStringList{QStringLiteral("flac")});
    EXPECT_FALSE(reloaded.isRecordingShortcut());
}

TEST_F(AppSettingsTest, TheStoreDoesNotRereadKeysChangedBehindItsBack) {
    AppSettings settings(*defaults);
    UserDefaults(path).set(QStringLiteral("autoplay"), false);
    EXPECT_TRUE(settings.autoplay());
}

TEST_F(AppSettingsTest, LegacyPreferencesAreCopiedOnceAndLeftInPlace) {
    const QString legacyPath = path + QStringLiteral(".legacy");
    UserDefaults legacy(legacyPath);
    legacy.set(QStringLiteral("autoplay"), false);
    legacy.set(QStringLiteral("didLaunchBefore"), true);
    legacy.set(QStringLiteral("fileNamePattern"), QStringLiteral("artistTitle"));
    defaults->set(QStringLiteral("autoplay"), true);

    AppSettings::migrateLegacyDefaults(*defaults, legacy);
    EXPECT_EQ(defaults->boolean(QStringLiteral("autoplay")), false);
    EXPECT_EQ(defaults->string(QStringLiteral("fileNamePattern")), QStringLiteral("artistTitle"));
    EXPECT_FALSE(AppSettings(*defaults).autoplay());
    EXPECT_EQ(UserDefaults(legacyPath).dictionary().size(), 3);

    // A second launch: "didLaunchBefore" exists now, so nothing is copied again.
    legacy.set(QStringLiteral("autoplay"), true);
    defaults->set(QStringLiteral("autoplay"), false);
    AppSettings::migrateLegacyDefaults(*defaults, legacy);
    EXPECT_EQ(defaults->boolean(QStringLiteral("autoplay")), false);
}

TEST_F(AppSettingsTest, NoLegacyDomainCopiesNothing) {
    UserDefaults missing(path + QStringLiteral(".none"));
    AppSettings::migrateLegacyDefaults(*defaults, missing);
    EXPECT_TRUE(onDisk().isEmpty());
    EXPECT_FALSE(missing.exists());
}
