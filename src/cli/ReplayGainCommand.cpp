// auralens-cli replaygain: measures files and writes their ReplayGain 2.0 tags through the tag writer,
// so that a write changes these tags and nothing else.
//   replaygain [--album[=folder|tag]] [--force] [--dry-run] [--json] [--keep-date] [--] FILE|DIR…
#include "Command.h"
#include "Output.h"
#include "TagWriteCommand.h"
#include "Workers.h"

#include "inspection/AudioProbe.h"
#include "inspection/LoudnessMeter.h"
#include "inspection/ReplayGain.h"
#include "settings/AppSettings.h"
#include "support/Localizer.h"
#include "tagging/TagWriteAlert.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <map>

namespace auralens::cli {

namespace {

const QString usage = QStringLiteral(
    "usage: auralens-cli replaygain [--album[=folder|tag]] [--force] [--dry-run] [--json] [--keep-date] [--] "
    "FILE|DIR…");

constexpr double replayGainReference = ReplayGain::reference;

enum class AlbumMode { none, folder, tag };

struct Options {
    AlbumMode album = AlbumMode::none;
    bool force = false;
    bool dryRun = false;
    bool json = false;
    bool keepDate = false;
    QStringList inputs;
};

// One file to tag.
struct Track {
    QString path;
    bool opus = false;
    QString albumKey;    // empty: not part of an album
    bool tagged = false; // carries the gains this run would write
    QString failure;     // why the file cannot be measured or tagged
    bool unrepresentable = false;
    std::optional<Loudness> loudness;
    std::vector<double> blocks;
    // Set once the values are known.
    double trackGain = 0;
    std::optional<double> albumGain;
    double albumPeak = 0;
    bool selected = false; // measured and written in this run
    std::optional<WriteOutcome> write;
};

std::vector<std::pair<QByteArray, QByteArray>> tagsOf(const Track& t) {
    return ReplayGain::tags({t.trackGain, t.loudness->highestPeak(), t.albumGain, t.albumPeak}, t.opus);
}

std::optional<QString> rawTag(const AudioInfo& info, const QString& key) {
    for (const auto& tag : info.rawTags)
        if (tag.key.compare(key, Qt::CaseInsensitive) == 0) return tag.value;
    return std::nullopt;
}

// Files and the audio files of folders (recursively, by the panel's audio extensions), in a stable
// order: arguments as given, a folder's files sorted by path.
QStringList expand(const QStringList& inputs) {
    const QStringList& extensions = AppSettings::defaultAudioExtensions();
    QStringList files;
    for (const QString& input : inputs) {
        const QFileInfo info(input);
        if (!info.isDir()) {
            files.append(input);
            continue;
        }
        QStringList found;
        QDirIterator it(input, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (extensions.contains(QFileInfo(path).suffix().toLower())) found.append(path);
        }
        std::sort(found.begin(), found.end());
        files += found;
    }
    return files;
}

// Probes the file: its format, its album and whether it is tagged already.
Track examine(const QString& path, const Options& options) {
    Track t;
    t.path = path;
    if (!representable(path)) {
        t.unrepresentable = true;
        t.failure = QStringLiteral("the file name is not valid UTF-8");
        return t;
    }
    auto probed = AudioProbe::probe(path);
    if (!probed) {
        t.failure = probed.error().kind == AudioProbeError::Kind::noAudioStream
                        ? QStringLiteral("no audio stream")
                        : probed.error().text;
        return t;
    }
    const AudioInfo info = std::move(probed).value();
    t.opus = ReplayGain::usesR128(info, path);
    switch (options.album) {
    case AlbumMode::none:
        break;
    case AlbumMode::folder:
        t.albumKey = QFileInfo(path).absolutePath();
        break;
    case AlbumMode::tag:
        if (const auto album = info.tag(QStringLiteral("album")); album && !album->trimmed().isEmpty())
            t.albumKey = info.tag(QStringLiteral("album_artist")).value_or(QString()) + u'\x1f' + *album;
        break;
    }
    const QString prefix = t.opus ? QStringLiteral("r128_") : QStringLiteral("replaygain_");
    t.tagged = rawTag(info, prefix + u"track_gain").has_value() &&
               (options.album == AlbumMode::none || t.albumKey.isEmpty() ||
                rawTag(info, prefix + u"album_gain").has_value());
    return t;
}

void measure(Track& t) {
    t.loudness = LoudnessMeter::measure(
        t.path, [] { return false; }, &t.blocks);
    if (!t.loudness)
        t.failure = QStringLiteral("the audio cannot be decoded");
    else if (!std::isfinite(t.loudness->integratedLUFS))
        t.failure = QStringLiteral("silent (no loudness to adjust)");
}

QString status(const Track& t, bool dryRun) {
    if (!t.failure.isEmpty()) return QStringLiteral("failed");
    if (!t.selected) return QStringLiteral("skipped");
    if (dryRun) return QStringLiteral("measured");
    return t.write && t.write->result == TagWriteOK ? QStringLiteral("written") : QStringLiteral("failed");
}

QString failureText(const Track& t) {
    if (!t.failure.isEmpty()) return t.failure;
    if (!t.write || t.write->result == TagWriteOK) return {};
    const auto alert =
        TagWriteAlert::forResult(t.write->result, QFileInfo(t.path).absoluteFilePath(), Localizer::english());
    return alert.messageText + u": " + alert.informativeText;
}

QJsonObject toJson(const Track& t, bool dryRun) {
    QJsonObject object{{QStringLiteral("path"), t.path}, {QStringLiteral("status"), status(t, dryRun)}};
    if (const QString failure = failureText(t); !failure.isEmpty())
        object.insert(QStringLiteral("error"), failure);
    if (t.loudness && std::isfinite(t.loudness->integratedLUFS)) {
        object.insert(QStringLiteral("integratedLUFS"), t.loudness->integratedLUFS);
        object.insert(QStringLiteral("truePeakDBTP"), 20 * std::log10(t.loudness->highestPeak()));
    }
    if (t.selected && t.failure.isEmpty()) {
        QJsonObject tags;
        for (const auto& [key, value] : tagsOf(t))
            tags.insert(QString::fromUtf8(key), QString::fromUtf8(value));
        object.insert(QStringLiteral("tags"), tags);
        object.insert(QStringLiteral("trackGain"), t.trackGain);
        object.insert(QStringLiteral("albumGain"), t.albumGain ? QJsonValue(*t.albumGain) : QJsonValue());
    }
    return object;
}

// A plain table: the columns as wide as their widest cell.
void printTable(const std::vector<Track>& tracks, bool dryRun) {
    std::vector<QStringList> rows{{QStringLiteral("File"), QStringLiteral("Loudness"),
                                   QStringLiteral("True peak"), QStringLiteral("Track gain"),
                                   QStringLiteral("Album gain"), QStringLiteral("Result")}};
    for (const auto& t : tracks) {
        const bool measured = t.loudness && std::isfinite(t.loudness->integratedLUFS);
        const bool valued = t.selected && t.failure.isEmpty();
        rows.push_back(
            {t.path,
             measured ? QString::asprintf("%.1f LUFS", t.loudness->integratedLUFS) : QStringLiteral("-"),
             measured ? QString::asprintf("%.1f dBTP", 20 * std::log10(t.loudness->highestPeak()))
                      : QStringLiteral("-"),
             valued ? ReplayGain::gainText(t.trackGain) : QStringLiteral("-"),
             valued && t.albumGain ? ReplayGain::gainText(*t.albumGain) : QStringLiteral("-"),
             status(t, dryRun)});
    }
    std::vector<qsizetype> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[size_t(c)] = std::max(widths[size_t(c)], row[c].size());
    QString text;
    for (const auto& row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c) {
            // Numbers right-aligned, the file name and the result left-aligned.
            const bool number = c > 0 && c + 1 < row.size();
            const QString cell = number ? row[c].rightJustified(widths[size_t(c)])
                                        : row[c].leftJustified(c + 1 < row.size() ? widths[size_t(c)] : 0);
            line += (c ? QStringLiteral("  ") : QString()) + cell;
        }
        text += line + u'\n';
    }
    writeText(stdout, text);
}

int run(const QStringList& arguments) {
    Options options;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (optionsEnded || !argument.startsWith(u"--")) {
            options.inputs.append(argument);
        } else if (argument == u"--") {
            optionsEnded = true;
        } else if (argument == u"--help") {
            return showHelp("replaygain");
        } else if (argument == u"--album" || argument == u"--album=folder") {
            options.album = AlbumMode::folder;
        } else if (argument == u"--album=tag") {
            options.album = AlbumMode::tag;
        } else if (argument == u"--force") {
            options.force = true;
        } else if (argument == u"--dry-run") {
            options.dryRun = true;
        } else if (argument == u"--json") {
            options.json = true;
        } else if (argument == u"--keep-date") {
            options.keepDate = true;
        } else if (argument.startsWith(u"--album=")) {
            return usageError(usage, QStringLiteral("--album takes folder or tag"));
        } else {
            return usageError(usage, u"unknown option '" + argument + u'\'');
        }
    }
    if (options.inputs.isEmpty()) return usageError(usage, QStringLiteral("no files given"));
    const QStringList files = expand(options.inputs);
    if (files.isEmpty()) return usageError(usage, QStringLiteral("no audio files in the folders given"));
    std::vector<Track> tracks(size_t(files.size()));
    forEachInOrder<Track>(
        files.size(), [&](qsizetype i) { return examine(files[i], options); },
        [&](qsizetype i, Track& t) { tracks[size_t(i)] = std::move(t); }, QStringLiteral("reading"));

