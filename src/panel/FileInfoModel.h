#pragma once

#include "inspection/AudioInfo.h"
#include "inspection/AudioProbe.h"
#include "inspection/CancelToken.h"
#include "inspection/CoverArt.h"
#include "inspection/InfoReport.h"
#include "inspection/Loudness.h"
#include "inspection/ReplayGain.h"
#include "panel/SpectrumModel.h"
#include "support/DispatchQueue.h"
#include "tagging/EmbeddableImage.h"
#include "tagging/FileName.h"
#include "tagging/TagWriter.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace auralens {

class AlertPresenter;
class AppSettings;
class AudioOutput;
class AudioPlayer;
class GenreSuggestions;
class Localizer;
class NowPlaying;
class NowPlayingCenter;
struct TonewrightApp;

// A value the user has just committed for a tag row, shown until the file has been read again.
struct SavedTag {
    QString key;
    QString value;
    friend bool operator==(const SavedTag&, const SavedTag&) = default;
};

// The one view model behind the info panel: everything the panel shows about the current file, the
// player, the background probe and loudness measurement, the normalisation gain, the remembered
// playback positions, and the editing half (editing a value, saving it, renaming the file, filling
// tags in from its name, writing the cover).
//
// Everything here belongs to the main thread. Files are absolute paths. The owners talk to the model
// through the stored callbacks below, which do nothing until an owner installs them; an installed
// callback must hold its owner weakly.
class FileInfoModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> url READ url NOTIFY urlChanged)
    Q_PROPERTY(std::optional<auralens::AudioInfo> info READ info NOTIFY infoChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)
    Q_PROPERTY(qint64 fileSize READ fileSize NOTIFY fileSizeChanged)
    Q_PROPERTY(bool isAudio READ isAudio NOTIFY isAudioChanged)
    Q_PROPERTY(bool lyricsExpanded READ lyricsExpanded WRITE setLyricsExpanded NOTIFY lyricsExpandedChanged)
    Q_PROPERTY(bool showAllTags READ showAllTags WRITE setShowAllTags NOTIFY showAllTagsChanged)
    Q_PROPERTY(bool canEditTags READ canEditTags NOTIFY canEditTagsChanged)
    Q_PROPERTY(std::optional<QString> editingTag READ editingTag NOTIFY editingTagChanged)
    Q_PROPERTY(QString tagDraft READ tagDraft WRITE setTagDraft NOTIFY tagDraftChanged)
    Q_PROPERTY(std::optional<auralens::SavedTag> savedTag READ savedTag NOTIFY savedTagChanged)
    Q_PROPERTY(std::optional<QString> savingTag READ savingTag NOTIFY savingTagChanged)
    Q_PROPERTY(int browseIndex READ browseIndex NOTIFY browseIndexChanged)
    Q_PROPERTY(int browseCount READ browseCount NOTIFY browseCountChanged)
    Q_PROPERTY(std::optional<auralens::Loudness> loudness READ loudness NOTIFY loudnessChanged)
    Q_PROPERTY(bool measuringLoudness READ measuringLoudness NOTIFY measuringLoudnessChanged)

