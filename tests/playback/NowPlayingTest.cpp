// The Now Playing bridge over a real player and a recording centre: what it publishes, when it
// republishes, and what the remote commands do.
#include "common/Media.h"
#include "common/TestSupport.h"

#include "inspection/AudioProbe.h"
#include "playback/AudioPlayer.h"
#include "playback/NowPlaying.h"
#include "playback/engine/NullAudioOutput.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace auralens {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

struct RecordingCenter : NowPlayingCenter {
    QList<std::optional<NowPlayingInfo>> infos;
    QList<NowPlayingState> states;
    std::optional<RemoteCommands> commands;
    int commandChanges = 0;
    std::optional<bool> nextPrevious;
    QList<double> jumps;

    void setNowPlayingInfo(const std::optional<NowPlayingInfo>& info) override { infos.append(info); }
    void setPlaybackState(NowPlayingState state) override { states.append(state); }
    void setCommands(const std::optional<RemoteCommands>& c) override {
        commands = c;
        ++commandChanges;
    }
    void setNextPreviousEnabled(bool enabled) override { nextPrevious = enabled; }
    void positionJumped(double seconds) override { jumps.append(seconds); }
    const NowPlayingInfo& last() const { return *infos.constLast(); }
};

QString taggedFile() {
    return test::ffmpegGenerated(u"nowplaying-tagged.mp3"_s,
                                 test::toneInput(20, 44100, 2) +
                                     QStringList{u"-metadata"_s, u"title=A Title"_s, u"-metadata"_s,
                                                 u"artist=An Artist"_s, u"-metadata"_s, u"album=An Album"_s,
                                                 u"-c:a"_s, u"libmp3lame"_s});
}

QString plainFile() {
    return test::ffmpegGenerated(u"nowplaying plain.v2.wav"_s, test::toneInput(20, 8000, 1));
}

class NowPlayingTest : public ::testing::Test {
protected:
    explicit NowPlayingTest(double speed = 0)
        : player(std::make_unique<NullAudioOutput>(NullAudioOutput::Options{.speed = speed})),
          center(std::make_shared<RecordingCenter>()), bridge(player, center) {
        bridge.requestStep = [this](int step) { steps.append(step); };
    }

    // Shows a file as the model does: player first, then the item with its probe result.
    void show(const QString& path, bool withInfo = true) {
        player.load(path);
        std::optional<AudioInfo> info;
        if (withInfo) {
            auto probed = AudioProbe::probe(path);
            if (probed) info = *probed;
        }
        bridge.setItem(path, true, info);
    }

    AudioPlayer player;
    std::shared_ptr<RecordingCenter> center;
    NowPlaying bridge;
    QList<int> steps;
};

TEST_F(NowPlayingTest, PublishesTagsOrTheFileNameAndClearsWhenNothingIsShown) {
    show(taggedFile());
    ASSERT_TRUE(bridge.isActive());
    ASSERT_TRUE(center->commands);
    EXPECT_EQ(center->last().title, u"A Title"_s);
    EXPECT_EQ(center->last().artist, u"An Artist"_s);
    EXPECT_EQ(center->last().album, u"An Album"_s);
    EXPECT_NEAR(center->last().duration, 20.0, 0.1);
    EXPECT_EQ(center->last().rate, 0.0);
    EXPECT_EQ(center->states.constLast(), NowPlayingState::paused);

    // No tags: the file name without its last extension, and nothing else.
    show(plainFile());
    EXPECT_EQ(center->last().title, u"nowplaying plain.v2"_s);
    EXPECT_FALSE(center->last().artist);
    EXPECT_FALSE(center->last().album);
    // The same without a probe result yet.
    show(plainFile(), false);
    EXPECT_EQ(center->last().title, u"nowplaying plain.v2"_s);

    // The panel hides: the controls forget the file and say stopped.
    bridge.setItem(std::nullopt, true, std::nullopt);
    EXPECT_FALSE(bridge.isActive());
    EXPECT_FALSE(center->commands);
    EXPECT_FALSE(center->infos.constLast());
    EXPECT_EQ(center->states.constLast(), NowPlayingState::stopped);
}

TEST_F(NowPlayingTest, NonAudioAndUndecodableFilesDeactivateTheBridge) {
    show(plainFile());
    ASSERT_TRUE(bridge.isActive());
    bridge.setItem(plainFile(), false, std::nullopt);
    EXPECT_FALSE(bridge.isActive());
    EXPECT_FALSE(center->commands);

    show(plainFile());
    ASSERT_TRUE(bridge.isActive());
    const QString garbage = QDir(test::scratchDirectory()).filePath(u"not-audio.mp3"_s);
    test::writeAll(garbage, QByteArray(4096, 'x'));
    show(garbage);
    EXPECT_EQ(player.duration(), 0.0);
    EXPECT_FALSE(bridge.isActive());
    EXPECT_EQ(center->states.constLast(), NowPlayingState::stopped);
}

