#include "PanelFixture.h"

#include "common/ImageFixtures.h"
#include "playback/AudioPlayer.h"
#include "tagging/CoverDrop.h"
#include "ui/common/WindowPlace.h"
#include "ui/panel/CoverView.h"
#include "ui/panel/EditableTagRow.h"
#include "ui/panel/PlayerBar.h"
#include "ui/panel/TitlebarButtons.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QCursor>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

namespace auralens::test {
namespace {

QByteArray digest(const QString& path) {
    return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
}

// Mutagen, an outside reader, for what a write put into the file.
QString mutagenTag(const QString& path, const QString& frame) {
    const ProcessResult result = run(QStringLiteral("/usr/bin/python3"),
                                     {QStringLiteral("-c"),
                                      QStringLiteral("import sys, mutagen\nf = mutagen.File(sys.argv[1])\n"
                                                     "v = f.tags.get(sys.argv[2]) if f and f.tags else None\n"
                                                     "print(v if v is not None else '')"),
                                      path, frame});
    return QString::fromUtf8(result.standardOutput).trimmed();
}

using ui::EditableTagRow;

class InfoPanelTest : public PanelFixture {
protected:
    EditableTagRow* row(const QString& key) { return view().row(key); }

    // Clicks a row's value, replaces the text and presses the given key (none: the field stays open).
    void editRow(const QString& key, const QString& text, int finalKey = 0) {
        EditableTagRow* r = row(key);
        ASSERT_NE(r, nullptr) << key.toStdString();
        QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(8, 6));
        ASSERT_TRUE(
            waitUntil([&] { return row(key) && row(key)->field() && row(key)->field()->hasFocus(); }));
        ui::TagEditField* field = row(key)->field();
        field->selectAll();
        // QTest types ASCII only; other text arrives as an input method would commit it.
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 128;
        if (ascii) {
            QTest::keyClicks(field, text);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QApplication::sendEvent(field, &commit);
        }
        if (finalKey) QTest::keyClick(field, Qt::Key(finalKey));
    }
};

TEST_F(InfoPanelTest, ReturnWritesTheValueToTheFileAndEscapeWritesNothing) {
    const QString file = copyAs(coverMP3(), QStringLiteral("song.mp3"));
    showAndWait(file);
    ASSERT_TRUE(model().canEditTags());

    editRow(QStringLiteral("title"), QStringLiteral("Nový název"), Qt::Key_Return);
    // The new value shows at once, before the write has finished.
    EXPECT_EQ(model().savedTag(), (SavedTag{QStringLiteral("title"), QStringLiteral("Nový název")}));
    waitForWrites();
    EXPECT_EQ(tagOf(file, QStringLiteral("title")), u"Nový název"_qs);
    EXPECT_EQ(mutagenTag(file, QStringLiteral("TIT2")), u"Nový název"_qs);
    // The rows are editable again once the file has been read back.
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("title")) != nullptr; }));
    EXPECT_TRUE(row(QStringLiteral("title"))->valueLabel()->text().contains(u"Nový název"_qs));
    // The keyboard was taken for the edit and given back to the window that had it.
    EXPECT_EQ(activation.ownActivations.size(), 1);
    ASSERT_FALSE(activation.activated.isEmpty());
    EXPECT_EQ(activation.activated.last(), FakeWindowActivation::fileManager);

    const QByteArray before = digest(file);
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("artist")) != nullptr; }));
    editRow(QStringLiteral("artist"), QStringLiteral("Somebody Else"), Qt::Key_Escape);
    spinFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(model().isWriting());
    EXPECT_EQ(digest(file), before);
    EXPECT_EQ(tagOf(file, QStringLiteral("artist")), u"Someone"_qs);
    ASSERT_NE(row(QStringLiteral("artist")), nullptr);
    EXPECT_EQ(row(QStringLiteral("artist"))->valueLabel()->text(), u"Someone"_qs);
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(InfoPanelTest, ClickingAnotherRowCommitsTheFirstEdit) {
    const QString file = copyAs(coverMP3(), QStringLiteral("song.mp3"));
    showAndWait(file);
    EditableTagRow* title = row(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(8, 6));
    ASSERT_TRUE(
        waitUntil([&] { return row(QStringLiteral("title")) && row(QStringLiteral("title"))->field(); }));
    row(QStringLiteral("title"))->field()->selectAll();
    QTest::keyClicks(row(QStringLiteral("title"))->field(), QStringLiteral("First"));
    QTest::mouseClick(row(QStringLiteral("artist")), Qt::LeftButton, {}, QPoint(8, 6));
    ASSERT_TRUE(
        waitUntil([&] { return row(QStringLiteral("artist")) && row(QStringLiteral("artist"))->field(); }));
    QTest::keyClick(row(QStringLiteral("artist"))->field(), Qt::Key_Escape);
    waitForWrites();
    EXPECT_EQ(tagOf(file, QStringLiteral("title")), u"First"_qs);
    EXPECT_EQ(tagOf(file, QStringLiteral("artist")), u"Someone"_qs);
}

