/*
 * Builds drag payloads as QMimeData and checks whether CoverDrop recognises an image in them and
 * what it delivers after loading. The table cases hold factories, because QMimeData cannot be
 * copied and loadAndWait destroys the payload it is given. A load answers twice: at once with
 * accepted or refused, and later through a callback on the main thread, for which loadAndWait
 * waits. The picture files are created once and shared by the tests. CoverDrop::isExporting is
 * shared state, so a test that sets it has to clear it before the next load.
 */
#include "tagging/CoverDrop.h"
#include "common/ImageFixtures.h"
#include "common/QtPrinters.h"
#include "common/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace auralens;
using namespace Qt::Literals::StringLiterals;

namespace {
using test::encodedImage;

QImage filled(int width, int height) {
    // The constructor leaves the pixels uninitialised, so the fill is needed for a defined
    // picture.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return image;
}

struct Files {
    QString jpeg, png, text, pngWithoutExtension;
};
const Files& files() {
    // Made on the first call and reused afterwards, so the tests may read these files but must not
    // change them.
    static const Files made = [] {
        const QDir dir(test::scratchDirectory());
        Files f{dir.filePath(u"drop-cover.jpg"_s), dir.filePath(u"drop-back.png"_s),
                dir.filePath(u"drop-notes.txt"_s), dir.filePath(u"drop-artwork"_s)};
        test::writeAll(f.jpeg, encodedImage(filled(300, 300), "jpeg"));
        test::writeAll(f.png, encodedImage(filled(200, 100), "png"));
        test::writeAll(f.text, "not a picture\n");
        test::writeAll(f.pngWithoutExtension, encodedImage(filled(50, 50), "png"));
        return f;
    }();
    return made;
}

// Puts `otherUrls` before the file paths, which matters where only the first item is loaded.
std::unique_ptr<QMimeData> dropOf(const QStringList& paths, const QList<QUrl>& otherUrls = {}) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls = otherUrls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    // Without any URL the data gets no URL format at all, which is a different payload from one
    // with an empty list.
    if (!urls.isEmpty()) data->setUrls(urls);
    return data;
}

// Runs a load and waits for its result on the main queue.
struct Outcome {
    // `accepted` is the immediate return value of load; the other members are filled in by the
    // callback and keep their defaults if it does not run.
    bool accepted = false;
    bool delivered = false;
    bool onMainThread = false;
    std::optional<EmbeddableImage> image;
};
Outcome loadAndWait(std::unique_ptr<QMimeData> data) {
    // Shared with the callback, so a delivery that comes after this function has returned still
    // writes to live memory.
    auto outcome = std::make_shared<Outcome>();
    outcome->accepted = CoverDrop::load(*data, [outcome](std::optional<EmbeddableImage> image) {
        outcome->delivered = true;
        outcome->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        outcome->image = std::move(image);
    });
    // The drop data belongs to the drag and is gone once the drop returns.
    data.reset();
    // A refused load promises no callback, so waiting for one would only cost time.
    if (outcome->accepted) test::waitUntil([&] { return outcome->delivered; });
    return *outcome;
}
} // namespace