TEST_F(NowPlayingTest, PlayStateChangesAtOnceAndSeeksRepublishOnce) {
    show(taggedFile());
    const auto published = center->infos.size();
    player.play();
    EXPECT_EQ(center->states.constLast(), NowPlayingState::playing);
    EXPECT_EQ(center->last().rate, 1.0);
    player.pause();
    EXPECT_EQ(center->states.constLast(), NowPlayingState::paused);
    EXPECT_EQ(center->infos.size(), published + 2);
    EXPECT_TRUE(center->jumps.isEmpty());

    // A small move within the tolerance is not a seek.
    player.seek(0.5);
    EXPECT_EQ(center->infos.size(), published + 2);
    EXPECT_TRUE(center->jumps.isEmpty());

    player.seek(12);
    ASSERT_EQ(center->jumps.size(), 1);
    EXPECT_DOUBLE_EQ(center->jumps[0], 12.0);
    EXPECT_DOUBLE_EQ(center->last().elapsed, 12.0);
    EXPECT_EQ(center->infos.size(), published + 3);
}

TEST_F(NowPlayingTest, RemoteCommandsActOnThePlayerAndTheBrowseList) {
    show(taggedFile());
    RemoteCommands commands = *center->commands;
    EXPECT_EQ(commands.togglePlayPause(), RemoteCommandStatus::success);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(commands.pause(), RemoteCommandStatus::success);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(commands.play(), RemoteCommandStatus::success);
    EXPECT_TRUE(player.isPlaying());
    player.pause();

    EXPECT_EQ(commands.nextTrack(), RemoteCommandStatus::success);
    EXPECT_EQ(commands.previousTrack(), RemoteCommandStatus::success);
    EXPECT_EQ(steps, (QList<int>{1, -1}));

    // Positions from outside: never outside the file, never NaN.
    struct Case {
        double requested;
        RemoteCommandStatus status;
        double position;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c :
         {Case{5, RemoteCommandStatus::success, 5}, Case{1e300, RemoteCommandStatus::success, -1},
          Case{-30, RemoteCommandStatus::success, 0}, Case{nan, RemoteCommandStatus::commandFailed, 0},
          Case{inf, RemoteCommandStatus::commandFailed, 0}}) {
        EXPECT_EQ(commands.changePlaybackPosition(c.requested), c.status) << c.requested;
        const double expected = c.position < 0 ? player.duration() : c.position;
        EXPECT_DOUBLE_EQ(commands.position(), expected) << c.requested;
    }

    // Browse list: next and previous only with two files or more, whether or not anything plays.
    bridge.setBrowseCount(2);
    EXPECT_EQ(center->nextPrevious, true);
    bridge.setBrowseCount(1);
    EXPECT_EQ(center->nextPrevious, false);
}

TEST(NowPlayingLifetime, CommandsKeptBeyondTheBridgeDoNothing) {
    AudioPlayer player(std::make_unique<NullAudioOutput>(NullAudioOutput::Options{.speed = 0}));
    auto center = std::make_shared<RecordingCenter>();
    std::optional<RemoteCommands> kept;
    {
        NowPlaying bridge(player, center);
        player.load(plainFile());
        bridge.setItem(plainFile(), true, std::nullopt);
        ASSERT_TRUE(center->commands);
        kept = center->commands;
    }
    EXPECT_FALSE(center->commands);
    EXPECT_EQ(center->states.constLast(), NowPlayingState::stopped);
    EXPECT_EQ(kept->play(), RemoteCommandStatus::noActionableNowPlayingItem);
    EXPECT_EQ(kept->changePlaybackPosition(3), RemoteCommandStatus::commandFailed);
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(NowPlayingTest, ArtworkOnlyWhenTheCoverDecodes) {
    player.load(plainFile());
    AudioInfo info;
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    info.cover = CoverArt{png, std::nullopt};
    bridge.setItem(plainFile(), true, info);
    EXPECT_EQ(center->last().artwork, png);

    info.cover = CoverArt{QByteArray("not an image at all"), std::nullopt};
    bridge.setItem(plainFile(), true, info);
    EXPECT_FALSE(center->last().artwork);
}

// Paced at real time: normal progress is never republished.
class NowPlayingProgressTest : public NowPlayingTest {
protected:
    NowPlayingProgressTest() : NowPlayingTest(1.0) {}
};

TEST_F(NowPlayingProgressTest, NormalProgressIsNotRepublished) {
    show(taggedFile());
    player.play();
    const auto published = center->infos.size();
    ASSERT_TRUE(test::waitUntil([&] { return player.currentTime() > 2.5; }));
    EXPECT_EQ(center->infos.size(), published);
    EXPECT_TRUE(center->jumps.isEmpty());

    // A seek while playing is.
    player.seek(15);
    EXPECT_EQ(center->jumps.size(), 1);
    test::spinFor(1500ms);
    EXPECT_EQ(center->jumps.size(), 1);
}

} // namespace
} // namespace auralens
