#include "FileInfoModel.h"

#include "inspection/AudioProbe.h"
#include "inspection/LoudnessMeter.h"
#include "platform/AlertPresenter.h"
#include "platform/AudioOutput.h"
#include "playback/AudioPlayer.h"
#include "playback/NowPlaying.h"
#include "settings/AppSettings.h"
#include "support/BoundedCall.h"
#include "support/Localizer.h"
#include "tagging/GenreSuggestions.h"
#include "tagging/TagBackup.h"
#include "tagging/TagProperties.h"
#include "tagging/TagWriteAlert.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace auralens {

namespace {

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// The same path with its extension replaced by "lrc" (added when it has none).
QString lyricsFile(const QString& path) {
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? path : path.chopped(suffix.size() + 1);
    return stem + QStringLiteral(".lrc");
}

bool occupied(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

struct FileInfoModel::ProbesInFlight {
    std::mutex mutex;
    std::condition_variable finished;
    int count = 0;
    // The load whose probe is still wanted; a probe of any other load stops at its next read, so
    // the global queue never waits behind a file the user has already left.
    std::atomic<quint64> wanted{0};

    void begin() {
        std::lock_guard lock(mutex);
        ++count;
    }
    void end() {
        std::lock_guard lock(mutex);
        --count;
        finished.notify_all();
    }
    void waitForAll() {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return count == 0; });
    }
};

// A ReplayGain write or undo in progress; cancelled (its measurements stop) when the model goes.
struct FileInfoModel::ReplayGainJob {
    std::shared_ptr<CancelToken> token = CancelToken::make();
};

FileInfoModel::FileInfoModel(AppSettings& settings, GenreSuggestions& genres,
                             std::unique_ptr<AudioOutput> output, QObject* parent)
    : QObject(parent), settings_(settings), genres_(genres),
      player_(std::make_unique<AudioPlayer>(std::move(output))), probes_(std::make_shared<ProbesInFlight>()),
      spectrum_(std::make_unique<SpectrumModel>()),
      replayGainQueue_(std::make_unique<DispatchQueue>(QStringLiteral("Auralens.replayGain"))),
      loudnessQueue_(std::make_unique<DispatchQueue>(QStringLiteral("Auralens.loudness"))) {
    // Only later changes count; applied on a later turn of the main loop, after the setting has
    // been stored.
    connect(&settings_, &AppSettings::normalizeLoudnessChanged, this, [self = QPointer<FileInfoModel>(this)] {
        DispatchQueue::main().async([self] {
            if (self) self->applyGain(true);
        });
    });

    nowPlaying_ = std::make_unique<NowPlaying>(*player_);
    // The bridge belongs to the model, so the model exists whenever the bridge asks.
    nowPlaying_->requestStep = [this](int step) { requestStep(step); };
    const auto item = [this] { nowPlaying_->setItem(url_, isAudio_, info_); };
    connect(this, &FileInfoModel::urlChanged, this, item);
    connect(this, &FileInfoModel::isAudioChanged, this, item);
    connect(this, &FileInfoModel::infoChanged, this, item);
    connect(this, &FileInfoModel::browseCountChanged, this,
            [this] { nowPlaying_->setBrowseCount(browseCount_); });
}

void FileInfoModel::setNowPlayingCenter(std::shared_ptr<NowPlayingCenter> center) {
    nowPlaying_->setCenter(std::move(center));
}

FileInfoModel::~FileInfoModel() {
    // The desktop's controls forget the file before the player goes.
    nowPlaying_.reset();
    if (loudnessJob_) loudnessJob_->cancel();
    if (replayGainJob_) replayGainJob_->token->cancel();
    // A save that is still fading the playback out submits its write when the player stops; the
    // write must not be lost because the model goes away first.
    player_->stop();
    // Probes still running stop at their next read; waiting for them is then short.
    probes_->wanted = 0;
    probes_->waitForAll();
}

// --- Published state ---

void FileInfoModel::setURL(std::optional<QString> value) {
    if (url_ == value) return;
    url_ = std::move(value);
    Q_EMIT urlChanged();
}

void FileInfoModel::setInfo(std::optional<AudioInfo> value) {
    info_ = std::move(value);
    Q_EMIT infoChanged();
}

void FileInfoModel::setError(std::optional<QString> value) {
    if (error_ == value) return;
    error_ = std::move(value);
    Q_EMIT errorChanged();
}

void FileInfoModel::setFileSize(qint64 value) {
    if (fileSize_ == value) return;
    fileSize_ = value;
    Q_EMIT fileSizeChanged();
}

void FileInfoModel::setIsAudio(bool value) {
    if (isAudio_ == value) return;
    isAudio_ = value;
    Q_EMIT isAudioChanged();
}

void FileInfoModel::setLyricsExpanded(bool value) {
    if (lyricsExpanded_ == value) return;
    lyricsExpanded_ = value;
    Q_EMIT lyricsExpandedChanged();
}

