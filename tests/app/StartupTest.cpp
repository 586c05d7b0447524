#include "MainDependencies.h"
#include "Startup.h"

#include "core/Api.h"
#include "core/Tavrel.h"
#include "dsp-engine/RingFrames.h"
#include "support/MainLoop.h"
#include "support/SharedLogCapture.h"
#include "support/TempDir.h"
#include "support/midi/FakeMidi.h"
#include "tools/CommandLine.h"
#include "ui/controller/Bounce.h"
#include "ui/controller/Controller.h"
#include "ui/controller/RecorderController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// alsa-lib reads its configuration once per process: every test here sees the virtual card.
struct VirtualCard : ::testing::Environment {
    void SetUp() override {
        setenv("ALSA_CONFIG_PATH", TAVREL_ASOUND_CONF, 1);
        setenv("ALSA_PLUGIN_DIR", TAVREL_ALSA_PLUGIN_DIR, 1);
        unsetenv("TAVREL_VIRTUAL_CARD_PLAYBACK");
        unsetenv("TAVREL_VIRTUAL_CARD_CAPTURE");
    }
};
const auto* const c_virtualCard = ::testing::AddGlobalTestEnvironment(new VirtualCard);

// The folders of a graph inside a temporary directory, plus `extra`.
boost::program_options::variables_map optionsFor(const TestSupport::TempDir& dir,
                                                 std::vector<std::string> extra = {}) {
    std::vector<std::string> words{
        "tavrel", "--root-dir=" + (dir / "root").string(), "--debug-dir=" + (dir / "debug").string(),
        "--settings-dir=" + (dir / "settings").string(), "--beat-library=" + (dir / "beats.json").string()};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<const char*> argv;
    for (const auto& word : words)
        argv.push_back(word.c_str());
    boost::program_options::variables_map options;
    std::ostringstream out;
    EXPECT_FALSE(Tools::parseCommandLine(int(argv.size()), argv.data(), options, out)) << out.str();
    return options;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> only(const std::vector<std::string>& events, const std::string& prefix) {
    std::vector<std::string> result;
    for (const auto& event : events)
        if (event.rfind(prefix, 0) == 0)
            result.push_back(event);
    return result;
}

TEST(MainGraph, DeletesTheServicesInItsFixedOrderWhateverOrderTheyCameIn) {
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    std::vector<std::string> events;
    {
        MainDependencies graph(36, optionsFor(dir, {"--alsa=tavrel_virtual"}),
                               [&](std::string_view event) { events.emplace_back(event); });
        // The audio back end first, the beat library last: creation order must not matter.
        graph.getAudioInOut();
        graph.getCore();
        graph.getUiController();
        graph.getSync();
        graph.runAlsaControlGlue();
        graph.getScreenRecorder();
        graph.getBeatLibrary();
        events.clear();
    }
    // No mixer glue: the configuration of the virtual card has no control device.
    EXPECT_EQ(events,
              (std::vector<std::string>{"delete beat-library", "delete audio", "delete screen-recorder",
                                        "delete recorder", "delete sample-library", "delete compiler",
                                        "delete ui-controller", "delete sync", "delete dsp", "delete core"}));
    EXPECT_NE(log.err().find("Error initializing alsa control glue:"), std::string::npos);
}

TEST(MainGraph, AGraphWithoutCallsDeletesNothingAndTheCoreIsMadeAndInitialisedOnce) {
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    std::vector<std::string> events;
    {
        MainDependencies graph(36, optionsFor(dir),
                               [&](std::string_view event) { events.emplace_back(event); });
    }
    EXPECT_TRUE(events.empty());

    {
        MainDependencies graph(36, optionsFor(dir),
                               [&](std::string_view event) { events.emplace_back(event); });
        Core::Tavrel* core = graph.getCore();
        EXPECT_EQ(graph.getCore(), core);
        EXPECT_EQ(graph.getCoreApi(), static_cast<Core::Api::Interface*>(core));
        // `initialize` starts the settings saver: one first store, so it ran once.
        EXPECT_TRUE(TestSupport::runMainLoopUntil(
            [&] { return log.out().find("Stored to") != std::string::npos; }, 3000ms));
        EXPECT_EQ(std::count(events.begin(), events.end(), "create core"), 1);
        EXPECT_EQ(graph.getAudioInPorts(), (std::vector<std::string>{"hw:Tavrel,0", "hw:USB,0"}));
    }
    const std::string out = log.out();
    std::size_t schedules = 0;
    for (auto at = out.find("Schedule storing to"); at != std::string::npos;
         at = out.find("Schedule storing to", at + 1))
        ++schedules;
    EXPECT_EQ(schedules, 1u);
}

TEST(MainGraph, NoAlsaDeviceIsAnErrorAndKeepsNoBackEnd) {
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    MainDependencies graph(36, optionsFor(dir));
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            graph.getAudioInOut();
            FAIL() << "no back end expected";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Could not open and run any of the given alsa out devices.");
        }
    }
}