TEST(CoverDrop, CarriesImage) {
    const Files& f = files();
    struct Case {
        const char* what;
        std::function<std::unique_ptr<QMimeData>()> make;
        bool expected;
    };
    // One image among the files is enough, in any position. Once there are file URLs, image data
    // beside them is ignored. A web URL counts for nothing by itself, and only the bytes that come
    // with it make the drop an image.
    const Case cases[] = {
        {"image file", [&] { return dropOf({f.jpeg}); }, true},
        {"image file recognised by content", [&] { return dropOf({f.pngWithoutExtension}); }, true},
        {"text file", [&] { return dropOf({f.text}); }, false},
        {"text file and image file",
         [&] {
             return dropOf({f.text, f.png});
         },
         true},
        {"file URLs decide even beside image data",
         [&] {
             auto data = dropOf({f.text});
             data->setData(u"image/png"_s, encodedImage(filled(10, 10), "png"));
             return data;
         },
         false},
        {"web URL with image data",
         [&] {
             auto data = dropOf({}, {QUrl(u"https://example.com/cover.jpg"_s)});
             data->setData(u"image/jpeg"_s, encodedImage(filled(10, 10), "jpeg"));
             return data;
         },
         true},
        {"web URL alone", [&] { return dropOf({}, {QUrl(u"https://example.com/cover.jpg"_s)}); }, false},
        {"image object",
         [&] {
             auto data = std::make_unique<QMimeData>();
             data->setImageData(filled(10, 10));
             return data;
         },
         true},
        {"plain text",
         [&] {
             auto data = std::make_unique<QMimeData>();
             data->setText(u"cover.jpg"_s);
             return data;
         },
         false},
        {"nothing", [&] { return std::make_unique<QMimeData>(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CoverDrop::carriesImage(*c.make()), c.expected);
    }
}

TEST(CoverDrop, LoadsTheFirstItemAndDeliversOnTheMainQueue) {
    const Files& f = files();
    // The 300 px JPEG is small and upright enough to be embedded unchanged, so the expected data
    // are exactly the bytes of the file.
    const QByteArray jpegBytes = test::readAll(f.jpeg);
    struct Case {
        const char* what;
        std::function<std::unique_ptr<QMimeData>()> make;
        bool accepted;
        std::optional<EmbeddableImage> expected;
    };
    // Being accepted does not mean that an image follows: a text file or a missing file is
    // accepted and then delivers nullopt. In the text case the JPEG behind it is not used as a
    // substitute, since only the first item counts.
    const Case cases[] = {
        {"two files: only the first",
         [&] {
             return dropOf({f.jpeg, f.png});
         },
         true, EmbeddableImage{jpegBytes, u"image/jpeg"_s}},
        {"a text file is accepted but yields no image",
         [&] {
             return dropOf({f.text, f.jpeg});
         },
         true, std::nullopt},
        {"a missing file yields no image",
         [&] { return dropOf({QDir(test::scratchDirectory()).filePath(u"gone.jpg"_s)}); }, true,
         std::nullopt},
        {"raw image bytes",
         [&] {
             auto data = std::make_unique<QMimeData>();
             data->setData(u"image/jpeg"_s, jpegBytes);
             return data;
         },
         true, EmbeddableImage{jpegBytes, u"image/jpeg"_s}},
        {"web URL with image bytes",
         [&] {
             auto data = dropOf({}, {QUrl(u"https://example.com/cover.jpg"_s)});
             data->setData(u"image/jpeg"_s, jpegBytes);
             return data;
         },
         true, EmbeddableImage{jpegBytes, u"image/jpeg"_s}},
        {"web URL alone", [&] { return dropOf({}, {QUrl(u"https://example.com/cover.jpg"_s)}); }, false,
         std::nullopt},
        {"nothing", [&] { return std::make_unique<QMimeData>(); }, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = loadAndWait(c.make());
        EXPECT_EQ(outcome.accepted, c.accepted);
        if (!c.accepted) continue;
        // Must come before the comparison of the image: an outcome without delivery also holds
        // nullopt and would pass as a correct "no image".
        ASSERT_TRUE(outcome.delivered);
        EXPECT_TRUE(outcome.onMainThread);
        EXPECT_EQ(outcome.image, c.expected);
    }
}

TEST(CoverDrop, ImageObjectWithoutBytesIsEncodedLosslessly) {
    auto data = std::make_unique<QMimeData>();
    // Sets only the decoded picture, with no encoded bytes to pass on, so the loader has to choose
    // a format itself.
    data->setImageData(filled(120, 80));
    const Outcome outcome = loadAndWait(std::move(data));
    ASSERT_TRUE(outcome.accepted && outcome.delivered);
    ASSERT_TRUE(outcome.image);
    EXPECT_EQ(outcome.image->mimeType, u"image/png"_s);
    const QImage decoded = QImage::fromData(outcome.image->data);
    EXPECT_EQ(decoded.size(), QSize(120, 80));
    // An exact comparison is possible because PNG loses nothing; a JPEG would need a tolerance.
    EXPECT_EQ(decoded.pixelColor(60, 40), QColor(Qt::darkGreen));
}

TEST(CoverDrop, RefusedWhileTheOwnCoverIsBeingDragged) {
    CoverDrop::isExporting = true;
    const Outcome outcome = loadAndWait(dropOf({files().jpeg}));
    // Cleared before the first expectation, so that no later test inherits the refusal.
    CoverDrop::isExporting = false;
    EXPECT_FALSE(outcome.accepted);
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(outcome.delivered);

    // The same payload loads once the flag is down, which shows that the flag caused the refusal
    // and not the file.
    EXPECT_TRUE(loadAndWait(dropOf({files().jpeg})).image.has_value());
}

TEST(CoverDrop, HooksDoNothingUntilReplaced) {
    // Both hooks have a target from the start, so callers can invoke them without checking first.
    ASSERT_TRUE(CoverDrop::dragEntered && CoverDrop::dragEnded);
    CoverDrop::dragEntered();
    CoverDrop::dragEnded();
}
