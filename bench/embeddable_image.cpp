// How long preparing a cover for embedding takes: the common pass-through case, and the reduction of a
// large photo, against ImageMagick doing the same reduction (auto-orient, fit in 2000 px, JPEG 90) in
// the same run. ImageMagick runs as a process, as a user would script it; its start-up is included.
#include "tagging/EmbeddableImage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace auralens;
using namespace Qt::Literals::StringLiterals;

namespace {
QByteArray photo(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    // Gradients and stripes compress like a photo rather than a flat colour.
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), gradient);
    for (int x = 0; x < width; x += 37)
        painter.fillRect(x, 0, 5, height, QColor(200, 40, 40, 120));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    writer.write(image);
    return bytes;
}

const QByteArray& smallJpeg() {
    static const QByteArray bytes = photo(1500, 1500);
    return bytes;
}
const QByteArray& largeJpeg() {
    static const QByteArray bytes = photo(6000, 4000);
    return bytes;
}

void passThrough(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(EmbeddableImage::fromData(smallJpeg()));
}
BENCHMARK(passThrough)->Unit(benchmark::kMicrosecond);

void reduceLargeJpeg(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(EmbeddableImage::fromData(largeJpeg()));
}
BENCHMARK(reduceLargeJpeg)->Unit(benchmark::kMillisecond);

void imageMagickReduceLargeJpeg(benchmark::State& state) {
    // The program itself rather than any wrapper earlier on the PATH.
    QString convert = QStandardPaths::findExecutable(u"convert-im6.q16"_s);
    if (convert.isEmpty()) convert = QStandardPaths::findExecutable(u"convert"_s);
    if (convert.isEmpty()) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    QTemporaryDir folder;
    const QString input = folder.filePath(u"large.jpg"_s);
    QFile file(input);
    file.open(QIODevice::WriteOnly);
    file.write(largeJpeg());
    file.close();
    const QString output = folder.filePath(u"out.jpg"_s);
    for (auto _ : state) {
        QProcess process;
        // jpeg:size lets ImageMagick decode at a reduced size too, as the reader here does.
        process.start(convert, {u"-define"_s, u"jpeg:size=4000x4000"_s, input, u"-auto-orient"_s,
                                u"-resize"_s, u"2000x2000>"_s, u"-quality"_s, u"90"_s, output});
        process.waitForFinished(-1);
        if (process.exitCode() != 0) state.SkipWithError("convert failed");
    }
}
BENCHMARK(imageMagickReduceLargeJpeg)->Unit(benchmark::kMillisecond);
} // namespace

