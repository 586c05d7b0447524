// The engine's output, bit for bit, for scenes that exercise every path of the tile players and the
// effects. The digests with exact tails were taken from the straightforward per-tile implementation the
// engine started with (retaken from it when the first kernel's targets became the starting values of
// the smoothing, and when the delay's high cut took its own tangent in place of the C library's); any
// faster arrangement of the same arithmetic must reproduce them exactly. With the tails flushed, as the
// instrument plays, the scenes in which no tile falls silent keep those digests; the others' were taken
// from a render checked against the exact one (see `FlushedTails`). They hold on x86-64 and on 64-bit
// ARM alike: the engine takes from the C library only functions that both round the same here (the
// reverb's exact sines among them).
//
// What a digest covers, per frame: the four outputs; per period: every level meter (read and cleared,
// so each gives the peak of the period: the tiles' output, distortion input and output peaks),
// every tile's published position and trigger flag, its play position and playing state; at the end:
// what the live-input recorder stored. Meters are published at least once per period; the digests
// with per-period meter reads were taken from an implementation whose per-frame meters matched the
// straightforward one bit for bit.
//
// Retaking them, after an intended change of the arithmetic (a filter's coefficients, an effect's
// rounding): run `dsp_processor_tests --gtest_filter='Scenes/ReferenceRender.*:FlushedTails.*'`. Every
// scene whose digest changed fails and prints the digest it rendered, `ExactTails…` the exact render's and
// `OutputMatches…` the flushed one's. Take the exact digests only once the change itself is checked, and
// the flushed ones only when `FlushedTails` passes, which compares the two renders frame by frame; where
// it reports no tile differing, both digests are the same. Then enter both into `scenes()`.

#include "KernelFixture.h"

#include "dsp/PrelistenPipeline.h"
#include "dsp/processor/Processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

namespace {

constexpr int kPeriod = 192;

class Digest {
public:
    void add(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            m_hash = (m_hash ^ ((value >> (8 * i)) & 0xff)) * 0x100000001b3ull;
        }
    }
    void add(float value) { add(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(value))); }
    void add(Samples::StereoFrame frame) {
        add(frame.left);
        add(frame.right);
    }
    std::uint64_t value() const { return m_hash; }

private:
    std::uint64_t m_hash = 0xcbf29ce484222325ull;
};

struct Scene {
    std::string name;
    int seconds;
    std::uint64_t exactDigest;
    std::uint64_t flushedDigest;  // the same where no tile falls silent
    // Called before every frame on the thread that plays it (as the main thread would between periods):
    // hands kernels over, sends notes. Returns the captured frame and an optional clock pulse.
    std::function<void(Dsp::Processor&, int frame, Dsp::InFrame& in, std::optional<std::uint64_t>& pulse)>
        step;
};

void PrintTo(const Scene& scene, std::ostream* out) {
    *out << scene.name;
}

// Kernels handed over during a scene are copies of one made up front: the noise samples take longer
// to make than the frames to play.
std::unique_ptr<Dsp::AudioKernel> copyOf(const Dsp::AudioKernel& kernel) {
    return std::make_unique<Dsp::AudioKernel>(kernel);
}

// Both digests of a render: of everything, and of what the tiles publish alone.
struct Digests {
    Digest all;
    Digest tiles;

    template <typename T>
    void addTile(T value) {
        all.add(value);
        tiles.add(value);
    }
};

void addMeters(Digests& digests, Dsp::UiInfo& ui) {
    for (auto* cell :
         {&ui.mainLevel, &ui.headphoneLevel, &ui.lineInLevel, &ui.recordingSourceLevel, &ui.reverbInputLevel,
          &ui.reverbOutputLevel, &ui.delayInputLevel, &ui.delayOutputLevel}) {
        digests.all.add(cell->exchange());
    }
    digests.all.add(ui.guitarLevel.exchange());
    digests.all.add(ui.microphoneLevel.exchange());
    for (auto& tile : ui.tiles) {
        digests.addTile(tile.level.exchange());
        digests.addTile(tile.distortionInputLevel.exchange());
        digests.addTile(tile.distortionOutputLevel.exchange());
    }
}

