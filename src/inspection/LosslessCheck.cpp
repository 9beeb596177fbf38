#include "LosslessCheck.h"

#include "Format.h"
#include "support/Localizer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace auralens {

namespace {

double decibels(double power) {
    return 10.0 * std::log10(power + 1e-30);
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return -300;
    const size_t i = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(i), values.end());
    return values[i];
}

// The long-term spectrum in bands of about 100 Hz: fine enough to place a wall within a couple of
// hundred Hz, coarse enough to even out single partials.
struct Bands {
    double width = 0;          // Hz
    std::vector<double> level; // dB, mean power per bin

    Bands(const SpectrumAnalysis& a) {
        const int binsPerBand = std::max(1, int(std::lround(100.0 / a.binHertz())));
        width = binsPerBand * a.binHertz();
        // Bin 0 (DC) stays out: an offset says nothing about the band limit.
        for (size_t from = 1; from + size_t(binsPerBand) <= a.longTerm.size(); from += size_t(binsPerBand)) {
            double sum = 0;
            for (size_t k = from; k < from + size_t(binsPerBand); ++k)
                sum += a.longTerm[k];
            level.push_back(decibels(sum / binsPerBand));
        }
    }
    int count() const { return int(level.size()); }
    // The band holding `hz`, clamped to the bands there are.
    int at(double hz) const { return std::clamp(int(hz / width), 0, count() - 1); }
    double lower(int band) const { return band * width; }
    double upper(int band) const { return (band + 1) * width; }
    std::vector<double> range(double fromHz, double toHz) const {
        std::vector<double> values;
        for (int b = at(fromHz); b <= at(toHz) && b < count(); ++b)
            values.push_back(level[size_t(b)]);
        return values;
    }
    double mean(double fromHz, double toHz) const {
        const auto values = range(fromHz, toHz);
        double sum = 0;
        for (const double v : values)
            sum += std::pow(10.0, v / 10);
        return values.empty() ? -300 : decibels(sum / double(values.size()));
    }
};

// Per-bin level of the rounding noise of `bits`-bit samples in a block of `n` with a Hann window: the
// lowest floor a file of that depth can have.
double quantisationFloorDb(int bits, int n) {
    const double step = std::pow(2.0, 1 - bits);
    return decibels(step * step / 12 * 6.0 / n);
}

// Where LAME 3.100's output at 44.1 kHz has fallen 20 dB (measured on full-band noise), for a hint at
// the source. Other encoders share some of these frequencies (FFmpeg's AAC at 128 kbps ends near
// 17.3 kHz), so a hint is given only for a close match.
struct KnownCutoff {
    double hz;
    const char* source;
};
constexpr std::array<KnownCutoff, 5> lameCutoffs{{{16720, "MP3 ~128 kbps"},
                                                  {17400, "MP3 ~160 kbps"},
                                                  {18750, "MP3 ~192 kbps"},
                                                  {19460, "MP3 ~256 kbps"},
                                                  {20150, "MP3 ~320 kbps"}}};

// The highest frequency at which lossy encoders put their walls; a wall above it is the recording's
// own (converters' filters reach -20 dB at 21.5–22 kHz) or a lower rate's half.
constexpr double highestEncoderCutoff = 21000;

} // namespace

bool LosslessCheck::appliesTo(const AudioInfo& info) {
    return info.isLossless && !info.codec.startsWith(u"DSD", Qt::CaseInsensitive) &&
           !info.codec.contains(u"Direct Stream", Qt::CaseInsensitive);
}

std::optional<LosslessCheck> LosslessCheck::run(const QString& path, const AudioInfo& info,
                                                const std::function<bool()>& isCancelled) {
    SpectrumAnalysis::Options options;
    options.isCancelled = isCancelled;
    options.checkSixteenBitValues = info.bitDepth > 16;
    const auto analysis = SpectrumAnalysis::run(path, options);
    if (!analysis) return std::nullopt;
    return judge(*analysis, info.bitDepth);
}

