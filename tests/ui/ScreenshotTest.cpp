#include "ui/common/Screenshot.h"

#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace auralens::ui {
namespace {

TEST(Screenshot, WritesThePngAndTellsAnEmptyWindowFromAPaintedOne) {
    QTemporaryDir dir;
    QWidget empty;
    empty.resize(40, 20);
    empty.setAutoFillBackground(true);
    const QImage blank = saveScreenshot(&empty, dir.filePath(u"shots"_qs), u"empty"_qs);
    EXPECT_TRUE(QFile::exists(dir.filePath(u"shots/empty.png"_qs)));
    EXPECT_TRUE(looksBlank(blank));

    QLabel label(u"Auralens"_qs);
    label.resize(120, 30);
    EXPECT_FALSE(looksBlank(saveScreenshot(&label, dir.path(), u"label"_qs)));
    EXPECT_TRUE(looksBlank(QImage()));
}

} // namespace
} // namespace auralens::ui
