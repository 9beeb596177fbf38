// The MPRIS player on the private session bus, driven and read by outside clients (playerctl,
// dbus-send, busctl) while the model plays through a paced null output.
#include "common/Media.h"
#include "common/TestSupport.h"

#include "panel/FileInfoModel.h"
#include "platform/linux/NowPlayingMpris.h"
#include "playback/AudioPlayer.h"
#include "playback/engine/NullAudioOutput.h"
#include "settings/AppSettings.h"
#include "support/UserDefaults.h"
#include "tagging/GenreSuggestions.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

namespace auralens {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

// Runs a client to its end while this process keeps answering the bus.
test::ProcessResult client(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    test::ProcessResult result;
    if (!process.waitForStarted(10000)) return result;
    if (!test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20s)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardOutput = process.readAllStandardOutput().trimmed();
    result.standardError = process.readAllStandardError();
    return result;
}

test::ProcessResult playerctl(const QStringList& arguments) {
    return client(u"playerctl"_s, QStringList{u"--player=auralens"_s} + arguments);
}

QString withCover(const QString& name, const QString& picture) {
    return test::ffmpegGenerated(name, test::toneInput(60, 8000, 1) + QStringList{u"-f"_s,
                                                                                  u"lavfi"_s,
                                                                                  u"-i"_s,
                                                                                  picture,
                                                                                  u"-map"_s,
                                                                                  u"0:a"_s,
                                                                                  u"-map"_s,
                                                                                  u"1:v"_s,
                                                                                  u"-frames:v"_s,
                                                                                  u"1"_s,
                                                                                  u"-c:a"_s,
                                                                                  u"libmp3lame"_s,
                                                                                  u"-c:v"_s,
                                                                                  u"mjpeg"_s,
                                                                                  u"-disposition:v"_s,
                                                                                  u"attached_pic"_s,
                                                                                  u"-metadata"_s,
                                                                                  u"title=Covered "_s + name,
                                                                                  u"-metadata"_s,
                                                                                  u"artist=Painter"_s,
                                                                                  u"-metadata"_s,
                                                                                  u"album=Gallery"_s});
}

QString firstFile() {
    return withCover(u"mpris-first.mp3"_s, u"color=c=red:s=64x64:d=1"_s);
}
QString secondFile() {
    return withCover(u"mpris-second.mp3"_s, u"color=c=blue:s=64x64:d=1"_s);
}

// Counts the Seeked signals another client sees.
class SeekedCounter : public QObject {
    Q_OBJECT
public:
    int count = 0;
    qlonglong last = -1;
public Q_SLOTS:
    void seeked(qlonglong position) {
        ++count;
        last = position;
    }
};

class MprisTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::haveProgram(u"playerctl"_s) || !QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs playerctl and a session bus (scripts/with-services.sh)";
        defaults = std::make_unique<UserDefaults>(
            QDir(test::scratchDirectory()).filePath(u"mpris-%1.json"_s.arg(++instances)));
        settings = std::make_unique<AppSettings>(*defaults);
        settings->setAutoplay(false);
        genres = std::make_unique<GenreSuggestions>(*defaults);
        model = std::make_unique<FileInfoModel>(
            *settings, *genres, std::make_unique<NullAudioOutput>(NullAudioOutput::Options{}));
        model->requestStep = [this](int step) { steps.append(step); };
        QObject::connect(model.get(), &FileInfoModel::infoChanged, model.get(), [this] { ++infos; });
        mpris = std::make_shared<NowPlayingMpris>();
        ASSERT_TRUE(mpris->isRegistered());
        model->setNowPlayingCenter(mpris);