LosslessCheck LosslessCheck::judge(const SpectrumAnalysis& a, int bitDepth) {
    LosslessCheck check;
    const double nyquist = a.sampleRate / 2;
    check.bandLimitHz = nyquist;
    check.bitDepth = bitDepth;

    if (bitDepth > 16 && bitDepth <= 32 && a.sixteenBitValues && a.nonZeroSamples >= qint64(a.sampleRate))
        check.paddedFromBits = 16;

    const Bands bands(a);
    // Under two seconds there are too few blocks to tell a steady wall from a passing sound.
    if (bands.count() < 40 || a.blocks * a.hop < qint64(2 * a.sampleRate)) {
        check.doubt = Doubt::tooShort;
        return check;
    }
    const int bits = bitDepth >= 8 && bitDepth <= 24 ? bitDepth : 24;
    const double quantFloor = quantisationFloorDb(bits, a.blockSize);
    const double strongest = *std::max_element(bands.level.begin() + bands.at(1000), bands.level.end());
    if (strongest < quantFloor + 20) return check; // quiet or silent

    // Full band: the top of the spectrum, above any encoder's cut-off, holds clearly more than rounding
    // noise, and not far below the rest.
    const double top = bands.mean(0.96 * nyquist, 0.99 * nyquist);
    const double middle = bands.mean(0.2 * nyquist, 0.45 * nyquist);
    if (top >= quantFloor + 15 && top >= middle - 50) {
        if (top < quantFloor + 25) return check; // barely above the noise: little to judge by
        check.verdict = Verdict::genuine;
        check.doubt = Doubt::none;
        check.confidence = 0.6 + 0.35 * std::clamp((top - quantFloor - 25) / 30, 0.0, 1.0);
        return check;
    }

    // Upsampled: full content up to a lower standard rate's half, and from a little above it to the
    // top at most the converter's images of loud low notes, 55 dB or more below. A converter's filter
    // may be gentle, so no wall is asked for.
    if (a.sampleRate > 50000) {
        const double floorHere =
            std::max(quantFloor, percentile(bands.range(0.7 * nyquist, 0.99 * nyquist), 0.1));
        for (const int from : {44100, 48000, 88200, 96000}) {
            const double half = from / 2.0;
            if (1.25 * half >= 0.95 * nyquist) break;
            const double pass = bands.mean(0.5 * half, 0.85 * half);
            const double stop = percentile(bands.range(1.25 * half, 0.99 * nyquist), 0.97);
            if (pass - floorHere >= 40 && stop <= std::max(floorHere + 15, pass - 55)) {
                check.verdict = Verdict::upsampled;
                check.doubt = Doubt::none;
                check.upsampledFromHz = from;
                check.bandLimitHz = half;
                check.dropDb = pass - floorHere;
                check.confidence = std::clamp(0.6 + (check.dropDb - 40) / 100, 0.6, 0.9);
                return check;
            }
        }
    }

    // Where the content ends: from the top down, the first band clearly above the floor (three bands in
    // a row, so that a lone partial or hum harmonic above a wall does not count).
    const double floor = std::max(quantFloor, percentile(bands.range(0.7 * nyquist, 0.99 * nyquist), 0.1));
    int limit = -1;
    for (int b = bands.at(0.99 * nyquist) - 2; b >= 0; --b) {
        if (bands.level[size_t(b)] > floor + 12 && bands.level[size_t(b) + 1] > floor + 12 &&
            bands.level[size_t(b) + 2] > floor + 12) {
            limit = b + 2;
            break;
        }
    }
    if (limit < 0) return check;
    const double limitHz = bands.upper(limit);
    const double content = bands.mean(limitHz - 1500, limitHz - 300);
    check.dropDb = content - floor;
    if (check.dropDb < 30) {
        check.bandLimitHz = limitHz;
        return check; // a fall of a few dB: how recordings end, nothing to judge by
    }
    // The frequency at which the level has fallen `fall` dB below the content under the wall.
    auto fallsBy = [&](double fall) {
        const double level = content - fall;
        int b = limit;
        while (b > 0 && bands.level[size_t(b)] < level)
            --b;
        const double l0 = bands.level[size_t(b)];
        const double l1 = b + 1 < bands.count() ? bands.level[size_t(b) + 1] : floor;
        const double centre = bands.lower(b) + bands.width / 2;
        return l0 > l1 ? centre + bands.width * std::clamp((l0 - level) / (l0 - l1), 0.0, 1.0) : centre;
    };
    const double cutoff = fallsBy(20);
    check.hasCutoff = true;
    check.bandLimitHz = cutoff;
    check.transitionHz = std::max(bands.width / 2, fallsBy(std::min(30.0, check.dropDb - 3)) - fallsBy(3));
    // A wall: a fall of 30 dB within 1.2 kHz, down to a floor that then stays flat for a while. A
    // digital filter whose response only reaches its zero at half the sample rate keeps falling
    // instead, and is no wall.
    int floorBand = bands.at(cutoff);
    while (floorBand + 1 < bands.count() && bands.level[size_t(floorBand)] > floor + 10)
        ++floorBand;
    const double floorFrom = bands.lower(floorBand);
    const bool sharp = check.transitionHz <= 1200 && check.dropDb >= 40 && floorFrom - cutoff <= 2000 &&
                       0.99 * nyquist - floorFrom >= 500;

    // Lossy coders fill the whole band up to their cut-off with content and coding noise; material
    // that is merely tonal leaves the floor showing between its partials.
    std::vector<double> belowBins;
    const double binHz = a.binHertz();
    for (int k = int((cutoff - 2000) / binHz); k < int((cutoff - 300) / binHz); ++k)
        if (k > 0 && size_t(k) < a.longTerm.size()) belowBins.push_back(decibels(a.longTerm[size_t(k)]));
    const bool filled = percentile(belowBins, 0.1) >= floor + 15;

    // Gaps in the top band that come and go: blocks with content a few kHz below the cut-off but
    // nothing in the last 1.25 kHz under it.
    {
        const int refFrom = int((cutoff - 5000) / SpectrumAnalysis::bandHertz);
        const int refTo = int((cutoff - 3000) / SpectrumAnalysis::bandHertz);
        const int topFrom = int(std::ceil((cutoff - 1500) / SpectrumAnalysis::bandHertz));
        const int topTo = int((cutoff - 250) / SpectrumAnalysis::bandHertz);
        qint64 active = 0, gaps = 0;
        if (refFrom >= 0 && topTo < a.bandsPerBlock && topFrom < topTo)
            for (qint64 block = 0; block < a.keptBlocks(); ++block) {
                double reference = 0;
                for (int b = refFrom; b < refTo; ++b)
                    reference += std::pow(10.0, a.bandLevel(block, b) / 10);
                if (decibels(reference / std::max(1, refTo - refFrom)) < floor + 30) continue;
                ++active;
                double strongestTop = -300;
                for (int b = topFrom; b < topTo; ++b)
                    strongestTop = std::max(strongestTop, double(a.bandLevel(block, b)));
                if (strongestTop < floor + 10) ++gaps;
            }
        check.topBandGaps = active >= 20 ? double(gaps) / double(active) : 0;
    }
    // MP3's scale-factor band 21 starts at line 418 of 576 (16.0 kHz at 44.1 kHz).
    if (a.sampleRate >= 32000 && a.sampleRate <= 48000) {
        const double edge = 418.0 / 576.0 * nyquist;
        if (cutoff > edge + 500)
            check.weakTopScaleFactorBand =
                bands.mean(edge - 700, edge - 100) - bands.mean(edge + 100, cutoff - 200) >= 6;
    }

    if (!sharp || !filled) return check; // falls off like a recording, or tonal: little to go on

    if (cutoff > std::min(highestEncoderCutoff, 0.955 * nyquist)) {
        // A 48 kHz file whose content stops sharply where 44.1 kHz audio ends.
        if (a.sampleRate > 44100 && a.sampleRate <= 50000 && cutoff <= 22300) {
            check.verdict = Verdict::upsampled;
            check.doubt = Doubt::none;
            check.upsampledFromHz = 44100;
            check.confidence = 0.6;
            return check;
        }
        check.doubt = Doubt::ownCutoff;
        return check;
    }
    if (cutoff < 4000) return check;

    double confidence = 0.75;
    if (check.dropDb >= 50) confidence += 0.1;
    if (check.transitionHz <= 500) confidence += 0.05;
    if ((check.topBandGaps >= 0.02 && check.topBandGaps <= 0.98) || check.weakTopScaleFactorBand)
        confidence += 0.05;
    // The top of the audible range is where a mastering filter could also sit.
    if (cutoff >= 19700) confidence -= 0.1;
    check.confidence = std::clamp(confidence, 0.0, 0.95);
    check.verdict = Verdict::transcoded;
    check.doubt = Doubt::none;
    if (a.sampleRate == 44100)
        for (const auto& known : lameCutoffs)
            if (std::abs(known.hz - cutoff) <= 30) check.likelySource = QString::fromLatin1(known.source);
    return check;
}

