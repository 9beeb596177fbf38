#pragma once

namespace auralens {

// A second-order IIR section in transposed direct form II, a0 normalized to 1. The coefficients are
// fixed once made; the state runs on across calls, so a signal may arrive in pieces of any length.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;

    double step(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

} // namespace auralens