void addPeriod(Digests& digests, Dsp::Processor& processor) {
    auto& ui = processor.getUiInfo();
    digests.all.add(static_cast<std::uint64_t>(ui.sequencerPosition.load().position));
    digests.all.add(static_cast<std::uint64_t>(ui.prelistenPosition.load()));
    digests.all.add(static_cast<std::uint64_t>(ui.prelistenPlaying.load()));
    for (std::size_t t = 0; t < ui.tiles.size(); ++t) {
        digests.addTile(static_cast<std::uint64_t>(ui.tiles[t].position.load()));
        digests.addTile(static_cast<std::uint64_t>(ui.tiles[t].triggered.exchange(false)));
        digests.addTile(processor.getTilePosition(t));
        digests.addTile(static_cast<std::uint64_t>(processor.isTilePlaying(t)));
    }
    digests.all.add(static_cast<std::uint64_t>(processor.getPosition()));
}

std::shared_ptr<Recorder::RecordBuffer> g_recorded;  // a scene's recording buffer, if it records

// What a render gives besides its digest.
struct Trace {
    std::vector<Dsp::OutFrame> outputs;  // every frame's
    std::uint64_t tiles = 0;             // the digest of what the tiles published
};

std::uint64_t render(const Scene& scene, Dsp::Tails tails = Dsp::Tails::flushed,
                     Dsp::Reverb::Modulation modulation = Dsp::Reverb::Modulation::exactSines,
                     Trace* trace = nullptr) {
    g_recorded.reset();
    DspTest::FakeDependencies dependencies;
    auto processor = std::make_unique<Dsp::Processor>(dependencies);
    processor->setReverbModulation(modulation);
    processor->setTails(tails);
    Digests digests;
    Digest& digest = digests.all;
    const int frames = scene.seconds * 48000;
    for (int n = 0; n < frames; ++n) {
        Dsp::InFrame in{0.01f, -0.01f, 0.02f, 0.03f};
        std::optional<std::uint64_t> pulse;
        scene.step(*processor, n, in, pulse);
        const Dsp::OutFrame out = processor->doAudio(in, 576, pulse);
        digest.add(out.mainLeft);
        digest.add(out.mainRight);
        digest.add(out.headphoneLeft);
        digest.add(out.headphoneRight);
        if (trace) {
            trace->outputs.push_back(out);
        }
        if (n % kPeriod == kPeriod - 1) {
            addMeters(digests, processor->getUiInfo());
            addPeriod(digests, *processor);
        }
    }
    if (g_recorded) {
        digest.add(static_cast<std::uint64_t>(g_recorded->writtenFrames.load()));
        for (const auto& frame : g_recorded->frames) {
            digest.add(frame);
        }
        g_recorded.reset();
    }
    if (trace) {
        trace->tiles = digests.tiles.value();
    }
    return digest.value();
}

// A kernel handed over at frame 0 and nothing else.
auto playing(std::function<std::unique_ptr<Dsp::AudioKernel>()> make) {
    return [make](Dsp::Processor& processor, int n, Dsp::InFrame&, std::optional<std::uint64_t>&) {
        if (n == 0) {
            processor.set(make().release());
        }
    };
}

const auto kRequest = std::chrono::system_clock::time_point(std::chrono::seconds(100));

