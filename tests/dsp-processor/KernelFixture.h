#pragma once

// Kernels and an object graph for driving the processor without the compiler or the core.

#include "Dependencies.h"
#include "dsp/AudioKernel.h"
#include "dsp/processor/Processor.h"
#include "midi/Sync.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace DspTest {

// The object graph as far as the processor uses it: the tile count and the MIDI sync.
class FakeDependencies : public Dependencies {
public:
    explicit FakeDependencies(int tiles = 36) : Dependencies(tiles) {}

    // Real; without a core it follows no settings and only counts the pulses it is given.
    Midi::Sync sync{*this};

    std::string getMidiUiDeviceId() const override { return {}; }
    std::string getScreenDevice() const override { return {}; }
    std::string getScreenResolution() const override { return {}; }
    std::vector<std::string> getAudioInPorts() const override { return {}; }
    Core::Tavrel* getCore() override { return nullptr; }
    Core::Api::Interface* getCoreApi() override { return nullptr; }
    Dsp::Tavrel* getDsp() override { return nullptr; }
    Dsp::Api::Display::Interface* getDspDisplayApi() override { return nullptr; }
    Dsp::Api::Control::Interface* getDspControlApi() override { return nullptr; }
    Dsp::Api::Realtime::Interface* getDspRealtimeApi() override { return nullptr; }
    Core::CoreToDspCompiler* getCoreToDspCompiler() override { return nullptr; }
    Ui::Controller* getUiController() override { return nullptr; }
    Midi::Sync* getSync() override { return &sync; }
    std::filesystem::path getRootDir() const override { return {}; }
    std::filesystem::path getDebugDir() const override { return {}; }
    std::filesystem::path getManualFile() const override { return {}; }
    std::filesystem::path getColorsFile() const override { return {}; }
    std::filesystem::path getBeatLibraryPath() const override { return {}; }
    std::filesystem::path getSettingsDirPath() const override { return {}; }
    std::filesystem::path getStateFilePath() const override { return {}; }
    Samples::Interface* getSampleLibrary() override { return nullptr; }
    Recorder::Recorder* getRecorder() override { return nullptr; }
    Ui::BluetoothController* getBluetoothController() override { return nullptr; }
    Audio::AudioInOut* getAudioInOut() override { return nullptr; }
    Core::BeatLibrary* getBeatLibrary() override { return nullptr; }
    Tools::ScreenRecorder* getScreenRecorder() override { return nullptr; }
    void runAlsaControlGlue() override {}
};

using Dsp::SmoothedGlobal;
using Dsp::SmoothedPerTile;

inline void setTile(float* block, SmoothedPerTile entry, float value) {
    block[Dsp::index(entry)] = value;
}

// Normalised RBJ biquad coefficients in the kernel's order a1, a2, b0, b1, b2.
struct Biquad {
    float a1, a2, b0, b1, b2;
};

inline Biquad lowpass(double frequency, double q) {
    const double w = 2.0 * M_PI * frequency / 48000.0;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    return {float(-2.0 * c / a0), float((1.0 - alpha) / a0), float((1.0 - c) / 2.0 / a0),
            float((1.0 - c) / a0), float((1.0 - c) / 2.0 / a0)};
}

inline Biquad highpass(double frequency, double q) {
    const double w = 2.0 * M_PI * frequency / 48000.0;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    return {float(-2.0 * c / a0), float((1.0 - alpha) / a0), float((1.0 + c) / 2.0 / a0),
            float(-(1.0 + c) / a0), float((1.0 + c) / 2.0 / a0)};
}

inline Biquad peak(double frequency, double q, double gainDb) {
    const double A = std::pow(10.0, gainDb / 40.0);
    const double w = 2.0 * M_PI * frequency / 48000.0;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha / A;
    return {float(-2.0 * c / a0), float((1.0 - alpha / A) / a0), float((1.0 + alpha * A) / a0),
            float(-2.0 * c / a0), float((1.0 - alpha * A) / a0)};
}

inline void setBiquad(float* block, SmoothedPerTile first, const Biquad& b) {
    const auto i = Dsp::index(first);
    block[i] = b.a1;
    block[i + 1] = b.a2;
    block[i + 2] = b.b0;
    block[i + 3] = b.b1;
    block[i + 4] = b.b2;
}