void FileInfoModel::setShowAllTags(bool value) {
    if (showAllTags_ == value) return;
    showAllTags_ = value;
    Q_EMIT showAllTagsChanged();
}

void FileInfoModel::setCanEditTags(bool value) {
    if (canEditTags_ == value) return;
    canEditTags_ = value;
    Q_EMIT canEditTagsChanged();
}

void FileInfoModel::setEditingTag(std::optional<QString> value) {
    if (editingTag_ == value) return;
    editingTag_ = std::move(value);
    Q_EMIT editingTagChanged();
}

void FileInfoModel::setTagDraft(const QString& value) {
    if (tagDraft_ == value) return;
    tagDraft_ = value;
    Q_EMIT tagDraftChanged();
}

void FileInfoModel::setSavedTag(std::optional<SavedTag> value) {
    if (savedTag_ == value) return;
    savedTag_ = std::move(value);
    Q_EMIT savedTagChanged();
}

void FileInfoModel::setSavingTag(std::optional<QString> value) {
    if (savingTag_ == value) return;
    savingTag_ = std::move(value);
    Q_EMIT savingTagChanged();
}

void FileInfoModel::setLoudness(std::optional<Loudness> value) {
    loudness_ = std::move(value);
    Q_EMIT loudnessChanged();
    applyGain(true);
}

void FileInfoModel::setMeasuringLoudness(bool value) {
    if (measuringLoudness_ == value) return;
    measuringLoudness_ = value;
    Q_EMIT measuringLoudnessChanged();
}

void FileInfoModel::setBrowsePosition(int index, int count) {
    if (browseIndex_ != index) {
        browseIndex_ = index;
        Q_EMIT browseIndexChanged();
    }
    if (browseCount_ != count) {
        browseCount_ = count;
        Q_EMIT browseCountChanged();
    }
}

// --- Loading ---

void FileInfoModel::load(const QString& url) {
    loadFile(url, false);
}

void FileInfoModel::loadFile(const QString& url, bool reloadAfterWrite) {
    // Reading a file again after a write must not cut short an edit the user is typing into another
    // row of the same file: committing it here would save half a word and close the field.
    if (!(reloadAfterWrite && editingURL_ == url)) commitTagEdit();
    if (url_ != url) setSavingTag(std::nullopt);
    afterLoad_ = nullptr;

    if (url_ && isAudio_) {
        const double time = player_->currentTime();
        if (time > 0) positions_.insert(*url_, time);
    }

    if (url_ != url || reloadAfterWrite) spectrum_->clear();
    setURL(url);
    setLyricsExpanded(false);
    setShowAllTags(false);
    const quint64 identity = ++loadID_;
    probes_->wanted = identity;

    const QFileInfo file(url);
    setFileSize(file.exists() ? std::max<qint64>(file.size(), 0) : 0);
    setIsAudio(settings_.audioExtensions().contains(file.suffix().toLower()));
    setCanEditTags(false);

    if (!isAudio_) {
        if (loudnessJob_) loudnessJob_->cancel();
        setMeasuringLoudness(false);
        player_->stop();
        setInfo(std::nullopt);
        setError(std::nullopt);
        return;
    }

    player_->load(url);
    measureLoudness(url);

    const double duration = player_->duration();
    const auto remembered = positions_.constFind(url);
    if (remembered != positions_.constEnd() && *remembered < duration - resumeMargin)
        player_->seek(*remembered);
    else if (settings_.startPosition() == StartPosition::oneThird && duration >= oneThirdMinimumDuration)
        player_->seek(duration / 3);

    if (!reloadAfterWrite && settings_.autoplay()) player_->play();

    probes_->begin();
    DispatchQueue::global().async([url, identity, self = QPointer<FileInfoModel>(this), probes = probes_,
                                   timeLimit = probeTimeLimit_] {
        AudioProbe::Limits limits;
        limits.timeLimit = timeLimit;
        limits.isCancelled = [probes, identity] { return probes->wanted.load() != identity; };
        auto probed = std::make_shared<Result<AudioInfo, AudioProbeError>>(AudioProbe::probe(url, limits));
        // A probe nobody wants any more leaves the writer's check out too: it reads the whole tag again.
        // TagLib cannot be stopped while it parses; the check gets the same time limit as the probe
        // on a thread of its own, and a file it cannot judge in time counts as not writable.
        const auto isWanted = [probes, identity] { return probes->wanted.load() == identity; };
        bool writable = false;
        if (isWanted()) {
            const QByteArray path = encoded(url);
            const auto check = [path](const std::atomic<bool>&) {
                return TagWriterCanWrite(path.constData());
            };
            writable = timeLimit.count() <= 0
                           ? TagWriterCanWrite(path.constData())
                           : BoundedCall::run<bool>(BoundedCall::Clock::now() + timeLimit, check, [isWanted] {
                                 return !isWanted();
                             }).value_or(false);
        }
        DispatchQueue::main().async([self, url, identity, probed, writable] {
            if (!self || identity != self->loadID_) return;
            self->setCanEditTags(writable);
            self->setSavedTag(std::nullopt);
            if (probed->ok()) {
                self->setInfo(std::move(*probed).value());
                self->setError(std::nullopt);
                self->genres_.note(self->info_->tag(QStringLiteral("genre")));
                // After the probe, so that the panel's first picture waits for neither.
                self->spectrum_->analyse(url, *self->info_);
            } else {
                self->setInfo(std::nullopt);
                // The file section (name, path, size) still shows what is known of the file.
                self->setError(probed->error().kind == AudioProbeError::Kind::timedOut
                                   ? Localizer::ui().text(L10N("Reading this file took too long"))
                                   : Localizer::ui().text(L10N("Not an audio file FFmpeg can read")));
            }
            if (auto hook = std::exchange(self->afterLoad_, nullptr)) hook();
        });
        probes->end();
    });
}