TEST_F(InfoPanelTest, RenamesByTypingAndFromTheTagMenu) {
    const QString file = copyAs(coverMP3(), QStringLiteral("track.mp3"));
    const QString folder = QFileInfo(file).absolutePath();
    showAndWait(file);
    editRow(FileInfoModel::fileNameKey, QStringLiteral("Renamed: by hand"), Qt::Key_Return);
    const QString typed = QDir(folder).filePath(QStringLiteral("Renamed - by hand.mp3"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(typed); }));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(model().url(), typed);

    spinFor(std::chrono::milliseconds(100));
    EditableTagRow* name = row(FileInfoModel::fileNameKey);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(name->menuButton(), nullptr);
    QList<QAction*> actions = name->menuButton()->menu()->actions();
    // The menu says what it offers in a heading of its own.
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.first()->text(), QStringLiteral("Rename from Tags"));
    EXPECT_FALSE(actions.first()->isEnabled());
    QAction* suggestion = nullptr;
    for (QAction* action : actions)
        if (action->text() == u"Someone - Old Title.mp3") suggestion = action;
    ASSERT_NE(suggestion, nullptr);
    suggestion->trigger();
    EXPECT_TRUE(waitUntil(
        [&] { return QFile::exists(QDir(folder).filePath(QStringLiteral("Someone - Old Title.mp3"))); }));
}

TEST_F(InfoPanelTest, FillsTagsFromTheFileName) {
    const QString file = copyAs(untaggedMP3(), QStringLiteral("07 - The Artist - A Title.mp3"));
    showAndWait(file);
    QPushButton* fill = view().button(QStringLiteral("Fill In Tags from Name"));
    ASSERT_NE(fill, nullptr);
    QTest::mouseClick(fill, Qt::LeftButton);
    waitForWrites();
    EXPECT_EQ(tagOf(file, QStringLiteral("artist")), u"The Artist"_qs);
    EXPECT_EQ(tagOf(file, QStringLiteral("title")), u"A Title"_qs);
    EXPECT_EQ(mutagenTag(file, QStringLiteral("TRCK")), u"7"_qs);
    EXPECT_EQ(view().button(QStringLiteral("Fill In Tags from Name")), nullptr);
}

TEST_F(InfoPanelTest, GenreFieldCompletesInlineAndOffersTheList) {
    const QString file = copyAs(coverMP3(), QStringLiteral("song.mp3"));
    showAndWait(file);
    const std::optional<QString> expected = genres.completion(QStringLiteral("ro"));
    ASSERT_TRUE(expected.has_value());

    QTest::mouseClick(row(QStringLiteral("genre")), Qt::LeftButton, {}, QPoint(8, 6));
    ASSERT_TRUE(
        waitUntil([&] { return row(QStringLiteral("genre")) && row(QStringLiteral("genre"))->field(); }));
    EditableTagRow* genre = row(QStringLiteral("genre"));
    ui::TagEditField* field = genre->field();
    // The unchanged value lists the first 25 candidates.
    EXPECT_EQ(genre->genreMenuItems().size(), 25);

    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, QStringLiteral("ro"));
    EXPECT_EQ(field->toPlainText(), *expected);
    EXPECT_EQ(field->textCursor().selectedText(), expected->mid(2));
    // Typing on replaces the suggested tail and is completed again.
    QTest::keyClicks(field, expected->mid(2, 1));
    EXPECT_EQ(field->toPlainText(), *expected);
    EXPECT_EQ(field->textCursor().selectedText(), expected->mid(3));
    // Deleting the suggested tail is not fought.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->toPlainText(), expected->left(3));
    // Typing in the middle never completes.
    field->moveCursor(QTextCursor::Start);
    QTest::keyClicks(field, QStringLiteral("x"));
    EXPECT_EQ(field->toPlainText(), u"x"_qs + expected->left(3));
    // A text that matches nothing still lists the first 25.
    EXPECT_EQ(genre->genreMenuItems().size(), 25);

    genre->chooseGenre(QStringLiteral("Ambient"));
    waitForWrites();
    EXPECT_EQ(tagOf(file, QStringLiteral("genre")), u"Ambient"_qs);
}

