// The engine's output, bit for bit, for scenes that exercise every path of the tile players and the
// effects. The digests were taken from the straightforward per-tile implementation the engine started
// with (retaken from it when the first kernel's targets became the starting values of the smoothing,
// and when the delay's high cut took its own tangent in place of the C library's); any faster
// arrangement of the same arithmetic must reproduce them exactly. They hold on x86-64 and on 64-bit
// ARM alike: the engine takes from the C library only functions that both round the same here
// (the reverb's exact sines among them).
//
// What a digest covers, per frame: the four outputs; per period: every level meter (read and cleared,
// so each gives the peak of the period: the tiles' output, distortion input and output peaks),
// every tile's published position and trigger flag, its play position and playing state; at the end:
// what the live-input recorder stored. Meters are published at least once per period; the digests
// with per-period meter reads were taken from an implementation whose per-frame meters matched the
// straightforward one bit for bit.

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
    std::uint64_t digest;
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

std::uint64_t render(const Scene& scene,
                     Dsp::Reverb::Modulation modulation = Dsp::Reverb::Modulation::exactSines,
                     Trace* trace = nullptr) {
    g_recorded.reset();
    DspTest::FakeDependencies dependencies;
    auto processor = std::make_unique<Dsp::Processor>(dependencies);
    processor->setReverbModulation(modulation);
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
    list.push_back(
        {"FullLoad", 3, 0xc52185bb95898b4eull, playing([] { return DspTest::fullLoadKernel(1, 36, true); })});

    list.push_back({"DenseTriggersFollowingAClock", 3, 0xdb618e0e83aceaa9ull,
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

    list.push_back({"GlidingKnobs", 3, 0x78e3a0d6b5900b8dull,
                    [](Dsp::Processor& processor, int n, Dsp::InFrame&, std::optional<std::uint64_t>&) {
                        static const auto base = DspTest::fullLoadKernel(1, 36, true);
                        if (n % 960 == 0) {
                            auto kernel = copyOf(*base);
                            DspTest::turnKnobs(*kernel, n / 960);
                            processor.set(kernel.release());
                        }
                    }});

    list.push_back({"LiveInputWithRecording", 3, 0x400bc2f68a1a46f4ull,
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

    list.push_back({"Prelisten", 3, 0xe5ab46cea2561e67ull,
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

    list.push_back(
        {"KitOfShortHits", 4, 0x8b92c1fa8026c522ull, playing([] { return DspTest::kitKernel(); })});

    list.push_back({"IdleThenKit", 3, 0xa0031e26aafa41b1ull,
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
    EXPECT_EQ(digest, scene.digest) << std::hex << "0x" << digest;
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
        render(scene, Dsp::Reverb::Modulation::exactSines, &exact);
        render(scene, Dsp::Reverb::Modulation::oscillators, &oscillators);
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

// The digests above show that resting changes nothing; this shows that it happens, and ends. Tiles
// rest together with the others of their bank group.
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
    EXPECT_EQ(resting(), 36 - 2 * kGroup);
}

}  // namespace