FileInfoModel::ShownRawTags FileInfoModel::shownRawTags(const AudioInfo& info) {
    const qsizetype shown = std::min(info.rawTags.size(), shownRawTagLimit);
    return {info.rawTags.first(shown), info.rawTags.size() - shown};
}

QString FileInfoModel::moreRawTagsText(qsizetype more, const Localizer& localizer) {
    return localizer.format(
        L10N("… and %lld more", "Last row of a very long tag list: the number of tags not listed"),
        {qint64(more)});
}

void FileInfoModel::unload() {
    commitTagEdit();
    if (loudnessJob_) loudnessJob_->cancel();
    spectrum_->clear();
    loudnessCache_.clear();
    player_->stop();
    positions_.clear();
    setURL(std::nullopt);
    ++loadID_;
    probes_->wanted = 0;
}

// --- Loudness and gain ---

void FileInfoModel::measureLoudness(const QString& url) {
    if (loudnessJob_) loudnessJob_->cancel();
    const auto cached = loudnessCache_.constFind(url);
    if (cached != loudnessCache_.constEnd()) {
        setLoudness(*cached);
        setMeasuringLoudness(false);
        return;
    }
    setLoudness(std::nullopt);
    setMeasuringLoudness(true);
    auto token = CancelToken::make();
    loudnessJob_ = token;
    loudnessQueue_->async([url, token, self = QPointer<FileInfoModel>(this)] {
        const std::optional<Loudness> result =
            LoudnessMeter::measure(url, [token] { return token->isCancelled(); });
        DispatchQueue::main().async([url, token, self, result] {
            if (!self || token->isCancelled()) return;
            self->setMeasuringLoudness(false);
            self->setLoudness(result);
            if (result) self->loudnessCache_.insert(url, *result);
        });
    });
}

std::optional<float> FileInfoModel::normalizationGain(bool normalize,
                                                      const std::optional<Loudness>& loudness) {
    if (!normalize) return 0.0f;
    if (!loudness) return std::nullopt;
    if (!std::isfinite(loudness->integratedLUFS)) return 0.0f;
    double gain = targetLoudness - loudness->integratedLUFS;
    // The true peak, not the sample peak: a peak between samples clips the player's output as well.
    if (const double peak = loudness->highestPeak(); peak > 0)
        gain = std::min(gain, -20.0 * std::log10(peak) + peakCeiling);
    return float(std::clamp(gain, minimumGain, maximumGain));
}

bool FileInfoModel::gainLimitedByPeak(bool normalize, const std::optional<Loudness>& loudness) {
    if (!normalize || !loudness || !std::isfinite(loudness->integratedLUFS)) return false;
    const double peak = loudness->highestPeak();
    if (peak <= 0) return false;
    const double wanted = std::clamp(targetLoudness - loudness->integratedLUFS, minimumGain, maximumGain);
    return -20.0 * std::log10(peak) + peakCeiling < wanted;
}

void FileInfoModel::applyGain(bool smoothly) {
    if (const auto gain = normalizationGain(settings_.normalizeLoudness(), loudness_)) {
        player_->setGain(*gain, smoothly);
        Q_EMIT normalizationGainChanged();
    }
}

// --- Report ---

