#include "KWeighting.h"

#include <cmath>
#include <numbers>

namespace auralens {

namespace {

Biquad highShelf(double sampleRate) {
    constexpr double f0 = 1681.974450955533;
    constexpr double gainDB = 3.999843853973347;
    constexpr double q = 0.7071752369554196;
    const double k = std::tan(std::numbers::pi * f0 / sampleRate);
    const double vh = std::pow(10.0, gainDB / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    Biquad shelf;
    shelf.b0 = (vh + vb * k / q + k * k) / a0;
    shelf.b1 = 2.0 * (k * k - vh) / a0;
    shelf.b2 = (vh - vb * k / q + k * k) / a0;
    shelf.a1 = 2.0 * (k * k - 1.0) / a0;
    shelf.a2 = (1.0 - k / q + k * k) / a0;
    return shelf;
}

Biquad highPass(double sampleRate) {
    constexpr double f0 = 38.13547087602444;
    constexpr double q = 0.5003270373238773;
    const double k = std::tan(std::numbers::pi * f0 / sampleRate);
    const double a0 = 1.0 + k / q + k * k;
    Biquad pass;
    // The numerator stays unnormalized: the curve's gain is fixed by the shelf and the 0.691 offset.
    pass.b0 = 1.0;
    pass.b1 = -2.0;
    pass.b2 = 1.0;
    pass.a1 = 2.0 * (k * k - 1.0) / a0;
    pass.a2 = (1.0 - k / q + k * k) / a0;
    return pass;
}

} // namespace

KWeighting::KWeighting(double sampleRate) : pre(highShelf(sampleRate)), rlb(highPass(sampleRate)) {}

} // namespace auralens
