// auralens-cli info: the panel's report (or a JSON document) for each file, probed concurrently.
#include "Command.h"
#include "Output.h"
#include "Workers.h"

#include "inspection/AudioProbe.h"
#include "inspection/InfoReport.h"
#include "inspection/LosslessCheck.h"
#include "inspection/Loudness.h"
#include "inspection/LoudnessMeter.h"
#include "inspection/ReplayGain.h"
#include "support/Localizer.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <optional>

namespace auralens::cli {

namespace {

const QString notAudio = QStringLiteral("Not an audio file FFmpeg can read");
const QString tooSlow = QStringLiteral("Reading this file took too long");
const QString notUtf8 = QStringLiteral("The file name is not valid UTF-8");

struct Options {
    bool json = false;
    bool allTags = false;
    bool measureLoudness = true;
    // Lossless files are checked unless turned off; --lossless-check checks lossy files too.
    enum class Lossless { off, losslessFiles, all } lossless = Lossless::losslessFiles;
    // How long one file's header may take to read; 0: no limit.
    std::chrono::milliseconds probeTimeLimit = AudioProbe::defaultTimeLimit;
    QStringList files;
};

// Everything known about one file, gathered on a worker thread.
struct FileResult {
    QString path; // as given
    std::optional<AudioInfo> info;
    QString failure; // why the probe failed, for standard error
    bool timedOut = false;
    bool unrepresentable = false;
    qint64 fileSize = 0;
    std::optional<Loudness> loudness;
    std::optional<LosslessCheck> lossless;
};

FileResult inspect(const QString& path, const Options& options) {
    FileResult result;
    result.path = path;
    if (!representable(path)) {
        result.unrepresentable = true;
        return result;
    }
    AudioProbe::Limits limits;
    limits.timeLimit = options.probeTimeLimit;
    auto probed = AudioProbe::probe(path, limits);
    if (!probed) {
        const AudioProbeError& error = probed.error();
        result.timedOut = error.kind == AudioProbeError::Kind::timedOut;
        result.failure = error.kind == AudioProbeError::Kind::noAudioStream
                             ? QStringLiteral("no audio stream")
                             : error.text;
        return result;
    }
    result.info = std::move(probed).value();
    const QFileInfo file(path);
    result.fileSize = file.exists() ? file.size() : 0;
    // A file the decoder cannot read gets no Loudness row, as in the panel's report.
    if (options.measureLoudness) result.loudness = LoudnessMeter::measure(path, [] { return false; });
    if (options.lossless == Options::Lossless::all ||
        (options.lossless == Options::Lossless::losslessFiles && LosslessCheck::appliesTo(*result.info)))
        result.lossless = LosslessCheck::run(path, *result.info, {});
    return result;
}

QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue();
}

QJsonArray tagList(const QList<AudioInfo::Tag>& tags) {
    QJsonArray list;
    for (const auto& tag : tags)
        list.append(QJsonObject{{QStringLiteral("key"), tag.key}, {QStringLiteral("value"), tag.value}});
    return list;
}

QJsonValue coverJson(const std::optional<CoverArt>& cover) {
    if (!cover) return {};
    return QJsonObject{{QStringLiteral("summary"), optionalText(cover->summary())},
                       {QStringLiteral("fileExtension"), cover->fileExtension()},
                       {QStringLiteral("file"), optionalText(cover->file)},
                       {QStringLiteral("bytes"), qint64(cover->data.size())}};
}

QJsonValue mp3Json(const std::optional<MP3Encoding>& mp3) {
    if (!mp3) return {};
    const Localizer& english = Localizer::english();
    return QJsonObject{
        {QStringLiteral("mode"), MP3Encoding::rawValue(mp3->mode)},
        {QStringLiteral("encoder"), optionalText(mp3->encoder)},
        {QStringLiteral("preset"), mp3->preset ? QJsonValue(mp3->preset->text(english)) : QJsonValue()},
        {QStringLiteral("lowpassHz"), mp3->lowpassHz ? QJsonValue(*mp3->lowpassHz) : QJsonValue()},
        {QStringLiteral("hasHeader"), mp3->hasHeader}};
}

QJsonValue replayGainJson(const AudioInfo& info) {
    const auto gain = ReplayGain::from(info);
    if (!gain) return {};
    return QJsonObject{{QStringLiteral("trackGain"), optionalText(gain->trackGain)},
                       {QStringLiteral("trackPeak"), optionalText(gain->trackPeak)},
                       {QStringLiteral("albumGain"), optionalText(gain->albumGain)},
                       {QStringLiteral("albumPeak"), optionalText(gain->albumPeak)}};
}

QJsonValue loudnessJson(const std::optional<Loudness>& loudness) {
    if (!loudness) return {};
    const auto decibels = [](double linear) {
        return linear > 0 ? QJsonValue(20 * std::log10(linear)) : QJsonValue();
    };
    QJsonArray channels;
    for (const double peak : loudness->channelTruePeaks)
        channels.append(decibels(peak));
    return QJsonObject{{QStringLiteral("integratedLUFS"), std::isfinite(loudness->integratedLUFS)
                                                              ? QJsonValue(loudness->integratedLUFS)
                                                              : QJsonValue()},
                       {QStringLiteral("samplePeak"), loudness->samplePeak},
                       {QStringLiteral("truePeak"), loudness->highestPeak()},
                       {QStringLiteral("truePeakDBTP"), decibels(loudness->highestPeak())},
                       {QStringLiteral("channelTruePeaksDBTP"), channels},
                       {QStringLiteral("loudnessRangeLU"),
                        loudness->loudnessRange ? QJsonValue(*loudness->loudnessRange) : QJsonValue()}};
}

QJsonValue losslessJson(const std::optional<LosslessCheck>& check) {
    if (!check) return {};
    auto optionalNumber = [](bool present, double value) {
        return present ? QJsonValue(value) : QJsonValue();
    };
    return QJsonObject{
        {QStringLiteral("verdict"), LosslessCheck::rawValue(check->verdict)},
        {QStringLiteral("summary"), check->summary(Localizer::english())},
        {QStringLiteral("confidence"), std::round(check->confidence * 100) / 100},
        {QStringLiteral("bandLimitHz"), std::round(check->bandLimitHz)},
        {QStringLiteral("cutoffHz"), optionalNumber(check->hasCutoff, std::round(check->bandLimitHz))},
        {QStringLiteral("dropDb"), optionalNumber(check->hasCutoff, std::round(check->dropDb * 10) / 10)},
        {QStringLiteral("transitionHz"), optionalNumber(check->hasCutoff, std::round(check->transitionHz))},
        {QStringLiteral("topBandGaps"),
         optionalNumber(check->hasCutoff, std::round(check->topBandGaps * 1000) / 1000)},
        {QStringLiteral("weakTopScaleFactorBand"), check->weakTopScaleFactorBand},
        {QStringLiteral("likelySource"), optionalText(check->likelySource)},
        {QStringLiteral("upsampledFromHz"),
         optionalNumber(check->upsampledFromHz > 0, check->upsampledFromHz)},
        {QStringLiteral("paddedFromBits"), optionalNumber(check->paddedFromBits > 0, check->paddedFromBits)}};
}

QJsonObject toJson(const FileResult& result) {
    QJsonObject object{{QStringLiteral("path"), result.path}};
    if (!result.info) {
        object.insert(QStringLiteral("error"), result.unrepresentable ? notUtf8
                                               : result.timedOut      ? tooSlow
                                                                      : notAudio);
        return object;
    }
    const AudioInfo& info = *result.info;
    object.insert(QStringLiteral("container"), info.container);
    object.insert(QStringLiteral("codec"), info.codec);
    object.insert(QStringLiteral("codecProfile"), optionalText(info.codecProfile));
    object.insert(QStringLiteral("isLossless"), info.isLossless);
    object.insert(QStringLiteral("bitRate"), info.bitRate);
    object.insert(QStringLiteral("sampleRate"), info.sampleRate);
    object.insert(QStringLiteral("bitDepth"), info.bitDepth);
    object.insert(QStringLiteral("sampleFormat"), info.sampleFormat);
    object.insert(QStringLiteral("channels"), info.channels);
    object.insert(QStringLiteral("channelLayout"), info.channelLayout);
    object.insert(QStringLiteral("duration"), info.duration);
    object.insert(QStringLiteral("tags"), tagList(info.tags));
    object.insert(QStringLiteral("rawTags"), tagList(info.rawTags));
    object.insert(QStringLiteral("cover"), coverJson(info.cover));
    object.insert(QStringLiteral("mp3"), mp3Json(info.mp3));
    object.insert(QStringLiteral("replayGain"), replayGainJson(info));
    object.insert(QStringLiteral("fileSize"), result.fileSize);
    object.insert(QStringLiteral("loudness"), loudnessJson(result.loudness));
    object.insert(QStringLiteral("losslessCheck"), losslessJson(result.lossless));
    QJsonArray rows;
    for (const auto& row : InfoReport::audioRows(info, Localizer::english(), true, result.loudness, false,
                                                 result.fileSize, result.lossless))
        rows.append(QJsonArray{row.label, row.value});
    object.insert(QStringLiteral("rows"), rows);
    return object;
}

int usageError(const QString& message) {
    writeText(stderr, u"auralens-cli info: " + message +
                          u"\nusage: auralens-cli info [--json] [--all-tags] [--no-loudness] "
                          u"[--lossless-check|--no-lossless-check] [--probe-timeout SECONDS] FILE…\n");
    return 2;
}

// Probes (and measures) the files on up to one thread per core and hands each result to `deliver` on
// the calling thread, in argument order, as soon as it and every earlier one are ready.
template <typename Deliver> void inspectAll(const Options& options, Deliver&& deliver) {
    forEachInOrder<FileResult>(
        options.files.size(), [&](qsizetype i) { return inspect(options.files[i], options); },
        [&](qsizetype, const FileResult& result) { deliver(result); });
}

int run(const QStringList& arguments) {
    Options options;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (optionsEnded || !argument.startsWith(u'-') || argument == u"-") {
            options.files.append(argument);
        } else if (argument == u"--") {
            optionsEnded = true;
        } else if (argument == u"--help" || argument == u"-h") {
            return showHelp("info");
        } else if (argument == u"--json") {
            options.json = true;
        } else if (argument == u"--all-tags") {
            options.allTags = true;
        } else if (argument == u"--no-loudness") {
            options.measureLoudness = false;
        } else if (argument == u"--lossless-check") {
            options.lossless = Options::Lossless::all;
        } else if (argument == u"--no-lossless-check") {
            options.lossless = Options::Lossless::off;
        } else if (argument == u"--probe-timeout") {
            bool ok = false;
            const double seconds = i + 1 < arguments.size() ? arguments[i + 1].toDouble(&ok) : 0;
            if (!ok || !(seconds >= 0) || seconds > 86400)
                return usageError(QStringLiteral("--probe-timeout takes a number of seconds (0: no limit)"));
            options.probeTimeLimit = std::chrono::milliseconds(std::llround(seconds * 1000));
            ++i;
        } else {
            return usageError(u"unknown option '" + argument + u"'");
        }
    }
    if (options.files.isEmpty()) return usageError(QStringLiteral("no files given"));

