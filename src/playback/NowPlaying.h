#pragma once

#include "inspection/AudioInfo.h"
#include "platform/NowPlayingCenter.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace auralens {

class AudioPlayer;

// Connects the panel's playback to the system's Now Playing service: while an audio file with a
// known length is shown, the desktop's media controls show it and act on the player and on the
// browse list. Inactive otherwise.
//
// The owner (the file info model) feeds in what it shows; the bridge watches the player itself.
// Position changes are republished only when the position jumps, never through normal progress.
class NowPlaying : public QObject {
    Q_OBJECT

public:
    // A republished position: the player is more than this far from where it was expected.
    static constexpr double seekTolerance = 1.0;

    // `player` must outlive the bridge. Without a centre the bridge keeps its state and publishes
    // once one is given.
    explicit NowPlaying(AudioPlayer& player, std::shared_ptr<NowPlayingCenter> center = nullptr,
                        QObject* parent = nullptr);
    ~NowPlaying() override;

    void setCenter(std::shared_ptr<NowPlayingCenter> center);
    const std::shared_ptr<NowPlayingCenter>& center() const { return center_; }

    // The owner's current file (none when nothing is shown), whether it counts as audio, and its
    // probe result; given together on every change of any of them.
    void setItem(const std::optional<QString>& url, bool isAudio, const std::optional<AudioInfo>& info);
    // The length of the browse list: next and previous work with two files or more.
    void setBrowseCount(int count);

    // Next (+1) and previous (−1): the owner steps through its browse list.
    std::function<void(int step)> requestStep = [](int) {};

    bool isActive() const { return active_; }

private:
    struct Reported {
        double time = 0;
        QElapsedTimer at;
        bool playing = false;
    };

    void update();
    void updateIfSeeked(double t);
    void activate();
    void deactivate();
    RemoteCommands commands();

    AudioPlayer& player_;
    std::shared_ptr<NowPlayingCenter> center_;

    std::optional<QString> url_;
    bool isAudio_ = true;
    std::optional<AudioInfo> info_;
    // The cover data, kept only when it decodes, checked once per change of the item.
    std::optional<QByteArray> artwork_;
    int browseCount_ = 1;

    bool active_ = false;
    std::optional<Reported> reported_;
};

} // namespace auralens