TEST_F(InfoPanelTest, BrowseControlsShowThePositionAndStep) {
    QList<int> steps;
    model().requestStep = [&](int step) { steps.append(step); };
    const QString file = copyAs(coverMP3(), QStringLiteral("song.mp3"));
    showAndWait(file);
    ui::BrowseControls* browse = panel->browseControls();
    EXPECT_FALSE(browse->positionLabel()->isVisibleTo(panel.get()));
    model().setBrowsePosition(2, 5);
    EXPECT_TRUE(browse->positionLabel()->isVisibleTo(panel.get()));
    EXPECT_EQ(browse->positionLabel()->text(), u"3 of 5"_qs);
    QTest::mouseClick(browse->nextButton(), Qt::LeftButton);
    QTest::mouseClick(browse->previousButton(), Qt::LeftButton);
    // The arrow keys do the same while the panel has the keyboard.
    QTest::keyClick(panel.get(), Qt::Key_Down);
    QTest::keyClick(panel.get(), Qt::Key_Left);
    EXPECT_EQ(steps, (QList<int>{1, -1, 1, -1}));
}

TEST_F(InfoPanelTest, ScrollingOverThePlayerBarSeeksOnceAfterThePause) {
    const QString file = ffmpegGenerated(QStringLiteral("panel-180s.wav"), toneInput(180, 8000, 1, 440));
    showAndWait(file);
    ui::PlayerBar* bar = view().playerBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_NEAR(model().player().duration(), 180, 0.5);
    auto wheel = [&](QPoint pixel, QPoint angle) {
        QWheelEvent event(QPointF(50, 10), bar->mapToGlobal(QPointF(50, 10)), pixel, angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar->slider(), &event);
        return event.isAccepted();
    };
    // A wheel notch towards the user moves 5 seconds forward (max(180 / 60, 5)); three in a row add up.
    EXPECT_TRUE(wheel({}, {0, -120}));
    EXPECT_TRUE(wheel({}, {0, -120}));
    EXPECT_TRUE(wheel({}, {0, -120}));
    EXPECT_DOUBLE_EQ(*bar->scrubTime(), 15.0);
    EXPECT_EQ(bar->currentLabel()->text(), u"0:15"_qs);
    EXPECT_NEAR(model().player().currentTime(), 0, 0.01);
    ASSERT_TRUE(waitUntil([&] { return !bar->scrubTime(); }, std::chrono::milliseconds(2000)));
    EXPECT_NEAR(model().player().currentTime(), 15, 0.2);
    // A horizontal trackpad swipe of 100 points: 0.12 s per point.
    EXPECT_TRUE(wheel({-100, 0}, {-100, 0}));
    EXPECT_NEAR(*bar->scrubTime(), 27, 0.2);
    // A mostly vertical swipe is the panel's.
    EXPECT_FALSE(bar->scrollSeek(QWheelEvent(QPointF(), QPointF(), QPoint(5, -80), QPoint(5, -80),
                                             Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false)));
    // Scrolling back past the start stops at 0.
    for (int i = 0; i < 10; ++i)
        wheel({}, {0, 120});
    EXPECT_DOUBLE_EQ(*bar->scrubTime(), 0.0);
}

