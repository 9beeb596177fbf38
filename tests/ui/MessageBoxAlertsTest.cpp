// The message-box alerts of the desktop application: the suppression check box is shown with the
// title given, its state comes back with the button, and the move offer honours it.
#include "common/TestSupport.h"

#include "support/Localizer.h"
#include "support/UserDefaults.h"
#include "ui/common/MessageBoxAlerts.h"
#include "ui/common/Screenshot.h"
#include "updates/AppMover.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>

namespace auralens::ui {
namespace {

using namespace Qt::Literals::StringLiterals;

// Answers the next message box once it runs modally: `answer` sees it, then the button with this
// text is clicked. Returns what was seen through `seen`.
void answerNextBox(const std::function<void(QMessageBox&)>& answer, const QString& buttonText) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, answer, buttonText] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        answer(*box);
        for (QAbstractButton* button : box->buttons())
            if (button->text() == buttonText) {
                button->click();
                return;
            }
        box->reject();
    });
    poll->start();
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

Alert offer() {
    return Alert{u"Move to your applications folder?"_s,
                 u"Auralens works best from an applications folder such as ~/Applications."_s,
                 {u"Move to ~/Applications"_s, u"Do Not Move"_s},
                 u"Do not show this message again"_s};
}

TEST(MessageBoxAlertsTest, TheCheckBoxCarriesTheTitleAndItsStateComesBackWithTheButton) {
    MessageBoxAlerts alerts;
    struct Case {
        bool tick;
        QString button;
        int expectedButton;
    };
    for (const Case& c : {Case{true, u"Do Not Move"_s, 1}, Case{false, u"Do Not Move"_s, 1},
                          Case{true, u"Move to ~/Applications"_s, 0}}) {
        QString title;
        answerNextBox(
            [&](QMessageBox& box) {
                ASSERT_NE(box.checkBox(), nullptr);
                title = box.checkBox()->text();
                EXPECT_FALSE(box.checkBox()->isChecked());
                EXPECT_EQ(box.defaultButton()->text(), u"Move to ~/Applications"_s);
                if (c.tick) box.checkBox()->click();
            },
            c.button);
        const AlertPresenter::Answer answer = alerts.runWithSuppression(offer());
        EXPECT_EQ(title, u"Do not show this message again"_s);
        EXPECT_EQ(answer.button, c.expectedButton);
        EXPECT_EQ(answer.suppressed, c.tick);
    }

    // A plain alert has no check box, also when run through the suppression call.
    bool hadCheckBox = true;
    answerNextBox([&](QMessageBox& box) { hadCheckBox = box.checkBox() != nullptr; }, u"OK"_s);
    EXPECT_EQ(alerts.runWithSuppression(Alert{u"Done"_s, {}, {u"OK"_s}}).button, 0);
    EXPECT_FALSE(hadCheckBox);
    answerNextBox([&](QMessageBox& box) { hadCheckBox = box.checkBox() != nullptr; }, u"Do Not Move"_s);
    EXPECT_EQ(alerts.run(offer()), 1);
    EXPECT_FALSE(hadCheckBox);
}

TEST(MessageBoxAlertsTest, ScreenshotsOfTheMoveOfferInEnglishAndGerman) {
    MessageBoxAlerts alerts;
    for (const QString& language : {u"en"_s, u"de"_s}) {
        QImage shot;
        answerNextBox(
            [&](QMessageBox& box) {
                box.adjustSize();
                shot = saveScreenshot(&box, u"" AURALENS_BINARY_DIR "/screenshots"_s,
                                      u"move-offer-"_s + language);
            },
            language == u"de" ? german().text(L10N("Do Not Move")) : u"Do Not Move"_s);
        const Localizer& l = language == u"de" ? german() : english();
        const Alert alert{l.text(L10N("Move to your applications folder?")),
                          l.format(L10N("%@ works best from an applications folder such as ~/Applications. "
                                        "It can move itself there and relaunch."),
                                   {u"Auralens"_s}),
                          {l.text(L10N("Move to ~/Applications")), l.text(L10N("Do Not Move"))},
                          l.text(L10N("Do not show this message again"))};
        alerts.runWithSuppression(alert);
        EXPECT_FALSE(shot.isNull());
        EXPECT_FALSE(looksBlank(shot));
    }
}

// "Do Not Move" with the box ticked: the real presenter's answer reaches the move logic, and the
// next launch of the same version from the same place asks nothing.
TEST(MessageBoxAlertsTest, TheMoveOfferHonoursTheCheckBox) {
    const QString root = QDir(test::scratchDirectory()).filePath(u"move-offer"_s);
    const QString source = QDir(root).filePath(u"Downloads/Auralens"_s);
    QDir().mkpath(QDir(source).filePath(u"bin"_s));
    test::writeAll(QDir(source).filePath(u"Info.json"_s),
                   R"({"CFBundleIdentifier":"com.tonewright.Auralens","CFBundleShortVersionString":"2.0"})");
    UserDefaults defaults(QDir(root).filePath(u"defaults.json"_s));
    MessageBoxAlerts alerts;

    AppMover::Environment env;
    env.runningBundle = source;
    env.runningVersion = u"2.0"_s;
    env.displayName = u"Auralens"_s;
    env.userApplications = QDir(root).filePath(u"Applications"_s);
    env.systemApplications = QDir(root).filePath(u"opt"_s);
    env.downloads = QDir(root).filePath(u"Downloads"_s);
    env.defaults = &defaults;
    env.alerts = &alerts;
    env.isWritable = [](const QString&) { return true; };
    env.startDetached = [](const QString&, const QStringList&) { return true; };
    env.terminate = [] { ADD_FAILURE() << "nothing may quit"; };

    int shown = 0;
    answerNextBox(
        [&](QMessageBox& box) {
            ++shown;
            box.checkBox()->click();
        },
        u"Do Not Move"_s);
    EXPECT_FALSE(AppMover::moveToApplicationsIfNeeded(env));
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(AppMover::isSuppressed(source, env));

    // Asked again: no box appears (a box would block here; the poll would answer it and count it).
    answerNextBox([&](QMessageBox&) { ++shown; }, u"Do Not Move"_s);
    EXPECT_FALSE(AppMover::moveToApplicationsIfNeeded(env));
    EXPECT_EQ(shown, 1);
    // A newer version asks again.
    env.runningVersion = u"2.1"_s;
    EXPECT_FALSE(AppMover::moveToApplicationsIfNeeded(env));
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(QFileInfo::exists(source));
}

} // namespace
} // namespace auralens::ui
