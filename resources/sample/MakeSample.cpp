// Writes the sound and the cover of the built-in sample (two tones with fades, a drawn card) for lame
// to encode and tag, so that building and running need no FFmpeg command-line tool.
//   auralens_make_sample SOUND.wav COVER.jpg
#include <QColor>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

namespace {

constexpr int sampleRate = 44100;
constexpr double seconds = 12.0;

void put16(QByteArray& out, uint16_t value) {
    out.append(char(value & 0xff));
    out.append(char(value >> 8));
}
void put32(QByteArray& out, uint32_t value) {
    put16(out, uint16_t(value & 0xffff));
    put16(out, uint16_t(value >> 16));
}

// 220 Hz on the left, 330 Hz on the right, at 0.4, faded in over 1 s and out over the last 2 s.
QByteArray sound() {
    const int frames = int(sampleRate * seconds);
    QByteArray data;
    data.reserve(frames * 4);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / sampleRate;
        const double fade = std::min({1.0, t / 1.0, (seconds - t) / 2.0});
        for (const double frequency : {220.0, 330.0}) {
            const double value = 0.4 * fade * std::sin(2 * std::numbers::pi * frequency * t);
            put16(data, uint16_t(int16_t(std::lround(value * 32767))));
        }
    }
    QByteArray wav("RIFF");
    put32(wav, uint32_t(36 + data.size()));
    wav.append("WAVEfmt ");
    put32(wav, 16);
    put16(wav, 1); // PCM
    put16(wav, 2);
    put32(wav, sampleRate);
    put32(wav, sampleRate * 4);
    put16(wav, 4);
    put16(wav, 16);
    wav.append("data");
    put32(wav, uint32_t(data.size()));
    return wav + data;
}

QImage cover() {
    QImage image(600, 600, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, 600, 600);
    background.setColorAt(0, QColor(0x1d, 0x2b, 0x53));
    background.setColorAt(1, QColor(0x7e, 0x25, 0x53));
    painter.fillRect(image.rect(), background);
    for (int ring = 0; ring < 6; ++ring) {
        const double radius = 250 - ring * 40;
        QRadialGradient glow(300, 300, radius);
        glow.setColorAt(0, QColor::fromHsv((ring * 45) % 360, 160, 255, 200));
        glow.setColorAt(1, QColor::fromHsv((ring * 45 + 30) % 360, 200, 160, 120));
        painter.setBrush(glow);
        painter.setPen(QPen(QColor(255, 255, 255, 90), 3));
        painter.drawEllipse(QPointF(300, 300), radius, radius);
    }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOUND.wav COVER.jpg\n", argv[0]);
        return 2;
    }
    QFile wav(QString::fromLocal8Bit(argv[1]));
    if (!wav.open(QIODevice::WriteOnly) || wav.write(sound()) < 0 || !wav.flush()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    if (!cover().save(QString::fromLocal8Bit(argv[2]), "JPEG", 85)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
