// The update window: its texts and actions, at most one window, closing cancels; screenshots of every
// state in English and German under build/screenshots/.
#include "common/FakeWorkspace.h"
#include "common/LocalHttpServer.h"
#include "common/QtPrinters.h"
#include "common/TestSupport.h"

#include "support/Localizer.h"
#include "ui/common/Screenshot.h"
#include "ui/updates/UpdateWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

namespace auralens::ui {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using State = UpdateInstaller::State;

QDateTime daysAgo(int days) {
    return QDateTime(QDate::currentDate().addDays(-days), QTime(0, 0));
}

UpdateInfo feed(const QUrl& download) {
    UpdateInfo info;
    info.releases = {
        {u"1.5"_s, daysAgo(3),
         u"- Faster start on large folders\n• CRITICAL: fixed a crash when a tag was empty\n"
         u"  - shows the loudness range of every file, even when it is long enough to wrap "
         u"onto a second line"_s},
        {u"1.4"_s, daysAgo(20), u"- Cover art can be dragged out of the panel"_s},
        {u"1.3"_s, daysAgo(30), u"First version with the tag editor"_s},
        {u"1.2"_s, daysAgo(40), u"- Older notes"_s},
    };
    info.downloadURL = download;
    return info;
}

const Localizer& german() {
    static const Localizer localizer = [] {
        auto translations = std::make_shared<QTranslator>();
        (void)translations->load(u":/i18n/auralens_de.qm"_s);
        return Localizer(QLocale(QLocale::German, QLocale::Germany), translations);
    }();
    return localizer;
}
const Localizer& english() {
    static const Localizer localizer(QLocale(QLocale::English, QLocale::UnitedStates), nullptr);
    return localizer;
}

QStringList labelTexts(QWidget* window) {
    QStringList texts;
    for (auto* label : window->findChildren<QLabel*>())
        if (label->isVisibleTo(window) && !label->text().isEmpty()) texts.append(label->text());
    return texts;
}

QPushButton* buttonNamed(QWidget* window, const QString& text) {
    for (auto* b : window->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(window)) return b;
    return nullptr;
}

class UpdateWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int count = 0;
        temporary = QDir(test::scratchDirectory()).filePath(u"window-tmp"_s + QString::number(++count));
        QDir().mkpath(temporary);
    }
    UpdateInstaller::Environment environment() {
        UpdateInstaller::Environment env;
        env.runningVersion = u"1.2"_s;
        env.identifier = u"com.tonewright.Auralens"_s;
        env.temporaryDirectory = temporary;
        env.isWritable = [](const QString&) { return true; };
        env.startDetached = [](const QString&, const QStringList&) { return true; };
        env.terminate = [] {};
        return env;
    }

    test::LocalHttpServer server;
    test::FakeWorkspace workspace;
    QString temporary;
};

TEST_F(UpdateWindowTest, HeaderNotesAndTheIdleActions) {
    UpdateWindow windows(
        workspace, [this] { return environment(); }, english());
    int skipped = 0;
    windows.show(feed(server.url(u"/a.tar.xz"_s)), [&] { ++skipped; });
    QDialog* window = windows.current();
    ASSERT_TRUE(window);
    const QString texts = labelTexts(window).join(u'\n');
    EXPECT_TRUE(texts.contains(u"A new version of Auralens is available"_s));
    EXPECT_TRUE(texts.contains(u"Auralens <b style=\"color:"_s)) << texts.toStdString();
    EXPECT_TRUE(texts.contains(u">1.5</b> is available. You have <b"_s));
    EXPECT_TRUE(texts.contains(u"Your version was released more than <b"_s));
    EXPECT_TRUE(texts.contains(u">1 month</b> ago."_s));
    EXPECT_TRUE(texts.contains(u">3</b> versions have been released."_s));
    EXPECT_TRUE(texts.contains(u"Version 1.5"_s));
    EXPECT_TRUE(texts.contains(u"Version 1.3"_s));
    EXPECT_FALSE(texts.contains(u"Version 1.2"_s));
    EXPECT_TRUE(texts.contains(u"Fixed a crash when a tag was empty"_s) ||
                texts.contains(u"CRITICAL: fixed a crash"_s));
    EXPECT_TRUE(texts.contains(u"Shows the loudness range"_s));
    for (auto* label : window->findChildren<QLabel*>())
        if (label->text().startsWith(u"CRITICAL"_s)) EXPECT_GE(label->font().weight(), QFont::DemiBold);
    EXPECT_EQ(window->width(), 520);

    // Skip records the version and closes; a second show replaces the first window.
    ASSERT_TRUE(buttonNamed(window, u"Skip This Version"_s));
    buttonNamed(window, u"Skip This Version"_s)->click();
    EXPECT_EQ(skipped, 1);
    EXPECT_TRUE(test::waitUntil([&] { return !windows.current(); }));

    windows.show(feed(server.url(u"/a.tar.xz"_s)), {});
    QPointer<QDialog> first = windows.current();
    windows.show(feed(server.url(u"/a.tar.xz"_s)), {});
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !first;
    }));
    ASSERT_TRUE(windows.current());

    // Download in Browser after a failure opens the URL and closes.
    windows.currentView()->showState(State::failed(u"not found"_s));
    ASSERT_TRUE(buttonNamed(windows.current(), u"Download in Browser"_s));
    EXPECT_TRUE(buttonNamed(windows.current(), u"Download in Browser"_s)->isDefault());
    EXPECT_TRUE(labelTexts(windows.current()).contains(u"Couldn't install the update. not found"_s));
    buttonNamed(windows.current(), u"Download in Browser"_s)->click();
    EXPECT_EQ(workspace.openedURLs, QList<QUrl>{server.url(u"/a.tar.xz"_s)});
    EXPECT_TRUE(test::waitUntil([&] { return !windows.current(); }));
}

