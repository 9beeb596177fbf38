#include "NowPlayingMpris.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace auralens {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString rootInterface = u"org.mpris.MediaPlayer2"_s;
const QString playerInterface = u"org.mpris.MediaPlayer2.Player"_s;
const QString notActiveError = u"org.mpris.MediaPlayer2.auralens.Error.NothingPlaying"_s;
const QString noTrack = u"/org/mpris/MediaPlayer2/TrackList/NoTrack"_s;

QString pid() {
    return QString::number(QCoreApplication::applicationPid());
}

// Seconds to the whole microseconds MPRIS counts in, kept inside the range of its integers.
qlonglong microseconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    const double us = std::round(seconds * 1e6);
    return us >= 9.2e18 ? qlonglong(9.2e18) : qlonglong(us);
}

} // namespace

// org.mpris.MediaPlayer2: who we are. The panel cannot be raised or quit from outside.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ no)
    Q_PROPERTY(bool CanRaise READ no)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)

public:
    MprisRootAdaptor(NowPlayingMpris* owner, QObject* object) : QDBusAbstractAdaptor(object), owner_(owner) {}

    bool no() const { return false; }
    QString identity() const { return u"Auralens"_s; }
    QString desktopEntry() const { return owner_->desktopEntry_; }
    QStringList none() const { return {}; }

public Q_SLOTS:
    // CanRaise and CanQuit are false: both do nothing, as MPRIS asks.
    void Raise() {}
    void Quit() {}

private:
    NowPlayingMpris* owner_;
};

// org.mpris.MediaPlayer2.Player: what plays, and the controls.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canStep)
    Q_PROPERTY(bool CanGoPrevious READ canStep)
    Q_PROPERTY(bool CanPlay READ canControl)
    Q_PROPERTY(bool CanPause READ canControl)
    Q_PROPERTY(bool CanSeek READ canControl)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    MprisPlayerAdaptor(NowPlayingMpris* owner, QObject* object)
        : QDBusAbstractAdaptor(object), owner_(owner) {}

    QString playbackStatus() const {
        switch (owner_->state_) {
        case NowPlayingState::playing:
            return u"Playing"_s;
        case NowPlayingState::paused:
            return u"Paused"_s;
        case NowPlayingState::stopped:
            break;
        }
        return u"Stopped"_s;
    }
    double rate() const { return 1.0; }
    double volume() const { return 1.0; }
    QVariantMap metadata() const { return owner_->metadata(); }
    qlonglong position() const { return owner_->positionMicroseconds(); }
    bool canStep() const { return owner_->canControl() && owner_->nextPreviousEnabled_; }
    bool canControl() const { return owner_->canControl(); }

public Q_SLOTS:
    void Play(const QDBusMessage& call) {
        if (hasArguments(call)) return;
        answer(call, run(&RemoteCommands::play));
    }
    void Pause(const QDBusMessage& call) {
        if (hasArguments(call)) return;
        answer(call, run(&RemoteCommands::pause));
    }
    void PlayPause(const QDBusMessage& call) {
        if (hasArguments(call)) return;
        answer(call, run(&RemoteCommands::togglePlayPause));
    }
    // The panel has no stopped state of its own: stopping keeps the file and its position.
    void Stop(const QDBusMessage& call) {
        if (hasArguments(call)) return;
        answer(call, run(&RemoteCommands::pause));
    }
    void Next(const QDBusMessage& call) {
        if (hasArguments(call)) return;
        if (canStep()) answer(call, run(&RemoteCommands::nextTrack));
    }
    void Previous(const QDBusMessage& call) {
        if (hasArguments(call)) return;
        if (canStep()) answer(call, run(&RemoteCommands::previousTrack));
    }

    void Seek(qlonglong offset, const QDBusMessage& call) {
        if (!owner_->commands_ || !owner_->info_)
            return answer(call, RemoteCommandStatus::noActionableNowPlayingItem);
        // In floating point: an offset near the integer limits must not wrap around.
        double target = double(owner_->positionMicroseconds()) / 1e6 + double(offset) / 1e6;
        if (target < 0) target = 0;
        if (owner_->info_->duration > 0 && target > owner_->info_->duration) {
            // Past the end means the next track; with nothing to step to, nothing happens.
            if (canStep()) answer(call, run(&RemoteCommands::nextTrack));
            return;
        }
        answer(call, owner_->commands_->changePlaybackPosition(target));
    }

    void SetPosition(const QDBusObjectPath& trackID, qlonglong position, const QDBusMessage& call) {
        // A stale track or a position outside the track is ignored.
        if (!owner_->commands_ || !owner_->info_ || trackID != owner_->trackID_) return;
        if (position < 0 || position > microseconds(owner_->info_->duration)) return;
        answer(call, owner_->commands_->changePlaybackPosition(double(position) / 1e6));
    }