TEST_F(InfoPanelTest, CoverAddedDroppedAndRemovedIsWrittenAndReadBack) {
    const QString file = copyAs(untaggedMP3(), QStringLiteral("song.mp3"));
    showAndWait(file);
    ASSERT_NE(view().coverView(), nullptr);
    ASSERT_TRUE(view().coverView()->placeholder()->isVisibleTo(panel.get()));

    // Add through the open dialog.
    QImage red(400, 300, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString image = QDir(scratchDirectory()).filePath(QStringLiteral("panel-red.png"));
    writeAll(image, encodedImage(red, "png"));
    panel->chooseImageFile = [&](const QString&) -> std::optional<QString> { return image; };
    QTest::mouseClick(view().coverView()->placeholder(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model().info() && model().info()->cover; }));
    waitForWrites();
    EXPECT_EQ(AudioProbe::probe(file)->cover->data, readAll(image));
    EXPECT_TRUE(mutagenTag(file, QStringLiteral("APIC:")).contains(u"image/png"_qs) ||
                !run(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import mutagen,sys; f=mutagen.File(sys.argv[1]); "
                                     "sys.exit(0 if f.tags.getall('APIC') else 1)"),
                      file})
                     .exitCode);

    // Drop an image file (the first of several) on the cover.
    QImage blue(200, 200, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    const QString dropped = QDir(scratchDirectory()).filePath(QStringLiteral("panel-blue.jpg"));
    writeAll(dropped, encodedImage(blue, "jpeg"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dropped), QUrl::fromLocalFile(image)});
    ASSERT_TRUE(waitUntil([&] { return view().coverView() && view().coverView()->imageView(); }));
    QWidget* target = view().coverView();
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(view().coverView()->dropTarget()->targeted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(waitUntil([&] {
        return model().info() && model().info()->cover && model().info()->cover->data == readAll(dropped);
    }));
    waitForWrites();
    EXPECT_EQ(AudioProbe::probe(file)->cover->data, readAll(dropped));

    // A text file is refused and nothing is written.
    const QString text = QDir(scratchDirectory()).filePath(QStringLiteral("panel-notes.txt"));
    writeAll(text, "not an image");
    QMimeData textData;
    textData.setUrls({QUrl::fromLocalFile(text)});
    QDragEnterEvent textEnter(QPoint(20, 20), Qt::CopyAction, &textData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view().coverView(), &textEnter);
    EXPECT_FALSE(textEnter.isAccepted());
    EXPECT_FALSE(view().coverView()->dropTarget()->targeted());

    // The large cover, then remove after the confirmation (cancel first: nothing changes).
    QTest::mouseClick(view().coverView()->imageView(), Qt::LeftButton, {}, QPoint(30, 30));
    ASSERT_NE(panel->largeCoverWindow(), nullptr);
    alertAnswer = 1;
    const QByteArray before = digest(file);
    panel->removeCover(view().coverFileName());
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.last().messageText, u"Remove the cover art from the track?"_qs);
    EXPECT_NE(panel->largeCoverWindow(), nullptr);
    EXPECT_EQ(digest(file), before);
    alertAnswer = 0;
    panel->removeCover(view().coverFileName());
    ASSERT_TRUE(waitUntil([&] { return model().info() && !model().info()->cover; }));
    waitForWrites();
    EXPECT_FALSE(AudioProbe::probe(file)->cover.has_value());
    EXPECT_EQ(panel->largeCoverWindow(), nullptr);
}

TEST_F(InfoPanelTest, LargeCoverIsScaledDownNeverUpAndSaves) {
    EXPECT_EQ(ui::LargeCoverWindow::displaySize(QSize(1000, 500)), QSize(520, 260));
    EXPECT_EQ(ui::LargeCoverWindow::displaySize(QSize(300, 300)), QSize(300, 300));
    const QString file = copyAs(coverMP3(), QStringLiteral("song.mp3"));
    showAndWait(file);
    ASSERT_TRUE(waitUntil([&] { return view().coverView() && view().coverView()->imageView(); }));
    QTest::mouseClick(view().coverView()->imageView(), Qt::LeftButton, {}, QPoint(30, 30));
    ASSERT_NE(panel->largeCoverWindow(), nullptr);
    EXPECT_EQ(panel->largeCoverWindow()->imageView()->size(), QSize(300, 300));
    const QString saved = QDir(scratchDirectory()).filePath(QStringLiteral("panel-saved-cover.jpeg"));
    QString proposed;
    panel->chooseSaveLocation = [&](const QString& name) -> std::optional<QString> {
        proposed = name;
        return saved;
    };
    panel->saveCover(*model().info()->cover, view().coverFileName());
    EXPECT_EQ(proposed, u"Someone - Some Album.jpeg"_qs);
    EXPECT_EQ(readAll(saved), model().info()->cover->data);
    // Showing another file closes the large cover.
    panel->show(copyAs(untaggedMP3(), QStringLiteral("other.mp3")));
    EXPECT_EQ(panel->largeCoverWindow(), nullptr);
}

