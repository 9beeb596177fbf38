#include "shell/MenuBarIcon.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace auralens;

TEST(MenuBarIconTest, ThreeBarsAreCutOutOfTheBlockAndTheOthersStandBeside) {
    QDir().mkpath(QStringLiteral(AURALENS_BINARY_DIR "/screenshots"));
    for (const bool dark : {false, true}) {
        const QImage image = MenuBarIcon::image(4.0, dark);
        ASSERT_EQ(image.size(), QSize(88, 72));
        image.save(QStringLiteral(AURALENS_BINARY_DIR "/screenshots/tray-icon-%1.png")
                       .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        // Points of the 22 × 18 design, sampled at the middle height.
        auto alphaAt = [&](qreal x, qreal y) { return qAlpha(image.pixel(qRound(x * 4), qRound(y * 4))); };
        const QRgb ink = dark ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        EXPECT_EQ(alphaAt(2.0, 9), 255) << "bar 0 stands left of the block";
        EXPECT_EQ(alphaAt(17.0, 9), 255) << "bar 5 stands right of the block";
        EXPECT_EQ(alphaAt(9.5, 9), 255) << "the block between the cut-outs";
        EXPECT_EQ(alphaAt(11.0, 9), 0) << "bar 3 is cut out";
        EXPECT_EQ(alphaAt(8.0, 9), 0) << "bar 2 is cut out";
        EXPECT_EQ(alphaAt(0.3, 9), 0) << "left margin";
        EXPECT_EQ(alphaAt(11.0, 0.3), 0) << "above the block";
        EXPECT_EQ(image.pixel(qRound(9.5 * 4), 36) | 0xff000000, ink);
    }
}