        // A second connection of our own watches the signals as any other client would.
        observer = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"observer-%1"_s.arg(instances)));
        ASSERT_TRUE(observer->connect({}, NowPlayingMpris::objectPath, u"org.mpris.MediaPlayer2.Player"_s,
                                      u"Seeked"_s, &seeked, SLOT(seeked(qlonglong))));
    }
    void TearDown() override {
        model.reset();
        mpris.reset();
        if (observer) QDBusConnection::disconnectFromBus(observer->name());
    }

    void load(const QString& path) {
        const int before = infos;
        model->load(path);
        ASSERT_TRUE(test::waitUntil([&] { return infos > before; }));
    }

    static QString playerList() {
        return QString::fromUtf8(client(u"playerctl"_s, {u"-l"_s}).standardOutput);
    }
    // playerctl prints an object path in quotes.
    static QString metadata(const QString& key) {
        QString value = QString::fromUtf8(playerctl({u"metadata"_s, key}).standardOutput);
        if (value.size() >= 2 && value.startsWith(u'\'') && value.endsWith(u'\''))
            value = value.mid(1, value.size() - 2);
        return value;
    }

    static inline int instances = 0;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<GenreSuggestions> genres;
    std::unique_ptr<FileInfoModel> model;
    std::shared_ptr<NowPlayingMpris> mpris;
    std::unique_ptr<QDBusConnection> observer;
    SeekedCounter seeked;
    QList<int> steps;
    int infos = 0;
};