TEST_F(InfoPanelTest, ToolbarCopiesTheReportAndSharesAndOpens) {
    workspace.handlers.insert(
        QStringLiteral("mp3"),
        {{QStringLiteral("player.desktop"), QStringLiteral("Player"), {}},
         {QStringLiteral("editor.desktop"), QStringLiteral("editor"), {}},
         {QStringLiteral("com.tonewright.Auralens.desktop"), QStringLiteral("Auralens"), {}},
         {QStringLiteral("Beta.desktop"), QStringLiteral("Beta"), {}}});
    bool closed = false;
    model().requestClose = [&] { closed = true; };
    const QString file = copyAs(coverMP3(), QStringLiteral("song.mp3"));
    showAndWait(file);
    ui::PanelToolbar* toolbar = panel->titlebarButtons()->toolbar();
    ASSERT_NE(toolbar, nullptr);
    ASSERT_NE(toolbar->lyricsButton(), nullptr);
    EXPECT_EQ(toolbar->lyricsButton()->toolTip(), u"Find lyrics with Tonewright Verse Fetcher"_qs);
    QTest::mouseClick(toolbar->copyButton(), Qt::LeftButton);
    EXPECT_TRUE(toolbar->copied());
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(u"Someone - Old Title\n"_qs));
    EXPECT_TRUE(waitUntil([&] { return !toolbar->copied(); }, std::chrono::milliseconds(3000)));

    QList<QAction*> shareItems = toolbar->shareButton()->menu()->actions();
    ASSERT_EQ(shareItems.size(), 3);
    shareItems.at(0)->trigger();
    shareItems.at(2)->trigger();
    EXPECT_EQ(share.copied, QStringList{file});
    EXPECT_EQ(share.shown, QStringList{file});

    ASSERT_NE(toolbar->openButton(), nullptr);
    EXPECT_EQ(toolbar->openButton()->text(), u"Open with Player"_qs);
    QStringList others;
    for (QAction* action : toolbar->openButton()->menu()->actions())
        others.append(action->text());
    EXPECT_EQ(others, (QStringList{QStringLiteral("Beta"), QStringLiteral("editor")}));
    toolbar->openButton()->menu()->actions().first()->trigger();
    EXPECT_EQ(workspace.openedWith.last(), qMakePair(file, QStringLiteral("Beta.desktop")));
    EXPECT_TRUE(closed);

    // A WAV has no lyrics button; a file that is not audio has only share and open-in.
    showAndWait(ffmpegGenerated(QStringLiteral("panel-short.wav"), toneInput(1, 8000, 1, 440)));
    EXPECT_EQ(panel->titlebarButtons()->toolbar()->lyricsButton(), nullptr);
    EXPECT_NE(panel->titlebarButtons()->toolbar()->convertButton(), nullptr);
    const QString notes = QDir(scratchDirectory()).filePath(QStringLiteral("panel-notes.txt"));
    writeAll(notes, "hello");
    showAndWait(notes);
    EXPECT_EQ(panel->titlebarButtons()->toolbar()->convertButton(), nullptr);
    EXPECT_EQ(panel->titlebarButtons()->toolbar()->copyButton(), nullptr);
    EXPECT_NE(panel->titlebarButtons()->toolbar()->shareButton(), nullptr);
}

// What a view shows, as a reader sees it: every shown text, button and tag row with its column and
// width, in reading order. (Heights are left out: a line's height may vary by a pixel with the font
// a text falls back to.)
QStringList shownParts(ui::InfoView& view) {
    QList<std::pair<QPoint, QString>> parts;
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&view)) continue;
        QString what;
        if (auto* label = qobject_cast<QLabel*>(widget))
            what = u"label "_qs + label->text() + u" | "_qs + label->toolTip();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            what = u"button "_qs + button->text() + u" | "_qs + button->toolTip();
        else if (auto* row = qobject_cast<EditableTagRow*>(widget))
            what = u"row "_qs + row->key() + (row->field() ? u" editing"_qs : QString());
        else
            continue;
        const QPoint at = widget->mapTo(&view, QPoint(0, 0));
        parts.append({at, QStringLiteral("%1 %2 ").arg(at.x()).arg(widget->geometry().width()) + what});
    }
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
        return std::make_tuple(a.first.y(), a.first.x(), a.second) <
               std::make_tuple(b.first.y(), b.first.x(), b.second);
    });
    QStringList texts;
    for (const auto& part : parts)
        texts << part.second;
    return texts;
}

// 300 raw tags and 20 kB of lyrics, with many known tags besides when asked.
QString crowdedFLAC(bool knownTags = false) {
    QStringList arguments = toneInput(2);
    for (int i = 0; i < 300; ++i)
        arguments << QStringLiteral("-metadata") << QStringLiteral("custom%1=value %1").arg(i);
    if (knownTags)
        for (const char* tag : {"title=Crowded", "artist=Many", "album=Tags", "date=1999", "genre=Noise",
                                "track=1/2", "composer=Someone", "comment=A long comment", "copyright=None"})
            arguments << QStringLiteral("-metadata") << QString::fromLatin1(tag);
    arguments << QStringLiteral("-metadata")
              << (QStringLiteral("lyrics=") + QString(QStringLiteral("la la la\n")).repeated(2300));
    return ffmpegGenerated(knownTags ? QStringLiteral("panel-crowded-known.flac")
                                     : QStringLiteral("panel-crowded.flac"),
                           arguments);
}