// A tile block that passes the source through unchanged: 0 dB everywhere, filters and distortion off,
// sends silent, unmuted, with identity biquads so switching them on is harmless.
inline void setTransparentTile(float* block) {
    for (int i = 0; i < 31; ++i) {
        block[i] = 0.0f;
    }
    setTile(block, SmoothedPerTile::reverbSend, -60.0f);
    setTile(block, SmoothedPerTile::delaySend, -60.0f);
    setTile(block, SmoothedPerTile::reverbSendPostMute, 1.0f);
    setTile(block, SmoothedPerTile::delaySendPostMute, 1.0f);
    setTile(block, SmoothedPerTile::unmuted, 1.0f);
    setTile(block, SmoothedPerTile::attenuate, 0.0f);
    const Biquad identity{0, 0, 1, 0, 0};
    setBiquad(block, SmoothedPerTile::lowpassA1, identity);
    setBiquad(block, SmoothedPerTile::peakA1, identity);
    setBiquad(block, SmoothedPerTile::highpassA1, identity);
}

// A kernel in which nothing sounds: 36 tiles without source, volumes at 0 dB, effects off.
inline std::unique_ptr<Dsp::AudioKernel> silentKernel(std::size_t tiles = 36,
                                                      std::int64_t loopLength = 384000) {
    auto kernel = std::make_unique<Dsp::AudioKernel>(tiles);
    kernel->running = true;
    kernel->loopLength = loopLength;
    kernel->prelisten = std::monostate{};
    kernel->recordingTarget = ::Recorder::Nothing{};
    auto& g = *kernel;
    g[SmoothedGlobal::mainVolume] = 0.0f;
    g[SmoothedGlobal::prelistenVolume] = 0.0f;
    g[SmoothedGlobal::prelistenMix] = -60.0f;
    g[SmoothedGlobal::reverbReturn] = -60.0f;
    g[SmoothedGlobal::delayReturn] = -60.0f;
    g[SmoothedGlobal::delayHiCut] = 20000.0f;
    for (std::size_t t = 0; t < tiles; ++t) {
        setTransparentTile(kernel->tileSmoothed(t));
        kernel->tiles[t].loopLength = loopLength;
    }
    return kernel;
}

inline std::shared_ptr<Dsp::AudioKernel::Frames> noiseSample(std::size_t frames, unsigned seed) {
    auto sample = std::make_shared<Dsp::AudioKernel::Frames>(frames);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    for (auto& frame : *sample) {
        frame = {value(random), value(random)};
    }
    return sample;
}

// Every effect on: 36 tiles playing noise with filters, shaper, crusher and downsampling, sends into
// reverb and delay, `hitsPerStep` triggers in each of the 64 steps.
// With `distinctSamples` every tile reads a sample of its own, as a real kit does, instead of all
// sharing one (which keeps every read in the same cache lines).
inline std::unique_ptr<Dsp::AudioKernel> fullLoadKernel(int hitsPerStep = 1, std::size_t tiles = 36,
                                                        bool distinctSamples = false) {
    const std::int64_t loopLength = 384000;  // 64 steps of 6000 frames: 120 bpm
    auto kernel = silentKernel(tiles, loopLength);
    auto& g = *kernel;
    g[SmoothedGlobal::mainVolume] = -12.0f;
    g[SmoothedGlobal::prelistenMix] = 0.0f;
    g[SmoothedGlobal::reverbRoomSize] = 0.7f;
    g[SmoothedGlobal::reverbColor] = 0.4f;
    g[SmoothedGlobal::reverbPreDelay] = 0.3f;
    g[SmoothedGlobal::reverbChorus] = 0.5f;
    g[SmoothedGlobal::reverbReturn] = -6.0f;
    g[SmoothedGlobal::reverbOn] = 1.0f;
    g[SmoothedGlobal::delayFeedback] = 0.6f;
    g[SmoothedGlobal::delayCrossFeedback] = 0.2f;
    g[SmoothedGlobal::delayTimeLeft] = 18000.0f;
    g[SmoothedGlobal::delayTimeRight] = 24000.0f;
    g[SmoothedGlobal::delayHiCut] = 8000.0f;
    g[SmoothedGlobal::delayReturn] = -6.0f;
    g[SmoothedGlobal::delayOn] = 1.0f;

    auto sample = noiseSample(48000, 7);
    for (std::size_t t = 0; t < tiles; ++t) {
        float* s = kernel->tileSmoothed(t);
        setTile(s, SmoothedPerTile::balance, t % 2 == 0 ? -0.3f : 0.3f);
        setTile(s, SmoothedPerTile::volume, -12.0f);
        setTile(s, SmoothedPerTile::reverbSend, -6.0f);
        setTile(s, SmoothedPerTile::delaySend, -10.0f);
        setTile(s, SmoothedPerTile::filterOn, 1.0f);
        setTile(s, SmoothedPerTile::distortionOn, 1.0f);
        setTile(s, SmoothedPerTile::drive, 12.0f);
        setTile(s, SmoothedPerTile::shaperFold, 0.5f);
        setTile(s, SmoothedPerTile::shaperAsym, 0.2f);
        setTile(s, SmoothedPerTile::attenuate, -6.0f);
        setBiquad(s, SmoothedPerTile::lowpassA1, lowpass(3000.0 + 100.0 * t, 2.0));
        setBiquad(s, SmoothedPerTile::peakA1, peak(1000.0, 1.0, 6.0));
        setBiquad(s, SmoothedPerTile::highpassA1, highpass(80.0, 0.7));

        auto& tile = kernel->tiles[t];
        tile.source = distinctSamples ? noiseSample(48000, 100 + static_cast<unsigned>(t)) : sample;
        tile.loopLength = loopLength;
        tile.bitReduction = 0.05f;
        tile.bitReductionOffset = 0.01f;
        tile.downsample = 0.5f;
        tile.selected = t % 3 == 0;
        tile.prelisten = t == 5;
        tile.envelope = {
            {{40000, -0.01f, 400.0f}, {1000, 0.0f, 0.0f}, {0, 0.006f, -6.0f}, {0, 0, 0}, {0, 0, 0}}};
        for (int step = 0; step < 64; ++step) {
            for (int hit = 0; hit < hitsPerStep; ++hit) {
                const long key = step * 6000L + hit * (6000L / hitsPerStep) + static_cast<long>(t);
                tile.triggers[key] = {static_cast<std::int64_t>(hit * 100),   0.9f, 0.8f,
                                      1.0f + 0.01f * static_cast<float>(hit), 0.1f, 0.05f};
            }
        }
    }
    return kernel;
}