    bool anyFailed = false;
    bool first = true;
    // The JSON array goes out element by element, laid out as QJsonDocument lays out the whole array,
    // so that many files do not pile up in memory before anything is printed.
    if (options.json) writeRaw(stdout, QStringLiteral("["));
    inspectAll(options, [&](const FileResult& result) {
        if (!result.info) {
            anyFailed = true;
            if (!options.json && result.unrepresentable)
                printUnrepresentable(result.path);
            else if (!options.json)
                writeText(stderr, result.path + u": " + (result.timedOut ? tooSlow : notAudio) + u" (" +
                                      result.failure + u")\n");
        }
        if (options.json) {
            // Indented by one more level in one pass: a file with a hundred thousand tags makes an
            // element of many megabytes.
            const QByteArray element = QJsonDocument(toJson(result)).toJson(QJsonDocument::Indented);
            QByteArray indented(first ? "\n    " : ",\n    ");
            indented.reserve(element.size() + element.count('\n') * 4 + 8);
            for (qsizetype i = 0; i + 1 < element.size(); ++i) { // the last byte is the final line feed
                indented.append(element[i]);
                if (element[i] == '\n') indented.append("    ", 4);
            }
            std::fwrite(indented.constData(), 1, size_t(indented.size()), stdout);
            first = false;
            return;
        }
        if (!result.info) return;
        const auto text = InfoReport::report(result.path, result.info, true, options.allTags, result.loudness,
                                             false, result.fileSize, result.lossless);
        if (!first) writeRaw(stdout, QStringLiteral("\n"));
        first = false;
        writeText(stdout, *text);
        std::fflush(stdout);
    });
    if (options.json) writeRaw(stdout, QStringLiteral("\n]\n"));
    std::fflush(stdout);
    return anyFailed ? 1 : 0;
}