TEST_F(InfoPanelTest, ViewShowsTheNextFileExactlyAsAFreshViewWould) {
    // Files in the order shown (all tags or the full lyrics opened on the way); the last one must look
    // exactly as in a panel that never showed anything else.
    struct Step {
        QString file;
        bool allTags = false;
        bool allLyrics = false;
    };
    const QString notes = QDir(scratchDirectory()).filePath(QStringLiteral("panel-reuse-notes.txt"));
    writeAll(notes, "not audio");
    const QString broken = QDir(scratchDirectory()).filePath(QStringLiteral("panel-reuse-broken.mp3"));
    writeAll(broken, QByteArray(4096, 'x'));
    const QString named = copyAs(untaggedMP3(), QStringLiteral("07 - The Artist - A Title.mp3"));
    const QList<QList<Step>> sequences = {
        {{crowdedFLAC(true), true}, {coverMP3()}},        {{crowdedFLAC(true), false, true}, {untaggedMP3()}},
        {{untaggedMP3()}, {crowdedFLAC(true)}},           {{coverMP3()}, {notes}, {lyricsFLAC()}},
        {{lyricsFLAC(), false, true}, {broken}, {named}}, {{named}, {coverMP3()}},
    };
    for (const QList<Step>& steps : sequences) {
        QStringList names;
        for (const Step& step : steps) {
            names << QFileInfo(step.file).fileName();
            showAndWait(step.file);
            ASSERT_TRUE(
                waitUntil([&] { return !model().measuringLoudness(); }, std::chrono::milliseconds(20000)));
            if (step.allTags) model().setShowAllTags(true);
            if (step.allLyrics) model().setLyricsExpanded(true);
            spinFor(std::chrono::milliseconds(60));
        }
        SCOPED_TRACE(names.join(u" → "_qs).toStdString());

        ui::InfoPanel fresh(panel->services());
        fresh.show(steps.last().file);
        ASSERT_TRUE(waitUntil(
            [&] {
                return (fresh.model().info() || fresh.model().error() || !fresh.model().isAudio()) &&
                       !fresh.model().measuringLoudness();
            },
            std::chrono::milliseconds(20000)));
        spinFor(std::chrono::milliseconds(60));
        // Both settle once their last refit is done; leftovers of an earlier file never go.
        waitUntil([&] { return shownParts(view()) == shownParts(*fresh.infoView()); },
                  std::chrono::milliseconds(2000));
        EXPECT_EQ(shownParts(view()).join(u'\n').toStdString(),
                  shownParts(*fresh.infoView()).join(u'\n').toStdString());
        EXPECT_EQ(view().sizeHint(), fresh.infoView()->sizeHint());
    }
}

TEST_F(InfoPanelTest, AnEditInProgressBelongsToItsFile) {
    const QString first = copyAs(coverMP3(), QStringLiteral("first.mp3"));
    const QString second = copyAs(lyricsFLAC(), QStringLiteral("second.flac"));

    // Another file shown while a value is being typed: the value goes to its own file, and the next
    // file's row shows that file's value, not the field.
    showAndWait(first);
    editRow(QStringLiteral("title"), QStringLiteral("Typed"));
    showAndWait(second);
    waitForWrites();
    EXPECT_EQ(tagOf(first, QStringLiteral("title")), u"Typed"_qs);
    EXPECT_EQ(tagOf(second, QStringLiteral("title")), u"Morning Song"_qs);
    EXPECT_FALSE(model().editingTag().has_value());
    ASSERT_NE(row(QStringLiteral("title")), nullptr);
    EXPECT_EQ(row(QStringLiteral("title"))->field(), nullptr);
    EXPECT_EQ(row(QStringLiteral("title"))->valueLabel()->text(), u"Morning Song"_qs);
    for (ui::TagEditField* field : view().findChildren<ui::TagEditField*>())
        EXPECT_FALSE(field->isVisibleTo(&view()));

    // The file read again after a write while another row is being typed into: the typing goes on
    // in the same field, and only Return writes it.
    editRow(QStringLiteral("title"), QStringLiteral("Written"), Qt::Key_Return);
    editRow(QStringLiteral("artist"), QStringLiteral("Half"));
    waitForWrites();
    ASSERT_TRUE(waitUntil([&] { return tagOf(second, QStringLiteral("title")) == u"Written"_qs; }));
    spinFor(std::chrono::milliseconds(100));
    ASSERT_NE(row(QStringLiteral("artist")), nullptr);
    ui::TagEditField* field = row(QStringLiteral("artist"))->field();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral(" Done"));
    EXPECT_EQ(model().tagDraft(), u"Half Done"_qs);
    QTest::keyClick(field, Qt::Key_Return);
    waitForWrites();
    EXPECT_EQ(tagOf(second, QStringLiteral("artist")), u"Half Done"_qs);
    EXPECT_EQ(tagOf(second, QStringLiteral("title")), u"Written"_qs);
}