public:
    // Loudness normalisation: the level every file is brought to, the highest true peak the gain
    // may lift a file to, and the range of the gain.
    static constexpr double targetLoudness = -14.0;
    static constexpr double peakCeiling = -1.0;
    static constexpr double minimumGain = -24.0;
    static constexpr double maximumGain = 12.0;
    // A remembered position this close to the end is not resumed.
    static constexpr double resumeMargin = 5.0;
    // Files at least this long start at one third with the one-third start position.
    static constexpr double oneThirdMinimumDuration = 60.0;
    // The saving indicator stays at least this long, so that a quick write does not flicker.
    static constexpr std::chrono::milliseconds minimumSavingIndicator{800};
    // The pseudo-key of the file-name row.
    static inline const QString fileNameKey = QStringLiteral("file_name");

    // Over the given settings and suggestions (which must outlive the model), playing through
    // `output` (the system's device comes from the executable's main; tests pass their own).
    FileInfoModel(AppSettings& settings, GenreSuggestions& genres, std::unique_ptr<AudioOutput> output,
                  QObject* parent = nullptr);
    ~FileInfoModel() override;

    // Published state.
    const std::optional<QString>& url() const { return url_; }
    const std::optional<AudioInfo>& info() const { return info_; }
    const std::optional<QString>& error() const { return error_; }
    qint64 fileSize() const { return fileSize_; }
    bool isAudio() const { return isAudio_; }
    bool lyricsExpanded() const { return lyricsExpanded_; }
    bool showAllTags() const { return showAllTags_; }
    bool canEditTags() const { return canEditTags_; }
    const std::optional<QString>& editingTag() const { return editingTag_; }
    const QString& tagDraft() const { return tagDraft_; }
    const std::optional<SavedTag>& savedTag() const { return savedTag_; }
    const std::optional<QString>& savingTag() const { return savingTag_; }
    int browseIndex() const { return browseIndex_; }
    int browseCount() const { return browseCount_; }
    const std::optional<Loudness>& loudness() const { return loudness_; }
    bool measuringLoudness() const { return measuringLoudness_; }

    // The views change these.
    void setLyricsExpanded(bool value);
    void setShowAllTags(bool value);
    void setTagDraft(const QString& value);

    // Callbacks to the owners.
    std::function<void()> requestClose = [] {};
    std::function<void(const TonewrightApp&)> requestHandOff = [](const TonewrightApp&) {};
    std::function<void(const CoverArt&, const QString& displayName)> requestLargeCover =
        [](const CoverArt&, const QString&) {};
    std::function<void(const QString& displayName)> requestChooseCover = [](const QString&) {};
    using CoverDropHandler = std::function<void(const std::optional<EmbeddableImage>&)>;
    std::function<CoverDropHandler(const QString& displayName)> requestDropCover = [](const QString&) {
        return CoverDropHandler([](const std::optional<EmbeddableImage>&) {});
    };
    std::function<void(const QString& oldURL, const QString& newURL)> didRename = [](const QString&,
                                                                                     const QString&) {};
    std::function<void(int step)> requestStep = [](int) {};
    std::function<void(bool suspend)> suspendHotKeys = [](bool) {};
    std::function<void(bool take)> requestKeyboard = [](bool) {};

    // Where alerts about failed writes and renames go; without one they are not shown. Not owned.
    void setAlertPresenter(AlertPresenter* alerts) { alerts_ = alerts; }
    // The system's Now Playing service the model's bridge publishes to (the platform's form, made by
    // the executable's main); none keeps the bridge silent.
    void setNowPlayingCenter(std::shared_ptr<NowPlayingCenter> center);
    NowPlaying& nowPlaying() { return *nowPlaying_; }

    AudioPlayer& player() { return *player_; }
    // The spectrogram and lossless check of the shown file, started once it has been probed.
    SpectrumModel& spectrum() { return *spectrum_; }
    const AudioPlayer& player() const { return *player_; }
    quint64 loadID() const { return loadID_; }
    const QHash<QString, Loudness>& loudnessCache() const { return loudnessCache_; }
    const QHash<QString, double>& positions() const { return positions_; }

    // Shows a file: remembers where the previous one was left, plays the new one from its start
    // position and probes and measures it in the background.
    void load(const QString& url);
    // Forgets the remembered positions and measurements and drops any result still on its way.
    void unload();
    void setBrowsePosition(int index, int count);

    // The normalisation gain in decibels for a measurement; none while normalisation is on and
    // nothing is measured yet (the player keeps the gain it has).
    static std::optional<float> normalizationGain(bool normalize, const std::optional<Loudness>& loudness);
    // Whether that gain is lower than the level asks for, to keep the true peak at -1 dBTP.
    static bool gainLimitedByPeak(bool normalize, const std::optional<Loudness>& loudness);

    // The files the panel browses (the selection it was opened on); the current file alone when it is
    // not among them. "Write ReplayGain" writes to all of them.
    void setShownFiles(const QStringList& files);
    QStringList shownFiles() const;

    // Writing ReplayGain to the shown files: each file measured (the current one from the measurement
    // the panel already has), then its track gain and peak written in one verified write that changes
    // nothing else, as the command line's replaygain writes them. Files are written one after the
    // other, each as soon as it is measured; the undo writes back each file's earlier values (or
    // removes what it did not have) the same way.
    struct ReplayGainWrite {
        bool undo = false;
        int total = 0;
        int done = 0;
        // Files that could not be measured or written: "name: why", for the alert at the end.
        QStringList failures;
        bool finished() const { return done == total; }
        friend bool operator==(const ReplayGainWrite&, const ReplayGainWrite&) = default;
    };
    const std::optional<ReplayGainWrite>& replayGainWrite() const { return replayGainWrite_; }
    bool canWriteReplayGain() const;
    bool canUndoReplayGain() const;
    void writeReplayGain();
    void undoReplayGain();
    // "Write ReplayGain", "Write ReplayGain to 12 Files"; the undo's and the progress's texts.
    QString writeReplayGainTitle(const Localizer& localizer) const;
    QString undoReplayGainTitle(const Localizer& localizer) const;
    std::optional<QString> replayGainWriteStatus(const Localizer& localizer) const;
    // Beside the stored values in the ReplayGain row: what the measurement says they should be, and a
    // note when the stored track gain is more than `replayGainTolerance` dB away from it.
    static constexpr double replayGainTolerance = 1.0;
    static std::optional<QString> measuredReplayGainText(const AudioInfo& info, const QString& path,
                                                         const std::optional<Loudness>& loudness,
                                                         const Localizer& localizer);

    // The raw tags the panel lists when all tags are shown: the first `shownRawTagLimit` of
    // `info.rawTags`, and how many more the file has. A tag of a hundred thousand items is read and
    // counted whole; the panel lists a screenful many times over and says how many it leaves out
    // (the clipboard report and `auralens-cli info` keep every one).
    static constexpr qsizetype shownRawTagLimit = 500;
    struct ShownRawTags {
        QList<AudioInfo::Tag> tags;
        qsizetype more = 0;
    };
    static ShownRawTags shownRawTags(const AudioInfo& info);
    // "… and 99,500 more", the last row of a capped list.
    static QString moreRawTagsText(qsizetype more, const Localizer& localizer);

    // How long reading one file's header may take (AudioProbe::defaultTimeLimit unless changed).
    void setProbeTimeLimit(std::chrono::milliseconds limit) { probeTimeLimit_ = limit; }

    // The report rows of the technical section and the English clipboard report.
    QList<InfoReport::Row> audioRows(const AudioInfo& info, const Localizer& localizer, bool report) const;
    std::optional<QString> report() const;

    // Editing. The editable rows: display key → the tag writer's property key, in display order.
    static const QList<QPair<QString, QString>>& editableTags();
    static std::optional<QString> propertyKey(const QString& displayKey);
    bool canEdit(const QString& key) const;
    bool canRename() const;
    void beginTagEdit(const QString& key, const QString& value);
    void endTagEdit();
    void commitTagEdit();
    void rename(const QString& url, const QString& name);
    std::optional<FileName::ParsedTags> tagsFromFileName() const;
    void fillTagsFromFileName();
    // Writes (or, with none, removes) the front cover of the current file; `completion` gets the
    // cover read back once the file has been reloaded, and is not called when the user has moved on.
    void setCover(const std::optional<EmbeddableImage>& image,
                  std::function<void(const std::optional<CoverArt>&)> completion);

    // The file being edited and the text it started with.
    const std::optional<QString>& editingURL() const { return editingURL_; }
    const QString& editingOriginal() const { return editingOriginal_; }
    // Whether a write has been started whose result has not come back yet.
    bool isWriting() const { return !pendingWrites_.isEmpty(); }

    // The one queue on which every write to an audio file runs, in submission order. Quitting waits
    // for it (an empty item run synchronously) so that a write in progress finishes.
    static DispatchQueue& tagWriteQueue();
    // For quitting: a write still waiting for its fade-out is submitted at once (playback stops), and
    // the call returns when every write submitted so far has run. Results are not applied.
    void finishWrites();