std::vector<Scene> scenes() {
    std::vector<Scene> list;
    list.push_back({"FullLoad", 3, 0xc52185bb95898b4eull, 0xc52185bb95898b4eull,
                    playing([] { return DspTest::fullLoadKernel(1, 36, true); })});

    list.push_back({"DenseTriggersFollowingAClock", 3, 0xdb618e0e83aceaa9ull, 0xdb618e0e83aceaa9ull,
                    [](Dsp::Processor& processor, int n, Dsp::InFrame&, std::optional<std::uint64_t>& pulse) {
                        if (n == 0) {
                            auto kernel = DspTest::fullLoadKernel(8, 36, true);
                            kernel->clockSyncClient = true;
                            processor.set(kernel.release());
                        }
                        // 384 pulses per loop, each a little early or late, so the position is both
                        // skipped and repeated.
                        const int k = n / 1000;
                        if (n == k * 1000 + 1 + (k % 3) * 3) {
                            pulse = static_cast<std::uint64_t>(k + (k % 4 == 0 ? 1 : 0));
                        }
                    }});

    list.push_back({"GlidingKnobs", 3, 0x78e3a0d6b5900b8dull, 0x78e3a0d6b5900b8dull,
                    [](Dsp::Processor& processor, int n, Dsp::InFrame&, std::optional<std::uint64_t>&) {
                        static const auto base = DspTest::fullLoadKernel(1, 36, true);
                        if (n % 960 == 0) {
                            auto kernel = copyOf(*base);
                            DspTest::turnKnobs(*kernel, n / 960);
                            processor.set(kernel.release());
                        }
                    }});

    list.push_back({"LiveInputWithRecording", 3, 0x400bc2f68a1a46f4ull, 0x400bc2f68a1a46f4ull,
                    [](Dsp::Processor& processor, int n, Dsp::InFrame& in, std::optional<std::uint64_t>&) {
                        in = {0.3f * std::sin(0.011f * static_cast<float>(n)),
                              0.2f * std::sin(0.007f * static_cast<float>(n)),
                              0.25f * std::sin(0.023f * static_cast<float>(n)),
                              0.4f * std::sin(0.005f * static_cast<float>(n))};
                        if (n == 0 || n == 72000) {
                            auto kernel = DspTest::fullLoadKernel(2, 36, true);
                            for (std::size_t t = 0; t < 9; ++t) {
                                kernel->tiles[t].source = static_cast<Dsp::AudioKernel::LiveInput>(t % 3);
                            }
                            if (n == 0) {
                                g_recorded = std::make_shared<Recorder::RecordBuffer>(96000);
                                kernel->recordingTarget = Recorder::RecordNow{g_recorded, true};
                                kernel->recordingSource = Core::RecordingSource::Line;
                                kernel->monitoring = true;
                            } else {
                                kernel->recordingTarget = Recorder::Nothing{};
                                kernel->recordingSource = Core::RecordingSource::Guitar;
                                kernel->monitoring = true;
                            }
                            processor.set(kernel.release());
                        }
                        if (n % 3000 == 1500) {  // notes played by hand, on tiles with and without a pattern
                            processor.doMidi({0x90, static_cast<unsigned char>(36 + (n / 3000) % 36), 100});
                        }
                    }});

    list.push_back({"Prelisten", 3, 0xe5ab46cea2561e67ull, 0xd0e23b137a9e6a17ull,
                    [](Dsp::Processor& processor, int n, Dsp::InFrame&, std::optional<std::uint64_t>&) {
                        static std::shared_ptr<Dsp::PrelistenPipeline> pipeline;
                        if (n == 0 || n == 96000) {
                            auto kernel = DspTest::fullLoadKernel(1, 36, true);
                            kernel->tiles[5].manualTrigger = {200, 0.7f, 0.9f, 1.5f, 0.2f, 0.1f};
                            kernel->prelisten = Core::Address(5);
                            kernel->prelistenRequestedAt = kRequest + std::chrono::seconds(n);
                            processor.set(kernel.release());
                        } else if (n == 48000) {
                            // A file: frames pushed by hand into the FIFO the audio thread drains.
                            pipeline = std::make_shared<Dsp::PrelistenPipeline>("/nonexistent/file.wav");
                            for (int i = 0; i < 10000; ++i) {
                                pipeline->push({0.5f * std::sin(0.01f * static_cast<float>(i)), 0.25f});
                            }
                            auto kernel = DspTest::fullLoadKernel(1, 36, true);
                            kernel->prelisten = pipeline;
                            kernel->prelistenRequestedAt = kRequest;
                            processor.set(kernel.release());
                        } else if (n == 130000) {
                            auto kernel = DspTest::fullLoadKernel(1, 36, true);
                            kernel->running = false;  // stopped: every tile falls silent
                            processor.set(kernel.release());
                        }
                    }});

    list.push_back({"KitOfShortHits", 4, 0x8b92c1fa8026c522ull, 0xdea3b337dce9cb5cull,
                    playing([] { return DspTest::kitKernel(); })});

    list.push_back({"IdleThenKit", 3, 0xa0031e26aafa41b1ull, 0xdd29474bb20efc16ull,
                    [](Dsp::Processor& processor, int n, Dsp::InFrame&, std::optional<std::uint64_t>&) {
                        if (n == 0) {
                            processor.set(DspTest::silentKernel().release());
                        } else if (n == 60000) {
                            processor.set(DspTest::kitKernel().release());
                        } else if (n == 61000 || n == 100000) {
                            processor.doMidi({0x90, 36 + 7, 127});
                        }
                    }});
    return list;
}

