// Screenshots of the panel in English and German under build/screenshots/. Each language runs in a
// process of its own, since the user's language is read once per process.
#include "PanelFixture.h"

#include "common/ImageFixtures.h"
#include "common/Media.h"
#include "inspection/LosslessCheck.h"
#include "support/Localizer.h"
#include "ui/common/QtTranslations.h"
#include "ui/common/Screenshot.h"
#include "ui/common/Text.h"
#include "ui/panel/CoverView.h"
#include "ui/panel/EditableTagRow.h"
#include "ui/panel/SpectrogramView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

namespace auralens::test {
namespace {

const char* languageVariable = "AURALENS_SCREENSHOT_LANGUAGE";

QString screenshotFolder() {
    return QStringLiteral(AURALENS_BINARY_DIR "/screenshots");
}

// English key → German text, from the translation source.
QHash<QString, QString> germanTexts() {
    QFile file(QStringLiteral(AURALENS_SOURCE_DIR "/i18n/auralens_de.ts"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QXmlStreamReader xml(&file);
    QHash<QString, QString> table;
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"source") {
            source = xml.readElementText();
        } else if (xml.name() == u"translation") {
            table.insert(source, xml.readElementText());
        }
    }
    return table;
}

class PanelScreenshots : public PanelFixture {
protected:
    // Saves the window and checks it: painted, no text cut off at the column's edge, and in German
    // no text left in English.
    void shoot(QWidget* window, const QString& name) {
        spinFor(std::chrono::milliseconds(150));
        const QString language = qEnvironmentVariable(languageVariable);
        const QImage image = ui::saveScreenshot(window, screenshotFolder(), name + u'-' + language);
        EXPECT_FALSE(ui::looksBlank(image)) << name.toStdString();
        const QRect column = QRect(QPoint(0, 0), view().size());
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(window) || label->text().isEmpty()) continue;
            if (view().isAncestorOf(label)) {
                const QRect box(label->mapTo(&view(), QPoint(0, 0)), label->size());
                EXPECT_TRUE(column.contains(box))
                    << name.toStdString() << ": " << label->text().toStdString();
            }
            if (!label->wordWrap() && !dynamic_cast<ui::ElidedLabel*>(label)) {
                EXPECT_LE(label->sizeHint().width(), label->width())
                    << name.toStdString() << ": clipped " << label->text().toStdString();
            }
        }
        if (language != u"de") return;
        static const QHash<QString, QString> german = germanTexts();
        ASSERT_FALSE(german.isEmpty());
        QStringList texts;
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->isVisibleTo(window)) texts << label->text() << label->toolTip();
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
            if (button->isVisibleTo(window))
                texts << button->text() << button->toolTip() << button->accessibleName();
        for (const QString& text : texts) {
            auto it = german.constFind(text);
            if (text.isEmpty() || it == german.constEnd() || *it == text) continue;
            ADD_FAILURE() << name.toStdString() << ": untranslated \"" << text.toStdString() << "\"";
        }
    }
};