TEST(Startup, BuildsInOrderRunsUntilSigtermSavesAndTearsDownInOrder) {
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    const auto state = dir / "state.json";
    std::vector<std::string> events;
    Startup::Hooks hooks;
    hooks.observer = [&](std::string_view event) {
        events.emplace_back(event);
        // A second signal while the program saves and tears down must not end it.
        if (event == "step save")
            std::raise(SIGTERM);
        if (event == "step teardown")
            std::raise(SIGINT);
    };
    hooks.onRunning = [](MainDependencies&) { std::raise(SIGTERM); };
    const int status =
        Startup::run(optionsFor(dir, {"--alsa=tavrel_virtual", "--init=" + state.string()}), hooks);
    EXPECT_EQ(status, 0);
    const std::string out = log.out();
    const auto received = out.find("Received termination signal");
    EXPECT_NE(received, std::string::npos);
    EXPECT_EQ(out.find("Received termination signal", received + 1), std::string::npos);

    // What the core's `initialize` builds comes between the core and the UI controller.
    const std::vector<std::string> expected{"step graph",        "step crash-backtrace",
                                            "create core",       "create ui-controller",
                                            "create sync",       "create hw-ui",
                                            "create legacy-ui",  "step load",
                                            "step first-kernel", "create audio",
                                            "step audio",        "step signals",
                                            "step run",          "step save",
                                            "step teardown"};
    std::vector<std::string> milestones;
    for (const auto& event : events)
        if (std::find(expected.begin(), expected.end(), event) != expected.end())
            milestones.push_back(event);
    EXPECT_EQ(milestones, expected);
    const auto created = std::find(events.begin(), events.end(), "create core");
    const auto controller = std::find(events.begin(), events.end(), "create ui-controller");
    EXPECT_NE(std::find(created, controller, "create compiler"), controller);
    // The board front ends go before the graph deletes anything.
    EXPECT_EQ(only(events, "delete "),
              (std::vector<std::string>{"delete legacy-ui", "delete hw-ui", "delete midi-ui", "delete audio",
                                        "delete screen-recorder", "delete recorder", "delete sample-library",
                                        "delete compiler", "delete ui-controller", "delete sync",
                                        "delete dsp", "delete core"}));

    // The file saved at exit loads back into a fresh core to the same document.
    ASSERT_TRUE(std::filesystem::exists(state));
    const auto saved = nlohmann::json::parse(readFile(state));
    MainDependencies other(36, optionsFor(dir));
    other.getCoreApi()->load(state);
    EXPECT_EQ(other.getCoreApi()->save(Core::Address()), saved);
}