TEST_F(InfoPanelTest, BadInputKeepsThePanelUsable) {
    // A file deleted while shown: the panel keeps what it had; a later edit reports the failure.
    const QString gone = copyAs(coverMP3(), QStringLiteral("gone.mp3"));
    showAndWait(gone);
    QFile::remove(gone);
    editRow(QStringLiteral("title"), QStringLiteral("Whatever"), Qt::Key_Return);
    waitForWrites();
    EXPECT_FALSE(alerts.isEmpty());
    EXPECT_FALSE(QFile::exists(gone));

    // Not audio at all, with a newline and invalid UTF-8 in its name.
    const QString folder = QFileInfo(copyToScratch(untaggedMP3())).absolutePath();
    const QString odd =
        QDir(folder).filePath(QString::fromUtf8("two\nlines ") + QFile::decodeName("\xff\xfe.mp3"));
    writeAll(odd, "this is no audio");
    showAndWait(odd);
    EXPECT_TRUE(model().error().has_value());
    auto* title = view().findChild<QLabel*>(QStringLiteral("titleLabel"));
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(title->text().contains(u'\n'));
    EXPECT_NE(view().findChild<QLabel*>(QStringLiteral("errorLabel")), nullptr);

    // 300 tags and 20 kB of lyrics: the panel is capped at the screen and scrolls.
    showAndWait(crowdedFLAC());
    model().setShowAllTags(true);
    spinFor(std::chrono::milliseconds(150));
    EXPECT_LE(panel->height(), panel->screen()->availableGeometry().height() - 16);
    const QList<QScrollArea*> areas = view().findChildren<QScrollArea*>();
    ASSERT_FALSE(areas.isEmpty());
    EXPECT_EQ(areas.first()->height(), 360);
}