QList<InfoReport::Row> FileInfoModel::audioRows(const AudioInfo& info, const Localizer& localizer,
                                                bool report) const {
    const bool current = url_ && spectrum_->url() == *url_;
    QList<InfoReport::Row> rows =
        InfoReport::audioRows(info, localizer, report, loudness_, measuringLoudness_, fileSize_,
                              current ? spectrum_->losslessCheck() : std::nullopt,
                              current && spectrum_->checksLossless() && spectrum_->analysing());
    // The panel says when normalisation plays a file quieter than the others to keep its true peak
    // below the ceiling (the clipboard report describes the file, not playback).
    if (!report && gainLimitedByPeak(settings_.normalizeLoudness(), loudness_)) {
        const QString label = localizer.text(L10N("Loudness"));
        const float gain = *normalizationGain(true, loudness_);
        for (auto& row : rows) {
            if (row.label != label) continue;
            const QString decibels = localizer.locale().toString(double(gain), 'f', 1);
            row.value += QStringLiteral(" · ") +
                         localizer.format(L10N("playback gain limited to %@ dB by the true peak",
                                               "Loudness row: normalisation plays the file quieter than "
                                               "the target so that its true peak stays below -1 dBTP"),
                                          {gain > 0 ? u'+' + decibels : decibels});
        }
    }
    // The panel sets the gain the measurement gives beside the stored one, so that stale or missing
    // tags show before "Write ReplayGain" (the report keeps to what the file holds).
    if (!report && url_) {
        if (const auto measured = measuredReplayGainText(info, *url_, loudness_, localizer)) {
            const QString label = localizer.text(L10N("ReplayGain"));
            const auto stored = std::find_if(rows.begin(), rows.end(),
                                             [&](const InfoReport::Row& row) { return row.label == label; });
            if (stored != rows.end()) {
                stored->value += QStringLiteral(" · ") + *measured;
            } else {
                const QString loudnessLabel = localizer.text(L10N("Loudness"));
                auto after = std::find_if(rows.begin(), rows.end(), [&](const InfoReport::Row& row) {
                    return row.label == loudnessLabel;
                });
                rows.insert(
                    after == rows.end() ? rows.end() : after + 1,
                    {label, localizer.text(L10N("none stored", "ReplayGain row of a file without "
                                                               "ReplayGain tags, before the measured gain")) +
                                QStringLiteral(" · ") + *measured});
            }
        }
    }
    return rows;
}

std::optional<QString> FileInfoModel::report() const {
    const bool current = url_ && spectrum_->url() == *url_;
    return InfoReport::report(url_, info_, isAudio_, showAllTags_, loudness_, measuringLoudness_, fileSize_,
                              current ? spectrum_->losslessCheck() : std::nullopt);
}

// --- Editing ---

const QList<QPair<QString, QString>>& FileInfoModel::editableTags() {
    static const QList<QPair<QString, QString>> tags{
        {QStringLiteral("title"), QStringLiteral("TITLE")},
        {QStringLiteral("artist"), QStringLiteral("ARTIST")},
        {QStringLiteral("album"), QStringLiteral("ALBUM")},
        {QStringLiteral("album_artist"), QStringLiteral("ALBUMARTIST")},
        {QStringLiteral("date"), QStringLiteral("DATE")},
        {QStringLiteral("track"), QStringLiteral("TRACKNUMBER")},
        {QStringLiteral("disc"), QStringLiteral("DISCNUMBER")},
        {QStringLiteral("genre"), QStringLiteral("GENRE")},
        {QStringLiteral("composer"), QStringLiteral("COMPOSER")},
        {QStringLiteral("copyright"), QStringLiteral("COPYRIGHT")},
        {QStringLiteral("comment"), QStringLiteral("COMMENT")},
    };
    return tags;
}

std::optional<QString> FileInfoModel::propertyKey(const QString& displayKey) {
    for (const auto& [display, property] : editableTags())
        if (display == displayKey) return property;
    return std::nullopt;
}

bool FileInfoModel::canRename() const {
    if (!url_) return false;
    return QFileInfo(QFileInfo(*url_).absolutePath()).isWritable();
}

bool FileInfoModel::canEdit(const QString& key) const {
    if (key == fileNameKey) return canRename();
    return canEditTags_ && propertyKey(key).has_value();
}

void FileInfoModel::beginTagEdit(const QString& key, const QString& value) {
    if (!canEdit(key) || !url_) return;
    commitTagEdit();
    setEditingTag(key);
    setTagDraft(value);
    editingOriginal_ = value;
    editingURL_ = url_;
    suspendHotKeys(true);
    requestKeyboard(true);
}

void FileInfoModel::endTagEdit() {
    setEditingTag(std::nullopt);
    editingURL_.reset();
    suspendHotKeys(false);
    requestKeyboard(false);
}

void FileInfoModel::commitTagEdit() {
    if (!editingTag_ || !editingURL_) return;
    const QString key = *editingTag_;
    const QString file = *editingURL_;
    const QString text = tagDraft_.trimmed();
    endTagEdit();
    if (text == editingOriginal_) return;
    if (key == fileNameKey)
        rename(file, text);
    else
        saveTag(key, text, file);
}