TEST_F(PanelScreenshots, Run) {
    const QString language = qEnvironmentVariable(languageVariable);
    if (language.isEmpty()) GTEST_SKIP() << "runs in a child process of PanelScreenshotLanguages";
    workspace.handlers.insert(QStringLiteral("mp3"),
                              {{QStringLiteral("player.desktop"), QStringLiteral("Music Player"), {}}});
    workspace.handlers.insert(QStringLiteral("flac"),
                              {{QStringLiteral("player.desktop"), QStringLiteral("Music Player"), {}}});
    workspace.handlers.insert(QStringLiteral("txt"),
                              {{QStringLiteral("editor.desktop"), QStringLiteral("Text Editor"), {}}});

    const QString mp3 = copyAs(coverMP3(), QStringLiteral("Someone - Old Title.mp3"));
    showAndWait(mp3);
    model().setBrowsePosition(1, 3);
    ASSERT_TRUE(waitUntil([&] { return view().coverView() && view().coverView()->imageView(); }));
    ASSERT_TRUE(waitUntil([&] { return !model().measuringLoudness(); }, std::chrono::milliseconds(20000)));
    ASSERT_TRUE(waitUntil([&] { return !model().spectrum().analysing(); }, std::chrono::milliseconds(20000)));
    shoot(panel.get(), QStringLiteral("panel-mp3-cover"));

    QTest::mouseClick(view().row(QStringLiteral("genre")), Qt::LeftButton, {}, QPoint(8, 6));
    ASSERT_TRUE(waitUntil(
        [&] { return view().row(QStringLiteral("genre")) && view().row(QStringLiteral("genre"))->field(); }));
    QTest::keyClicks(view().row(QStringLiteral("genre"))->field(), QStringLiteral(" Ro"));
    shoot(panel.get(), QStringLiteral("panel-editing"));
    QTest::keyClick(view().row(QStringLiteral("genre"))->field(), Qt::Key_Escape);

    // A row reached with Tab, and its copy menu.
    view().row(QStringLiteral("artist"))->setFocus(Qt::TabFocusReason);
    shoot(panel.get(), QStringLiteral("panel-focused-row"));
    QMenu* menu = view().makeCopyMenu(view().row(QStringLiteral("title")), panel.get());
    ASSERT_NE(menu, nullptr);
    menu->popup(view().row(QStringLiteral("title"))->mapToGlobal(QPoint(20, 10)));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    const QImage menuImage = ui::saveScreenshot(
        menu, screenshotFolder(), QStringLiteral("copy-menu-") + qEnvironmentVariable(languageVariable));
    EXPECT_FALSE(ui::looksBlank(menuImage));
    menu->close();
    delete menu;

    // The cover's save dialog in the user's language, in the file's folder, offering the cover's type.
    ui::installQtTranslations(Localizer::ui().locale());
    QTimer::singleShot(300, panel.get(), [] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            const QImage image =
                ui::saveScreenshot(dialog, screenshotFolder(),
                                   QStringLiteral("save-dialog-") + qEnvironmentVariable(languageVariable));
            EXPECT_FALSE(ui::looksBlank(image));
            static_cast<QDialog*>(dialog)->reject();
        }
    });
    panel->chooseSaveLocation(QStringLiteral("Someone - Old Title.jpg"));

    QTest::mouseClick(view().coverView()->imageView(), Qt::LeftButton, {}, QPoint(30, 30));
    ASSERT_NE(panel->largeCoverWindow(), nullptr);
    shoot(panel->largeCoverWindow(), QStringLiteral("large-cover"));

    model().setBrowsePosition(0, 1);
    const QString flac = copyAs(lyricsFLAC(), QStringLiteral("Morning Song.flac"));
    showAndWait(flac);
    ASSERT_TRUE(waitUntil([&] { return !model().measuringLoudness(); }, std::chrono::milliseconds(20000)));
    ASSERT_TRUE(waitUntil([&] { return !model().spectrum().analysing(); }, std::chrono::milliseconds(20000)));
    shoot(panel.get(), QStringLiteral("panel-flac-no-cover"));
    QTest::mouseClick(view().spectrogramStrip(), Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_NE(view().spectrogramStrip()->largeWindow(), nullptr);
    shoot(view().spectrogramStrip()->largeWindow(), QStringLiteral("spectrogram"));
    view().spectrogramStrip()->closeWindow();
    model().setShowAllTags(true);
    shoot(panel.get(), QStringLiteral("panel-flac-all-tags"));
    model().setShowAllTags(false);

    // ReplayGain written to both files from the panel: the row with the stored and the measured
    // values, the undo and the result.
    model().setShownFiles({flac, mp3});
    QPushButton* write = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (write = view().button(model().writeReplayGainTitle(Localizer::ui()))); }));
    QTest::mouseClick(write, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model().replayGainWrite() && model().replayGainWrite()->finished(); },
                          std::chrono::milliseconds(30000)));
    ASSERT_TRUE(
        waitUntil([&] { return model().info() && !model().measuringLoudness() && !model().isWriting(); },
                  std::chrono::milliseconds(20000)));
    EXPECT_TRUE(model().replayGainWrite()->failures.isEmpty());
    shoot(panel.get(), QStringLiteral("panel-replaygain"));
    model().setShownFiles({});

    // A "lossless" copy of a 128 kbps MP3 with a cover: the check's verdict and the encoder's cut-off in
    // the spectrogram (the pictures in the README).
    const QString mp3Source = ffmpegGenerated(
        QStringLiteral("screenshot-source.mp3"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("anoisesrc=color=pink:amplitude=0.5:d=30:seed=7:sample_rate=44100"),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral(
             "aevalsrc='0.4*sin(2*PI*(220+40*floor(mod(t*2,8)))*t)*exp(-3*mod(t,0.5))':s=44100:d=30"),
         QStringLiteral("-filter_complex"),
         QStringLiteral("[0][1]amix=inputs=2:normalize=0,volume='0.6+0.4*sin(2*PI*t/4)':eval=frame,"
                        "aformat=channel_layouts=stereo"),
         QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
         QStringLiteral("128k")});
    const QString transcoded = copyAs(ffmpegGenerated(QStringLiteral("screenshot-transcoded.flac"),
                                                      {QStringLiteral("-i"),
                                                       mp3Source,
                                                       QStringLiteral("-f"),
                                                       QStringLiteral("lavfi"),
                                                       QStringLiteral("-i"),
                                                       QStringLiteral("testsrc2=s=500x500:d=1"),
                                                       QStringLiteral("-frames:v"),
                                                       QStringLiteral("1"),
                                                       QStringLiteral("-map"),
                                                       QStringLiteral("0:a"),
                                                       QStringLiteral("-map"),
                                                       QStringLiteral("1:v"),
                                                       QStringLiteral("-c:a"),
                                                       QStringLiteral("flac"),
                                                       QStringLiteral("-sample_fmt"),
                                                       QStringLiteral("s16"),
                                                       QStringLiteral("-c:v"),
                                                       QStringLiteral("mjpeg"),
                                                       QStringLiteral("-disposition:v"),
                                                       QStringLiteral("attached_pic"),
                                                       QStringLiteral("-metadata"),
                                                       QStringLiteral("title=Night Drive"),
                                                       QStringLiteral("-metadata"),
                                                       QStringLiteral("artist=The Band"),
                                                       QStringLiteral("-metadata"),
                                                       QStringLiteral("album=Late Hours"),
                                                       QStringLiteral("-metadata"),
                                                       QStringLiteral("date=2024"),
                                                       QStringLiteral("-metadata"),
                                                       QStringLiteral("genre=Electronic"),
                                                       QStringLiteral("-metadata"),
                                                       QStringLiteral("track=4/11")}),
                                      QStringLiteral("The Band - Night Drive.flac"));
    showAndWait(transcoded);
    ASSERT_TRUE(waitUntil([&] { return view().coverView() && view().coverView()->imageView(); }));
    ASSERT_TRUE(waitUntil([&] { return !model().measuringLoudness(); }, std::chrono::milliseconds(20000)));
    ASSERT_TRUE(waitUntil([&] { return !model().spectrum().analysing(); }, std::chrono::milliseconds(20000)));
    ASSERT_TRUE(model().spectrum().losslessCheck());
    EXPECT_EQ(model().spectrum().losslessCheck()->verdict, LosslessCheck::Verdict::transcoded);
    shoot(panel.get(), QStringLiteral("panel-transcoded"));
    QTest::mouseClick(view().spectrogramStrip(), Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_NE(view().spectrogramStrip()->largeWindow(), nullptr);
    shoot(view().spectrogramStrip()->largeWindow(), QStringLiteral("spectrogram-transcoded"));
    view().spectrogramStrip()->closeWindow();

    const QString text = QDir(QFileInfo(flac).absolutePath()).filePath(QStringLiteral("Liner notes.txt"));
    writeAll(text, "Recorded in one take.");
    showAndWait(text);
    shoot(panel.get(), QStringLiteral("panel-not-audio"));

    const QString fake = QDir(QFileInfo(flac).absolutePath()).filePath(QStringLiteral("broken.mp3"));
    writeAll(fake, QByteArray(4096, 'x'));
    showAndWait(fake);
    shoot(panel.get(), QStringLiteral("panel-unreadable"));
}

