#pragma once

#include "inspection/AudioInfo.h"
#include "inspection/CancelToken.h"
#include "inspection/LosslessCheck.h"
#include "inspection/Spectrogram.h"
#include "support/DispatchQueue.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <list>
#include <memory>
#include <optional>

namespace auralens {

// The spectrogram of the panel's file and, for a lossless file, its lossless check: computed in the
// background once the file has been probed (one decoding pass for both), dropped when the panel moves
// on, and kept for the last few files so that browsing back shows them at once.
class SpectrumModel : public QObject {
    Q_OBJECT

public:
    // The grid the panel draws from (small) and enlarges (its window redraws the same grid larger).
    static constexpr int columns = 600;
    static constexpr int rows = 300;
    // Files whose results are kept.
    static constexpr int cacheSize = 12;

    explicit SpectrumModel(QObject* parent = nullptr);
    ~SpectrumModel() override;

    // The results of the file last asked for, once there.
    const QString& url() const { return url_; }
    const std::shared_ptr<const Spectrogram>& spectrogram() const { return spectrogram_; }
    const std::optional<LosslessCheck>& losslessCheck() const { return check_; }
    // An analysis for the current file is running.
    bool analysing() const { return analysing_; }
    // The current file is one the lossless check applies to (its row shows "checking…" meanwhile).
    bool checksLossless() const { return checksLossless_; }

    // Starts on a probed file (or shows its cached results); cancels whatever ran for another.
    void analyse(const QString& url, const AudioInfo& info);
    // Shows nothing and cancels the running analysis.
    void clear();
    // Forgets a file's cached results (it was written to or renamed).
    void forget(const QString& url);

Q_SIGNALS:
    // Any of the published values changed.
    void changed();

private:
    struct Entry {
        QString url;
        qint64 size = 0;
        QDateTime modified;
        std::shared_ptr<const Spectrogram> spectrogram;
        std::optional<LosslessCheck> check;
    };
    void publish(std::shared_ptr<const Spectrogram> spectrogram, std::optional<LosslessCheck> check,
                 bool analysing);

    QString url_;
    std::shared_ptr<const Spectrogram> spectrogram_;
    std::optional<LosslessCheck> check_;
    bool analysing_ = false;
    bool checksLossless_ = false;
    std::list<Entry> cache_; // most recent first
    std::shared_ptr<CancelToken> job_;
    // Declared last so that it goes first: it drains (its job already cancelled) while the rest exists.
    std::unique_ptr<DispatchQueue> queue_;
};

} // namespace auralens
