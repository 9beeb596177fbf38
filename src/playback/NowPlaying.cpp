#include "NowPlaying.h"

#include "playback/AudioPlayer.h"

#include <QFileInfo>
#include <QImage>

#include <cmath>

namespace auralens {

using namespace Qt::Literals::StringLiterals;

namespace {

// The file name without its last extension ("a.b.mp3" → "a.b"); a leading dot is not one.
QString nameWithoutExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

NowPlaying::NowPlaying(AudioPlayer& player, std::shared_ptr<NowPlayingCenter> center, QObject* parent)
    : QObject(parent), player_(player), center_(std::move(center)) {
    // Deliveries come on the main thread, where the player announces its changes; equal values are
    // never announced twice.
    connect(&player_, &AudioPlayer::isPlayingChanged, this, [this] { update(); });
    // The length is known only once the player has opened the file, after the owner announced it.
    connect(&player_, &AudioPlayer::durationChanged, this, [this] { update(); });
    connect(&player_, &AudioPlayer::currentTimeChanged, this, [this](double t) { updateIfSeeked(t); });
    if (center_) center_->setNextPreviousEnabled(false);
}

NowPlaying::~NowPlaying() {
    deactivate();
}

void NowPlaying::setCenter(std::shared_ptr<NowPlayingCenter> center) {
    if (center == center_) return;
    deactivate();
    center_ = std::move(center);
    if (!center_) return;
    center_->setNextPreviousEnabled(browseCount_ > 1);
    update();
}

void NowPlaying::setItem(const std::optional<QString>& url, bool isAudio,
                         const std::optional<AudioInfo>& info) {
    url_ = url;
    isAudio_ = isAudio;
    info_ = info;
    std::optional<QByteArray> artwork;
    if (info_ && info_->cover && !info_->cover->data.isEmpty()) {
        if (artwork_ && *artwork_ == info_->cover->data)
            artwork = artwork_;
        else if (!QImage::fromData(info_->cover->data).isNull())
            artwork = info_->cover->data;
    }
    artwork_ = std::move(artwork);
    update();
}

void NowPlaying::setBrowseCount(int count) {
    browseCount_ = count;
    // Whether or not anything plays: the controls keep the last answer.
    if (center_) center_->setNextPreviousEnabled(count > 1);
}

void NowPlaying::update() {
    if (!url_ || !isAudio_ || !(player_.duration() > 0)) {
        deactivate();
        return;
    }
    if (!active_) activate();

    NowPlayingInfo info;
    info.file = *url_;
    const std::optional<QString> title = info_ ? info_->tag(u"title"_s) : std::nullopt;
    info.title = title ? *title : nameWithoutExtension(*url_);
    if (info_) {
        info.artist = info_->tag(u"artist"_s);
        info.album = info_->tag(u"album"_s);
    }
    info.duration = player_.duration();
    info.elapsed = player_.currentTime();
    info.rate = player_.isPlaying() ? 1.0 : 0.0;
    info.artwork = artwork_;
    if (center_) {
        center_->setNowPlayingInfo(info);
        center_->setPlaybackState(player_.isPlaying() ? NowPlayingState::playing : NowPlayingState::paused);
    }
    Reported reported;
    reported.time = player_.currentTime();
    reported.at.start();
    reported.playing = player_.isPlaying();
    reported_ = reported;
}

void NowPlaying::updateIfSeeked(double t) {
    if (!active_ || !reported_) return;
    const double expected =
        reported_->time + (reported_->playing ? double(reported_->at.nsecsElapsed()) / 1e9 : 0.0);
    if (!(std::abs(t - expected) > seekTolerance)) return;
    update();
    if (active_ && center_) center_->positionJumped(player_.currentTime());
}

void NowPlaying::activate() {
    active_ = true;
    if (center_) center_->setCommands(commands());
}

void NowPlaying::deactivate() {
    if (!active_) return;
    active_ = false;
    reported_.reset();
    if (!center_) return;
    center_->setCommands(std::nullopt);
    center_->setNowPlayingInfo(std::nullopt);
    center_->setPlaybackState(NowPlayingState::stopped);
}

RemoteCommands NowPlaying::commands() {
    // The centre may outlive the bridge: every handler checks that the bridge still exists.
    const QPointer<NowPlaying> self(this);
    const auto onPlayer = [self](void (AudioPlayer::*action)()) {
        return [self, action] {
            if (!self || !self->active_) return RemoteCommandStatus::noActionableNowPlayingItem;
            (self->player_.*action)();
            return RemoteCommandStatus::success;
        };
    };
    const auto step = [self](int by) {
        return [self, by] {
            if (!self || !self->active_) return RemoteCommandStatus::noActionableNowPlayingItem;
            self->requestStep(by);
            return RemoteCommandStatus::success;
        };
    };
    RemoteCommands commands;
    commands.play = onPlayer(&AudioPlayer::play);
    commands.pause = onPlayer(&AudioPlayer::pause);
    commands.togglePlayPause = onPlayer(&AudioPlayer::togglePlayback);
    commands.nextTrack = step(+1);
    commands.previousTrack = step(-1);
    commands.changePlaybackPosition = [self](double seconds) {
        if (!self || !self->active_ || !std::isfinite(seconds)) return RemoteCommandStatus::commandFailed;
        self->player_.seek(seconds); // the player keeps every seek inside the file
        return RemoteCommandStatus::success;
    };
    commands.position = [self] { return self ? self->player_.currentTime() : 0.0; };
    return commands;
}

} // namespace auralens