Q_SIGNALS:
    void Seeked(qlonglong position);

private:
    RemoteCommandStatus run(std::function<RemoteCommandStatus()> RemoteCommands::*command) {
        if (!owner_->commands_) return RemoteCommandStatus::noActionableNowPlayingItem;
        return ((*owner_->commands_).*command)();
    }
    // A slot that takes only the message receives every call of its name, whatever it carries: a
    // call with arguments is not this method and is refused.
    bool hasArguments(const QDBusMessage& call) {
        if (call.arguments().isEmpty()) return false;
        call.setDelayedReply(true);
        owner_->bus_.send(
            call.createErrorReply(QDBusError::InvalidArgs, u"This method takes no arguments"_s));
        return true;
    }

    // Commands that cannot be carried out answer with an error instead of an empty reply.
    void answer(const QDBusMessage& call, RemoteCommandStatus status) {
        if (status == RemoteCommandStatus::success) return;
        call.setDelayedReply(true);
        owner_->bus_.send(call.createErrorReply(notActiveError, status == RemoteCommandStatus::commandFailed
                                                                    ? u"The command cannot be carried out"_s
                                                                    : u"Nothing is playing"_s));
    }

    NowPlayingMpris* owner_;
};

NowPlayingMpris::NowPlayingMpris(QDBusConnection bus, QString desktopEntry, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), desktopEntry_(std::move(desktopEntry)), trackID_(noTrack) {
    root_ = new MprisRootAdaptor(this, this);
    player_ = new MprisPlayerAdaptor(this, this);
    registered_ = bus_.isConnected() && bus_.registerObject(objectPath, this);
}

NowPlayingMpris::~NowPlayingMpris() {
    releaseName();
    if (registered_) bus_.unregisterObject(objectPath);
    removeArt();
    if (!artFolder_.isEmpty()) QDir().rmdir(artFolder_);
}

void NowPlayingMpris::setNowPlayingInfo(const std::optional<NowPlayingInfo>& info) {
    const QVariantMap before = metadata();
    const bool newTrack = !info || !info_ || info->file != info_->file;
    if (newTrack) {
        removeArt();
        if (info)
            trackID_ =
                QDBusObjectPath(u"/com/tonewright/Auralens/Track/"_s + QString::number(++trackNumber_));
        else
            trackID_ = QDBusObjectPath(noTrack);
    }
    info_ = info;
    if (!info_ || !info_->artwork)
        removeArt();
    else if (newTrack || artData_ != info_->artwork)
        writeArt(*info_->artwork);
    const QVariantMap after = metadata();
    if (after != before) propertiesChanged({{u"Metadata"_s, after}});
}

void NowPlayingMpris::setPlaybackState(NowPlayingState state) {
    if (state == state_) return;
    state_ = state;
    propertiesChanged({{u"PlaybackStatus"_s, player_->playbackStatus()}});
}

void NowPlayingMpris::setCommands(const std::optional<RemoteCommands>& commands) {
    const bool was = canControl();
    commands_ = commands;
    if (canControl())
        ownName();
    else
        releaseName();
    if (was == canControl()) return;
    const bool can = canControl();
    propertiesChanged({{u"CanPlay"_s, can},
                       {u"CanPause"_s, can},
                       {u"CanSeek"_s, can},
                       {u"CanControl"_s, can},
                       {u"CanGoNext"_s, player_->canStep()},
                       {u"CanGoPrevious"_s, player_->canStep()}});
}

