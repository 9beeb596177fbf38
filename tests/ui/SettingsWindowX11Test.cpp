// The real settings and about windows on a real X server, driven with QTest; preferences are read
// back from the file on disk.
#include "common/LocalHttpServer.h"
#include "common/ScratchMount.h"
#include "common/TestSupport.h"

#include "analytics/Analytics.h"
#include "platform/DesktopShortcut.h"
#include "platform/URLSession.h"
#include "settings/AppSettings.h"
#include "support/Links.h"
#include "support/Localizer.h"
#include "support/UserDefaults.h"
#include "ui/about/AboutPanel.h"
#include "ui/about/AppIcon.h"
#include "ui/common/Screenshot.h"
#include "ui/settings/ExtensionsField.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/settings/ShortcutRecorder.h"
#include "updates/Updater.h"

#ifdef AURALENS_PLATFORM_LINUX
#include "platform/linux/LoginItemXdg.h"
#include "platform/linux/WindowActivationX11.h"
#endif

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTranslator>
#include <QUrlQuery>
#include <QWindow>

#include <gtest/gtest.h>

namespace auralens::ui {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

const Localizer& german() {
    static const Localizer localizer = [] {
        auto translator = std::make_shared<QTranslator>();
        if (!translator->load(QLocale(QLocale::German), u"auralens"_s, u"_"_s, u":/i18n"_s))
            throw std::runtime_error("no German translations");
        return Localizer(QLocale(QLocale::German), translator);
    }();
    return localizer;
}

// English as users see it.
const Localizer& english() {
    static const Localizer localizer = Localizer::forLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    return localizer;
}

// Clicks a switch on its box: the row beside a short text is not part of the button.
void click(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

QString screenshots() {
    return QStringLiteral(AURALENS_BINARY_DIR "/screenshots");
}

QJsonObject stored(const QString& path) {
    return QJsonDocument::fromJson(test::readAll(path)).object();
}

class SettingsWindowTest : public ::testing::Test {
protected:
    SettingsWindowTest()
        : path(QDir(test::scratchDirectory()).filePath(u"settings-window-%1.json"_s.arg(++instances))) {}

    // Everything over the preferences file as it is now.
    void open(const Localizer& localizer = english()) {
        defaults = std::make_unique<UserDefaults>(path);
        settings = std::make_unique<AppSettings>(*defaults);
        updater = std::make_unique<Updater>(*defaults, URLSession::shared());
        Analytics::Configuration configuration;
        configuration.measurementID = u"G-TEST"_s;
        configuration.apiSecret = u"secret"_s;
        configuration.collectEndpoint = server.url(u"/mp/collect"_s);
        configuration.addressServices = {server.url(u"/ip"_s)};
        configuration.lookupTimeout = 1500ms;
        analytics = std::make_unique<Analytics>(*defaults, URLSession::shared(), configuration);
        SettingsEnvironment environment;
        environment.settings = settings.get();
        environment.updater = updater.get();
        environment.analytics = analytics.get();
        environment.localizer = &localizer;
        environment.desktopShortcut = desktopShortcut;
        environment.defaults = defaults.get();
#ifdef AURALENS_PLATFORM_LINUX
        if (!configHome.isEmpty()) {
            loginItem = std::make_unique<LoginItemXdg>(u"/usr/bin/auralens"_s, configHome);
            environment.loginItem = loginItem.get();
        }
        environment.activation = &activation;
#endif
        controller = std::make_unique<SettingsWindowController>(environment);
        controller->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    }

    void TearDown() override {
        controller.reset();
        analytics.reset();
    }

    SettingsWindow& window() {
        return *controller->window();
    }
    QJsonObject file() const {
        return stored(path);
    }

    static inline int instances = 0;
    QString path;
    QString configHome;
    test::LocalHttpServer server;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<Analytics> analytics;
#ifdef AURALENS_PLATFORM_LINUX
    std::unique_ptr<LoginItemXdg> loginItem;
    WindowActivationX11 activation;
#endif
    std::unique_ptr<SettingsWindowController> controller;
    DesktopShortcut* desktopShortcut = nullptr;
};

// A desktop as the settings window sees it: where the key is, and a GNOME binding written on request.
class FakeDesktopShortcut : public DesktopShortcut {
public:
    Kind kindValue = Kind::desktopBinding;
    QString assigned;
    QList<Shortcut> added;
    Kind kind() const override { return kindValue; }
    QString assignedTrigger() const override { return assigned; }
    QString command() const override { return u"/usr/bin/auralens --show-selection"_s; }
    bool canAddBinding() const override { return true; }
    bool addBinding(const Shortcut& shortcut, QString*) override {
        added << shortcut;
        return true;
    }
};

TEST_F(SettingsWindowTest, ExtensionsFieldParsesStoresAndResets) {
    open();
    ExtensionsField& field = *window().extensionsField();
    QPlainTextEdit& editor = *field.editor();
    EXPECT_FALSE(field.resetButton()->isVisible());
    EXPECT_EQ(editor.toPlainText(), AppSettings::defaultAudioExtensions().join(u' '));

    // Clearing leaves the list as it was, and writes nothing.
    editor.selectAll();
    QTest::keyClick(&editor, Qt::Key_Backspace);
    EXPECT_TRUE(editor.toPlainText().isEmpty());
    EXPECT_EQ(settings->audioExtensions(), AppSettings::defaultAudioExtensions());
    EXPECT_FALSE(file().contains(u"audioExtensions"_s));

    QTest::keyClicks(&editor, u".MP3, flac;;  .ogg"_s);
    const QStringList typed{u"mp3"_s, u"flac"_s, u"ogg"_s};
    EXPECT_EQ(settings->audioExtensions(), typed);
    EXPECT_EQ(file().value(u"audioExtensions"_s).toVariant().toStringList(), typed);
    EXPECT_TRUE(field.resetButton()->isVisible());

    // Clearing again keeps the typed list.
    editor.selectAll();
    QTest::keyClick(&editor, Qt::Key_Delete);
    EXPECT_EQ(settings->audioExtensions(), typed);

    QTest::mouseClick(field.resetButton(), Qt::LeftButton);
    EXPECT_EQ(settings->audioExtensions(), AppSettings::defaultAudioExtensions());
    EXPECT_EQ(file().value(u"audioExtensions"_s).toVariant().toStringList(),
              AppSettings::defaultAudioExtensions());
    EXPECT_EQ(editor.toPlainText(), AppSettings::defaultAudioExtensions().join(u' '));
    EXPECT_FALSE(field.resetButton()->isVisible());
}

// The whole default list is shown when the window first opens, in both languages (the field's width
// is known only once the window is laid out): no scroll bar, no line cut at the bottom.
TEST_F(SettingsWindowTest, ExtensionsFieldShowsTheWholeListOnFirstShow) {
    for (const Localizer* localizer : {&english(), &german()}) {
        controller.reset();
        open(*localizer);
        if (HasFatalFailure()) return;
        QPlainTextEdit& editor = *window().extensionsField()->editor();
        QScrollBar* scroller = editor.verticalScrollBar();
        EXPECT_TRUE(test::waitUntil([&] {
            return editor.isVisible() && scroller->maximum() == 0 && !scroller->isVisible();
        })) << localizer->locale().name().toStdString()
            << ": the field scrolls by " << scroller->maximum() << " lines at " << editor.height() << " px";
        // Every line of the laid-out text lies inside the field.
        const QRectF last =
            editor.document()->documentLayout()->blockBoundingRect(editor.document()->lastBlock());
        EXPECT_LE(last.bottom(), editor.viewport()->height()) << localizer->locale().name().toStdString();
        EXPECT_EQ(scroller->value(), 0);
        EXPECT_FALSE(looksBlank(saveScreenshot(&window(), screenshots(),
                                               u"settings-first-show-"_s + localizer->locale().name())));
    }
}

TEST(ExtensionsFieldParse, SplitsLowerCasesAndDropsDots) {
    const QList<std::pair<QString, QStringList>> cases{
        {u".MP3, flac;;  .ogg"_s, {u"mp3"_s, u"flac"_s, u"ogg"_s}},
        {u"..wav\tAIFF\nm4a\r\n"_s, {u"wav"_s, u"aiff"_s, u"m4a"_s}},
        {u" . .. , ;"_s, {}},
        {u""_s, {}},
        {u"tar.gz"_s, {u"tar.gz"_s}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ExtensionsField::parse(text), expected) << text.toStdString();
}

TEST_F(SettingsWindowTest, RecorderCancelsRefusesAndStores) {
    open();
    ShortcutRecorder& recorder = *window().shortcutRecorder();
    EXPECT_EQ(recorder.text(), u"Shift+Super+Space"_s);
    EXPECT_GE(recorder.width(), ShortcutRecorder::minimumWidth);

    QTest::mouseClick(&recorder, Qt::LeftButton);
    EXPECT_TRUE(settings->isRecordingShortcut());
    EXPECT_EQ(recorder.text(), u"Press a shortcut…"_s);
    QTest::keyClick(&recorder, Qt::Key_Escape);
    EXPECT_FALSE(settings->isRecordingShortcut());
    EXPECT_EQ(settings->shortcut(), Shortcut::defaultShortcut());
    EXPECT_FALSE(file().contains(u"shortcutDisplay"_s));

    QTest::mouseClick(&recorder, Qt::LeftButton);
    QTest::keyClick(&recorder, Qt::Key_A, Qt::ShiftModifier);
    EXPECT_TRUE(recorder.isRejected());
    EXPECT_EQ(recorder.text(), u"Add Super, Alt or Ctrl"_s);
    EXPECT_GT(recorder.palette().color(QPalette::ButtonText).red(), 180);
    EXPECT_LT(recorder.palette().color(QPalette::ButtonText).green(), 80);
    EXPECT_TRUE(settings->isRecordingShortcut());
    // A modifier on its own is part of a combination still being pressed.
    QTest::keyClick(&recorder, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(settings->isRecordingShortcut());
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.isRejected(); }, 3s));
    EXPECT_EQ(recorder.text(), u"Press a shortcut…"_s);
    EXPECT_TRUE(settings->isRecordingShortcut());

    QTest::keyClick(&recorder, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(settings->isRecordingShortcut());
    EXPECT_EQ(settings->shortcut(), (Shortcut{40, 0x1800, u"Ctrl+Alt+K"_s}));
    EXPECT_EQ(recorder.text(), u"Ctrl+Alt+K"_s);
    const QJsonObject saved = file();
    EXPECT_EQ(saved.value(u"shortcutKeyCode"_s).toInt(), 40);
    EXPECT_EQ(saved.value(u"shortcutModifiers"_s).toInt(), 0x1800);
    EXPECT_EQ(saved.value(u"shortcutDisplay"_s).toString(), u"Ctrl+Alt+K"_s);

    // A function key needs no modifier; Super is the command key.
    QTest::mouseClick(&recorder, Qt::LeftButton);
    QTest::keyClick(&recorder, Qt::Key_F5);
    EXPECT_EQ(settings->shortcut(), (Shortcut{96, 0, u"F5"_s}));
    QTest::mouseClick(&recorder, Qt::LeftButton);
    QTest::keyClick(&recorder, Qt::Key_Up,
                    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    EXPECT_EQ(settings->shortcut(), (Shortcut{126, 0x1B00, u"Ctrl+Alt+Shift+Super+↑"_s}));
    EXPECT_EQ(recorder.text(), u"Ctrl+Alt+Shift+Super+↑"_s);

    // Closing the window while recording gives the global shortcut back.
    QTest::mouseClick(&recorder, Qt::LeftButton);
    EXPECT_TRUE(settings->isRecordingShortcut());
    window().close();
    EXPECT_FALSE(settings->isRecordingShortcut());
}

TEST_F(SettingsWindowTest, EveryControlWritesItsKeyAtOnce) {
    open();
    struct Case {
        QCheckBox* toggle;
        QString key;
    };
    for (const Case& c : {Case{window().autoplayToggle(), u"autoplay"_s},
                          Case{window().normalizeToggle(), u"normalizeLoudness"_s},
                          Case{window().keepDateToggle(), u"keepModificationDate"_s},
                          Case{window().updatesToggle(), u"checkForUpdates"_s},
                          Case{window().statisticsToggle(), u"sendStatistics"_s}}) {
        const bool before = c.toggle->isChecked();
        EXPECT_FALSE(file().contains(c.key)) << c.key.toStdString();
        click(c.toggle);
        ASSERT_TRUE(file().value(c.key).isBool()) << c.key.toStdString();
        EXPECT_EQ(file().value(c.key).toBool(), !before) << c.key.toStdString();
        click(c.toggle);
        EXPECT_EQ(file().value(c.key).toBool(), before) << c.key.toStdString();
    }
    EXPECT_FALSE(updater->checksAutomatically() == false);

    window().startPositionPicker()->setCurrentIndex(1);
    EXPECT_EQ(file().value(u"startPosition"_s).toString(), u"oneThird"_s);
    EXPECT_EQ(settings->startPosition(), StartPosition::oneThird);

    // A change made elsewhere shows in the window.
    settings->setAutoplay(false);
    EXPECT_FALSE(window().autoplayToggle()->isChecked());
}

TEST_F(SettingsWindowTest, StatisticsOffSendsNothingFurther) {
    // The address service never answers, so the first event waits for the lookup's time-out.
    test::LocalHttpServer::Response hanging;
    hanging.hang = true;
    server.respond(u"/ip"_s, hanging);
    server.respond(u"/mp/collect"_s, {204, {}});
    open();
    analytics->track(u"app_start"_s);
    ASSERT_TRUE(test::waitUntil([&] { return !server.requests(u"/ip"_s).isEmpty(); }));

    click(window().statisticsToggle());
    EXPECT_FALSE(window().statisticsToggle()->isChecked());
    EXPECT_EQ(file().value(u"sendStatistics"_s), QJsonValue(false));
    analytics->track(u"app_panel"_s);
    analytics->trackPanelOpen();
    test::spinFor(2500ms); // past the lookup's time-out
    EXPECT_TRUE(server.requests(u"/mp/collect"_s).isEmpty());

    // On again: the server does count what is sent.
    click(window().statisticsToggle());
    analytics->track(u"app_panel"_s);
    EXPECT_TRUE(test::waitUntil([&] { return server.requests(u"/mp/collect"_s).size() == 1; }));
    test::spinFor(300ms);
    EXPECT_EQ(server.requests(u"/mp/collect"_s).size(), 1);
}

#ifdef AURALENS_PLATFORM_LINUX
TEST_F(SettingsWindowTest, LaunchAtLoginWritesTheAutostartEntryAndSnapsBackWhenRefused) {
    configHome = QDir(test::scratchDirectory()).filePath(u"login-config-%1"_s.arg(instances));
    QDir().mkpath(configHome);
    open();
    QCheckBox& toggle = *window().launchAtLoginToggle();
    const QString entry = QDir(configHome).filePath(u"autostart/com.tonewright.Auralens.desktop"_s);
    EXPECT_TRUE(toggle.isEnabled());
    EXPECT_FALSE(toggle.isChecked());
    click(&toggle);
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(test::readAll(entry).contains("Exec=/usr/bin/auralens\n"));
    click(&toggle);
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_FALSE(QFile::exists(entry));

    // A folder that cannot be written: the switch returns to off.
    auto readOnly = test::ScratchMount::readOnlyView(configHome);
    if (!readOnly.available()) GTEST_SKIP() << "needs root for a read-only mount";
    controller.reset();
    configHome = readOnly.path();
    open();
    QCheckBox& refused = *window().launchAtLoginToggle();
    click(&refused);
    EXPECT_FALSE(refused.isChecked());
    EXPECT_FALSE(QFile::exists(readOnly.filePath(u"autostart/com.tonewright.Auralens.desktop"_s)));
}
#endif

TEST_F(SettingsWindowTest, ShowingTwiceGivesOneWindowOnTheCurrentDesktop) {
    open();
    SettingsWindow* first = controller->window();
    const QPoint moved = first->pos() + QPoint(37, 23);
    first->move(moved);
    first->close();
    EXPECT_FALSE(first->isVisible());
    controller->show();
    EXPECT_EQ(controller->window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(test::waitUntil([&] { return first->pos() == moved; }, 3s)) << "reopens where it was left";
    int settingsWindows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        settingsWindows += qobject_cast<SettingsWindow*>(widget) && widget->isVisible() ? 1 : 0;
    EXPECT_EQ(settingsWindows, 1);
    EXPECT_EQ(first->width(), SettingsWindow::fixedWidth);

    // The next run (a new controller over the same preferences) opens it there too.
    first->close();
    {
        SettingsEnvironment environment;
        environment.settings = settings.get();
        environment.updater = updater.get();
        environment.analytics = analytics.get();
        environment.localizer = &english();
        environment.defaults = defaults.get();
        SettingsWindowController restarted(environment);
        restarted.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(restarted.window()));
        EXPECT_TRUE(test::waitUntil([&] { return restarted.window()->pos() == moved; }, 3s))
            << "reopens where it was left in the last run";
        restarted.window()->close();
    }
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));

#ifdef AURALENS_PLATFORM_LINUX
    // The user moves to another desktop; showing again brings the window there, active.
    if (!test::haveProgram(u"xdotool"_s) || !test::haveProgram(u"xprop"_s))
        GTEST_SKIP() << "needs xdotool and xprop";
    const auto desktops = test::run(u"xdotool"_s, {u"get_num_desktops"_s}).standardOutput.trimmed().toInt();
    if (desktops < 2) GTEST_SKIP() << "the window manager has one desktop";
    ASSERT_TRUE(test::run(u"xdotool"_s, {u"set_desktop"_s, u"1"_s}).ok());
    const QString id = QString::number(first->windowHandle()->winId());
    const auto desktopOf = [&] {
        return QString::fromUtf8(test::run(u"xprop"_s, {u"-id"_s, id, u"_NET_WM_DESKTOP"_s}).standardOutput)
            .trimmed();
    };
    EXPECT_TRUE(test::waitUntil([&] { return desktopOf().endsWith(u"= 0"_s); }, 3s))
        << desktopOf().toStdString();
    controller->show();
    EXPECT_TRUE(test::waitUntil([&] { return desktopOf().endsWith(u"= 1"_s); }, 3s))
        << desktopOf().toStdString();
    const auto active = [&] {
        return test::run(u"xdotool"_s, {u"getactivewindow"_s}).standardOutput.trimmed();
    };
    EXPECT_TRUE(test::waitUntil([&] { return active() == id.toUtf8(); }, 3s)) << active().toStdString();
    test::run(u"xdotool"_s, {u"set_desktop"_s, u"0"_s});
#endif
}

TEST_F(SettingsWindowTest, AHandEditedFileWithWrongTypesOpensWithDefaultsAndIsNotWritten) {
    QStringList many;
    for (int i = 0; i < 10000; ++i)
        many.append(u"ext%1"_s.arg(i));
    struct Case {
        const char* name;
        QJsonObject content;
        QString shortcutText;
    };
    const QJsonObject wrong{
        {u"autoplay"_s, u"no"_s},
        {u"normalizeLoudness"_s, u"maybe"_s},
        {u"keepModificationDate"_s, 3},
        {u"startPosition"_s, 42},
        {u"checkForUpdates"_s, u"off"_s},
        {u"sendStatistics"_s, QJsonArray{1, 2}},
        {u"audioExtensions"_s, QJsonArray{u"mp3"_s, 7, true}},
        {u"shortcutKeyCode"_s, -5},
        {u"shortcutModifiers"_s, u"x"_s},
        {u"shortcutDisplay"_s, u"⌘?"_s},
        {u"analyticsClientID"_s, u"fixed"_s},
    };
    QJsonObject unknownKey = wrong;
    unknownKey.insert(u"shortcutKeyCode"_s, 999);
    unknownKey.insert(u"shortcutModifiers"_s, 0x100);
    unknownKey.insert(u"audioExtensions"_s, QJsonArray::fromStringList(many));
    for (const Case& c : {Case{"wrong types", wrong, u"Shift+Super+Space"_s},
                          Case{"unknown key, long list", unknownKey, u"Shift+Super+Space"_s}}) {
        SCOPED_TRACE(c.name);
        test::writeAll(path, QJsonDocument(c.content).toJson());
        const QByteArray before = test::readAll(path);
        open();
        EXPECT_TRUE(window().autoplayToggle()->isChecked());
        EXPECT_FALSE(window().normalizeToggle()->isChecked());
        EXPECT_TRUE(window().keepDateToggle()->isChecked());
        EXPECT_EQ(window().startPositionPicker()->currentIndex(), 0);
        EXPECT_TRUE(window().updatesToggle()->isChecked());
        EXPECT_TRUE(window().statisticsToggle()->isChecked());
        EXPECT_EQ(window().shortcutRecorder()->text(), c.shortcutText);
        const QStringList shown = ExtensionsField::parse(window().extensionsField()->editor()->toPlainText());
        if (c.content.value(u"audioExtensions"_s).toArray().size() == 10000)
            EXPECT_EQ(shown, many);
        else
            EXPECT_EQ(shown, AppSettings::defaultAudioExtensions());
        test::spinFor(300ms);
        EXPECT_EQ(test::readAll(path), before);
        controller.reset();
    }
}

// Where the desktop, not the application, has the key (Wayland): the command to bind, the lines for
// sway/i3 and Hyprland for the user's shortcut, the GNOME binding on request; with the desktop's
// shortcut service, the trigger it assigned, updated when it changes. In both languages, for the eye.
TEST_F(SettingsWindowTest, SaysWhereTheDesktopHasTheKey) {
    FakeDesktopShortcut desktop;
    desktopShortcut = &desktop;
    for (const auto& [language, localizer] :
         {std::pair<QString, const Localizer*>{u"en"_s, &english()}, {u"de"_s, &german()}}) {
        controller.reset();
        desktop.kindValue = DesktopShortcut::Kind::desktopBinding;
        open(*localizer);
        settings->setShortcut({34, Shortcut::optionKey | Shortcut::commandKey, u"⌥⌘I"_s});
        EXPECT_TRUE(window().desktopShortcutText()->text().contains(u"/usr/bin/auralens --show-selection"_s));
        EXPECT_TRUE(window().configurationLineText()->text().contains(
            u"bindsym Mod4+Mod1+i exec /usr/bin/auralens --show-selection"_s))
            << qPrintable(window().configurationLineText()->text());
        EXPECT_TRUE(window().configurationLineText()->text().contains(
            u"bind = SUPER ALT, i, exec, /usr/bin/auralens --show-selection"_s));
        ASSERT_NE(window().addBindingButton(), nullptr);
        test::spinFor(100ms);
        EXPECT_FALSE(looksBlank(saveScreenshot(&window(), screenshots(), u"settings-wayland-"_s + language)));
        QTest::mouseClick(window().addBindingButton(), Qt::LeftButton);
        ASSERT_FALSE(desktop.added.isEmpty());
        EXPECT_EQ(desktop.added.last().keyCode, 34);
    }

    controller.reset();
    desktop.kindValue = DesktopShortcut::Kind::desktopService;
    open();
    EXPECT_EQ(window().desktopShortcutText()->text(),
              u"The desktop has not assigned a key to the shortcut yet."_s);
    EXPECT_EQ(window().addBindingButton(), nullptr);
    desktop.assigned = u"Alt+Super+I"_s;
    Q_EMIT desktop.changed();
    EXPECT_EQ(window().desktopShortcutText()->text(), u"The desktop assigned: Alt+Super+I"_s);
}

// The file managers the shortcut reads, and where the menu stands in for it, in the user's language.
TEST_F(SettingsWindowTest, SaysWhichFileManagersWorkFullyAndWhichThroughTheirMenu) {
    open(english());
    ASSERT_NE(window().fileManagersText(), nullptr);
    const QString text = window().fileManagersText()->text();
    for (const QString& name :
         {u"Nautilus"_s, u"Nemo"_s, u"Caja"_s, u"Thunar"_s, u"Dolphin"_s, u"PCManFM-Qt"_s})
        EXPECT_TRUE(text.contains(name)) << name.toStdString();
    EXPECT_TRUE(window().fileManagersText()->isVisibleTo(&window()));
    controller.reset();
    open(german());
    EXPECT_TRUE(window().fileManagersText()->text().startsWith(u"Vollständig in Nautilus"_s));
}

// Both windows in both languages, for the eye.
TEST_F(SettingsWindowTest, Screenshots) {
    for (const auto& [language, localizer] :
         {std::pair<QString, const Localizer*>{u"en"_s, &english()}, {u"de"_s, &german()}}) {
        controller.reset();
        open(*localizer);
        window().extensionsField()->editor()->setPlainText(u"mp3 flac ogg"_s);
        QTest::mouseClick(window().shortcutRecorder(), Qt::LeftButton);
        QTest::keyClick(window().shortcutRecorder(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        test::spinFor(100ms);
        EXPECT_FALSE(looksBlank(saveScreenshot(&window(), screenshots(), u"settings-"_s + language)));
        QTest::mouseClick(window().shortcutRecorder(), Qt::LeftButton);
        QTest::keyClick(window().shortcutRecorder(), Qt::Key_A, Qt::ShiftModifier);
        test::spinFor(50ms);
        saveScreenshot(window().shortcutRecorder(), screenshots(),
                       u"settings-recorder-refused-"_s + language);
        QTest::keyClick(window().shortcutRecorder(), Qt::Key_Escape);

        AboutEnvironment about;
        about.info = {{u"CFBundleShortVersionString"_s, u"2.1"_s}, {u"CFBundleVersion"_s, u"214"_s}};
        about.localizer = localizer;
        about.webHost = u"tonewright.com"_s;
        AboutView view(about, [] {});
        view.adjustSize();
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_FALSE(looksBlank(saveScreenshot(&view, screenshots(), u"about-"_s + language)));
    }
}

TEST(AboutPanel, OneWindowVersionLinksAndClosing) {
    QList<QUrl> opened;
    QStringList tracked;
    AboutEnvironment environment;
    environment.info = {{u"CFBundleShortVersionString"_s, u"2.1"_s}, {u"CFBundleVersion"_s, u"214"_s}};
    environment.localizer = &english();
    environment.webHost = u"example.org"_s;
    environment.openURL = [&](const QUrl& url) { opened.append(url); };
    environment.track = [&](const QString& event) { tracked.append(event); };
    AboutPanel::setEnvironment(environment);
    AboutPanel::show();
    QWidget* window = AboutPanel::window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), u"About"_s);
    AboutPanel::show();
    EXPECT_EQ(AboutPanel::window(), window);

    auto* view = window->findChild<AboutView*>();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->width(), AboutView::fixedWidth);
    bool versionShown = false;
    for (QLabel* label : view->findChildren<QLabel*>())
        versionShown = versionShown || label->text() == u"Version 2.1 (214)"_s;
    EXPECT_TRUE(versionShown);

