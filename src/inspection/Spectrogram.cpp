#include "Spectrogram.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace auralens {

QRgb Spectrogram::colour(double decibels) {
    // Black through violet, red and orange to a pale yellow: brightness rises steadily, so levels stay
    // readable in grey and for the common colour-vision deficiencies.
    static constexpr std::array<std::array<double, 3>, 6> stops{
        {{0, 0, 0}, {40, 10, 100}, {150, 20, 130}, {230, 60, 50}, {255, 170, 20}, {255, 255, 200}}};
    if (!std::isfinite(decibels)) decibels = floorDb;
    const double position =
        std::clamp((decibels - floorDb) / (ceilingDb - floorDb), 0.0, 1.0) * (stops.size() - 1);
    const size_t lower = std::min(size_t(position), stops.size() - 2);
    const double t = position - double(lower);
    auto channel = [&](int c) {
        return int(std::lround(stops[lower][c] + (stops[lower + 1][c] - stops[lower][c]) * t));
    };
    return qRgb(channel(0), channel(1), channel(2));
}

QImage Spectrogram::image(int width, int height) const {
    if (isEmpty() || width < 1 || height < 1) return {};
    QImage picture(width, height, QImage::Format_RGB32);
    // Each pixel shows the loudest cell it covers, so that a tone one row high stays visible in a
    // small picture; a picture larger than the grid repeats cells.
    auto span = [](int pixel, int pixels, int cells) {
        const int first = std::min(cells - 1, int(qint64(pixel) * cells / pixels));
        const int last = std::max(first, std::min(cells - 1, int((qint64(pixel) + 1) * cells / pixels) - 1));
        return std::pair{first, last};
    };
    std::vector<float> column(static_cast<size_t>(rows));
    std::vector<std::pair<int, int>> rowSpans(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rowSpans[size_t(y)] = span(height - 1 - y, height, rows);
    for (int x = 0; x < width; ++x) {
        const auto [firstSlot, lastSlot] = span(x, width, slots);
        for (int r = 0; r < rows; ++r) {
            float loudest = at(firstSlot, r);
            for (int s = firstSlot + 1; s <= lastSlot; ++s)
                loudest = std::max(loudest, at(s, r));
            column[size_t(r)] = loudest;
        }
        for (int y = 0; y < height; ++y) {
            const auto [firstRow, lastRow] = rowSpans[size_t(y)];
            float loudest = column[size_t(firstRow)];
            for (int r = firstRow + 1; r <= lastRow; ++r)
                loudest = std::max(loudest, column[size_t(r)]);
            reinterpret_cast<QRgb*>(picture.scanLine(y))[x] = colour(loudest);
        }
    }
    return picture;
}

} // namespace auralens
