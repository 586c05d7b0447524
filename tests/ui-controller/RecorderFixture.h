#pragma once

// The recorder controller against the real engine and recorder, with the audio side driven from
// the test: kernels are handed over and periods processed when the test says so, so every 40 ms
// step of the controller happens exactly where the test calls it.

#include "ControllerFixture.h"
#include "core/Tavrel.h"
#include "dsp-engine/RingFrames.h"
#include "dsp/Recorder.h"
#include "dsp/Tavrel.h"
#include "dsp/api/RealtimeInterface.h"
#include "samples/SampleFile.h"
#include "support/FlacReader.h"
#include "support/MainLoop.h"
#include "ui/controller/RecorderController.h"
#include "ui/controller/SourceBrowserController.h"
#include "ui/controller/TakeMessage.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <thread>
#include <vector>

namespace Ui {
// Failures show the text.
inline void PrintTo(const TakeMessage& message, std::ostream* out) {
    *out << '"' << message.headline << "\" / \"" << message.detail << "\" / " << message.mark;
}
}  // namespace Ui

namespace ControllerTest {
using Action = Ui::RecorderController::RecordingAction;
using Source = Core::RecordingSource;

// The line input's test signal at an absolute frame number: two tones that never line up again
// within a recording, so a stretch of it fits in one place only.
inline Dsp::InFrame lineSignal(std::uint64_t frame) {
    const double t = static_cast<double>(frame) / 48000.0;
    return Dsp::InFrame{.lineLeft = static_cast<float>(0.5 * std::sin(2 * M_PI * 441.0 * t)),
                        .lineRight = static_cast<float>(0.3 * std::sin(2 * M_PI * 1003.0 * t + 0.5)),
                        .microphone = 0.f,
                        .guitar = 0.f};
}

// Whether a file stamped with the local time now would keep its name for the next `seconds`.
inline void awayFromAMinuteBoundary(int seconds = 15) {
    for (;;) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        if (local.tm_sec < 60 - seconds)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

inline std::string minuteStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H-%M", &local);
    return text;
}

// Reads a stored recording once the sample library's encoder has finished it.
inline TestSupport::FlacContent readWhenComplete(
    const std::filesystem::path& path, std::uint64_t frames,
    std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    TestSupport::FlacContent content;
    const auto end = std::chrono::steady_clock::now() + deadline;
    do {
        TestSupport::runMainLoopFor(std::chrono::milliseconds(100));
        content = TestSupport::readFlac(path);
    } while (!(content.decoded && content.md5Ok && content.totalSamples == frames) &&
             std::chrono::steady_clock::now() < end);
    return content;
}

class RecorderFixture : public ControllerFixture {
protected:
    Ui::RecorderController& rec() { return controller->getRecorderController(); }
    Recorder::Recorder& recorder() { return *graph.getRecorder(); }
    Ui::SourceBrowserController& browser() { return controller->getSourceBrowserController(); }

    std::filesystem::path loops() { return browser().getRecordingsPath() / "Loops"; }
    std::filesystem::path lineIn() { return browser().getLineInRecordingsPath(); }

    // Hands the current model to the engine, then processes `frames` frames of the test signal in
    // periods of 480.
    void feed(unsigned long frames) {
        graph.getCore()->updateAudioKernel();
        auto& realtime = *graph.getDsp()->getRealtimeApi();
        std::vector<Dsp::InFrame> in(c_period);
        std::vector<Dsp::OutFrame> out(c_period);
        while (frames > 0) {
            const unsigned long n = std::min(frames, c_period);
            for (unsigned long i = 0; i < n; ++i)
                in[i] = lineSignal(m_fed++);
            realtime.doAudio(in.data(), out.data(), n, 2 * c_period, {});
            frames -= n;
        }
    }

    // Runs the main loop until the sample library has written the take at `path` as far as the
    // card lets it: whole on the card, or waiting in memory.
    bool writtenOut(const std::filesystem::path& path) {
        return TestSupport::runMainLoopUntil(
            [&] {
                const Samples::SampleFile* take = graph.getSampleLibrary()->find(path);
                return take && take->getStorage().state != Samples::Storage::State::Writing;
            },
            std::chrono::seconds(20));
    }

    void tick(int times = 1) {
        for (int i = 0; i < times; ++i) {
            Reactive::Deferrer scope;
            rec().updateLevels();
        }
    }

    // A finished "Toggle" recording of `frames` frames in "Line-In and Microphone".
    std::filesystem::path recordByToggle(unsigned long frames) {
        rec().toggleAction(Action::Toggle);
        feed(frames);
        rec().toggleAction(Action::Toggle);
        return rec().recordedSample();
    }

    // Every tile gets a sample except the listed ones.
    void leaveEmpty(std::initializer_list<std::uint32_t> empty) {
        const auto sample = graph.makeSample(480);
        Reactive::Deferrer scope;
        for (std::uint32_t t = 0; t < static_cast<std::uint32_t>(graph.numTiles); ++t) {
            const bool keep = std::find(empty.begin(), empty.end(), t) != empty.end();
            core().setParameter(tile(t), T::Sample, keep ? Core::SampleSource{} : Core::SampleSource{sample});
        }
    }

    static constexpr unsigned long c_period = 480;
    std::uint64_t m_fed = 0;
};
}  // namespace ControllerTest
