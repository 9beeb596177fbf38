#pragma once

#include "inspection/AudioInfo.h"
#include "inspection/SpectrumAnalysis.h"

#include <QString>

#include <optional>

namespace auralens {

class Localizer;

// Whether a lossless file holds what it claims: its long-term spectrum, where the content ends (the
// band limit) and how sharply, and the marks lossy encoders leave (a wall at one of their usual
// cut-offs, gaps in the top band that come and go, MP3's weaker band above 16 kHz), plus 24-bit
// files that hold 16-bit values and files whose content ends at a lower rate's half.
//
// It leans towards "inconclusive": a wall alone at the top of the audible range, tonal or quiet
// material, and material that falls off gently never count as a transcode.
struct LosslessCheck {
    enum class Verdict { genuine, transcoded, upsampled, inconclusive };
    // Why a check is inconclusive.
    enum class Doubt { none, littleHighFrequency, tooShort, ownCutoff };

    Verdict verdict = Verdict::inconclusive;
    Doubt doubt = Doubt::littleHighFrequency;
    // 0 … 1: how strongly the evidence supports the verdict.
    double confidence = 0;
    // Where the content falls to the noise floor (half the sample rate when it never does), how far it
    // falls (dB) and over how many Hz.
    double bandLimitHz = 0;
    double dropDb = 0;
    double transitionHz = 0;
    // A wall was found (the band limit then is its frequency).
    bool hasCutoff = false;
    // Share of the blocks with content below the cut-off whose top band is empty.
    double topBandGaps = 0;
    // MP3's top scale-factor band (above 16 kHz at 44.1 kHz) clearly weaker than the band below it.
    bool weakTopScaleFactorBand = false;
    // The likely source, e.g. "MP3 ~128 kbps" (texts not localised: codec names and figures).
    std::optional<QString> likelySource;
    // The rate the content was made at, for an upsampled file.
    int upsampledFromHz = 0;
    // Bits the samples really use when fewer than the file's depth (16 in a 24-bit file), else 0.
    int paddedFromBits = 0;
    // The file's stated bit depth (0: none).
    int bitDepth = 0;

    // Which files are checked unless asked for: those of a lossless codec (not DSD, whose one-bit
    // noise shaping fills the ultrasonic range by design).
    static bool appliesTo(const AudioInfo& info);
    // Runs the analysis and judges it. None when the file cannot be decoded or the pass was cancelled.
    static std::optional<LosslessCheck> run(const QString& path, const AudioInfo& info,
                                            const std::function<bool()>& isCancelled);
    static LosslessCheck judge(const SpectrumAnalysis& analysis, int bitDepth);

    // The report row's value: "genuine", "likely transcoded from lossy (cut-off 16.0 kHz, MP3 ~128 kbps)" …
    QString summary(const Localizer& localizer) const;
    // "genuine", "transcoded", "upsampled", "inconclusive".
    static QString rawValue(Verdict verdict);
};

} // namespace auralens
