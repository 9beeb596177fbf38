// The small spectrogram under the player bar and its large window.
#include "PanelFixture.h"

#include "inspection/Spectrogram.h"
#include "ui/panel/PlayerBar.h"
#include "ui/panel/SpectrogramView.h"

#include <QScreen>
#include <QTest>

namespace auralens::test {
namespace {

using namespace std::chrono_literals;

class SpectrogramViewTest : public PanelFixture {};

TEST_F(SpectrogramViewTest, ShowsUnderThePlayerBarAndEnlargesOnClick) {
    const QString flac = copyAs(lyricsFLAC(), QStringLiteral("Morning Song.flac"));
    showAndWait(flac);
    ui::SpectrogramStrip* strip = view().spectrogramStrip();
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->isVisibleTo(panel.get()));
    // Directly under the player bar, as wide as it.
    const QRect bar(view().playerBar()->mapTo(&view(), QPoint(0, 0)), view().playerBar()->size());
    const QRect box(strip->mapTo(&view(), QPoint(0, 0)), strip->size());
    EXPECT_GT(box.top(), bar.bottom());
    EXPECT_LT(box.top() - bar.bottom(), 20);
    EXPECT_EQ(box.width(), bar.width());

    // While analysing a click does nothing; once the picture is there it opens the large window.
    ASSERT_TRUE(waitUntil([&] { return model().spectrum().spectrogram() != nullptr; }, 30s));
    spinFor(50ms);
    const QImage small = strip->grab().toImage();
    // The tone of the lyrics fixture is a bright line somewhere in an otherwise dark strip.
    int brightRows = 0;
    for (int y = 0; y < small.height(); ++y)
        brightRows += qGray(small.pixel(small.width() / 2, y)) > 150;
    EXPECT_GE(brightRows, 1);
    EXPECT_LE(brightRows, 4);

    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(waitUntil([&] { return strip->largeWindow() && strip->largeWindow()->isVisible(); }));
    ui::SpectrogramWindow* window = strip->largeWindow();
    EXPECT_EQ(window->size(),
              QSize(52 + ui::SpectrogramWindow::plotWidth + 78, 36 + ui::SpectrogramWindow::plotHeight + 34));
    EXPECT_TRUE(window->windowTitle().contains(u"Morning Song.flac"));
    // Beside the panel, not over it, where the screen has room.
    const QRect screen = panel->screen()->availableGeometry();
    if (panel->frameGeometry().right() + 8 + window->width() <= screen.right() ||
        panel->frameGeometry().left() - 8 - window->width() >= screen.left()) {
        EXPECT_FALSE(window->frameGeometry().intersects(panel->frameGeometry()));
    }

    // Another file closes the large window of the previous one and empties the strip until it is analysed.
    QPointer<ui::SpectrogramWindow> watched = window;
    showAndWait(copyAs(untaggedMP3(), QStringLiteral("plain.mp3")));
    ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));
    ASSERT_TRUE(waitUntil([&] { return model().spectrum().spectrogram() != nullptr; }, 30s));
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(waitUntil([&] { return strip->largeWindow() != nullptr; }));
    // A click on the window closes it.
    watched = strip->largeWindow();
    QTest::mouseClick(watched, Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));
}

} // namespace
} // namespace auralens::test