    // What needs measuring: every untagged file (or every file with --force), and with an album all of
    // its tracks as soon as one of them needs its album gain.
    QHash<QString, std::vector<size_t>> albums;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].failure.isEmpty() && !tracks[i].albumKey.isEmpty())
            albums[tracks[i].albumKey].push_back(i);
    for (auto& t : tracks)
        t.selected = t.failure.isEmpty() && (options.force || !t.tagged);
    for (const auto& members : albums) {
        const bool any =
            std::any_of(members.begin(), members.end(), [&](size_t i) { return tracks[i].selected; });
        if (any)
            for (const size_t i : members)
                tracks[i].selected = true;
    }
    std::vector<size_t> chosen;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].selected) chosen.push_back(i);
    forEachInOrder<bool>(
        qsizetype(chosen.size()),
        [&](qsizetype k) {
            measure(tracks[chosen[size_t(k)]]);
            return true;
        },
        [](qsizetype, bool) {}, QStringLiteral("measuring"));

    // Track gains, then each album as one programme: its tracks' gating windows together, the highest
    // peak of any of its tracks.
    for (auto& t : tracks)
        if (t.selected && t.failure.isEmpty()) t.trackGain = replayGainReference - t.loudness->integratedLUFS;
    for (const auto& members : albums) {
        if (!tracks[members.front()].selected) continue;
        std::vector<double> windows;
        double peak = 0;
        for (const size_t i : members) {
            if (!tracks[i].loudness) continue;
            const auto own = LoudnessMeter::gatingWindows(tracks[i].blocks);
            windows.insert(windows.end(), own.begin(), own.end());
            peak = std::max(peak, tracks[i].loudness->highestPeak());
        }
        const double loudness = LoudnessMeter::integrated(windows);
        if (!std::isfinite(loudness)) continue;
        for (const size_t i : members) {
            tracks[i].albumGain = replayGainReference - loudness;
            tracks[i].albumPeak = peak;
        }
    }
    for (auto& t : tracks)
        t.blocks = {};

    std::vector<size_t> writes;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].selected && tracks[i].failure.isEmpty()) writes.push_back(i);
    if (!options.dryRun && !writes.empty()) {
        QStringList paths;
        QHash<QByteArray, size_t> byPath;
        for (const size_t i : writes) {
            paths.append(tracks[i].path);
            byPath.insert(QFile::encodeName(QFileInfo(tracks[i].path).absoluteFilePath()), i);
        }
        writeEach(
            paths, options.keepDate,
            [&](const QByteArray& path, const QByteArray& backup) {
                const auto found = byPath.constFind(path);
                if (found == byPath.cend()) return TagWriteFailed;
                const auto tags = tagsOf(tracks[*found]);
                std::vector<const char*> keys, values;
                for (const auto& [key, value] : tags) {
                    keys.push_back(key.constData());
                    values.push_back(value.constData());
                }
                return TagWriterSetMany(path.constData(), keys.data(), values.data(), keys.size(),
                                        backup.constData());
            },
            [&](qsizetype k, const WriteOutcome& outcome) {
                for (const QString& note : outcome.notes)
                    writeText(stderr, note + u'\n');
                tracks[writes[size_t(k)]].write = outcome;
            },
            QStringLiteral("writing"));
    }

    int exitCode = 0;
    qsizetype written = 0, skipped = 0, failed = 0;
    for (const auto& t : tracks) {
        const QString s = status(t, options.dryRun);
        if (s == u"failed") {
            ++failed;
            int code = 1;
            if (t.write && t.write->result != TagWriteOK) code = exitCodeOf(t.write->result);
            if (exitCode == 0) exitCode = code;
            if (!options.json) {
                if (t.unrepresentable)
                    printUnrepresentable(t.path);
                else
                    writeText(stderr, t.path + u": " + failureText(t) + u'\n');
            }
        } else if (s == u"skipped") {
            ++skipped;
        } else {
            ++written;
        }
    }
    if (options.json) {
        QJsonArray array;
        for (const auto& t : tracks)
            array.append(toJson(t, options.dryRun));
        writeRaw(stdout, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
        return exitCode;
    }
    printTable(tracks, options.dryRun);
    writeText(stdout, QStringLiteral("%1 %2, %3 skipped (already tagged), %4 failed\n")
                          .arg(written)
                          .arg(options.dryRun ? QStringLiteral("measured (dry run, nothing written)")
                                              : QStringLiteral("written"))
                          .arg(skipped)
                          .arg(failed));
    return exitCode;
}