void FileInfoModel::saveTag(const QString& key, const QString& value, const QString& url) {
    const std::optional<QString> property = propertyKey(key);
    if (!property) return;
    if (url_ == url) {
        setSavedTag(SavedTag{key, value});
        setSavingTag(key);
    }
    const auto started = std::chrono::steady_clock::now();
    const bool keepDate = settings_.keepModificationDate();
    Write write = [property = property->toUtf8(), value = value.toUtf8(), keepDate](const QString& path) {
        return TagBackup::withBackup(path, keepDate, [&](const QString& backup) {
            return TagWriterSet(encoded(path).constData(), property.constData(), value.constData(),
                                encoded(backup).constData());
        });
    };
    auto then = [self = QPointer<FileInfoModel>(this), key, started] {
        const auto elapsed = std::chrono::steady_clock::now() - started;
        const auto wait = std::max<std::chrono::steady_clock::duration>(
            std::chrono::steady_clock::duration::zero(), minimumSavingIndicator - elapsed);
        DispatchQueue::main().asyncAfter(wait, [self, key] {
            if (self && self->savingTag_ == key) self->setSavingTag(std::nullopt);
        });
    };
    save(url, std::move(write), std::move(then), nullptr);
}

void FileInfoModel::save(const QString& url, Write write, std::function<void()> then,
                         std::function<void()> reloaded, bool alert) {
    pendingWrites_[url] += 1;
    if (url_ != url) {
        submitWrite(url, std::move(write), false, std::move(then), nullptr, alert);
        return;
    }
    // The file is open for playback and may be being measured: both let go of it before it changes.
    const bool wasPlaying = player_->isPlaying();
    if (loudnessJob_) loudnessJob_->cancel();
    spectrum_->clear();
    if (wasPlaying) {
        player_->fadeOutAndStop([self = QPointer<FileInfoModel>(this), url, write = std::move(write),
                                 then = std::move(then), reloaded = std::move(reloaded), alert]() mutable {
            if (self)
                self->submitWrite(url, std::move(write), true, std::move(then), std::move(reloaded), alert);
        });
    } else {
        player_->stop();
        submitWrite(url, std::move(write), false, std::move(then), std::move(reloaded), alert);
    }
}

void FileInfoModel::submitWrite(const QString& url, Write write, bool resume, std::function<void()> then,
                                std::function<void()> reloaded, bool alert) {
    tagWriteQueue().async([self = QPointer<FileInfoModel>(this), url, write = std::move(write), resume,
                           then = std::move(then), reloaded = std::move(reloaded), alert] {
        const TagWriteResult result = write(url);
        DispatchQueue::main().async([self, result, url, resume, then, reloaded, alert] {
            if (self) self->written(result, url, resume, then, reloaded, alert);
        });
    });
}

void FileInfoModel::written(TagWriteResult result, const QString& url, bool resume,
                            const std::function<void()>& then, std::function<void()> reloaded, bool alert) {
    if (url_ == url) {
        const bool lyrics = lyricsExpanded_;
        const bool allTags = showAllTags_;
        // Read again without autoplay: a file that was paused must not start, not even briefly.
        loadFile(url, true);
        afterLoad_ = std::move(reloaded);
        setLyricsExpanded(lyrics);
        setShowAllTags(allTags);
        if (resume)
            player_->play();
        else if (player_->isPlaying())
            player_->pause();
    }
    if (then) then();
    if (result != TagWriteOK && alert) reportTagError(result, url);

    const auto pending = pendingWrites_.find(url);
    if (pending != pendingWrites_.end() && --*pending <= 0) {
        pendingWrites_.erase(pending);
        const auto rename = pendingRenames_.find(url);
        if (rename != pendingRenames_.end()) {
            const QString name = *rename;
            pendingRenames_.erase(rename);
            moveFile(url, name);
        }
    }
}

void FileInfoModel::reportTagError(TagWriteResult result, const QString& url) {
    if (!alerts_) return;
    const TagWriteAlert alert = TagWriteAlert::forResult(result, url, Localizer::ui());
    alerts_->run(Alert{alert.messageText, alert.informativeText, {Localizer::ui().text(L10N("OK"))}});
}

void FileInfoModel::renameFailed(const QString& message) {
    if (!alerts_) return;
    alerts_->run(Alert{
        Localizer::ui().text(L10N("Couldn't rename the file")), message, {Localizer::ui().text(L10N("OK"))}});
}

void FileInfoModel::rename(const QString& url, const QString& name) {
    // Moving a file that a write is about to change, or is changing, would split the write between
    // two names; the rename waits for the file's writes to finish.
    if (pendingWrites_.contains(url)) {
        pendingRenames_.insert(url, name);
        return;
    }
    moveFile(url, name);
}