class ReferenceRender : public ::testing::TestWithParam<Scene> {};

TEST_P(ReferenceRender, OutputMatchesTheReferenceBitForBit) {
    const Scene& scene = GetParam();
    const std::uint64_t digest = render(scene);
    EXPECT_EQ(digest, scene.flushedDigest) << std::hex << "0x" << digest;
}

TEST_P(ReferenceRender, ExactTailsMatchTheReferenceBitForBit) {
    const Scene& scene = GetParam();
    const std::uint64_t digest = render(scene, Dsp::Tails::exact);
    EXPECT_EQ(digest, scene.exactDigest) << std::hex << "0x" << digest;
}

INSTANTIATE_TEST_SUITE_P(Scenes, ReferenceRender, ::testing::ValuesIn(scenes()),
                         [](const auto& info) { return info.param.name; });

// Production modulates the reverb with oscillators; where they cannot tell which of two floats the
// library's sine gives, and the two would give different delays, they take the library's sine. So on
// the scenes with the reverb on the outputs match the exact sines' (bit for bit with this C library;
// within a millionth of their peak with any whose sine errs by less than a unit in the last place),
// and nothing any tile publishes changes.
TEST(ReverbModulation, OscillatorsFollowTheExactSinesWithinRounding) {
    for (const Scene& scene : scenes()) {
        if (scene.name != "FullLoad" && scene.name != "GlidingKnobs" &&
            scene.name != "LiveInputWithRecording") {
            continue;
        }
        SCOPED_TRACE(scene.name);
        Trace exact, oscillators;
        render(scene, Dsp::Tails::flushed, Dsp::Reverb::Modulation::exactSines, &exact);
        render(scene, Dsp::Tails::flushed, Dsp::Reverb::Modulation::oscillators, &oscillators);
        EXPECT_EQ(oscillators.tiles, exact.tiles);
        ASSERT_EQ(oscillators.outputs.size(), exact.outputs.size());
        constexpr float Dsp::OutFrame::*kChannels[] = {&Dsp::OutFrame::mainLeft, &Dsp::OutFrame::mainRight,
                                                       &Dsp::OutFrame::headphoneLeft,
                                                       &Dsp::OutFrame::headphoneRight};
        double largestRatio = 0.0;
        for (const auto channel : kChannels) {
            double peak = 0.0;
            double largest = 0.0;
            for (std::size_t n = 0; n < exact.outputs.size(); ++n) {
                const double e = exact.outputs[n].*channel;
                peak = std::max(peak, std::fabs(e));
                largest = std::max(largest, std::fabs(oscillators.outputs[n].*channel - e));
            }
            ASSERT_GT(peak, 0.01);
            EXPECT_LE(largest, 1e-6 * peak);
            largestRatio = std::max(largestRatio, largest / peak);
        }
        std::cout << scene.name << ": largest difference " << largestRatio << " of the peak\n";
    }
}

}  // namespace

