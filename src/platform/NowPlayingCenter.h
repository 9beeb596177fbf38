#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace auralens {

// What the desktop's media controls show about the file that plays.
struct NowPlayingInfo {
    QString file; // absolute path; a new path is a new item for the controls
    QString title;
    std::optional<QString> artist;
    std::optional<QString> album;
    double duration = 0; // seconds
    double elapsed = 0;  // seconds, at the moment of publishing
    double rate = 0;     // 1 while playing, else 0
    // Encoded image data, present only when it decodes.
    std::optional<QByteArray> artwork;
};

enum class NowPlayingState { playing, paused, stopped };

enum class RemoteCommandStatus { success, noActionableNowPlayingItem, commandFailed };

// The handlers behind the media keys and the desktop's controls. Called on the main thread.
struct RemoteCommands {
    std::function<RemoteCommandStatus()> play;
    std::function<RemoteCommandStatus()> pause;
    std::function<RemoteCommandStatus()> togglePlayPause;
    std::function<RemoteCommandStatus()> nextTrack;
    std::function<RemoteCommandStatus()> previousTrack;
    std::function<RemoteCommandStatus(double seconds)> changePlaybackPosition;
    // The player's position now, in seconds; controls ask for it instead of being told it.
    std::function<double()> position;
};

// The system's Now Playing service and its remote commands. The platform form publishes what it
// is given; it holds no logic of its own about when to publish. Main thread only.
class NowPlayingCenter {
public:
    virtual ~NowPlayingCenter() = default;

    // Nothing clears what the controls show.
    virtual void setNowPlayingInfo(const std::optional<NowPlayingInfo>& info) = 0;
    virtual void setPlaybackState(NowPlayingState state) = 0;
    // Registers the handlers (the controls become usable); nothing removes them.
    virtual void setCommands(const std::optional<RemoteCommands>& commands) = 0;
    virtual void setNextPreviousEnabled(bool enabled) = 0;
    // The position was republished because it jumped (a seek, a stall, the end), not through
    // normal progress.
    virtual void positionJumped(double seconds) = 0;
};

} // namespace auralens
