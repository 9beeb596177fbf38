// What leaves the panel through the X server, read by other X clients: the file that "Copy File" puts
// on the clipboard (read with xclip) and the cover dragged out of the panel into a window of another
// process (a real XDND exchange driven with xdotool).
#include "PanelFixture.h"

#include "platform/linux/ShareLinux.h"
#include "tagging/CoverDrop.h"
#include "tagging/CoverFileName.h"
#include "ui/panel/CoverView.h"
#include "ui/panel/TitlebarButtons.h"

#include <QAction>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace auralens::test {
namespace {

using namespace Qt::Literals::StringLiterals;

const char* dropTargetVariable = "AURALENS_DROP_TARGET_COPY";

void say(const QByteArray& line) {
    std::fputs(QByteArray(line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// Another application's window that takes file and image drops, as a file manager or an image
// editor does: it tells what it was offered and copies the dropped file while the drop completes.
class DropTargetWindow : public QWidget {
public:
    DropTargetWindow() {
        setAcceptDrops(true);
        setWindowTitle(u"Drop target"_s);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (shown_) return;
        shown_ = true;
        const QPoint centre = mapToGlobal(rect().center());
        say("drop target at " + QByteArray::number(centre.x()) + ' ' + QByteArray::number(centre.y()));
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (!event->mimeData()->hasUrls() && !event->mimeData()->hasImage()) return event->ignore();
        event->setDropAction(Qt::CopyAction);
        event->accept();
        say("entered " + event->mimeData()->formats().join(u',').toUtf8());
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        say("moved");
    }
    void dropEvent(QDropEvent* event) override {
        const QList<QUrl> urls = event->mimeData()->urls();
        for (const QUrl& url : urls)
            say("url " + url.toEncoded());
        if (!urls.isEmpty() && urls.first().isLocalFile())
            QFile::copy(urls.first().toLocalFile(), qEnvironmentVariable(dropTargetVariable));
        event->setDropAction(Qt::CopyAction);
        event->accept();
        say("dropped");
    }

private:
    bool shown_ = false;
};

TEST(DropTarget, Window) {
    if (!qEnvironmentVariableIsSet(dropTargetVariable)) GTEST_SKIP() << "started by the drag-out test";
    DropTargetWindow window;
    window.setGeometry(40, 60, 320, 320);
    window.show();
    // Runs until the test ends it.
    waitUntil([] { return false; }, std::chrono::milliseconds(120000));
}

class PanelTransferX11 : public PanelFixture {
protected:
    PanelTransferX11() : PanelFixture(nullptr, &linuxShare) {}

    void SetUp() override {
        if (QGuiApplication::platformName() != u"xcb"_s) GTEST_SKIP() << "needs an X server";
    }

    // Runs an X client to its end while this process keeps answering the X server (the clipboard's
    // owner must serve the reader).
    static QByteArray outputOf(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForStarted()) return {};
        waitUntil([&] { return process.state() == QProcess::NotRunning; });
        return process.readAllStandardOutput();
    }

    ShareLinux linuxShare;
};

TEST_F(PanelTransferX11, CopyFileOffersTheFileToFileManagers) {
    if (!haveProgram(u"xclip"_s)) GTEST_SKIP() << "needs xclip";
    for (const QString& name : awkwardFileNames) {
        SCOPED_TRACE(name.toStdString());
        const QString file = copyAs(untaggedMP3(), name);
        panel->show(file);
        ui::PanelToolbar* toolbar = panel->titlebarButtons()->toolbar();
        ASSERT_TRUE(toolbar && toolbar->shareButton());
        QAction* copy = toolbar->shareButton()->menu()->actions().value(0);
        ASSERT_TRUE(copy && copy->text() == u"Copy File"_s);
        copy->trigger();
        const QString uri = expectedFileUri(file);
        auto read = [](const char* target) {
            return outputOf(u"xclip"_s,
                            {u"-o"_s, u"-selection"_s, u"clipboard"_s, u"-t"_s, QString::fromLatin1(target)});
        };
        const QByteArray targets = read("TARGETS");
        EXPECT_TRUE(targets.contains("text/uri-list")) << targets.toStdString();
        EXPECT_TRUE(targets.contains("x-special/gnome-copied-files")) << targets.toStdString();
        // One URI, lines ended by CR LF as RFC 2483 has it.
        EXPECT_EQ(read("text/uri-list"), uri.toUtf8() + "\r\n");
        EXPECT_EQ(read("x-special/gnome-copied-files"), "copy\n" + uri.toUtf8());
    }
}

TEST_F(PanelTransferX11, DraggingTheCoverOutDeliversTheImageToAnotherApplication) {
    if (!haveProgram(u"xdotool"_s)) GTEST_SKIP() << "needs xdotool";
    const QString received = QDir(scratchFolder(u"dropped"_s)).filePath(u"received"_s);
    QFile::remove(received);
    QProcess target;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(dropTargetVariable), received);
    target.setProcessEnvironment(environment);
    target.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=DropTarget.Window"_s});
    ASSERT_TRUE(target.waitForStarted());
    QStringList said;
    auto listen = [&] {
        while (target.canReadLine())
            said.append(QString::fromUtf8(target.readLine().trimmed()));
    };
    auto heard = [&](const QString& start) {
        listen();
        for (const QString& line : said)
            if (line.startsWith(start)) return line;
        return QString();
    };
    ASSERT_TRUE(waitUntil([&] { return !heard(u"drop target at "_s).isEmpty(); }));
    const QStringList at = heard(u"drop target at "_s).split(u' ');
    const QPoint drop(at.value(3).toInt(), at.value(4).toInt());

    showAndWait(copyAs(coverMP3(), u"drag.mp3"_s));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel->windowHandle()));
    // The panel grows (and may move up) when the measurement adds its rows: start once it has.
    ASSERT_TRUE(waitUntil([&] { return !model().measuringLoudness(); }, std::chrono::milliseconds(20000)));
    spinFor(std::chrono::milliseconds(300));
    ui::CoverDragView* cover = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        cover = panel->findChild<ui::CoverDragView*>();
        return cover && cover->isVisible() && !cover->image().isNull();
    }));
    ASSERT_TRUE(model().info() && model().info()->cover);
    const QPoint from = cover->mapToGlobal(cover->rect().center());
    ASSERT_FALSE(panel->frameGeometry().contains(drop)) << "the panel covers the drop target";

    // The drag runs its own event loop inside the panel's mouse handler, so the steps are driven from
    // events too: each one starts when the one before has shown its effect.
    struct Step {
        std::function<bool()> ready;
        QStringList pointer; // xdotool's arguments
    };
    auto to = [](QPoint p) {
        return QStringList{u"mousemove"_s, u"--sync"_s, QString::number(p.x()), QString::number(p.y())};
    };
    const QList<Step> steps = {
        {[] { return true; }, to(from) + QStringList{u"mousedown"_s, u"1"_s}},
        // Further than the 4 pixels that still count as a click, in two moves.
        {[] { return true; }, to(from + QPoint(6, 6)) + to(from + QPoint(20, 12))},
        {[] { return CoverDrop::isExporting; }, to((from + drop) / 2) + to(drop)},
        {[&] { return !heard(u"moved"_s).isEmpty(); }, to(drop + QPoint(5, 5))},
        {[&] { return said.count(u"moved"_s) >= 2; }, {u"mouseup"_s, u"1"_s}},
    };
    qsizetype next = 0;
    QProcess pointer;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        listen();
        if (next >= steps.size() || pointer.state() != QProcess::NotRunning) return;
        if (!steps.at(next).ready()) return;
        pointer.start(u"xdotool"_s, steps.at(next).pointer);
        pointer.waitForStarted();
        ++next;
    });
    driver.start();
    const bool dropped = waitUntil([&] { return !heard(u"dropped"_s).isEmpty() && !CoverDrop::isExporting; },
                                   std::chrono::milliseconds(20000));
    driver.stop();
    pointer.waitForFinished();
    target.kill();
    target.waitForFinished();
    ASSERT_TRUE(dropped) << "steps taken: " << next
                         << "; the target said: " << said.join(u" | "_s).toStdString();

    EXPECT_TRUE(heard(u"entered "_s).contains(u"text/uri-list"_s)) << heard(u"entered "_s).toStdString();
    const QUrl url(heard(u"url "_s).mid(4));
    ASSERT_TRUE(url.isLocalFile()) << url.toString().toStdString();
    const CoverArt& art = *model().info()->cover;
    EXPECT_EQ(QFileInfo(url.toLocalFile()).fileName(),
              CoverFileName::make(view().coverFileName(), art.fileExtension()));
    EXPECT_EQ(readAll(received), art.data);
    // The click that started the drag did not also enlarge the cover.
    EXPECT_EQ(panel->largeCoverWindow(), nullptr);
}

} // namespace
} // namespace auralens::test