void FileInfoModel::moveFile(const QString& url, const QString& name) {
    const QFileInfo file(url);
    const QString extension = file.suffix();
    const QString base = FileName::sanitized(name, extension);
    if (base.isEmpty()) return;
    const QString newName = extension.isEmpty() ? base : base + u'.' + extension;
    const QString target = QDir(file.absolutePath()).filePath(newName);
    if (newName == file.fileName()) return;

    // Only a change of letter case may pass with the target present: on a volume that ignores case
    // the "existing" file is this one. Anywhere else the move itself refuses to replace a file.
    if (occupied(target) && target.toLower() != url.toLower()) {
        renameFailed(Localizer::ui().text(L10N("A file named ", "Before a file name in quotation marks")) +
                     u'"' + newName + u'"' +
                     Localizer::ui().text(L10N(" already exists in this folder.",
                                               "After a file name in quotation marks: why a rename failed")));
        return;
    }
    QFile moving(url);
    if (!moving.rename(target)) {
        renameFailed(moving.errorString());
        return;
    }

    const QString oldLyrics = lyricsFile(url);
    const QString newLyrics = lyricsFile(target);
    if (occupied(oldLyrics) && !occupied(newLyrics)) QFile::rename(oldLyrics, newLyrics);

    if (url_ == url) setURL(target);

    spectrum_->forget(url);
    spectrum_->forget(target);
    if (const auto cached = loudnessCache_.constFind(url); cached != loudnessCache_.constEnd())
        loudnessCache_.insert(target, *cached);
    else
        loudnessCache_.remove(target);
    if (const auto position = positions_.constFind(url); position != positions_.constEnd())
        positions_.insert(target, *position);
    else
        positions_.remove(target);

    didRename(url, target);
}

std::optional<FileName::ParsedTags> FileInfoModel::tagsFromFileName() const {
    if (!canEditTags_ || !info_ || !url_) return std::nullopt;
    if (info_->tag(QStringLiteral("artist")) || info_->tag(QStringLiteral("title"))) return std::nullopt;
    return FileName::tags(QFileInfo(*url_).completeBaseName());
}

void FileInfoModel::fillTagsFromFileName() {
    if (!url_) return;
    const std::optional<FileName::ParsedTags> parsed = tagsFromFileName();
    if (!parsed) return;
    QList<QPair<QByteArray, QByteArray>> pairs{{"ARTIST", parsed->artist.toUtf8()},
                                               {"TITLE", parsed->title.toUtf8()}};
    if (parsed->track && (!info_ || !info_->tag(QStringLiteral("track"))))
        pairs.append({"TRACKNUMBER", QByteArray::number(*parsed->track)});
    const bool keepDate = settings_.keepModificationDate();
    Write write = [pairs, keepDate](const QString& path) {
        return TagBackup::withBackup(path, keepDate, [&](const QString& backup) {
            for (const auto& [key, value] : pairs) {
                const TagWriteResult result = TagWriterSet(encoded(path).constData(), key.constData(),
                                                           value.constData(), encoded(backup).constData());
                if (result != TagWriteOK) return result;
            }
            return TagWriteOK;
        });
    };
    save(
        *url_, std::move(write), [] {}, nullptr);
}

void FileInfoModel::setCover(const std::optional<EmbeddableImage>& image,
                             std::function<void(const std::optional<CoverArt>&)> completion) {
    if (!url_ || !canEditTags_) return;
    const bool keepDate = settings_.keepModificationDate();
    Write write = [image, keepDate](const QString& path) {
        return TagBackup::withBackup(path, keepDate, [&](const QString& backup) {
            if (image)
                return TagWriterSetCover(encoded(path).constData(), image->data.constData(),
                                         size_t(image->data.size()), image->mimeType.toUtf8().constData(),
                                         encoded(backup).constData());
            return TagWriterSetCover(encoded(path).constData(), nullptr, 0, "", encoded(backup).constData());
        });
    };
    auto reloaded = [self = QPointer<FileInfoModel>(this), completion = std::move(completion)] {
        if (!self || !completion) return;
        completion(self->info_ ? self->info_->cover : std::nullopt);
    };
    save(
        *url_, std::move(write), [] {}, std::move(reloaded));
}

// --- ReplayGain ---

namespace {

using TagPairs = std::vector<std::pair<QByteArray, QByteArray>>;

TagWriteResult setMany(const QString& path, const TagPairs& tags, const QString& backup) {
    std::vector<const char*> keys, values;
    for (const auto& [key, value] : tags) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    return TagWriterSetMany(encoded(path).constData(), keys.data(), values.data(), keys.size(),
                            encoded(backup).constData());
}

// One file's write: its result and what its keys held before.
struct ReplayGainOutcome {
    TagWriteResult result = TagWriteFailed;
    TagPairs previous;
};

} // namespace

void FileInfoModel::setShownFiles(const QStringList& files) {
    if (shownFiles_ == files) return;
    shownFiles_ = files;
    // What an undo would write back belongs to the files it was offered for.
    if (!replayGainJob_) {
        replayGainUndo_.clear();
        replayGainWrite_.reset();
    }
    Q_EMIT replayGainWriteChanged();
}