// A tag of a hundred thousand frames: every tag is counted, the list of all tags shows the first 500
// and says how many more there are.
TEST_F(InfoPanelTest, AHundredThousandTagsAreCountedAndListedCapped) {
    const QString file = copyAs(hugeTagFile(QStringLiteral("txxx"), 100000), QStringLiteral("huge.mp3"));
    panel->show(file);
    // Reading the tag is quick; a loaded test machine gets time.
    ASSERT_TRUE(waitUntil([&] { return model().info().has_value(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(
        waitUntil([&] { return view().button(QStringLiteral("Show All Tags (100,001)")) != nullptr; }));
    model().setShowAllTags(true);
    ASSERT_TRUE(waitUntil([&] { return view().button(QStringLiteral("Show Less")) != nullptr; }));
    const auto labelWith = [&](const QString& text) {
        for (QLabel* label : view().findChildren<QLabel*>())
            if (label->text() == text) return true;
        return false;
    };
    EXPECT_TRUE(labelWith(QStringLiteral("value499")));
    EXPECT_FALSE(labelWith(QStringLiteral("value500")));
    EXPECT_TRUE(labelWith(QStringLiteral("… and 99,501 more")));
    EXPECT_LE(view().findChildren<QLabel*>().size(), 2 * 600);
}

TEST_F(InfoPanelTest, HiddenPanelOpensSlightlyAboveTheMiddleAndKeepsItsTopWhenTheFileChanges) {
    const QString shortFile = copyAs(untaggedMP3(), QStringLiteral("a.mp3"));
    // Placed when it opens, with what it shows at that moment; later refits keep the top edge.
    panel->show(shortFile);
    const QRect v = panel->screen()->availableGeometry();
    const QRect opened = panel->geometry();
    EXPECT_EQ(opened.width(), ui::InfoPanel::contentWidth);
    EXPECT_LT(opened.center().y(), v.center().y());
    EXPECT_NEAR(opened.center().x(), v.center().x(), 2);
    ASSERT_TRUE(waitUntil([&] { return model().info().has_value(); }));
    // The refit follows the last change of a burst.
    spinFor(std::chrono::milliseconds(300));
    const QRect first = panel->geometry();
    // The top stays unless the grown panel would pass the screen's bottom margin.
    EXPECT_EQ(first.top(), std::max(v.top() + 8, std::min(opened.top(), v.bottom() - 8 - first.height())));
    // A taller file keeps the left edge and moves up only as far as the screen needs.
    showAndWait(copyAs(lyricsFLAC(), QStringLiteral("b.flac")));
    spinFor(std::chrono::milliseconds(300));
    const QRect tall = panel->geometry();
    EXPECT_EQ(tall.left(), first.left());
    EXPECT_LE(tall.top(), first.top());
    EXPECT_GT(tall.height(), first.height());
    EXPECT_LE(tall.bottom(), v.bottom() - 8);
    // A shorter one keeps the top edge.
    showAndWait(shortFile);
    spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(panel->geometry().top(), tall.top());
    EXPECT_EQ(panel->geometry().height(), first.height());
    panel->orderOut();
    EXPECT_FALSE(panel->isShownOnScreen());
    EXPECT_FALSE(model().url().has_value());
}

// The panel's file dialogs start in the shown file's folder; the save dialog offers the cover's own type
// and keeps it on a name typed without one.
TEST_F(InfoPanelTest, DialogsStartInTheFilesFolderAndTheSaveDialogOffersTheCoversType) {
    const QString file = copyAs(coverMP3(), QStringLiteral("dialog.mp3"));
    showAndWait(file);
    const QString folder = QFileInfo(file).absolutePath();
    for (const bool saving : {false, true}) {
        QString directory;
        QStringList filters;
        QString suffix;
        QTimer::singleShot(100, panel.get(), [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            directory = dialog->directory().absolutePath();
            filters = dialog->nameFilters();
            suffix = dialog->defaultSuffix();
            dialog->reject();
        });
        if (saving)
            panel->chooseSaveLocation(QStringLiteral("Someone - Some Album.jpg"));
        else
            panel->chooseImageFile(QStringLiteral("Choose"));
        EXPECT_EQ(directory, folder) << saving;
        if (saving) {
            ASSERT_EQ(filters.size(), 1);
            EXPECT_TRUE(filters.first().contains(QStringLiteral("*.jpg"))) << filters.first().toStdString();
            EXPECT_FALSE(filters.first().contains(QStringLiteral("*.png")));
            EXPECT_EQ(suffix, QStringLiteral("jpg"));
        }
    }
}

// Where a panel appears: beside the file manager's window when there is room on either side, where the
// user left it on that screen once they moved it (also for a new panel over the same defaults, as after
// a restart), and always inside the visible screen; the large cover never leaves the screen either.
TEST_F(InfoPanelTest, PanelOpensBesideTheFileManagerOrWhereItWasLeftAndStaysOnTheScreen) {
    const QString file = copyAs(coverMP3(), QStringLiteral("place.mp3"));
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect v = screen->availableGeometry();
    QCursor::setPos(v.center());
    const auto reopen = [&] {
        panel->orderOut();
        showAndWait(file);
        return panel->geometry();
    };

    // A file manager on the left half: the panel opens to its right, tops aligned.
    activation.fileManagerFrame = QRect(v.left(), v.top() + 40, v.width() / 3, v.height() - 80);
    QRect shown = reopen();
    // Tops aligned as far as the screen's bottom margin lets the panel's height.
    const auto alignedTop = [&](const QRect& panelFrame) {
        return std::max(v.top() + 8,
                        std::min(activation.fileManagerFrame->top(), v.bottom() - 8 - panelFrame.height()));
    };
    EXPECT_EQ(shown.left(), activation.fileManagerFrame->right() + 1 + 8);
    EXPECT_EQ(shown.top(), alignedTop(shown));
    // On the right: to its left.
    activation.fileManagerFrame->moveRight(v.right());
    shown = reopen();
    EXPECT_EQ(shown.right(), activation.fileManagerFrame->left() - 8 - 1);
    // Filling the screen: no side has room, the panel opens centred.
    activation.fileManagerFrame = v;
    shown = reopen();
    EXPECT_NEAR(shown.center().x(), v.center().x(), 2);

    // Placed by the user: remembered for this screen, and a new panel over the same defaults opens there.
    const QPoint userPlace(v.left() + 30, v.top() + 8);
    panel->move(userPlace);
    ui::WindowPlace::remember(defaults, QString::fromLatin1(ui::InfoPanel::placeName), panel.get());
    shown = reopen();
    EXPECT_EQ(shown.topLeft(), userPlace);
    {
        ui::PanelServices services = panel->services();
        ui::InfoPanel restarted(services);
        restarted.show(file);
        EXPECT_EQ(restarted.geometry().topLeft(), userPlace);
        restarted.orderOut();
    }
    // A place that no longer fits (a smaller screen since) is pulled back onto the screen.
    panel->move(v.right() - 20, v.bottom() - 20);
    ui::WindowPlace::remember(defaults, QString::fromLatin1(ui::InfoPanel::placeName), panel.get());
    shown = reopen();
    EXPECT_TRUE(v.contains(shown)) << shown.x() << "," << shown.y();

    // The large cover beside a panel at the left edge of a screen too narrow for it on either side.
    panel->move(v.left(), v.top() + 8);
    ASSERT_TRUE(model().info() && model().info()->cover);
    panel->showLargeCover(*model().info()->cover, QStringLiteral("place"));
    ui::LargeCoverWindow* cover = panel->largeCoverWindow();
    ASSERT_NE(cover, nullptr);
    EXPECT_GE(cover->frameGeometry().left(), v.left());
    EXPECT_LE(cover->frameGeometry().right(), v.right());
    panel->move(v.right() - panel->width() + 1, v.top() + 8);
    EXPECT_GE(cover->frameGeometry().left(), v.left());
    EXPECT_LE(cover->frameGeometry().right(), v.right());
}

} // namespace
} // namespace auralens::test