TEST(PanelScreenshotLanguages, EnglishAndGerman) {
    if (qEnvironmentVariableIsSet(languageVariable)) GTEST_SKIP();
    for (const char* language : {"en", "de"}) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(languageVariable), QString::fromLatin1(language));
        const QString locale =
            language == QByteArrayView("de") ? QStringLiteral("de_DE.UTF-8") : QStringLiteral("en_US.UTF-8");
        environment.insert(QStringLiteral("LC_ALL"), locale);
        environment.insert(QStringLiteral("LANG"), locale);
        environment.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(language));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=PanelScreenshots.Run")});
        ASSERT_TRUE(child.waitForFinished(180000)) << language;
        EXPECT_EQ(child.exitCode(), 0) << language << "\n" << child.readAll().toStdString();
        for (const char* name : {"panel-mp3-cover", "panel-editing", "large-cover", "panel-flac-no-cover",
                                 "spectrogram", "panel-not-audio", "panel-unreadable", "panel-focused-row",
                                 "copy-menu", "save-dialog", "panel-replaygain"})
            EXPECT_TRUE(QFile::exists(screenshotFolder() + u'/' + QString::fromLatin1(name) + u'-' +
                                      QString::fromLatin1(language) + QStringLiteral(".png")))
                << name;
    }
}

} // namespace
} // namespace auralens::test