    ASSERT_EQ(view->socialButtons().size(), 3);
    EXPECT_EQ(view->socialButtons()[0]->toolTip(), u"Tonewright on Reddit"_s);
    QTest::mouseClick(view->socialButtons()[0], Qt::LeftButton);
    QTest::mouseClick(view->socialButtons()[2], Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].path(), u"/reddit/"_s);
    EXPECT_EQ(opened[0].query(),
              u"tw_product=auralens&tw_version="_s + Links::version() + u"&tw_source=app"_s);
    EXPECT_EQ(opened[1].path(), u"/facebook/"_s);
    EXPECT_EQ(tracked, (QStringList{u"app_reddit"_s, u"app_facebook"_s}));

    // Escape and Return both close; the next show brings back the same window.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    AboutPanel::show();
    EXPECT_EQ(AboutPanel::window(), window);
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_FALSE(window->isVisible());
    AboutPanel::show();
    QTest::mouseClick(view->okButton(), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());

    // Without a web host there are no buttons and no link to follow.
    AboutEnvironment bare = environment;
    bare.webHost = QString();
    bare.info = {};
    AboutView plain(bare, [] {});
    EXPECT_TRUE(plain.socialButtons().isEmpty());
    for (QLabel* label : plain.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(u"href"_s));
}

TEST(AppIcon, RendersAtTheSizesDesktopsAskFor) {
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QImage image = AppIcon::icon().pixmap(size, size).toImage();
        ASSERT_EQ(image.width(), size);
        EXPECT_FALSE(looksBlank(image)) << size;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "a transparent corner at " << size;
        const QImage tray = AppIcon::trayIcon().pixmap(size, size).toImage();
        EXPECT_FALSE(looksBlank(tray)) << size;
    }
    for (const char* name : {"reddit", "twitter", "facebook"})
        EXPECT_FALSE(AppIcon::badge(QString::fromUtf8(name)).isNull()) << name;
    EXPECT_TRUE(AppIcon::badge(u"missing"_s).isNull());
    QDir().mkpath(screenshots());
    AppIcon::icon().pixmap(256, 256).save(QDir(screenshots()).filePath(u"app-icon-256.png"_s));
    AppIcon::icon().pixmap(32, 32).save(QDir(screenshots()).filePath(u"app-icon-32.png"_s));
    AppIcon::trayIcon().pixmap(22, 22).save(QDir(screenshots()).filePath(u"tray-icon-22.png"_s));
}

} // namespace
} // namespace auralens::ui
