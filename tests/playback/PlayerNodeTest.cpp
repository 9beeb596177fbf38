// The engine under the player: node, gain unit, mixer and engine, rendered by hand through a null
// output so every frame that leaves the graph can be checked.
#include "common/TestSupport.h"

#include "playback/engine/AudioEngine.h"
#include "playback/engine/GainUnit.h"
#include "playback/engine/NullAudioOutput.h"
#include "playback/engine/PlayerNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

// Allocations made by a thread while it is marked as rendering: the audio path must make none.
namespace {
thread_local bool watchingAllocations = false;
thread_local int allocationsWhileWatching = 0;
} // namespace

// AddressSanitizer brings its own allocation functions, which cannot be replaced alongside.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool countingAllocations = false;
#else
constexpr bool countingAllocations = true;

void* operator new(std::size_t size) {
    if (watchingAllocations) ++allocationsWhileWatching;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#endif

namespace auralens {
namespace {

using namespace std::chrono_literals;

constexpr AudioFormat format{44100, 2};

// Left channel counts up from `first`, right channel counts down: every frame says where it came from.
std::shared_ptr<PCMBuffer> counting(int first, int frames) {
    auto buffer = std::make_shared<PCMBuffer>(format, frames);
    for (int i = 0; i < frames; ++i) {
        buffer->channel(0)[i] = float(first + i);
        buffer->channel(1)[i] = -float(first + i);
    }
    buffer->setFrameLength(frames);
    return buffer;
}

std::shared_ptr<PCMBuffer> constant(float value, int frames) {
    auto buffer = std::make_shared<PCMBuffer>(format, frames);
    std::fill(buffer->channel(0), buffer->channel(0) + frames, value);
    std::fill(buffer->channel(1), buffer->channel(1) + frames, value);
    buffer->setFrameLength(frames);
    return buffer;
}

std::vector<float> left(const std::vector<float>& interleaved) {
    std::vector<float> out;
    for (size_t i = 0; i < interleaved.size(); i += 2)
        out.push_back(interleaved[i]);
    return out;
}

// node → gain unit → main mixer → null output.
struct Graph {
    explicit Graph(NullAudioOutput::Options options = {.speed = 0}) {
        auto out = std::make_unique<NullAudioOutput>(options);
        output = out.get();
        engine = std::make_unique<AudioEngine>(std::move(out));
        engine->attach(node);
        EXPECT_TRUE(engine->connect(node, gain, format));
        EXPECT_TRUE(engine->connect(gain, engine->mainMixer(), format));
    }

    // Counts completions and remembers their order.
    PlayerNode::Completion completion(int tag) {
        return [this, tag] {
            std::lock_guard lock(mutex);
            completed.push_back(tag);
        };
    }
    std::vector<int> completedTags() {
        std::lock_guard lock(mutex);
        return completed;
    }

    // Declared before the engine, whose notification thread writes them until it goes.
    std::mutex mutex;
    std::vector<int> completed;
    PlayerNode node;
    GainUnit gain;
    std::unique_ptr<AudioEngine> engine; // declared after the nodes: goes first
    NullAudioOutput* output = nullptr;
};

TEST(PlayerNode, PlaysBuffersInOrderAcrossBlockBoundaries) {
    Graph g;
    ASSERT_FALSE(g.engine->start());
    ASSERT_TRUE(g.node.scheduleBuffer(counting(0, 700)));
    ASSERT_TRUE(g.node.scheduleBuffer(counting(700, 1)));
    ASSERT_TRUE(g.node.scheduleBuffer(counting(701, 2000)));
    g.node.play();

    std::vector<float> all;
    for (int block : {300, 1, 999, 2048, 100}) { // larger than a render block too
        auto out = g.output->pull(block);
        all.insert(all.end(), out.begin(), out.end());
    }
    ASSERT_EQ(all.size(), size_t(2 * 3448));
    for (int i = 0; i < 2701; ++i) {
        ASSERT_EQ(all[size_t(2 * i)], float(i)) << "frame " << i;
        ASSERT_EQ(all[size_t(2 * i + 1)], -float(i)) << "frame " << i;
    }
    for (size_t i = 2 * 2701; i < all.size(); ++i)
        ASSERT_EQ(all[i], 0.0f) << "after the last buffer the node is silent";
    EXPECT_EQ(g.node.playerTime(), std::optional<qint64>(2701)) << "the clock counts played frames only";
}

TEST(PlayerNode, ReportsCompletionOnlyOncePlayedBack) {
    Graph g(NullAudioOutput::Options{.speed = 0, .latencyFrames = 1000});
    ASSERT_FALSE(g.engine->start());
    g.node.scheduleBuffer(counting(0, 500), g.completion(1));
    g.node.scheduleBuffer(counting(500, 500), g.completion(2));
    g.node.play();

    g.output->pull(1000); // both handed over, none heard yet
    test::spinFor(50ms);
    EXPECT_TRUE(g.completedTags().empty()) << "handing a buffer to the output is not playing it";
    EXPECT_EQ(g.node.scheduledBufferCount(), 2);

    g.output->pull(500); // the first buffer's last frame is now played
    ASSERT_TRUE(test::waitUntil([&] { return g.completedTags().size() == 1; }));
    EXPECT_EQ(g.completedTags(), std::vector<int>{1});

    g.output->pull(499);
    test::spinFor(50ms);
    EXPECT_EQ(g.completedTags().size(), 1u) << "one frame of the second buffer is still unplayed";
    g.output->pull(1);
    ASSERT_TRUE(test::waitUntil([&] { return g.completedTags().size() == 2; }));
    EXPECT_EQ(g.completedTags(), (std::vector<int>{1, 2}));
    EXPECT_EQ(g.node.scheduledBufferCount(), 0);
}

TEST(PlayerNode, PauseKeepsPositionAndScheduledBuffers) {
    Graph g;
    ASSERT_FALSE(g.engine->start());
    g.node.scheduleBuffer(counting(0, 1000), g.completion(1));
    g.node.play();
    auto before = left(g.output->pull(333));
    g.node.pause();
    auto paused = left(g.output->pull(400));
    EXPECT_EQ(g.node.playerTime(), std::optional<qint64>(333));
    g.node.play();
    auto after = left(g.output->pull(100));

    EXPECT_EQ(before.back(), 332.0f);
    for (float v : paused)
        ASSERT_EQ(v, 0.0f) << "a paused node renders silence";
    EXPECT_EQ(after.front(), 333.0f) << "play resumes with the frame after the last one played";
    EXPECT_EQ(after.back(), 432.0f);
    EXPECT_EQ(g.node.scheduledBufferCount(), 1);
}

TEST(PlayerNode, StopDropsEverythingAndRestartsTheClock) {
    Graph g;
    ASSERT_FALSE(g.engine->start());
    g.node.scheduleBuffer(counting(0, 1000), g.completion(1));
    g.node.scheduleBuffer(counting(1000, 1000), g.completion(2));
    g.node.play();
    g.output->pull(600);
    g.node.stop();

    EXPECT_FALSE(g.node.isPlaying());
    EXPECT_EQ(g.node.playerTime(), std::nullopt);
    EXPECT_EQ(g.node.scheduledBufferCount(), 0);
    // Dropped buffers still report, so whoever counts them is never left waiting.
    ASSERT_TRUE(test::waitUntil([&] { return g.completedTags().size() == 2; }));
    EXPECT_EQ(g.completedTags(), (std::vector<int>{1, 2}));

    g.node.play();
    for (float v : g.output->pull(200))
        ASSERT_EQ(v, 0.0f) << "nothing of the dropped buffers may play";
    g.node.scheduleBuffer(counting(5000, 10));
    auto out = left(g.output->pull(10));
    EXPECT_EQ(out.front(), 5000.0f);
    EXPECT_EQ(g.node.playerTime(), std::optional<qint64>(10));
}

TEST(PlayerNode, RefusesMoreBuffersThanItsRingHolds) {
    PlayerNode node(2);
    EXPECT_TRUE(node.scheduleBuffer(counting(0, 1)));
    EXPECT_TRUE(node.scheduleBuffer(counting(1, 1)));
    EXPECT_FALSE(node.scheduleBuffer(counting(2, 1)));
    EXPECT_FALSE(node.scheduleBuffer(nullptr));
    node.stop();
    EXPECT_TRUE(node.scheduleBuffer(counting(3, 1))) << "a stop frees the ring";
}

TEST(PlayerNode, VolumeGlidesAcrossOneBlockAndStartsFreshAfterAPause) {
    Graph g;
    ASSERT_FALSE(g.engine->start());
    g.node.scheduleBuffer(constant(1.0f, 4000));
    g.node.play();
    g.output->pull(100);
    g.node.setVolume(0.5f);
    auto glide = left(g.output->pull(100));
    EXPECT_GT(glide.front(), 0.5f);
    EXPECT_LT(glide.front(), 1.0f);
    EXPECT_FLOAT_EQ(glide.back(), 0.5f);
    for (float v : left(g.output->pull(100)))
        ASSERT_FLOAT_EQ(v, 0.5f);

    // A fade-in sets the volume to 0 before playing: the first block after the pause must not glide
    // down from the volume the node had when it paused.
    g.node.pause();
    g.output->pull(100);
    g.node.setVolume(0.0f);
    g.node.play();
    for (float v : left(g.output->pull(100)))
        ASSERT_EQ(v, 0.0f);
    g.node.setVolume(3.0f);
    EXPECT_EQ(g.node.volume(), 1.0f) << "volume is clamped to 0…1";
}

TEST(GainUnit, AppliesItsGainInDecibels) {
    struct Case {
        float decibels;
        float expected;
    };
    for (Case c : {Case{0.0f, 1.0f}, Case{-6.0206f, 0.5f}, Case{6.0206f, 2.0f}, Case{-200.0f, 1.5849e-5f},
                   Case{40.0f, 15.8489f}, Case{NAN, 1.0f}}) {
        Graph g;
        ASSERT_FALSE(g.engine->start());
        g.node.scheduleBuffer(constant(1.0f, 1000));
        g.node.play();
        g.gain.setGlobalGain(c.decibels);
        g.output->pull(100); // the change glides across this block
        for (float v : left(g.output->pull(100)))
            ASSERT_NEAR(v, c.expected, c.expected * 1e-4) << "gain " << c.decibels << " dB";
    }
}

TEST(GainUnit, AGainSetBeforeTheEngineStartsAppliesFromTheFirstFrame) {
    Graph g;
    g.gain.setGlobalGain(-6.0206f);
    g.node.scheduleBuffer(constant(1.0f, 100));
    g.node.play();
    ASSERT_FALSE(g.engine->start());
    for (float v : left(g.output->pull(100)))
        ASSERT_NEAR(v, 0.5f, 1e-5);
}

TEST(MainMixer, SumsItsInputsAndAppliesItsVolume) {
    auto out = std::make_unique<NullAudioOutput>(NullAudioOutput::Options{.speed = 0});
    NullAudioOutput* output = out.get();
    PlayerNode a;
    PlayerNode b;
    AudioEngine engine(std::move(out));
    ASSERT_TRUE(engine.connect(a, engine.mainMixer(), format));
    ASSERT_TRUE(engine.connect(b, engine.mainMixer(), format));
    EXPECT_FALSE(engine.connect(b, engine.mainMixer(), AudioFormat{48000, 2}))
        << "everything into the mixer shares one format";
    engine.mainMixer().setOutputVolume(0.5f);
    a.scheduleBuffer(counting(0, 10));
    b.scheduleBuffer(constant(100.0f, 10));
    a.play();
    b.play();
    ASSERT_FALSE(engine.start());
    auto mixed = left(output->pull(10));
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(mixed[size_t(i)], (float(i) + 100.0f) * 0.5f);
}

TEST(AudioEngine, ChangesItsGraphOnlyWhileStopped) {
    Graph g;
    EXPECT_EQ(g.engine->outputFormat(), std::optional<AudioFormat>(format));
    ASSERT_FALSE(g.engine->start());
    EXPECT_DOUBLE_EQ(g.output->sampleRate(), 44100);
    EXPECT_FALSE(g.engine->disconnectOutput(g.node));
    EXPECT_FALSE(g.engine->connect(g.node, g.gain, AudioFormat{48000, 2}));
    g.engine->stop();
    ASSERT_TRUE(g.engine->disconnectOutput(g.node));
    ASSERT_TRUE(g.engine->disconnectOutput(g.gain));
    EXPECT_FALSE(g.engine->outputFormat());
    const auto failure = g.engine->start();
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->isEmpty());
    EXPECT_FALSE(g.engine->isRunning());

    const AudioFormat high{96000, 2};
    ASSERT_TRUE(g.engine->connect(g.node, g.gain, high));
    ASSERT_TRUE(g.engine->connect(g.gain, g.engine->mainMixer(), high));
    ASSERT_FALSE(g.engine->start());
    EXPECT_DOUBLE_EQ(g.output->sampleRate(), 96000) << "the output opens at the file's own rate";
}

TEST(AudioEngine, ReportsAnOutputThatCannotStart) {
    Graph g(NullAudioOutput::Options{.speed = 0, .failure = QStringLiteral("no device")});
    EXPECT_EQ(g.engine->start(), std::optional<QString>(QStringLiteral("no device")));
    EXPECT_FALSE(g.engine->isRunning());
}

TEST(AudioEngine, StoppingFinishesWhatWasRenderedButNotPlayed) {
    Graph g(NullAudioOutput::Options{.speed = 0, .latencyFrames = 100000});
    ASSERT_FALSE(g.engine->start());
    g.node.scheduleBuffer(counting(0, 100), g.completion(1));
    g.node.scheduleBuffer(counting(100, 100), g.completion(2));
    g.node.play();
    g.output->pull(150);
    g.engine->stop();
    ASSERT_TRUE(test::waitUntil([&] { return g.completedTags().size() == 1; }));
    // The half-played buffer carries on in the next run and completes there, measured in its timeline.
    ASSERT_FALSE(g.engine->start());
    auto out = left(g.output->pull(50));
    EXPECT_EQ(out.front(), 150.0f);
    test::spinFor(30ms);
    EXPECT_EQ(g.completedTags().size(), 1u);
}

TEST(AudioEngine, PlaysInRealTimeAndCompletesEveryBuffer) {
    // A paced output at 20× real time: 20 buffers of 4096 frames take about 0.1 s.
    Graph g(NullAudioOutput::Options{.speed = 20, .periodFrames = 512, .latencyFrames = 2048});
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(g.node.scheduleBuffer(counting(i * 4096, 4096), g.completion(i)));
    g.node.play();
    ASSERT_FALSE(g.engine->start());
    ASSERT_TRUE(test::waitUntil([&] { return g.completedTags().size() == 16; }));
    std::vector<int> expected(16);
    for (int i = 0; i < 16; ++i)
        expected[size_t(i)] = i;
    EXPECT_EQ(g.completedTags(), expected);
    EXPECT_EQ(g.node.playerTime(), std::optional<qint64>(16 * 4096));
    EXPECT_GE(g.output->framesPlayed(), 16 * 4096);
}

TEST(AudioEngine, RenderingAllocatesNothing) {
    if (!countingAllocations) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    Graph g;
    ASSERT_FALSE(g.engine->start());
    for (int i = 0; i < 8; ++i)
        g.node.scheduleBuffer(counting(i * 1000, 1000), g.completion(i));
    g.node.play();
    g.node.setVolume(0.7f);
    g.gain.setGlobalGain(-3.0f);
    std::vector<float> space(2 * 3000);
    watchingAllocations = true;
    allocationsWhileWatching = 0;
    for (int i = 0; i < 3; ++i)
        g.output->pull(space.data(), 3000); // across buffer ends, more than a render block at a time
    watchingAllocations = false;
    EXPECT_EQ(allocationsWhileWatching, 0);
    EXPECT_EQ(g.node.playerTime(), std::optional<qint64>(8000));
}

} // namespace
} // namespace auralens