void NowPlayingMpris::setNextPreviousEnabled(bool enabled) {
    const bool was = player_->canStep();
    nextPreviousEnabled_ = enabled;
    if (was == player_->canStep()) return;
    propertiesChanged({{u"CanGoNext"_s, player_->canStep()}, {u"CanGoPrevious"_s, player_->canStep()}});
}

void NowPlayingMpris::positionJumped(double seconds) {
    Q_EMIT player_->Seeked(microseconds(seconds));
}

QVariantMap NowPlayingMpris::metadata() const {
    QVariantMap map;
    map.insert(u"mpris:trackid"_s, QVariant::fromValue(trackID_));
    if (!info_) return map;
    map.insert(u"xesam:title"_s, info_->title);
    if (info_->artist) map.insert(u"xesam:artist"_s, QStringList{*info_->artist});
    if (info_->album) map.insert(u"xesam:album"_s, *info_->album);
    map.insert(u"mpris:length"_s, microseconds(info_->duration));
    map.insert(u"xesam:url"_s, QUrl::fromLocalFile(info_->file).toString(QUrl::FullyEncoded));
    if (!artFile_.isEmpty())
        map.insert(u"mpris:artUrl"_s, QUrl::fromLocalFile(artFile_).toString(QUrl::FullyEncoded));
    return map;
}

qlonglong NowPlayingMpris::positionMicroseconds() const {
    // Asked of the player each time: nothing republishes the position while it plays.
    if (!commands_ || !commands_->position) return 0;
    return microseconds(commands_->position());
}

QString NowPlayingMpris::artFolder() {
    if (!artFolder_.isEmpty()) return artFolder_;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime)) return {};
    const QString folder = QDir(runtime).filePath(u"auralens-"_s + pid());
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return {};
    // A folder left by an earlier process of the same id is used only when it is our own private
    // folder and not a link to somewhere else.
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return {};
    if ((info.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0) return {};
    artFolder_ = folder;
    return artFolder_;
}

void NowPlayingMpris::writeArt(const QByteArray& data) {
    removeArt();
    const QString folder = artFolder();
    if (folder.isEmpty()) return;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    QByteArray bytes = data;
    QString extension = u"jpg"_s;
    if (format == "png") {
        extension = u"png"_s;
    } else if (format != "jpeg") {
        // Shells read PNG and JPEG; anything else is handed over as PNG.
        bytes.clear();
        QBuffer png(&bytes);
        png.open(QIODevice::WriteOnly);
        if (!QImage::fromData(data).save(&png, "PNG")) return;
        extension = u"png"_s;
    }
    // A fresh name for every picture: shells cache covers by their location.
    static quint64 written = 0;
    const QString file = QDir(folder).filePath(u"cover-%1.%2"_s.arg(++written).arg(extension));
    QSaveFile save(file);
    if (!save.open(QIODevice::WriteOnly) || save.write(bytes) != bytes.size() || !save.commit()) return;
    artFile_ = file;
    artData_ = data;
}

void NowPlayingMpris::removeArt() {
    if (!artFile_.isEmpty()) QFile::remove(artFile_);
    artFile_.clear();
    artData_.reset();
}

void NowPlayingMpris::ownName() {
    if (!ownedName_.isEmpty() || !registered_) return;
    // A second copy of the application keeps its own name beside the first.
    for (const QString& name : QStringList{serviceName, QString(serviceName + u".instance"_s + pid())}) {
        if (bus_.registerService(name)) {
            ownedName_ = name;
            return;
        }
    }
}

void NowPlayingMpris::releaseName() {
    if (ownedName_.isEmpty()) return;
    bus_.unregisterService(ownedName_);
    ownedName_.clear();
}

void NowPlayingMpris::propertiesChanged(const QVariantMap& changed) {
    if (!registered_) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(objectPath, u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
    signal << playerInterface << changed << QStringList();
    bus_.send(signal);
}

} // namespace auralens

#include "NowPlayingMpris.moc"