TEST(Startup, AnUnreadableStateFileIsKeptAsideAndTheProgramRunsFromTheInitialModel) {
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    const auto state = dir / "state.json";
    const std::string broken = "{\"globals\": {\"tempo\": 97";
    std::ofstream(state) << broken;
    Startup::Hooks hooks;
    hooks.onRunning = [](MainDependencies&) { std::raise(SIGTERM); };
    EXPECT_EQ(Startup::run(optionsFor(dir, {"--alsa=tavrel_virtual", "--init=" + state.string()}), hooks), 0);

    // What the musician had is kept byte for byte; the exit save wrote a whole new document.
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().extension() == ".unreadable")
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), broken);
    const auto saved = nlohmann::json::parse(readFile(state));
    EXPECT_TRUE(saved.contains("tiles"));
}

TEST(Startup, MidiControllersComeFirstAndTheMidiBoardIsServedUntilTheEnd) {
    TestSupport::FakeMidiPlatform midi;
    midi.addCard(0, "Pad Controller", "Pads");
    midi.addCard(1, "Tavrel Board", "Board");
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    std::vector<std::string> events;
    Startup::Hooks hooks;
    hooks.observer = [&](std::string_view event) { events.emplace_back(event); };
    hooks.onRunning = [](MainDependencies&) { std::raise(SIGTERM); };
    const int status = Startup::run(
        optionsFor(dir, {"--alsa=tavrel_virtual", "--midi-controller=Pads", "--midi-ui=Board"}), hooks);
    EXPECT_EQ(status, 0);

    const auto at = [&](const char* event) { return std::find(events.begin(), events.end(), event); };
    EXPECT_LT(at("create midi-controllers"), at("create core"));
    EXPECT_LT(at("create ui-controller"), at("create midi-ui"));
    EXPECT_LT(at("create midi-ui"), at("create sync"));
    EXPECT_LT(at("create midi-ui"), at("create hw-ui")) << "the MIDI board before the USB board";
    const auto deletes = only(events, "delete ");
    ASSERT_GE(deletes.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(deletes.begin(), deletes.begin() + 4),
              (std::vector<std::string>{"delete legacy-ui", "delete hw-ui", "delete midi-ui",
                                        "delete midi-controllers"}));
    EXPECT_NE(log.out().find("Midi Controller created for  Pads"), std::string::npos);
    EXPECT_EQ(midi.openCount("hw:Pads,0,0"), 1);

    // The board heard the replay first and the goodbye last.
    auto board = midi.peer("hw:Board,0,0");
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->portClosed());
    const auto& bytes = board->received();
    ASSERT_GE(bytes.size(), 6u + 108 * 3);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 3),
              (std::vector<std::uint8_t>{0x95, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 3, bytes.end()),
              (std::vector<std::uint8_t>{0x97, 0, 0}));
}

TEST(Startup, WithoutAUsableDeviceItFailsAndLeavesTheStateFileAsItWas) {
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    const auto state = dir / "state.json";
    {
        // A state file that differs from the initial model and from its own compact form.
        MainDependencies graph(36, optionsFor(dir));
        graph.getCoreApi()->setParameter(Core::GlobalParameterId::Tempo, Core::ParameterValue{97.0f});
        std::ofstream(state) << graph.getCoreApi()->save(Core::Address()).dump(2);
    }
    const std::string before = readFile(state);
    const int status = Startup::run(optionsFor(dir, {"--alsa=no-such-device", "--init=" + state.string()}));
    EXPECT_NE(status, 0);
    EXPECT_NE(log.err().find("Could not open and run any of the given alsa out devices."), std::string::npos);
    EXPECT_EQ(readFile(state), before);
}

// A TCP socket bound to a free loopback port, listening when asked; closed with the object.
struct PortHolder {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    std::uint16_t port = 0;
    explicit PortHolder(bool listening) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port = ntohs(address.sin_port);
        if (listening)
            EXPECT_EQ(listen(fd, 1), 0);
    }
    ~PortHolder() { close(fd); }
};

// One plain HTTP request to the loopback port; the whole reply, read until the server closes.
std::string httpGet(std::uint16_t port, const std::string& target) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char chunk[4096];
            for (ssize_t n; (n = recv(fd, chunk, sizeof chunk, 0)) > 0;)
                reply.append(chunk, size_t(n));
        }
    }
    close(fd);
    return reply;
}