const char* const help =
    "usage: auralens-cli info [--json] [--all-tags] [--no-loudness] [--lossless-check|--no-lossless-check]\n"
    "                         [--probe-timeout SECONDS] [--] FILE…\n"
    "\n"
    "Prints what the info panel shows about each audio file: format, codec, bit rate, sample rate, bit\n"
    "depth, channels, duration, how an MP3 was encoded, ReplayGain, loudness, the cover and the tags.\n"
    "A lossless file (FLAC, WAV, AIFF, ALAC, APE, WavPack, TTA …) is also checked for being made from\n"
    "lossy audio, upsampled, or 16-bit audio padded to 24 bits: its spectrum is measured over the whole\n"
    "file (the Lossless check row; in JSON the member losslessCheck with a confidence from 0 to 1).\n"
    "The files are read concurrently, one thread per core; the reports come in argument order, separated\n"
    "by an empty line. A file that cannot be read is reported on standard error and the run goes on.\n"
    "\n"
    "options:\n"
    "  --json                   one JSON array with an object per file instead of the text reports\n"
    "  --all-tags               every tag as it is stored instead of the known tags in display order\n"
    "  --no-loudness            skip the loudness measurement (probe only, much faster)\n"
    "  --lossless-check         check lossy files for a lossy source as well (an MP3 made from an MP3)\n"
    "  --no-lossless-check      skip the lossless check (with --no-loudness: probe only)\n"
    "  --probe-timeout SECONDS  how long one file's header may take to read (default 5, 0: no limit)\n"
    "  --                       ends the options: every later argument is a file\n"
    "  -h, --help               show this help\n"
    "\n"
    "exit status:\n"
    "  0   every file was read\n"
    "  1   a file could not be read as audio (missing, not audio, too slow, name not valid UTF-8)\n"
    "  2   wrong arguments (unknown option, no files)\n";

const Registration registration{{"info",
                                 "info [--json] [--all-tags] [--no-loudness] "
                                 "[--lossless-check|--no-lossless-check] [--probe-timeout SECONDS] "
                                 "FILE…",
                                 run, help}};

} // namespace

} // namespace auralens::cli