QString LosslessCheck::rawValue(Verdict verdict) {
    switch (verdict) {
    case Verdict::genuine:
        return QStringLiteral("genuine");
    case Verdict::transcoded:
        return QStringLiteral("transcoded");
    case Verdict::upsampled:
        return QStringLiteral("upsampled");
    case Verdict::inconclusive:
        break;
    }
    return QStringLiteral("inconclusive");
}

QString LosslessCheck::summary(const Localizer& l) const {
    const QString kHz = l.locale().toString(bandLimitHz / 1000, 'f', 1);
    QString text;
    switch (verdict) {
    case Verdict::genuine:
        text = l.text(L10N("genuine", "Lossless check verdict: the file holds full-band lossless audio"));
        break;
    case Verdict::transcoded:
        text = likelySource ? l.format(L10N("likely transcoded from lossy (cut-off %@ kHz, %@)",
                                            "Lossless check verdict; the cut-off frequency, then the likely "
                                            "source such as MP3 ~128 kbps"),
                                       {kHz, *likelySource})
                            : l.format(L10N("likely transcoded from lossy (cut-off %@ kHz)",
                                            "Lossless check verdict with the cut-off frequency"),
                                       {kHz});
        break;
    case Verdict::upsampled:
        text = l.format(
            L10N("upsampled from %@", "Lossless check verdict; %@ is a sample rate such as 44.1 kHz"),
            {Format::sampleRate(upsampledFromHz, l)});
        break;
    case Verdict::inconclusive:
        switch (doubt) {
        case Doubt::tooShort:
            text = l.text(
                L10N("inconclusive (too short)", "Lossless check verdict for a file of a few seconds"));
            break;
        case Doubt::ownCutoff:
            text =
                l.format(L10N("inconclusive (cut-off %@ kHz, may be the recording's own)",
                              "Lossless check verdict: a sharp cut-off without other signs of lossy coding"),
                         {kHz});
            break;
        case Doubt::none:
        case Doubt::littleHighFrequency:
            text = l.text(L10N("inconclusive (little high-frequency content)",
                               "Lossless check verdict when the file has too little treble to judge"));
            break;
        }
        break;
    }
    if (paddedFromBits > 0)
        text += u" · " + l.format(L10N("16-bit padded to %lld",
                                       "Lossless check: a 24-bit file holding 16-bit samples"),
                                  {qint64(bitDepth)});
    return text;
}

} // namespace auralens