TEST_F(MprisTest, ShowsTheLoadedFileAndDisappearsForANonAudioFile) {
    EXPECT_FALSE(playerList().contains(u"auralens"_s));
    load(firstFile());
    EXPECT_TRUE(playerList().split(u'\n').contains(u"auralens"_s)) << playerList().toStdString();

    EXPECT_EQ(metadata(u"xesam:title"_s), u"Covered mpris-first.mp3"_s);
    EXPECT_EQ(metadata(u"xesam:artist"_s), u"Painter"_s);
    EXPECT_EQ(metadata(u"xesam:album"_s), u"Gallery"_s);
    EXPECT_NEAR(metadata(u"mpris:length"_s).toDouble(), 60e6, 0.3e6); // with the encoder's padding
    EXPECT_EQ(metadata(u"xesam:url"_s), QUrl::fromLocalFile(firstFile()).toString(QUrl::FullyEncoded));
    const QString trackID = metadata(u"mpris:trackid"_s);
    EXPECT_TRUE(trackID.startsWith(u"/com/tonewright/Auralens/Track/"_s)) << trackID.toStdString();
    EXPECT_EQ(QString::fromUtf8(playerctl({u"status"_s}).standardOutput), u"Paused"_s);

    // The cover: a private folder, the file named in the metadata.
    const QString art = QUrl(metadata(u"mpris:artUrl"_s)).toLocalFile();
    ASSERT_TRUE(QFileInfo::exists(art)) << art.toStdString();
    const QFile::Permissions folder = QFileInfo(QFileInfo(art).path()).permissions();
    EXPECT_TRUE(folder.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_FALSE(folder & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                           QFile::WriteOther | QFile::ExeOther));
    EXPECT_TRUE(QFileInfo(art).path().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    EXPECT_FALSE(QImage(art).isNull());

    // A second file: a new track id, a new cover file, the old one gone.
    load(secondFile());
    EXPECT_NE(metadata(u"mpris:trackid"_s), trackID);
    const QString secondArt = QUrl(metadata(u"mpris:artUrl"_s)).toLocalFile();
    EXPECT_NE(secondArt, art);
    EXPECT_FALSE(QFileInfo::exists(art));
    ASSERT_TRUE(QFileInfo::exists(secondArt));
    EXPECT_EQ(QImage(secondArt).pixelColor(32, 32).blue() > 200, true);

    // A file that is not audio: the player leaves the bus and its cover goes.
    const QString text = QDir(test::scratchDirectory()).filePath(u"notes.txt"_s);
    test::writeAll(text, "just text");
    model->load(text);
    EXPECT_TRUE(test::waitUntil([] { return !playerList().contains(u"auralens"_s); }, 5s));
    EXPECT_FALSE(QFileInfo::exists(secondArt));

    // Back to audio, then the panel hides: gone again.
    load(firstFile());
    EXPECT_TRUE(playerList().contains(u"auralens"_s));
    model->unload();
    EXPECT_FALSE(playerList().contains(u"auralens"_s));
}

TEST_F(MprisTest, ControlsDriveThePlayerAndTheBrowseList) {
    load(firstFile());
    AudioPlayer& player = model->player();
    EXPECT_EQ(metadata(u"mpris:trackid"_s).isEmpty(), false);

    ASSERT_TRUE(playerctl({u"play"_s}).ok());
    EXPECT_TRUE(test::waitUntil([&] { return player.isPlaying(); }, 5s));
    EXPECT_EQ(QString::fromUtf8(playerctl({u"status"_s}).standardOutput), u"Playing"_s);
    ASSERT_TRUE(playerctl({u"pause"_s}).ok());
    EXPECT_TRUE(test::waitUntil([&] { return !player.isPlaying(); }, 5s));
    ASSERT_TRUE(playerctl({u"play-pause"_s}).ok());
    EXPECT_TRUE(test::waitUntil([&] { return player.isPlaying(); }, 5s));
    ASSERT_TRUE(playerctl({u"stop"_s}).ok());
    EXPECT_TRUE(test::waitUntil([&] { return !player.isPlaying(); }, 5s));

    // One file: next and previous are not offered and do nothing.
    playerctl({u"next"_s});
    EXPECT_TRUE(steps.isEmpty());
    model->setBrowsePosition(0, 3);
    ASSERT_TRUE(playerctl({u"next"_s}).ok());
    ASSERT_TRUE(playerctl({u"previous"_s}).ok());
    EXPECT_TRUE(test::waitUntil([&] { return steps.size() == 2; }, 5s));
    EXPECT_EQ(steps, (QList<int>{1, -1}));

    // Absolute and relative positions.
    ASSERT_TRUE(playerctl({u"position"_s, u"30"_s}).ok());
    EXPECT_TRUE(test::waitUntil([&] { return std::abs(player.currentTime() - 30) < 0.5; }, 5s))
        << player.currentTime();
    EXPECT_NEAR(QString::fromUtf8(playerctl({u"position"_s}).standardOutput).toDouble(), 30, 0.5);
    ASSERT_TRUE(playerctl({u"position"_s, u"10-"_s}).ok());
    EXPECT_TRUE(test::waitUntil([&] { return std::abs(player.currentTime() - 20) < 0.5; }, 5s));
}

TEST_F(MprisTest, SeekedOnlyForJumpsNotForProgress) {
    load(firstFile());
    AudioPlayer& player = model->player();
    player.play();
    ASSERT_TRUE(test::waitUntil([&] { return player.currentTime() > 2.5; }));
    test::spinFor(300ms);
    EXPECT_EQ(seeked.count, 0);

    player.seek(40);
    EXPECT_TRUE(test::waitUntil([&] { return seeked.count == 1; }, 5s));
    EXPECT_NEAR(double(seeked.last) / 1e6, 40, 0.01);
    test::spinFor(1500ms);
    EXPECT_EQ(seeked.count, 1);
    // Position is read from the player, and moves on without any signal.
    EXPECT_GT(QString::fromUtf8(playerctl({u"position"_s}).standardOutput).toDouble(), 41);
}

TEST_F(MprisTest, BadCallsAreRefusedOrIgnoredAndNeverSeekOutsideTheFile) {
    if (!test::haveProgram(u"dbus-send"_s) || !test::haveProgram(u"busctl"_s))
        GTEST_SKIP() << "needs dbus-send and busctl";
    load(firstFile());
    AudioPlayer& player = model->player();
    const QString trackID = metadata(u"mpris:trackid"_s);
    const QString player2 = u"org.mpris.MediaPlayer2.Player"_s;
    const auto send = [&](const QStringList& arguments) {
        return client(u"dbus-send"_s,
                      QStringList{u"--session"_s, u"--print-reply"_s,
                                  u"--dest="_s + NowPlayingMpris::serviceName, NowPlayingMpris::objectPath} +
                          arguments);
    };
    const auto busctl = [&](const QStringList& arguments) {
        return client(u"busctl"_s, QStringList{u"--user"_s, u"call"_s, u"--"_s, NowPlayingMpris::serviceName,
                                               NowPlayingMpris::objectPath, player2} +
                                       arguments);
    };
    const auto inside = [&] {
        return player.currentTime() >= 0 && player.currentTime() <= player.duration();
    };

    // Wrong argument types: an error reply, nothing moves.
    EXPECT_FALSE(send({player2 + u".Seek"_s, u"string:ten"_s}).ok());
    EXPECT_FALSE(send({player2 + u".SetPosition"_s, u"string:"_s + trackID, u"double:nan"_s}).ok());
    EXPECT_FALSE(send({player2 + u".Seek"_s, u"double:1e308"_s}).ok());
    EXPECT_FALSE(send({player2 + u".Play"_s, u"int32:1"_s}).ok());
    EXPECT_EQ(player.currentTime(), 0.0);

    // Huge and negative offsets: the start, or (with nothing to step to) nothing.
    EXPECT_TRUE(busctl({u"Seek"_s, u"x"_s, u"9223372036854775807"_s}).ok());
    EXPECT_TRUE(inside());
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_TRUE(busctl({u"Seek"_s, u"x"_s, u"20000000"_s}).ok());
    EXPECT_NEAR(player.currentTime(), 20, 0.01);
    EXPECT_TRUE(busctl({u"Seek"_s, u"x"_s, u"-9223372036854775808"_s}).ok());
    EXPECT_EQ(player.currentTime(), 0.0);

    // SetPosition: a stale track id or a position outside the track is ignored.
    EXPECT_TRUE(
        busctl({u"SetPosition"_s, u"ox"_s, u"/com/tonewright/Auralens/Track/999999"_s, u"5000000"_s}).ok());
    EXPECT_EQ(player.currentTime(), 0.0);
    EXPECT_TRUE(busctl({u"SetPosition"_s, u"ox"_s, trackID, u"-5"_s}).ok());
    EXPECT_TRUE(busctl({u"SetPosition"_s, u"ox"_s, trackID, u"61000000"_s}).ok());
    EXPECT_EQ(player.currentTime(), 0.0);
    EXPECT_TRUE(busctl({u"SetPosition"_s, u"ox"_s, trackID, u"5000000"_s}).ok());
    EXPECT_NEAR(player.currentTime(), 5, 0.01);
    // Read-only properties stay so.
    EXPECT_FALSE(client(u"busctl"_s, {u"--user"_s, u"set-property"_s, NowPlayingMpris::serviceName,
                                      NowPlayingMpris::objectPath, player2, u"Volume"_s, u"d"_s, u"0.5"_s})
                     .ok());

    // The model goes while the bus object stays: calls by the unique name are answered with an error.
    const QString unique = QDBusConnection::sessionBus().baseService();
    model.reset();
    const auto late = client(
        u"busctl"_s, {u"--user"_s, u"call"_s, unique, NowPlayingMpris::objectPath, player2, u"PlayPause"_s});
    EXPECT_FALSE(late.ok());
    EXPECT_TRUE(client(u"busctl"_s, {u"--user"_s, u"call"_s, unique, NowPlayingMpris::objectPath, player2,
                                     u"Seek"_s, u"x"_s, u"1000000"_s})
                    .exitCode != -1);
    EXPECT_EQ(client(u"busctl"_s, {u"--user"_s, u"get-property"_s, unique, NowPlayingMpris::objectPath,
                                   player2, u"PlaybackStatus"_s})
                  .standardOutput,
              "s \"Stopped\"");
}

TEST_F(MprisTest, RootInterfaceDescribesTheApplication) {
    load(firstFile());
    const auto get = [](const QString& property) {
        return QString::fromUtf8(
            client(u"busctl"_s, {u"--user"_s, u"get-property"_s, NowPlayingMpris::serviceName,
                                 NowPlayingMpris::objectPath, u"org.mpris.MediaPlayer2"_s, property})
                .standardOutput);
    };
    EXPECT_EQ(get(u"Identity"_s), u"s \"Auralens\""_s);
    EXPECT_EQ(get(u"DesktopEntry"_s), u"s \"com.tonewright.Auralens\""_s);
    EXPECT_EQ(get(u"CanQuit"_s), u"b false"_s);
    EXPECT_EQ(get(u"CanRaise"_s), u"b false"_s);
    EXPECT_EQ(get(u"SupportedUriSchemes"_s), u"as 0"_s);
}

TEST_F(MprisTest, ASecondCopyTakesAnInstanceName) {
    load(firstFile());
    ASSERT_EQ(mpris->ownedName(), NowPlayingMpris::serviceName);
    // Another copy on a connection of its own.
    auto other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"second-copy"_s);
    {
        NowPlayingMpris second(other);
        second.setCommands(RemoteCommands{});
        EXPECT_EQ(second.ownedName(), NowPlayingMpris::serviceName + u".instance"_s +
                                          QString::number(QCoreApplication::applicationPid()));
        second.setCommands(std::nullopt);
        EXPECT_TRUE(second.ownedName().isEmpty());
    }
    QDBusConnection::disconnectFromBus(u"second-copy"_s);
}

} // namespace
} // namespace auralens

#include "NowPlayingMprisDBusTest.moc"