const char* const help =
    "usage: auralens-cli replaygain [--album[=folder|tag]] [--force] [--dry-run] [--json] [--keep-date] [--] "
    "FILE|DIR…\n"
    "\n"
    "Measures each file (folders: every audio file in them, recursively) and writes its ReplayGain 2.0\n"
    "tags: the gain to -18 LUFS and the peak as a ratio of full scale. The peak is the true peak (ITU-R\n"
    "BS.1770-4), which a player needs to keep the gained signal from clipping between samples. Opus\n"
    "files get R128_TRACK_GAIN and R128_ALBUM_GAIN instead (Q7.8 decibels relative to -23 LUFS); their\n"
    "header's output gain is left as it is. The tags go where each format keeps them (ID3v2 TXXX frames,\n"
    "Vorbis comments, MP4 com.apple.iTunes items, APEv2, ASF attributes), each file in one write as the\n"
    "panel writes: a backup, the change, a check that no other tag or picture is lost, the save and a\n"
    "check of the saved file. Files already tagged are skipped. Files are measured on every core; a\n"
    "table of the values and results follows.\n"
    "\n"
    "options:\n"
    "  --album, --album=folder  also write album gain and peak: the files of each folder are an album\n"
    "  --album=tag              albums by their album (and album artist) tags; files without one get\n"
    "                           no album gain\n"
    "  --force                  measure and write files that are tagged already\n"
    "  --dry-run                measure and show the values, write nothing\n"
    "  --json                   a JSON array of the files with their values and results\n"
    "  --keep-date              put each file's modification date back after a successful write\n"
    "  --                       ends the options: every later argument is a file\n"
    "  -h, --help               show this help\n"
    "\n" AURALENS_WRITE_EXIT_STATUS
    "  75  busy: another write to the file ran longer than a writer waits; try again later\n"
    "A file that cannot be measured (not audio, silent) counts as 1.\n";

const Registration registration(Command{
    "replaygain",
    "replaygain [--album[=folder|tag]] [--force] [--dry-run] [--json] [--keep-date] FILE|DIR…   (measure and "
    "write ReplayGain tags)",
    run, help});

} // namespace

} // namespace auralens::cli