QStringList FileInfoModel::shownFiles() const {
    if (!url_) return {};
    if (shownFiles_.contains(*url_)) return shownFiles_;
    return {*url_};
}

bool FileInfoModel::canWriteReplayGain() const {
    return url_ && isAudio_ && canEditTags_ && !replayGainJob_;
}

bool FileInfoModel::canUndoReplayGain() const {
    return !replayGainJob_ && !replayGainUndo_.empty();
}

void FileInfoModel::writeReplayGain() {
    if (canWriteReplayGain()) startReplayGainJob(shownFiles(), false);
}

void FileInfoModel::undoReplayGain() {
    if (!canUndoReplayGain()) return;
    QStringList files;
    for (const auto& entry : replayGainUndo_)
        files.append(entry.first);
    startReplayGainJob(files, true);
}

void FileInfoModel::startReplayGainJob(const QStringList& files, bool undo) {
    auto job = std::make_shared<ReplayGainJob>();
    replayGainJob_ = job;
    replayGainWrite_ = ReplayGainWrite{undo, int(files.size()), 0, {}};
    const auto undoing = std::exchange(replayGainUndo_, {});
    Q_EMIT replayGainWriteChanged();
    const QPointer<FileInfoModel> self(this);
    if (undo) {
        const bool keepDate = settings_.keepModificationDate();
        for (const auto& entry : undoing) {
            // Named copies: lambdas capture them (not every compiler captures structured bindings).
            const QString url = entry.first;
            const auto previous = entry.second;
            auto result = std::make_shared<TagWriteResult>(TagWriteFailed);
            Write write = [previous, keepDate, result](const QString& path) {
                *result = TagBackup::withBackup(
                    path, keepDate, [&](const QString& backup) { return setMany(path, previous, backup); });
                return *result;
            };
            auto then = [self, job, url, result] {
                if (!self) return;
                self->replayGainFileDone(
                    job, url,
                    *result == TagWriteOK
                        ? QString()
                        : TagWriteAlert::forResult(*result, url, Localizer::ui()).informativeText);
            };
            save(url, std::move(write), std::move(then), nullptr, false);
        }
        return;
    }
    // One file after the other, each written as soon as it is measured while the next is measured.
    for (const QString& url : files) {
        const auto cached = loudnessCache_.constFind(url);
        const std::optional<Loudness> known =
            cached != loudnessCache_.constEnd() ? std::optional(*cached) : std::nullopt;
        replayGainQueue_->async([url, known, job, self] {
            if (job->token->isCancelled()) return;
            const std::optional<Loudness> loudness =
                known ? known : LoudnessMeter::measure(url, [job] { return job->token->isCancelled(); });
            DispatchQueue::main().async([self, url, job, loudness] {
                if (!self || self->replayGainJob_ != job) return;
                if (loudness && !self->loudnessCache_.contains(url))
                    self->loudnessCache_.insert(url, *loudness);
                self->writeMeasuredReplayGain(job, url, loudness);
            });
        });
    }
}

void FileInfoModel::writeMeasuredReplayGain(const std::shared_ptr<ReplayGainJob>& job, const QString& url,
                                            const std::optional<Loudness>& loudness) {
    const Localizer& l = Localizer::ui();
    const std::optional<ReplayGain::Measured> values =
        loudness ? ReplayGain::measured(*loudness) : std::nullopt;
    if (!values) {
        const QString name = QFileInfo(url).fileName();
        replayGainFileDone(job, url,
                           loudness ? l.format(L10N("\"%@\" is silent: there is no loudness to adjust.",
                                                    "Alert line about one file of a ReplayGain write"),
                                               {name})
                                    : l.format(L10N("\"%@\" could not be decoded to measure its loudness.",
                                                    "Alert line about one file of a ReplayGain write"),
                                               {name}));
        return;
    }
    const bool keepDate = settings_.keepModificationDate();
    auto outcome = std::make_shared<ReplayGainOutcome>();
    Write write = [values = *values, keepDate, outcome](const QString& path) {
        outcome->result = TagBackup::withBackup(path, keepDate, [&](const QString& backup) {
            auto probed = AudioProbe::probe(path);
            if (!probed) return TagWriteCannotOpen;
            const TagPairs tags = ReplayGain::tags(values, ReplayGain::usesR128(*probed, path));
            std::vector<QByteArray> keys;
            for (const auto& tag : tags)
                keys.push_back(tag.first);
            const auto before = TagProperties::read(path, keys);
            if (!before) return TagWriteCannotOpen;
            outcome->previous.clear();
            for (size_t i = 0; i < keys.size(); ++i)
                outcome->previous.emplace_back(keys[i], (*before)[i].value_or(QString()).toUtf8());
            return setMany(path, tags, backup);
        });
        return outcome->result;
    };
    auto then = [self = QPointer<FileInfoModel>(this), job, url, outcome] {
        if (!self) return;
        const bool ok = outcome->result == TagWriteOK;
        if (ok && self->replayGainJob_ == job) self->replayGainUndo_.emplace_back(url, outcome->previous);
        self->replayGainFileDone(
            job, url,
            ok ? QString() : TagWriteAlert::forResult(outcome->result, url, Localizer::ui()).informativeText);
    };
    save(url, std::move(write), std::move(then), nullptr, false);
}