Q_SIGNALS:
    void urlChanged();
    void infoChanged();
    void errorChanged();
    void fileSizeChanged();
    void isAudioChanged();
    void lyricsExpandedChanged();
    void showAllTagsChanged();
    void canEditTagsChanged();
    void editingTagChanged();
    void tagDraftChanged();
    void savedTagChanged();
    void savingTagChanged();
    void browseIndexChanged();
    void browseCountChanged();
    void loudnessChanged();
    // The playback gain was set again (a new measurement, normalisation turned on or off).
    void normalizationGainChanged();
    void measuringLoudnessChanged();
    // The ReplayGain write's progress or result, the files shown or what can be undone changed.
    void replayGainWriteChanged();

private:
    using Write = std::function<TagWriteResult(const QString& path)>;

    void loadFile(const QString& url, bool reloadAfterWrite);
    void measureLoudness(const QString& url);
    void applyGain(bool smoothly);

    void saveTag(const QString& key, const QString& value, const QString& url);
    // `alert`: a failed write shows its alert (the ReplayGain write gathers its failures into one).
    void save(const QString& url, Write write, std::function<void()> then, std::function<void()> reloaded,
              bool alert = true);
    void submitWrite(const QString& url, Write write, bool resume, std::function<void()> then,
                     std::function<void()> reloaded, bool alert);
    void written(TagWriteResult result, const QString& url, bool resume, const std::function<void()>& then,
                 std::function<void()> reloaded, bool alert);
    struct ReplayGainJob;
    void startReplayGainJob(const QStringList& files, bool undo);
    void writeMeasuredReplayGain(const std::shared_ptr<ReplayGainJob>& job, const QString& url,
                                 const std::optional<Loudness>& loudness);
    void replayGainFileDone(const std::shared_ptr<ReplayGainJob>& job, const QString& url,
                            const QString& failure);
    void reportTagError(TagWriteResult result, const QString& url);
    void renameFailed(const QString& message);
    void moveFile(const QString& url, const QString& name);

    void setURL(std::optional<QString> value);
    void setInfo(std::optional<AudioInfo> value);
    void setError(std::optional<QString> value);
    void setFileSize(qint64 value);
    void setIsAudio(bool value);
    void setCanEditTags(bool value);
    void setEditingTag(std::optional<QString> value);
    void setSavedTag(std::optional<SavedTag> value);
    void setSavingTag(std::optional<QString> value);
    void setLoudness(std::optional<Loudness> value);
    void setMeasuringLoudness(bool value);

    AppSettings& settings_;
    GenreSuggestions& genres_;
    AlertPresenter* alerts_ = nullptr;

    std::optional<QString> url_;
    std::optional<AudioInfo> info_;
    std::optional<QString> error_;
    qint64 fileSize_ = 0;
    bool isAudio_ = true;
    bool lyricsExpanded_ = false;
    bool showAllTags_ = false;

    bool canEditTags_ = false;
    std::optional<QString> editingTag_;
    QString tagDraft_;
    QString editingOriginal_;
    std::optional<QString> editingURL_;
    std::optional<SavedTag> savedTag_;
    std::optional<QString> savingTag_;
    std::function<void()> afterLoad_;
    std::chrono::milliseconds probeTimeLimit_ = AudioProbe::defaultTimeLimit;

    int browseIndex_ = 0;
    int browseCount_ = 1;
    std::unique_ptr<AudioPlayer> player_;
    quint64 loadID_ = 0;
    std::optional<Loudness> loudness_;
    bool measuringLoudness_ = false;
    QHash<QString, Loudness> loudnessCache_;
    std::shared_ptr<CancelToken> loudnessJob_;
    QHash<QString, double> positions_;

    // Probes still running on the global queue; the model waits for them when it goes, so that none
    // posts its result after the application object is gone.
    struct ProbesInFlight;
    std::shared_ptr<ProbesInFlight> probes_;

    // Writes submitted or about to be submitted, per file: a rename waits until its file has none.
    QHash<QString, int> pendingWrites_;
    QHash<QString, QString> pendingRenames_;

    std::unique_ptr<SpectrumModel> spectrum_;

    QStringList shownFiles_;
    std::optional<ReplayGainWrite> replayGainWrite_;
    std::shared_ptr<ReplayGainJob> replayGainJob_;
    // Per file written by the last ReplayGain write, in the order written: the values its keys had
    // before (empty: absent).
    std::vector<std::pair<QString, std::vector<std::pair<QByteArray, QByteArray>>>> replayGainUndo_;

    // Created last, after everything it watches.
    std::unique_ptr<NowPlaying> nowPlaying_;

    // Declared last so that they go first: they drain (their jobs already cancelled) while the rest
    // exists.
    std::unique_ptr<DispatchQueue> replayGainQueue_;
    std::unique_ptr<DispatchQueue> loudnessQueue_;
};

} // namespace auralens
