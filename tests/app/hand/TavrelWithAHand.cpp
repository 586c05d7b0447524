// The device program with a hand on it, for the tests that kill it: once the program runs, the hand
// changes the model through the core API as a front end would (tempo 133, step 20 of tile 0 set),
// logs "Changed the model" and from then on keeps turning the main volume, so that the state file is
// being stored again and again when the kill comes. TAVREL_TEST_RESOURCES names the folder of the
// screen's resources.
//
// With TAVREL_TEST_HAND=record the hand records instead, as the controls would: it starts a live
// recording on the recorder page, a global recording and a bounce and logs "Started recording";
// once the live take holds a second of the input it ends the two recordings (the live one is stored
// then) and logs "Stopped recording". The bounce ends by itself. Once no job runs and the stored
// recording's file is written, or the card refused it and the take waits in memory, it logs
// "Recordings ended; the recorder holds" and the path of the recording it stored ("" when there is
// none). TAVREL_TEST_HAND=record-live does the same with the live recording alone, and
// TAVREL_TEST_HAND=record-live-play then puts the take on tile 1, set on steps 0, 16, 32 and 48, as
// a drag from the recording page and a hand on the steps would, and logs "Tile 1 plays the take of"
// and its frames.
//
// With TAVREL_TEST_HAND=documents the hand waits until the file named by TAVREL_TEST_HAND_GO is
// there, then changes each of the three documents once, as the controls would: the model (tempo
// 133, step 20 of tile 0 set), a setting (the prelisten volume to -6) and the beat library (one beat
// appended). It logs "Changed the documents" and changes nothing more.
#include "MainDependencies.h"
#include "Startup.h"

#include "core/Api.h"
#include "core/BeatLibrary.h"
#include "dsp/Recorder.h"
#include "samples/Interface.h"
#include "samples/SampleFile.h"
#include "tools/CommandLine.h"
#include "tools/Log.h"
#include "tools/MediaEnvironment.h"
#include "ui/controller/Bounce.h"
#include "ui/controller/Controller.h"
#include "ui/controller/RecorderController.h"
#include "ui/touch-ui/Resources.h"

#include <glibmm/main.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>

namespace {
enum class Takes { All, LiveOnly, LiveOnATile };

// The recordings of TAVREL_TEST_HAND=record, record-live and record-live-play.
void record(MainDependencies& graph, sigc::connection& stop, Takes takes) {
    using Action = Ui::RecorderController::RecordingAction;
    Ui::Controller& controller = *graph.getUiController();
    Ui::RecorderController& recorder = controller.getRecorderController();
    recorder.toggleAction(Action::Toggle);
    if (takes == Takes::All) {
        recorder.toggleGlobalRecording();
        controller.getBounce().bounce();
    }
    Tools::Log::info("Started recording");
    // The take ends once it holds a second of the input, not a second after it began: a slow start
    // (a busy machine, the sanitizers) may open the card well after the hand started recording.
    stop = Glib::signal_timeout().connect(
        [&graph, &controller, &recorder, &stop, takes] {
            if (graph.getRecorder()->getRecording().size() < 48000)
                return true;
            recorder.toggleAction(Action::Toggle);
            // A global recording that already failed is left as it is: a toggle would start anew.
            if (recorder.isRecording())
                recorder.toggleGlobalRecording();
            Tools::Log::info("Stopped recording");
            stop = Glib::signal_timeout().connect(
                [&graph, &controller, &recorder, takes] {
                    const std::filesystem::path stored = recorder.recordedSample();
                    const Samples::SampleFile* take =
                        stored.empty() ? nullptr : graph.getSampleLibrary()->find(stored);
                    const bool writing = take && take->getStorage().state == Samples::Storage::State::Writing;
                    if (writing || recorder.isRecording() || recorder.hasEndingRecording() ||
                        controller.getBounce().isBouncing())
                        return true;
                    Tools::Log::info("Recordings ended; the recorder holds", stored);
                    if (takes == Takes::LiveOnATile && !stored.empty()) {
                        Core::Api::Interface& api = *graph.getCoreApi();
                        const Core::Address tile(1);
                        api.setParameter(tile, Core::TileParameterId::Sample,
                                         Core::ParameterValue{Core::SampleSource{stored}});
                        // Every two seconds at 120 beats per minute.
                        for (const unsigned char step : {0, 16, 32, 48})
                            api.setParameter(tile, step, Core::StepParameterId::IsSet,
                                             Core::ParameterValue{true});
                        Tools::Log::info("Tile 1 plays the take of", recorder.recordedFrameCount(), "frames");
                    }
                    return false;
                },
                50);
            return false;
        },
        50);
}
}  // namespace

int main(int argc, char* argv[]) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // As the device program does, before any thread starts.
    Tools::prepareMediaEnvironment();
    boost::program_options::variables_map options;
    if (auto status = Tools::parseCommandLine(argc, argv, options, std::cout))
        return *status;
    // The tests hand over the screen's resources as this build installs them, so that the program
    // never depends on a copy installed on the machine.
    if (const char* resources = std::getenv("TAVREL_TEST_RESOURCES")) {
        Ui::setResourceSearchPath({resources});
        Ui::setFontSearchPath({resources});
    }

    sigc::connection knob;
    int turns = 0;
    Startup::Hooks hooks;
    hooks.observer = [&knob](std::string_view event) {
        // The hand lets go before the program saves and tears down.
        if (event == "step save" || event == "step teardown")
            knob.disconnect();
    };
    const char* mode = std::getenv("TAVREL_TEST_HAND");
    const std::string_view hand = mode ? mode : "";
    if (hand == "record" || hand == "record-live" || hand == "record-live-play") {
        const Takes takes = hand == "record"        ? Takes::All
                            : hand == "record-live" ? Takes::LiveOnly
                                                    : Takes::LiveOnATile;
        hooks.onRunning = [&knob, takes](MainDependencies& graph) {
            Tools::Log::guarded("recording", [&] { record(graph, knob, takes); });
        };
    } else if (hand == "documents") {
        hooks.onRunning = [&knob](MainDependencies& graph) {
            const char* go = std::getenv("TAVREL_TEST_HAND_GO");
            knob = Glib::signal_timeout().connect(
                [&graph, go] {
                    if (go && !std::filesystem::exists(go))
                        return true;
                    Core::Api::Interface& api = *graph.getCoreApi();
                    api.setParameter(Core::GlobalParameterId::Tempo, Core::ParameterValue{133.0f});
                    api.setParameter(Core::Address(0), 20, Core::StepParameterId::IsSet,
                                     Core::ParameterValue{true});
                    api.setParameter(Core::SettingParameterId::PrelistenVolume, Core::ParameterValue{-6.0f});
                    graph.getBeatLibrary()->append();
                    Tools::Log::info("Changed the documents");
                    return false;
                },
                20);
        };
    } else {
        hooks.onRunning = [&knob, &turns](MainDependencies& graph) {
            Core::Api::Interface& api = *graph.getCoreApi();
            api.setParameter(Core::GlobalParameterId::Tempo, Core::ParameterValue{133.0f});
            api.setParameter(Core::Address(0), 20, Core::StepParameterId::IsSet, Core::ParameterValue{true});
            Tools::Log::info("Changed the model");
            knob = Glib::signal_timeout().connect(
                [&api, &turns] {
                    api.setParameter(Core::GlobalParameterId::Volume,
                                     Core::ParameterValue{-float(++turns % 40) * 0.5f});
                    return true;
                },
                5);
        };
    }
    const int status = Startup::run(options, hooks);
    knob.disconnect();
    return status;
}