void FileInfoModel::replayGainFileDone(const std::shared_ptr<ReplayGainJob>& job, const QString&,
                                       const QString& failure) {
    if (replayGainJob_ != job || !replayGainWrite_) return;
    ReplayGainWrite& state = *replayGainWrite_;
    ++state.done;
    if (!failure.isEmpty()) state.failures.append(failure);
    if (state.finished()) {
        replayGainJob_.reset();
        if (!state.failures.isEmpty() && alerts_) {
            const Localizer& l = Localizer::ui();
            const QString title =
                state.undo
                    ? l.text(L10N("Couldn't undo the ReplayGain write of every file"))
                    : (state.total == 1 ? l.text(L10N("Couldn't write ReplayGain"))
                                        : l.format(L10N("Couldn't write ReplayGain to %lld of %lld files"),
                                                   {qint64(state.failures.size()), qint64(state.total)}));
            alerts_->run(Alert{title, state.failures.join(u'\n'), {l.text(L10N("OK"))}});
        }
    }
    Q_EMIT replayGainWriteChanged();
}

QString FileInfoModel::writeReplayGainTitle(const Localizer& localizer) const {
    const qsizetype count = shownFiles().size();
    if (count <= 1) return localizer.text(L10N("Write ReplayGain", "Panel button: measure and tag the file"));
    return localizer.format(
        L10N("Write ReplayGain to %lld Files", "Panel button: measure and tag the shown files"),
        {qint64(count)});
}

QString FileInfoModel::undoReplayGainTitle(const Localizer& localizer) const {
    return localizer.text(L10N("Undo", "Panel button: put back the ReplayGain tags the last write replaced"));
}

std::optional<QString> FileInfoModel::replayGainWriteStatus(const Localizer& l) const {
    if (!replayGainWrite_) return std::nullopt;
    const ReplayGainWrite& state = *replayGainWrite_;
    const qint64 done = state.done, total = state.total, good = state.done - state.failures.size();
    if (!state.finished()) {
        return state.undo ? l.format(L10N("Undoing… %lld of %lld", "Progress of undoing a ReplayGain write"),
                                     {done, total})
                          : l.format(L10N("Measuring and writing ReplayGain… %lld of %lld"), {done, total});
    }
    if (state.undo)
        return l.format(L10N("ReplayGain put back in %lld of %lld files", "After undoing a ReplayGain write"),
                        {good, total});
    if (total == 1)
        return good == 1 ? l.text(L10N("ReplayGain written")) : l.text(L10N("ReplayGain not written"));
    return l.format(L10N("ReplayGain written to %lld of %lld files"), {good, total});
}

std::optional<QString> FileInfoModel::measuredReplayGainText(const AudioInfo& info, const QString& path,
                                                             const std::optional<Loudness>& loudness,
                                                             const Localizer& l) {
    const auto values = loudness ? ReplayGain::measured(*loudness) : std::nullopt;
    if (!values) return std::nullopt;
    QString text;
    if (ReplayGain::usesR128(info, path)) {
        const double r128 =
            ReplayGain::q78(values->trackGain + ReplayGain::r128Reference - ReplayGain::reference);
        text = l.format(
            L10N("measured %@", "ReplayGain row: the gain the measurement gives, e.g. measured -6.21 dB"),
            {QString::asprintf("%+.2f dB (R128)", r128 / 256)});
    } else {
        text =
            l.format(L10N("measured %@, peak %@", "ReplayGain row: the gain and peak the measurement gives"),
                     {ReplayGain::gainText(values->trackGain), ReplayGain::peakText(values->trackPeak)});
    }
    if (const auto stored = ReplayGain::storedTrackGain(info);
        stored && std::abs(*stored - values->trackGain) > replayGainTolerance)
        text +=
            QStringLiteral(" · ") +
            l.format(L10N("stored gain off by %@ dB",
                          "ReplayGain row: the stored track gain differs this much from the measured one"),
                     {l.locale().toString(std::abs(*stored - values->trackGain), 'f', 1)});
    return text;
}

void FileInfoModel::finishWrites() {
    if (isWriting()) player_->stop();
    tagWriteQueue().sync([] {});
}

DispatchQueue& FileInfoModel::tagWriteQueue() {
    static DispatchQueue queue(QStringLiteral("Auralens.tagWrite"));
    return queue;
}

} // namespace auralens