TEST(Startup, AViewerPortServesThePageWhileRunningAndTheViewerGoesFirst) {
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    std::filesystem::create_directories(dir / "viewer");
    std::ofstream(dir / "viewer" / "index.html") << "<title>viewer</title>";
    std::uint16_t port = 0;
    {
        PortHolder free(false);
        port = free.port;
    }
    std::vector<std::string> events;
    std::string page;
    std::thread browser;
    Startup::Hooks hooks;
    hooks.observer = [&](std::string_view event) { events.emplace_back(event); };
    // The main loop serves the request while the thread waits for the reply.
    hooks.onRunning = [&](MainDependencies&) {
        browser = std::thread([&] {
            page = httpGet(port, "/");
            std::raise(SIGTERM);
        });
    };
    const int status =
        Startup::run(optionsFor(dir, {"--alsa=tavrel_virtual", "--viewer-port=" + std::to_string(port),
                                      "--viewer-dir=" + (dir / "viewer").string()}),
                     hooks);
    if (browser.joinable())
        browser.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page;
    EXPECT_NE(page.find("<title>viewer</title>"), std::string::npos);
    EXPECT_NE(log.out().find("Viewer server listening on port " + std::to_string(port)), std::string::npos);

    const auto at = [&](const std::string& event) { return std::find(events.begin(), events.end(), event); };
    EXPECT_LT(at("step audio"), at("step viewer"));
    EXPECT_LT(at("step viewer"), at("step signals"));
    ASSERT_NE(at("step teardown"), events.end());
    EXPECT_EQ(*std::next(at("step teardown")), "delete viewer") << "the viewer goes before everything else";
    EXPECT_LT(at("delete viewer"), at("delete audio"));
    EXPECT_EQ(httpGet(port, "/"), "") << "nobody listens after the exit";
}

TEST(Startup, AViewerPortInUseEndsTheStartUpWithItsErrorAndTearsDown) {
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    PortHolder taken(true);
    std::vector<std::string> events;
    Startup::Hooks hooks;
    hooks.observer = [&](std::string_view event) { events.emplace_back(event); };
    const int status = Startup::run(
        optionsFor(dir, {"--alsa=tavrel_virtual", "--viewer-port=" + std::to_string(taken.port)}), hooks);
    EXPECT_EQ(status, 2);
    EXPECT_NE(log.err().find("Address already in use"), std::string::npos) << log.err();
    EXPECT_EQ(std::find(events.begin(), events.end(), "step viewer"), events.end());
    const auto deletes = only(events, "delete ");
    EXPECT_NE(std::find(deletes.begin(), deletes.end(), "delete audio"), deletes.end())
        << "what was built is torn down";
}

TEST(MainGraph, ShutsDownWithALiveRecordingAGlobalRecordingAndABounceRunning) {
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    const auto sessions = dir / "root" / "Recordings" / "Sessions";
    std::chrono::steady_clock::time_point start;
    {
        MainDependencies graph(36, optionsFor(dir, {"--alsa=tavrel_virtual"}));
        auto& controller = *graph.getUiController();
        graph.getAudioInOut();
        TestSupport::runMainLoopFor(300ms);
        auto& recorder = controller.getRecorderController();
        recorder.toggleAction(Ui::RecorderController::RecordingAction::Now);
        recorder.toggleGlobalRecording();
        controller.getBounce().bounce();
        TestSupport::runMainLoopFor(700ms);
        ASSERT_EQ(recorder.currentAction(), Ui::RecorderController::RecordingAction::Now);
        ASSERT_TRUE(recorder.isRecording());
        ASSERT_TRUE(controller.getBounce().isBouncing());
        start = std::chrono::steady_clock::now();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s) << "no hang";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(sessions))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(EngineTest::passesFlacTest(files[0])) << "the global recording is complete";
}

}  // namespace