// A knob turned a little further: the targets a kernel compiled some 20 ms later would hold. Each call
// moves volumes, sends, drive, balance, the low-pass, the room and the delay, so smoothing, the reverb's
// settings and the delay's cut change on every frame while the knobs move.
inline void turnKnobs(Dsp::AudioKernel& kernel, int turn) {
    const float phase = static_cast<float>(turn % 50) / 50.0f;  // 0 … 1 over one second, then back
    const float up = turn % 100 < 50 ? phase : 1.0f - phase;
    kernel[SmoothedGlobal::reverbRoomSize] = 0.5f + 0.4f * up;
    kernel[SmoothedGlobal::reverbColor] = 0.2f + 0.6f * up;
    kernel[SmoothedGlobal::reverbChorus] = 0.8f - 0.5f * up;
    kernel[SmoothedGlobal::delayTimeLeft] = 18000.0f + 6000.0f * up;
    kernel[SmoothedGlobal::delayHiCut] = 3000.0f + 9000.0f * up;
    kernel[SmoothedGlobal::mainVolume] = -12.0f + 3.0f * up;
    for (std::size_t t = 0; t < kernel.tiles.size(); ++t) {
        float* s = kernel.tileSmoothed(t);
        setTile(s, SmoothedPerTile::volume, -15.0f + 6.0f * up);
        setTile(s, SmoothedPerTile::reverbSend, -12.0f + 8.0f * up);
        setTile(s, SmoothedPerTile::delaySend, -4.0f - 10.0f * up);
        setTile(s, SmoothedPerTile::drive, 6.0f + 12.0f * up);
        setTile(s, SmoothedPerTile::balance, (t % 2 == 0 ? -0.5f : 0.5f) * up);
        setBiquad(s, SmoothedPerTile::lowpassA1, lowpass(1000.0 + 6000.0 * up + 50.0 * t, 1.5));
    }
}

// A kit of short hits: each tile plays a 60 ms decaying noise burst once every four steps, at its own
// offset, so at any moment most tiles are silent. Every sixth tile has filters and distortion off.
inline std::unique_ptr<Dsp::AudioKernel> kitKernel(std::size_t tiles = 36) {
    auto kernel = fullLoadKernel(1, tiles);
    for (std::size_t t = 0; t < tiles; ++t) {
        auto hit = std::make_shared<Dsp::AudioKernel::Frames>(2880);
        std::mt19937 random(200 + static_cast<unsigned>(t));
        std::uniform_real_distribution<float> value(-0.8f, 0.8f);
        for (std::size_t i = 0; i < hit->size(); ++i) {
            const float decay = std::exp(-static_cast<float>(i) / 600.0f);
            (*hit)[i] = {decay * value(random), decay * value(random)};
        }
        auto& tile = kernel->tiles[t];
        tile.source = hit;
        tile.envelope = {{{0, 0.0f, 0.0f}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
        tile.triggers.clear();
        for (int step = static_cast<int>(t % 4); step < 64; step += 4) {
            tile.triggers[step * 6000L + static_cast<long>(t) * 150L] = {0, 0.9f, 0.8f, 1.0f, 0.0f, 0.0f};
        }
        if (t % 6 == 5) {
            float* s = kernel->tileSmoothed(t);
            setTile(s, SmoothedPerTile::filterOn, 0.0f);
            setTile(s, SmoothedPerTile::distortionOn, 0.0f);
        }
    }
    return kernel;
}

}  // namespace DspTest
