#!/usr/bin/python3
"""The spectrogram and long-term spectrum of decoded samples, computed independently with numpy.

usage: spectrum_reference.py SAMPLES.f32 CHANNELS BLOCK HOP ROWS BLOCKS_PER_SLOT OUT_GRID OUT_LONG_TERM

SAMPLES.f32 holds interleaved 32-bit float samples (ffmpeg -f f32le). The channels are averaged,
cut into blocks of BLOCK samples every HOP samples with a periodic Hann window, and each block's
power spectrum is scaled so that a full-scale sine on a bin reads 1. The grid averages
BLOCKS_PER_SLOT consecutive blocks (the last slot what is left) and groups the BLOCK/2+1 bins into
ROWS rows of nearly equal width; both outputs are float64 arrays (dB for the grid, power for the
long-term spectrum).
"""
import sys

import numpy as np


def main():
    path, channels, n, hop, rows, per_slot, out_grid, out_long = sys.argv[1:9]
    channels, n, hop, rows, per_slot = int(channels), int(n), int(hop), int(rows), int(per_slot)
    samples = np.fromfile(path, dtype="<f4").astype(np.float64)
    mono = samples.reshape(-1, channels).mean(axis=1)
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n) / n)
    scale = 4.0 / window.sum() ** 2
    starts = range(0, len(mono) - n + 1, hop)
    power = np.array([np.abs(np.fft.rfft(mono[s:s + n] * window)) ** 2 * scale for s in starts])
    bins = n // 2 + 1
    first = [int(np.floor(r * bins / rows + 0.5)) for r in range(rows + 1)]
    for r in range(rows):
        if first[r + 1] <= first[r]:
            first[r + 1] = first[r] + 1
    first[rows] = min(first[rows], bins)
    slots = []
    for s in range(0, len(power), per_slot):
        mean = power[s:s + per_slot].mean(axis=0)
        slots.append([mean[min(first[r], bins - 1):max(min(first[r], bins - 1) + 1, min(first[r + 1], bins))].mean()
                      for r in range(rows)])
    grid = 10 * np.log10(np.array(slots) + 1e-30)
    grid.astype("<f8").tofile(out_grid)
    power.mean(axis=0).astype("<f8").tofile(out_long)


if __name__ == "__main__":
    main()
