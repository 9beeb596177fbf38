#include "SpectrumModel.h"

#include "inspection/SpectrumAnalysis.h"

#include <QFileInfo>
#include <QPointer>

namespace auralens {

SpectrumModel::SpectrumModel(QObject* parent)
    : QObject(parent), queue_(std::make_unique<DispatchQueue>(QStringLiteral("Auralens.spectrum"))) {}

SpectrumModel::~SpectrumModel() {
    if (job_) job_->cancel();
}

void SpectrumModel::publish(std::shared_ptr<const Spectrogram> spectrogram,
                            std::optional<LosslessCheck> check, bool analysing) {
    spectrogram_ = std::move(spectrogram);
    check_ = std::move(check);
    analysing_ = analysing;
    Q_EMIT changed();
}

void SpectrumModel::clear() {
    if (job_) job_->cancel();
    job_.reset();
    url_.clear();
    checksLossless_ = false;
    publish(nullptr, std::nullopt, false);
}

void SpectrumModel::forget(const QString& url) {
    cache_.remove_if([&](const Entry& entry) { return entry.url == url; });
}

void SpectrumModel::analyse(const QString& url, const AudioInfo& info) {
    if (job_) job_->cancel();
    job_.reset();
    url_ = url;
    checksLossless_ = LosslessCheck::appliesTo(info);
    const QFileInfo file(url);
    const qint64 size = file.size();
    const QDateTime modified = file.lastModified();
    for (auto entry = cache_.begin(); entry != cache_.end(); ++entry) {
        if (entry->url != url) continue;
        // The same path with other contents (written by another program) is analysed anew.
        if (entry->size != size || entry->modified != modified) {
            cache_.erase(entry);
            break;
        }
        cache_.splice(cache_.begin(), cache_, entry);
        publish(entry->spectrogram, entry->check, false);
        return;
    }
    publish(nullptr, std::nullopt, true);
    auto token = CancelToken::make();
    job_ = token;
    const int bitDepth = info.bitDepth;
    const bool check = checksLossless_;
    queue_->async([=, self = QPointer<SpectrumModel>(this)] {
        if (token->isCancelled()) return;
        SpectrumAnalysis::Options options;
        options.columns = columns;
        options.rows = rows;
        options.checkSixteenBitValues = check && bitDepth > 16;
        options.isCancelled = [token] { return token->isCancelled(); };
        auto analysis = SpectrumAnalysis::run(url, options);
        std::shared_ptr<const Spectrogram> spectrogram;
        std::optional<LosslessCheck> result;
        if (analysis) {
            if (check) result = LosslessCheck::judge(*analysis, bitDepth);
            spectrogram = std::make_shared<const Spectrogram>(std::move(analysis->spectrogram));
        }
        DispatchQueue::main().async([=] {
            if (!self || token->isCancelled()) return;
            self->job_.reset();
            if (spectrogram) {
                self->cache_.push_front({url, size, modified, spectrogram, result});
                if (int(self->cache_.size()) > cacheSize) self->cache_.pop_back();
            }
            self->publish(spectrogram, result, false);
        });
    });
}

} // namespace auralens