TEST_F(UpdateWindowTest, EscapeWhileDownloadingCancelsAndClosingTheWindowRemovesTheWorkingFolder) {
    test::LocalHttpServer::Response stalled;
    stalled.body = QByteArray(100000, 'x');
    stalled.stallAfter = 2000;
    server.respond(u"/a.tar.xz"_s, stalled);
    UpdateWindow windows(
        workspace, [this] { return environment(); }, english());
    windows.show(feed(server.url(u"/a.tar.xz"_s)), {});
    QDialog* window = windows.current();
    buttonNamed(window, u"Install Update"_s)->click();
    UpdateInstaller* installer = windows.currentInstaller();
    ASSERT_TRUE(test::waitUntil([&] { return installer->state() == State::downloading(2000, 100000); }));
    EXPECT_TRUE(labelTexts(window).contains(u"Downloading… 2.0 kB of 100.0 kB"_s))
        << labelTexts(window).join(u'|').toStdString();

    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(installer->state(), State::idle());
    EXPECT_TRUE(buttonNamed(window, u"Install Update"_s));
    EXPECT_EQ(QDir(temporary).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

    buttonNamed(window, u"Install Update"_s)->click();
    ASSERT_TRUE(test::waitUntil([&] {
        return installer->state().kind == State::Kind::downloading && installer->state().received > 0;
    }));
    EXPECT_EQ(QDir(temporary).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1);
    window->close();
    EXPECT_TRUE(test::waitUntil([&] { return !windows.current(); }));
    EXPECT_EQ(QDir(temporary).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST_F(UpdateWindowTest, Screenshots) {
    const QString folder = u"" AURALENS_BINARY_DIR "/screenshots"_s;
    for (const auto& [language, localizer] :
         {std::pair{u"en"_s, &english()}, std::pair{u"de"_s, &german()}}) {
        UpdateWindow windows(
            workspace, [this] { return environment(); }, *localizer);
        windows.show(feed(server.url(u"/a.tar.xz"_s)), {});
        QDialog* window = windows.current();
        UpdateView* view = windows.currentView();
        const QString failure = localizer->text(
            "The downloaded copy of Auralens isn't signed by its developer, so it wasn't installed.");
        const QList<std::pair<QString, State>> states{
            {u"idle"_s, State::idle()},
            {u"downloading"_s, State::downloading(12'400'000, 48'700'000)},
            {u"downloading-unknown-size"_s, State::downloading(5'000, 0)},
            {u"installing"_s, State::installing()},
            {u"failed"_s, State::failed(failure)},
        };
        for (const auto& [name, state] : states) {
            view->showState(state);
            test::spinFor(50ms);
            const QImage image =
                saveScreenshot(window, folder, u"update-window-"_s + name + u"-"_s + language);
            EXPECT_FALSE(looksBlank(image)) << name.toStdString();
            EXPECT_EQ(image.width() / image.devicePixelRatio(), 520);
        }
    }
    EXPECT_TRUE(QFileInfo::exists(folder + u"/update-window-failed-de.png"_s));
}

TEST(UpdateViewAge, OneUnitAmongYearsMonthsAndDays) {
    const QDate today(2025, 3, 20);
    EXPECT_EQ(UpdateView::age(QDate(2025, 3, 1), today, english()), u"19 days"_s);
    EXPECT_EQ(UpdateView::age(QDate(2025, 2, 10), today, english()), u"1 month"_s);
    EXPECT_EQ(UpdateView::age(QDate(2024, 12, 25), today, english()), u"2 months"_s);
    EXPECT_EQ(UpdateView::age(QDate(2024, 3, 20), today, english()), u"1 year"_s);
    EXPECT_EQ(UpdateView::age(QDate(2021, 1, 1), today, english()), u"4 years"_s);
}

} // namespace
} // namespace auralens::ui