namespace {

// The digests above show that resting changes nothing it must not; these show that it happens, and
// ends. A group of the bank rests when all of its tiles do; tiles that still sound move together.
TEST(RestingTiles, SilentTilesRestAndATriggerWakesThem) {
    constexpr int kGroup = static_cast<int>(Dsp::kBankLanes);
    DspTest::FakeDependencies dependencies;
    auto processor = std::make_unique<Dsp::Processor>(dependencies);
    processor->set(DspTest::silentKernel().release());
    const auto resting = [&] {
        int count = 0;
        for (std::size_t t = 0; t < 36; ++t) {
            count += processor->isTileResting(t) ? 1 : 0;
        }
        return count;
    };
    for (int n = 0; n < 48000; ++n) {
        processor->doAudio({0.01f, -0.01f, 0.02f, 0.03f}, 576, std::nullopt);
    }
    EXPECT_EQ(resting(), 36);
    processor->doMidi({0x90, 36 + 4, 100});
    processor->doAudio({}, 576, std::nullopt);
    EXPECT_FALSE(processor->isTileResting(4));
    EXPECT_EQ(resting(), 36 - kGroup);
    // Live input never rests: it can sound at any moment.
    auto live = DspTest::silentKernel();
    live->tiles[9].source = Dsp::AudioKernel::LiveInput::Guitar;
    processor->set(live.release());
    for (int n = 0; n < 48000; ++n) {
        processor->doAudio({}, 576, std::nullopt);
    }
    EXPECT_FALSE(processor->isTileResting(9));
    EXPECT_FALSE(processor->isTileResting(4));  // triggered without a sample: plays on, silently
    // The two have come to share a group; all the others rest.
    EXPECT_EQ(resting(), 36 - kGroup);
}

// A tile of the kit (crusher and distortion on), hit once, its 60 ms sound over: once its tail has
// decayed below the flush level it repeats itself and rests, soon after the sound. Hit again, it plays
// exactly as the exact arithmetic would from the state the flush left.
TEST(RestingTiles, AKitTileRestsSoonAfterItsSoundAndResumesAsTheExactArithmetic) {
    static constexpr std::size_t kTile = 6;
    static constexpr long kFirst = 1000, kSecond = 30000;
    const auto make = [] {
        auto kernel = DspTest::kitKernel();
        const Dsp::AudioKernel::Trigger hit = kernel->tiles[kTile].triggers.begin()->second;
        for (auto& tile : kernel->tiles) {
            tile.triggers.clear();
        }
        kernel->tiles[kTile].triggers = {{kFirst, hit}, {kSecond, hit}};
        return kernel;
    };
    DspTest::FakeDependencies flushedGraph, resumedGraph;
    auto flushed = std::make_unique<Dsp::Processor>(flushedGraph);
    // The same, switched to exact tails as the second hit comes.
    auto resumed = std::make_unique<Dsp::Processor>(resumedGraph);
    flushed->set(make().release());
    resumed->set(make().release());
    int ended = -1, rested = -1, endedAgain = -1;
    int differences = 0;
    double tail = 0.0;
    for (int n = 0; n < 45000; ++n) {
        if (n == kSecond) {
            resumed->setTails(Dsp::Tails::exact);
        }
        flushed->doAudio({}, 576, std::nullopt);
        resumed->doAudio({}, 576, std::nullopt);
        const bool playing = flushed->isTilePlaying(kTile);
        if (n > kFirst && n < kSecond && !playing && ended < 0) {
            ended = n;
        }
        if (ended >= 0 && rested < 0 && flushed->isTileResting(kTile)) {
            rested = n;
        }
        if (n > kSecond && !playing && endedAgain < 0) {
            endedAgain = n;
        }
        const Dsp::TileBank::Output a = flushed->getTileOutput(kTile);
        const Dsp::TileBank::Output b = resumed->getTileOutput(kTile);
        if (endedAgain < 0) {
            differences += std::memcmp(&a, &b, sizeof a) != 0 ? 1 : 0;
        } else {
            tail = std::max({tail, std::fabs(double(a.post.left - b.post.left)),
                             std::fabs(double(a.post.right - b.post.right))});
        }
        if (rested >= 0 && n < kSecond) {
            ASSERT_TRUE(flushed->isTileResting(kTile)) << n;
        }
    }
    std::cout << "sound ended at " << ended << ", rests from " << rested << "\n";
    EXPECT_EQ(ended, kFirst + 2880);
    ASSERT_GT(rested, ended);
    EXPECT_LE(rested - ended, 2000);
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(endedAgain, kSecond + 2880);
    // After the second sound only the flushed tail is cut.
    EXPECT_GT(tail, 0.0);
    EXPECT_LE(tail, Dsp::TileBank::kFlushLevel);
}

// The bounds the flushed tails keep to: in silence, a tile's outputs within the flush level of the
// exact ones, and the sums of all tiles and what the effects make of them within 2·10⁻⁵ of full scale.
constexpr double kTileBound = 1e-5;
constexpr double kSumBound = 2e-5;
// A step of the kit's crusher in a tile's output, and a little more for the sums' rounding.
constexpr double kCrusherStep = 5e-3;

struct TailDifferences {
    double silent = 0.0;    // the largest of any tile's four outputs, in frames it sounds nothing
    double sounding = 0.0;  // likewise in frames it sounds
    double sums = 0.0;      // of the tiles' sums into main, reverb and delay
    double outputs = 0.0;
    double meters = 0.0;          // of the tiles' output meters and the processor's
    int firstWhileSounding = -1;  // a tile whose outputs first differed in a frame it sounded
    int differing = 0;            // tiles whose outputs differed at all
    bool resounded = false;       // some tile sounded again after its outputs differed
    int mismatches = 0;           // of play positions, playing states and trigger flags
    int roundedApart = 0;         // frames whose outputs differ by more than the sums' bound
};

TailDifferences compareTails(const Scene& scene) {
    DspTest::FakeDependencies exactGraph, flushedGraph;
    auto exact = std::make_unique<Dsp::Processor>(exactGraph);
    auto flushed = std::make_unique<Dsp::Processor>(flushedGraph);
    exact->setTails(Dsp::Tails::exact);
    TailDifferences d;
    std::vector<bool> differed(36, false);
    const auto largest = [](double& into, double a, double b) { into = std::max(into, std::fabs(a - b)); };
    const auto largestPair = [&](double& into, Samples::StereoFrame a, Samples::StereoFrame b) {
        largest(into, a.left, b.left);
        largest(into, a.right, b.right);
    };
    const int frames = scene.seconds * 48000;
    for (int n = 0; n < frames; ++n) {
        Dsp::InFrame inExact{0.01f, -0.01f, 0.02f, 0.03f}, inFlushed = inExact;
        std::optional<std::uint64_t> pulseExact, pulseFlushed;
        scene.step(*exact, n, inExact, pulseExact);
        scene.step(*flushed, n, inFlushed, pulseFlushed);
        const Dsp::OutFrame a = exact->doAudio(inExact, 576, pulseExact);
        const Dsp::OutFrame b = flushed->doAudio(inFlushed, 576, pulseFlushed);
        double frame = 0.0;
        largest(frame, a.mainLeft, b.mainLeft);
        largest(frame, a.mainRight, b.mainRight);
        largest(frame, a.headphoneLeft, b.headphoneLeft);
        largest(frame, a.headphoneRight, b.headphoneRight);
        d.roundedApart += frame > kSumBound ? 1 : 0;
        largest(d.outputs, a.mainLeft, b.mainLeft);
        largest(d.outputs, a.mainRight, b.mainRight);
        largest(d.outputs, a.headphoneLeft, b.headphoneLeft);
        largest(d.outputs, a.headphoneRight, b.headphoneRight);
        Samples::StereoFrame sums[2][3]{};
        for (std::size_t t = 0; t < 36; ++t) {
            const Dsp::TileBank::Output x = exact->getTileOutput(t), y = flushed->getTileOutput(t);
            double tile = 0.0;
            largestPair(tile, x.pre, y.pre);
            largestPair(tile, x.post, y.post);
            largestPair(tile, x.reverb, y.reverb);
            largestPair(tile, x.delay, y.delay);
            const bool sounding = exact->isTilePlaying(t);
            (sounding ? d.sounding : d.silent) = std::max(sounding ? d.sounding : d.silent, tile);
            if (tile > 0.0 && !differed[t]) {
                differed[t] = true;
                ++d.differing;
                if (sounding && d.firstWhileSounding < 0) {
                    d.firstWhileSounding = static_cast<int>(t);
                }
            }
            d.resounded |= differed[t] && sounding;
            // What the tile adds to the buses, summed in tile order as the bank sums it.
            for (int k = 0; k < 2; ++k) {
                const Dsp::TileBank::Output& o = k == 0 ? x : y;
                for (auto [sum, value] : {std::pair{&sums[k][0], o.post}, std::pair{&sums[k][1], o.reverb},
                                          std::pair{&sums[k][2], o.delay}}) {
                    sum->left += value.left;
                    sum->right += value.right;
                }
            }
            // Only silence is flushed: what the transport and the triggers do stays the same.
            d.mismatches += sounding != flushed->isTilePlaying(t) ? 1 : 0;
            d.mismatches += exact->getTilePosition(t) != flushed->getTilePosition(t) ? 1 : 0;
        }
        for (int i = 0; i < 3; ++i) {
            largestPair(d.sums, sums[0][i], sums[1][i]);
        }
        if (n % kPeriod == kPeriod - 1) {
            Dsp::UiInfo& ux = exact->getUiInfo();
            Dsp::UiInfo& uy = flushed->getUiInfo();
            for (auto cell : {&Dsp::UiInfo::mainLevel, &Dsp::UiInfo::headphoneLevel,
                              &Dsp::UiInfo::reverbInputLevel, &Dsp::UiInfo::reverbOutputLevel,
                              &Dsp::UiInfo::delayInputLevel, &Dsp::UiInfo::delayOutputLevel}) {
                largestPair(d.meters, (ux.*cell).exchange(), (uy.*cell).exchange());
            }
            for (std::size_t t = 0; t < 36; ++t) {
                largestPair(d.meters, ux.tiles[t].level.exchange(), uy.tiles[t].level.exchange());
                d.mismatches += ux.tiles[t].position.load() != uy.tiles[t].position.load() ? 1 : 0;
                d.mismatches +=
                    ux.tiles[t].triggered.exchange(false) != uy.tiles[t].triggered.exchange(false) ? 1 : 0;
            }
            d.mismatches +=
                ux.sequencerPosition.load().position != uy.sequencerPosition.load().position ? 1 : 0;
        }
    }
    return d;
}

// The flush acts only where a tile sounds nothing, and changes its output there by less than the flush
// level. A tile that sounds again starts from the state the flush left, which differs from the exact
// tail's by as little; where its crusher quantises a value that close to a step, the two renders land
// on different steps, and a step held by the downsampling lasts some frames (in the kit, about 2 % of
// its frames differ so, by one step). So the sums are held to their bound where no tile has sounded
// again, and in a kit without the crusher everywhere; elsewhere to one step of the crusher.
TEST(FlushedTails, DifferFromTheExactOnesOnlyInSilenceAndFarBelowHearing) {
    std::vector<Scene> list = scenes();
    // Not a reference scene: no digests.
    list.push_back({"KitWithoutCrusher", 4, 0, 1, playing([] {
                        auto kernel = DspTest::kitKernel();
                        for (auto& tile : kernel->tiles) {
                            tile.bitReduction = 0.0f;
                        }
                        return kernel;
                    })});
    for (const Scene& scene : list) {
        SCOPED_TRACE(scene.name);
        const TailDifferences d = compareTails(scene);
        std::cout << scene.name << ": " << d.differing << " tiles differ, in silence by " << d.silent
                  << ", sounding by " << d.sounding << "; sums " << d.sums << ", outputs " << d.outputs
                  << ", meters " << d.meters << (d.resounded ? " (sounded again)" : "") << "; "
                  << d.roundedApart << " of " << scene.seconds * 48000 << " frames beyond " << kSumBound
                  << "\n";
        EXPECT_EQ(d.mismatches, 0);
        EXPECT_EQ(d.firstWhileSounding, -1);
        EXPECT_LE(d.silent, kTileBound);
        if (scene.flushedDigest == scene.exactDigest) {
            EXPECT_EQ(d.differing, 0);
        }
        if (!d.resounded || scene.name == "KitWithoutCrusher") {
            EXPECT_LE(d.sounding, kTileBound);
            EXPECT_LE(d.sums, kSumBound);
            EXPECT_LE(d.outputs, kSumBound);
            EXPECT_LE(d.meters, kSumBound);
            EXPECT_EQ(d.roundedApart, 0);
        } else {
            // Where the crushers round apart, by one of their steps (4.5·10⁻³ at the kit's settings).
            EXPECT_LE(d.sounding, kCrusherStep);
            EXPECT_LE(d.outputs, kCrusherStep);
        }
    }
}

}  // namespace
