#pragma once

#include "platform/NowPlayingCenter.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace auralens {

class MprisPlayerAdaptor;
class MprisRootAdaptor;

// The system's Now Playing service on Linux: an MPRIS 2 media player on the session bus. The bus name
// is owned only while there is something to control, so desktop shells show the player exactly
// while the panel plays a file; a second copy of the application takes an ".instance<PID>" name.
// The cover goes to a private folder under $XDG_RUNTIME_DIR for the shells to read.
class NowPlayingMpris : public QObject, public NowPlayingCenter {
    Q_OBJECT

public:
    static inline const QString serviceName = QStringLiteral("org.mpris.MediaPlayer2.auralens");
    static inline const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");

    explicit NowPlayingMpris(QDBusConnection bus = QDBusConnection::sessionBus(),
                             QString desktopEntry = QStringLiteral("com.tonewright.Auralens"),
                             QObject* parent = nullptr);
    ~NowPlayingMpris() override;

    // False when the bus is not there or the object path is taken: nothing will ever be published.
    bool isRegistered() const { return registered_; }
    // The bus name owned right now; empty while nothing is shown.
    const QString& ownedName() const { return ownedName_; }
    // The cover file shown right now; empty when there is none.
    const QString& artFile() const { return artFile_; }

    void setNowPlayingInfo(const std::optional<NowPlayingInfo>& info) override;
    void setPlaybackState(NowPlayingState state) override;
    void setCommands(const std::optional<RemoteCommands>& commands) override;
    void setNextPreviousEnabled(bool enabled) override;
    void positionJumped(double seconds) override;

private:
    friend class MprisPlayerAdaptor;
    friend class MprisRootAdaptor;

    QVariantMap metadata() const;
    qlonglong positionMicroseconds() const;
    bool canControl() const { return commands_.has_value(); }
    void writeArt(const QByteArray& data);
    void removeArt();
    QString artFolder();
    void ownName();
    void releaseName();
    void propertiesChanged(const QVariantMap& changed);

    QDBusConnection bus_;
    QString desktopEntry_;
    MprisRootAdaptor* root_ = nullptr;
    MprisPlayerAdaptor* player_ = nullptr;
    bool registered_ = false;
    QString ownedName_;

    std::optional<NowPlayingInfo> info_;
    NowPlayingState state_ = NowPlayingState::stopped;
    std::optional<RemoteCommands> commands_;
    bool nextPreviousEnabled_ = false;

    quint64 trackNumber_ = 0;
    QDBusObjectPath trackID_;
    QString artFolder_;
    QString artFile_;
    std::optional<QByteArray> artData_;
};

} // namespace auralens
