#pragma once

#include <QImage>

#include <vector>

namespace auralens {

// Power over time and frequency, as a grid of slots (time) × rows (frequency, 0 Hz to half the sample
// rate in equal steps), in dB relative to a full-scale sine.
struct Spectrogram {
    double sampleRate = 0;
    // Seconds each slot covers; the last one may cover less (see `lastSlotSeconds`).
    double slotSeconds = 0;
    double lastSlotSeconds = 0;
    int slots = 0;
    int rows = 0;
    // slot × rows + row.
    std::vector<float> decibels;

    // The colour scale's span: levels at or below `floorDb` are black, 0 dB white.
    static constexpr double floorDb = -120;
    static constexpr double ceilingDb = 0;

    bool isEmpty() const { return slots == 0 || rows == 0; }
    double duration() const { return slots > 0 ? slotSeconds * (slots - 1) + lastSlotSeconds : 0; }
    float at(int slot, int row) const { return decibels[size_t(slot) * size_t(rows) + size_t(row)]; }

    // The grid drawn into `width` × `height` pixels, time left to right, frequency bottom to top, each
    // pixel the loudest cell it covers in the colour scale. A null image when empty or when a size is
    // below 1.
    QImage image(int width, int height) const;
    // The colour of a level in dB.
    static QRgb colour(double decibels);
};

} // namespace auralens
