#pragma once

#include "Dependencies.h"
#include "core/Tavrel.h"
#include "dsp/CoreToDspCompiler.h"
#include "dsp/Recorder.h"
#include "samples/SampleLibrary.h"

#include "support/MainLoop.h"
#include "support/TempDir.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>

namespace KernelTest {

// The services the kernel compiler reads, all real: the core model, the sample library, the recorder.
// Everything the compiler does not touch is absent.
class Graph : public Dependencies {
public:
    Graph() : Dependencies(36) {}
    ~Graph() override {
        preDestruct();
        m_compiler.reset();
        m_core.reset();
        m_recorder.reset();
        m_samples.reset();
    }

    std::string getMidiUiDeviceId() const override { return {}; }
    std::string getScreenDevice() const override { return {}; }
    std::string getScreenResolution() const override { return {}; }
    std::vector<std::string> getAudioInPorts() const override { return {}; }
    Core::Tavrel* getCore() override {
        if (!m_core) {
            m_core = std::make_unique<Core::Tavrel>(*this);
            // As at start-up: every value at its initial value, tile 0 selected.
            Reactive::Deferrer scope;
            m_core->initSettings();
            m_core->init(Core::Address());
        }
        return m_core.get();
    }
    Core::Api::Interface* getCoreApi() override { return getCore(); }
    Dsp::Tavrel* getDsp() override { return nullptr; }
    Dsp::Api::Display::Interface* getDspDisplayApi() override { return nullptr; }
    Dsp::Api::Control::Interface* getDspControlApi() override { return nullptr; }
    Dsp::Api::Realtime::Interface* getDspRealtimeApi() override { return nullptr; }
    Core::CoreToDspCompiler* getCoreToDspCompiler() override {
        if (!m_compiler) {
            m_compiler = std::make_unique<Core::CoreToDspCompiler>(*this);
        }
        return m_compiler.get();
    }
    Ui::Controller* getUiController() override { return nullptr; }
    Midi::Sync* getSync() override { return nullptr; }
    std::filesystem::path getRootDir() const override { return m_dir.path(); }
    std::filesystem::path getDebugDir() const override { return m_dir.path(); }
    std::filesystem::path getManualFile() const override { return {}; }
    std::filesystem::path getColorsFile() const override { return {}; }
    std::filesystem::path getBeatLibraryPath() const override { return {}; }
    std::filesystem::path getSettingsDirPath() const override { return m_dir.path(); }
    Samples::Interface* getSampleLibrary() override {
        if (!m_samples) {
            m_samples = std::make_unique<Samples::SampleLibrary>();
        }
        return m_samples.get();
    }
    Recorder::Recorder* getRecorder() override {
        if (!m_recorder) {
            m_recorder = std::make_unique<Recorder::Recorder>();
        }
        return m_recorder.get();
    }
    Ui::BluetoothController* getBluetoothController() override { return nullptr; }
    Audio::AudioInOut* getAudioInOut() override { return nullptr; }
    Core::BeatLibrary* getBeatLibrary() override { return nullptr; }
    Tools::ScreenRecorder* getScreenRecorder() override { return nullptr; }
    void runAlsaControlGlue() override {}

    const TestSupport::TempDir& dir() const { return m_dir; }

private:
    TestSupport::TempDir m_dir;
    std::unique_ptr<Samples::SampleLibrary> m_samples;
    std::unique_ptr<Recorder::Recorder> m_recorder;
    std::unique_ptr<Core::Tavrel> m_core;
    std::unique_ptr<Core::CoreToDspCompiler> m_compiler;
};

// A 48 kHz stereo 16-bit WAV file with a ramp, so decoded frames can be told apart.
inline void writeStereoWav(const std::filesystem::path& path, std::uint32_t frames,
                           std::uint32_t rate = 48000) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.put(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](std::uint16_t v) {
        out.put(static_cast<char>(v & 0xff));
        out.put(static_cast<char>(v >> 8));
    };
    const std::uint32_t dataBytes = frames * 4;
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        auto v = static_cast<std::int16_t>((i % 1000) * 16);
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(-v)));
    }
}

}  // namespace KernelTest
