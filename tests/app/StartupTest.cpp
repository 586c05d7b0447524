/*
 * The tests build the program's object graph, or run its complete start-up, inside the test
 * process against a virtual ALSA card, and judge the result by recorded events, log text and the
 * files left in a temporary directory. The graph tests call the services directly and turn the
 * main loop by hand. The start-up tests pass hooks to the run function: an observer collects the
 * events in order, and a second hook acts once the program is up. A successful run ends by
 * SIGTERM, raised from a hook, a helper thread or a timed script. Scripts that touch the screen
 * find widgets through a table of style classes, which has to exist before the program builds its
 * widgets.
 */
#include "SessionState.h"

#include "MainDependencies.h"
#include "Startup.h"

#include "core/Api.h"
#include "core/Tavrel.h"
#include "dsp-engine/RingFrames.h"
#include "support/MainLoop.h"
#include "support/Polling.h"
#include "support/SharedLogCapture.h"
#include "support/TempDir.h"
#include "support/midi/FakeMidi.h"
#include "support/ui/UiFixture.h"
#include "tools/CommandLine.h"
#include "ui/controller/Bounce.h"
#include "ui/controller/Controller.h"
#include "ui/controller/RecorderController.h"
#include "ui/touch-ui/Resources.h"

#include <compose/widgets/Widget.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <lv_test.h>
#include <lvgl.h>
#include <reactive/Deferrer.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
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
    // GoogleTest calls this before the first test, so the variables are in place before alsa-lib
    // reads its configuration. The last argument of setenv overwrites values inherited from the
    // shell, and the two unsetenv calls keep an inherited playback or capture setting from leaking
    // into the tests.
    void SetUp() override {
        setenv("ALSA_CONFIG_PATH", TAVREL_ASOUND_CONF, 1);
        setenv("ALSA_PLUGIN_DIR", TAVREL_ALSA_PLUGIN_DIR, 1);
        unsetenv("TAVREL_VIRTUAL_CARD_PLAYBACK");
        unsetenv("TAVREL_VIRTUAL_CARD_CAPTURE");
        // The screen root's sheets, colours and fonts, installed from this build into a folder of
        // the tests' own.
        Ui::setResourceSearchPath(TestSupport::installedResourceFolders());
        Ui::setFontSearchPath(TestSupport::installedResourceFolders());
    }
};
// GoogleTest owns and deletes the environment. The constant makes the registration run during
// static initialisation, before main starts the tests.
const auto* const c_virtualCard = ::testing::AddGlobalTestEnvironment(new VirtualCard);

// The folders of a graph inside a temporary directory, plus `extra`.
boost::program_options::variables_map optionsFor(const TestSupport::TempDir& dir,
                                                 std::vector<std::string> extra = {}) {
    // The folders and the beat library all lie below the test's own temporary directory, so one
    // test cannot see what another has stored. Nothing is created here; two graphs given the same
    // directory share their files.
    std::vector<std::string> words{"--root-dir=" + (dir / "root").string(), "--debug-dir=" + (dir / "debug").string(),
                                   "--settings-dir=" + (dir / "settings").string(),
                                   "--beat-library=" + (dir / "beats.json").string()};
    // The extra words go last, in the order given, because an option and its value may be two
    // separate words.
    words.insert(words.end(), extra.begin(), extra.end());
    return AppTest::parseOptions(words);
}

// A file that cannot be opened reads as an empty string, not as an error. Polling steps rely on
// this: they may ask before the program has written the file, and the empty text then fails to
// parse as JSON.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps the order of the events. Searching backwards from position 0 tests the start of the text
// alone, so the prefix "delete " takes "delete core" and leaves "step teardown" out.
std::vector<std::string> only(const std::vector<std::string>& events, const std::string& prefix) {
    std::vector<std::string> result;
    for (const auto& event : events)
        if (event.rfind(prefix, 0) == 0)
            result.push_back(event);
    return result;
}

// The style classes of the widgets the running program builds, as they are made, so that a test
// can find them in the live tree.
class WidgetClasses {
public:
    // The observer is a plain function without a context argument, so it reaches the table through
    // a static pointer. That pointer is set first, since the observer uses it without a null
    // check. One instance at a time can be active, and widgets made before it exists are not known
    // to it.
    WidgetClasses() {
        s_table = &m_table;
        Compose::Detail::s_classObserver = record;
    }
    // The observer goes first, so that no widget is recorded once the table pointer is cleared.
    // Delete callbacks stay attached to widgets that outlive this object; they find the null
    // pointer and do nothing.
    ~WidgetClasses() {
        Compose::Detail::s_classObserver = nullptr;
        s_table = nullptr;
    }
    // A copy would have a table that nothing fills, and its destructor would switch recording off
    // for the original.
    WidgetClasses(const WidgetClasses&) = delete;
    WidgetClasses& operator=(const WidgetClasses&) = delete;

    // An object that was never recorded, or has been deleted since, has no classes and gives
    // false.
    bool has(lv_obj_t* object, const std::string& name) const {
        const auto it = m_table.find(object);
        return it != m_table.end() &&
               std::find(it->second.begin(), it->second.end(), name) != it->second.end();
    }

    // Every object of the default display's screen and top layer that ends the class path: each
    // name is a class of an object below the one before.
    std::vector<lv_obj_t*> findAll(const std::vector<std::string>& path) const {
        // The pointers are good until the program rebuilds its widgets, so the steps below use
        // them at once and search again on the next try.
        std::vector<lv_obj_t*> found;
        // Without a default display the result is empty, which lets a script step ask before the
        // screen exists and simply try again.
        if (lv_display_t* display = lv_display_get_default()) {
            collect(lv_display_get_screen_active(display), path, 0, found);
            collect(lv_display_get_layer_top(display), path, 0, found);
        }
        return found;
    }

private:
    // The names arrive as views, so they are copied into strings that live as long as the table
    // entry.
    static void record(lv_obj_t* object, const std::vector<std::string_view>& classes) {
        // A second call for the same object replaces its classes. The insertion flag is true only
        // for a new entry, so an object gets one delete callback however often its classes are
        // reported.
        auto [entry, added] =
            s_table->insert_or_assign(object, std::vector<std::string>(classes.begin(), classes.end()));
        if (added)
            lv_obj_add_event_cb(object, forget, LV_EVENT_DELETE, nullptr);
    }
    // Dropping the entry with the widget matters because LVGL may give the same address to a later
    // object, which would otherwise still show the classes of the old one.
    static void forget(lv_event_t* event) {
        if (s_table)
            s_table->erase(static_cast<lv_obj_t*>(lv_event_get_target(event)));
    }
    // Walks the tree depth first and carries the number of path names matched so far. For
    // {"main-out", "recording-box"}, an object with the first class raises it from 0 to 1, objects
    // in between pass it on unchanged, and a descendant with the second class makes it 2, the
    // path's length, and is collected. One object advances the path by one name at most, so both
    // classes on a single widget are no match.
    void collect(lv_obj_t* object, const std::vector<std::string>& path, std::size_t matched,
                 std::vector<lv_obj_t*>& found) const {
        if (!object)
            return;
        const std::size_t next = matched < path.size() && has(object, path[matched]) ? matched + 1 : matched;
        // The descent ends at a match, so a further match nested inside it is not reported.
        if (next == path.size()) {
            found.push_back(object);
            return;
        }
        for (uint32_t i = 0; i < lv_obj_get_child_count(object); ++i)
            collect(lv_obj_get_child(object, int32_t(i)), path, next, found);
    }

    // Points into the live instance and does not own the table; null while no instance exists.
    static inline std::map<lv_obj_t*, std::vector<std::string>>* s_table = nullptr;
    std::map<lv_obj_t*, std::vector<std::string>> m_table;
};

// Steps run one after the other from a timer of the running main loop: a step returns true when it
// is done. After the last step, or once the time is up, SIGTERM ends the program.
class Script {
public:
    using Step = std::function<bool()>;
    // The limit does not run yet: it counts from the call of start, so a script can be built
    // before the program is launched.
    Script(std::vector<Step> steps, std::chrono::milliseconds limit)
        : m_steps(std::move(steps)), m_limit(limit) {}

    // The timer is attached to the default main context and holds a pointer to this object. The
    // script must therefore outlive the run, and its steps run on the thread of the main loop,
    // where they may use the graph and the widgets.
    void start() {
        m_end = std::chrono::steady_clock::now() + m_limit;
        m_timer = Glib::signal_timeout().connect(
            [this] {
                // The time limit is checked between steps and cannot interrupt one that blocks.
                // When it passes, the index stays short of the end, and the test learns from
                // finished that the run was cut off.
                if (m_next < m_steps.size() && std::chrono::steady_clock::now() < m_end) {
                    // At most one step runs per tick. A step that returns false is called again
                    // about 10 ms later, so its side effects have to bear repetition.
                    if (m_steps[m_next]())
                        ++m_next;
                    if (m_next < m_steps.size())
                        return true;
                }
                // Reached in the same tick as the last completed step, or on the first tick after
                // the limit. Returning false removes the timer, so the script raises the signal
                // once.
                std::raise(SIGTERM);
                return false;
            },
            10);
    }
    // A timer still pending would call into a destroyed object. Disconnecting one that has ended
    // or was never started does nothing.
    ~Script() { m_timer.disconnect(); }
    // Whether every step was done.
    bool finished() const { return m_next == m_steps.size(); }
    std::size_t stepsDone() const { return m_next; }

private:
    std::vector<Step> m_steps;
    std::chrono::milliseconds m_limit;
    std::chrono::steady_clock::time_point m_end;
    std::size_t m_next = 0;
    sigc::connection m_timer;
};

// The coordinates are absolute on the display, as a touch needs them. Integer division rounds
// down: edges 10 and 19 give 14.
lv_point_t centreOf(lv_obj_t* object) {
    lv_area_t area;
    lv_obj_get_coords(object, &area);
    return {(area.x1 + area.x2) / 2, (area.y1 + area.y2) / 2};
}

// A plain file takes the name of the recordings folder, so the folder cannot be made. The recorder
// is asked for before and after the engine is built, and the single error in the log shows that
// the failed creation is not tried again.
TEST(MainGraph, WithoutItsFolderThereIsNoScreenRecorderAndTheEngineRunsWithoutOne) {
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    std::filesystem::create_directories(dir / "root");
    { std::ofstream(dir / "root" / "Recordings") << "a file where the folder belongs"; }
    MainDependencies graph(36, optionsFor(dir, {"--alsa=tavrel_virtual"}));
    EXPECT_EQ(graph.getScreenRecorder(), nullptr);
    EXPECT_NE(graph.getDspRealtimeApi(), nullptr);
    EXPECT_EQ(graph.getScreenRecorder(), nullptr);
    EXPECT_EQ(TestSupport::countOf(log.err(), "Could not create the screen recorder:"), 1u) << log.err();
}

TEST(MainGraph, DeletesTheServicesInItsFixedOrderWhateverOrderTheyCameIn) {
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    std::vector<std::string> events;
    {
        // The events vector is declared outside this block because the graph still reports to it
        // from its destructor. The text is a view, so it is copied on arrival.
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
        // Drops the creation events, so that what remains after the closing brace comes from the
        // graph's destruction.
        events.clear();
    }
    // No mixer glue: the configuration of the virtual card has no control device.
    EXPECT_EQ(events,
              (std::vector<std::string>{"delete beat-library", "delete audio", "delete screen-recorder",
                                        "delete recorder", "delete sample-library", "delete compiler",
                                        "delete ui-controller", "delete sync", "delete dsp", "delete core"}));
    // Shows that the glue was tried and failed, which is why the list above has no deletion for
    // it.
    EXPECT_NE(log.err().find("Error initializing alsa control glue:"), std::string::npos);
}

// The first graph is built and destroyed without a call in between. That it reports no event shows
// that services are made on demand and that destruction does not create any.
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
        // The cast adjusts the pointer to the interface base, so this compares the same object
        // seen through both getters.
        EXPECT_EQ(graph.getCoreApi(), static_cast<Core::Api::Interface*>(core));
        // `initialize` starts the settings saver: one first store, so it ran once.
        EXPECT_TRUE(TestSupport::runMainLoopUntil(
            [&] { return log.out().find("Stored to") != std::string::npos; }, 10s));
        EXPECT_EQ(std::count(events.begin(), events.end(), "create core"), 1);
        // No capture device is named in the options, so these are the ports the graph reports by
        // itself.
        EXPECT_EQ(graph.getAudioInPorts(), (std::vector<std::string>{"hw:Tavrel,0", "hw:USB,0"}));
    }
    const std::string out = log.out();
    std::size_t schedules = 0;
    // Each search starts one character after the last hit, so the loop counts every occurrence. A
    // second initialisation would show up as a second scheduled store.
    for (auto at = out.find("Schedule storing to"); at != std::string::npos;
         at = out.find("Schedule storing to", at + 1))
        ++schedules;
    EXPECT_EQ(schedules, 1u);
}

TEST(MainGraph, NoAlsaDeviceIsAnErrorAndKeepsNoBackEnd) {
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    MainDependencies graph(36, optionsFor(dir));
    // The second attempt has to throw the same error. A half-made back end kept from the first
    // would be returned instead and reach the failure below.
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
        // raise runs the handler on this thread before it returns, so if the default action were
        // back in force by now, the whole test process would end here.
        if (event == "step teardown")
            std::raise(SIGINT);
    };
    // The hook runs once the signal handlers are installed, so the signal ends the main loop and
    // not the process.
    hooks.onRunning = [](MainDependencies&) { std::raise(SIGTERM); };
    const int status =
        Startup::run(optionsFor(dir, {"--alsa=tavrel_virtual", "--init=" + state.string()}), hooks);
    EXPECT_EQ(status, 0);
    const std::string out = log.out();
    const auto received = out.find("Received termination signal");
    EXPECT_NE(received, std::string::npos);
    // Of the three signals raised in this run, just the first is reported; the two sent during the
    // save and the teardown leave no second message.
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
    // Events outside the expected list are skipped and the others keep their observed order. A
    // milestone that is missing, repeated or out of place therefore makes the two lists differ.
    for (const auto& event : events)
        if (std::find(expected.begin(), expected.end(), event) != expected.end())
            milestones.push_back(event);
    EXPECT_EQ(milestones, expected);
    const auto created = std::find(events.begin(), events.end(), "create core");
    const auto controller = std::find(events.begin(), events.end(), "create ui-controller");
    // The search covers the events from the core up to the UI controller and returns its end, the
    // controller's position, when the compiler is not among them.
    EXPECT_NE(std::find(created, controller, "create compiler"), controller);
    // The board front ends go before the graph deletes anything.
    EXPECT_EQ(only(events, "delete "),
              (std::vector<std::string>{"delete screen", "delete legacy-ui", "delete hw-ui", "delete midi-ui",
                                        "delete audio", "delete screen-recorder", "delete recorder",
                                        "delete sample-library", "delete compiler", "delete ui-controller",
                                        "delete sync", "delete dsp", "delete core"}));

    // The file saved at exit loads back into a fresh core to the same document.
    ASSERT_TRUE(std::filesystem::exists(state));
    const auto saved = nlohmann::json::parse(readFile(state));
    // The first program has been torn down by now, so this second graph can use the same folders.
    MainDependencies other(36, optionsFor(dir));
    other.getCoreApi()->load(state);
    // The two sides are compared as JSON values, so spacing in the file plays no part.
    EXPECT_EQ(other.getCoreApi()->save(Core::Address()), saved);
}

TEST(Startup, AnUnreadableStateFileIsKeptAsideAndTheProgramRunsFromTheInitialModel) {
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    const auto state = dir / "state.json";
    // The text breaks off inside the nested object, so it is not valid JSON although what is there
    // looks like a state file.
    const std::string broken = "{\"globals\": {\"tempo\": 97";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // program starts.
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
    // Parsing throws on malformed text, so a state file left broken would fail the test here.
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
    // An empty value names no device.
    const int status = Startup::run(optionsFor(dir, {"--alsa=tavrel_virtual", "--midi-controller", "",
                                                     "--midi-controller=Pads", "--midi-ui=Board"}),
                                    hooks);
    EXPECT_EQ(status, 0);
    // The option was given twice, once with an empty value and once with a name, yet one
    // controller is made.
    EXPECT_EQ(TestSupport::countOf(log.out(), "Midi Controller created for"), 1u) << log.out();

    // The order checks compare positions in the event list. An event that never came gives the end
    // position, which is less than no other, so a missing left-hand event fails its check.
    const auto at = [&](const char* event) { return std::find(events.begin(), events.end(), event); };
    EXPECT_LT(at("create midi-controllers"), at("create core"));
    EXPECT_LT(at("create ui-controller"), at("create midi-ui"));
    EXPECT_LT(at("create midi-ui"), at("create sync"));
    EXPECT_LT(at("create midi-ui"), at("create hw-ui")) << "the MIDI board before the USB board";
    const auto deletes = only(events, "delete ");
    // Guards the range of five below, which would otherwise run past the end of a shorter list.
    ASSERT_GE(deletes.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(deletes.begin(), deletes.begin() + 5),
              (std::vector<std::string>{"delete screen", "delete legacy-ui", "delete hw-ui", "delete midi-ui",
                                        "delete midi-controllers"}));
    EXPECT_NE(log.out().find("Midi Controller created for  Pads"), std::string::npos);
    // The controller's port is opened once, so the start-up does not open it a second time along
    // the way.
    EXPECT_EQ(midi.openCount("hw:Pads,0,0"), 1);

    // The board heard the replay first and the goodbye last.
    auto board = midi.peer("hw:Board,0,0");
    ASSERT_NE(board, nullptr);
    // The fake platform still hands out the board's side of the port after the run, so its closing
    // and all received bytes can be checked here.
    EXPECT_TRUE(board->portClosed());
    const auto& bytes = board->received();
    // At least 330 bytes, so the first and the last three can be read below and belong to
    // different messages.
    ASSERT_GE(bytes.size(), 6u + 108 * 3);
    // A MIDI note message is three bytes: status, note and velocity. The status 0x95 is a note-on
    // on channel 6, and 0x97 at the end is one on channel 8.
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
        // The indented form means that even a save of the very same model would change the bytes,
        // so the comparison at the end notices any rewrite.
        std::ofstream(state) << graph.getCoreApi()->save(Core::Address()).dump(2);
    }
    const std::string before = readFile(state);
    // No hook is passed and nothing raises SIGTERM, so the call returns because the start-up
    // fails.
    const int status = Startup::run(optionsFor(dir, {"--alsa=no-such-device", "--init=" + state.string()}));
    EXPECT_NE(status, 0);
    EXPECT_NE(log.err().find("Could not open and run any of the given alsa out devices."), std::string::npos);
    EXPECT_EQ(readFile(state), before);
}

// A TCP socket bound to a free loopback port, listening when asked; closed with the object.
struct PortHolder {
    // The members are initialised before the constructor body, so the socket exists by the time it
    // is bound.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    std::uint16_t port = 0;
    explicit PortHolder(bool listening) {
        // The port stays 0, which asks the kernel for a free one. INADDR_ANY takes that port on
        // all IPv4 addresses of the machine, loopback among them.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
        // The number is known only after the bind, so the address is read back here and converted
        // from network byte order below.
        EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port = ntohs(address.sin_port);
        // A port that is merely bound refuses connections. The test of a port in use asks for a
        // listening socket, which holds the port as a running server would.
        if (listening) {
            EXPECT_EQ(listen(fd, 1), 0);
        }
    }
    ~PortHolder() { close(fd); }
};

// One plain HTTP request to the loopback port; the whole reply, read until the server closes.
std::string httpGet(std::uint16_t port, const std::string& target) {
    // Returns an empty string when no connection can be made or the request is not sent in full.
    // The viewer test uses this to show that the port is closed after the exit.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The limit applies to each receive call. A server that stays silent or keeps the connection
    // open makes the call fail after 30 seconds, and what has arrived by then is returned.
    timeval timeout{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // Without MSG_NOSIGNAL, a peer that has already closed would raise SIGPIPE, whose default
        // action ends the test process.
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char chunk[4096];
            // A reply may come in several pieces. The loop ends at 0, when the server has closed,
            // and at -1, on an error or the timeout.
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
        // The holder finds a free port number and gives it up at the end of the block, so that the
        // program can bind it. The socket never had a connection, so no waiting state keeps the
        // port occupied.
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
            // The signal follows whether or not the request succeeded, so a failed request still
            // ends the run and shows as an unexpected page.
            page = httpGet(port, "/");
            std::raise(SIGTERM);
        });
    };
    const int status =
        Startup::run(optionsFor(dir, {"--alsa=tavrel_virtual", "--viewer-port=" + std::to_string(port),
                                      "--viewer-dir=" + (dir / "viewer").string()}),
                     hooks);
    // The thread exists only if the start-up got as far as the running hook. Joining it makes the
    // page readable here, and destroying an unjoined thread would terminate the process.
    if (browser.joinable())
        browser.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page;
    EXPECT_NE(page.find("<title>viewer</title>"), std::string::npos);
    EXPECT_NE(log.out().find("Viewer server listening on port " + std::to_string(port)), std::string::npos);

    const auto at = [&](const std::string& event) { return std::find(events.begin(), events.end(), event); };
    EXPECT_LT(at("step audio"), at("step viewer"));
    EXPECT_LT(at("step viewer"), at("step signals"));
    // Guards the next line, which looks at the event after this one and must not step past the end
    // of the list.
    ASSERT_NE(at("step teardown"), events.end());
    EXPECT_EQ(*std::next(at("step teardown")), "delete viewer") << "the viewer goes before everything else";
    ASSERT_NE(at("delete screen"), events.end());
    EXPECT_EQ(*std::next(at("delete viewer")), "delete screen") << "then the screen root it taps";
    EXPECT_LT(at("delete screen"), at("delete audio"));
    EXPECT_EQ(httpGet(port, "/"), "") << "nobody listens after the exit";
}

TEST(Startup, AViewerPortInUseEndsTheStartUpWithItsErrorTearsDownAndLeavesTheStateFileAsItWas) {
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
    // The holder lives to the end of the test, so the port stays taken for the whole start-up.
    PortHolder taken(true);
    std::vector<std::string> events;
    Startup::Hooks hooks;
    hooks.observer = [&](std::string_view event) { events.emplace_back(event); };
    // No running hook is set, so the run ends by itself when the viewer cannot bind its port. By
    // then the audio back end has been built, as the deletions checked below show.
    const int status = Startup::run(optionsFor(dir, {"--alsa=tavrel_virtual", "--init=" + state.string(),
                                                     "--viewer-port=" + std::to_string(taken.port)}),
                                    hooks);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(readFile(state) == before) << "the failed start-up wrote nothing";
    EXPECT_NE(log.err().find("Address already in use"), std::string::npos) << log.err();
    // The viewer's step is reported after it succeeds, so a failed bind leaves no such event.
    EXPECT_EQ(std::find(events.begin(), events.end(), "step viewer"), events.end());
    const auto deletes = only(events, "delete ");
    EXPECT_NE(std::find(deletes.begin(), deletes.end(), "delete audio"), deletes.end())
        << "what was built is torn down";
}

TEST(Startup, WhileItRunsTheStateFileIsKeptInTheExitSavesCompactForm) {
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    const auto state = dir / "state.json";
    std::string running;
    Script script({[&] {
                      // What the running saver wrote once the change was made.
                      const std::string text = readFile(state);
                      // Exceptions are switched off: a file that is not there yet, or does not
                      // parse, gives a discarded value and the step tries again on the next tick.
                      // The value 97 is exact in float and double, so the direct comparison holds.
                      const auto document = nlohmann::json::parse(text, nullptr, false);
                      if (document.is_discarded() || !document.contains("globals") ||
                          document["globals"].value("tempo", 0.0) != 97.0)
                          return false;
                      running = text;
                      return true;
                  }},
                  20s);
    Startup::Hooks hooks;
    hooks.onRunning = [&](MainDependencies& graph) {
        Reactive::Deferrer scope;
        graph.getCoreApi()->setParameter(Core::GlobalParameterId::Tempo, Core::ParameterValue{97.0f});
        script.start();
    };
    EXPECT_EQ(Startup::run(optionsFor(dir, {"--alsa=tavrel_virtual", "--init=" + state.string()}), hooks), 0);
    ASSERT_TRUE(script.finished()) << "the running saver stored the change";
    // A compact document has its first key right after the brace, while an indented one would have
    // a line break there.
    EXPECT_EQ(running.rfind("{\"", 0), 0u) << running.substr(0, 40);
    EXPECT_TRUE(running == readFile(state)) << "the exit save of the same model has the same bytes";
}

// A knob turned all the time: the running saver makes the state document when a store is due, not
// at every change, and still has the last change on disk about a store period later.
TEST(Startup, ManyChangesWithinAStorePeriodMakeTheStateDocumentAtMostTwice) {
    using Clock = std::chrono::steady_clock;
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    const auto state = dir / "state.json";
    // The time of each document the program makes, including those before the burst and at exit;
    // the count below picks the window that matters.
    std::vector<Clock::time_point> made;
    Core::Api::Interface* api = nullptr;
    // At 20 turns a tick this takes 50 ticks, about 500 ms on a machine that keeps up with the 10
    // ms timer.
    constexpr int kTurns = 1000;
    int turns = 0;
    Clock::time_point burstStart, burstEnd, settled;
    // Gives values from -0.5 to -48.5 in steps of one half, all exact in float, so they can be
    // compared for equality after the trip through the file. Two turns in a row never give the
    // same value. Turn 1000 gives 1000 % 97 = 30, so 31 * -0.5 = -15.5.
    const auto lastVolume = [](int turn) { return -float(turn % 97 + 1) * 0.5f; };
    // The fallback of 1.0 stands for a missing or unreadable document. The turns are all negative,
    // so it cannot be mistaken for a stored one.
    const auto storedVolume = [&] {
        const auto document = nlohmann::json::parse(readFile(state), nullptr, false);
        return document.is_discarded() || !document.contains("globals")
                   ? 1.0
                   : document["globals"].value("volume", 1.0);
    };
    Script script({[&] {
                       // The saver is idle: its last document is older than a store period.
                       return !made.empty() &&
                              Clock::now() - made.back() > Startup::c_stateSavePeriod + 200ms;
                   },
                   [&] {
                       // 20 turns every 10 ms for half a store period.
                       if (turns == 0)
                           burstStart = Clock::now();
                       for (int i = 0; i < 20; ++i)
                           api->setParameter(Core::GlobalParameterId::Volume,
                                             Core::ParameterValue{lastVolume(++turns)});
                       // Set again on every tick, so it ends up as the time of the last change.
                       burstEnd = Clock::now();
                       return turns >= kTurns;
                   },
                   [&] {
                       // Idle again, with the last change on disk.
                       if (Clock::now() - burstEnd <= Startup::c_stateSavePeriod + 300ms ||
                           storedVolume() != lastVolume(kTurns))
                           return false;
                       // Closes the counting window before the script raises SIGTERM, so the
                       // document made for the exit save is not counted.
                       settled = Clock::now();
                       return true;
                   }},
                  60s);
    std::string running;
    Startup::Hooks hooks;
    hooks.observer = [&](std::string_view event) {
        if (event == "make state document")
            made.push_back(Clock::now());
        // What the running saver left on disk, before the exit save replaces it.
        if (event == "step save")
            running = readFile(state);
    };
    hooks.onRunning = [&](MainDependencies& graph) {
        api = graph.getCoreApi();
        script.start();
    };
    EXPECT_EQ(Startup::run(optionsFor(dir, {"--alsa=tavrel_virtual", "--init=" + state.string()}), hooks), 0);
    ASSERT_TRUE(script.finished()) << "steps done: " << script.stepsDone();
    // Counts the documents made from the first turn until the file had settled, leaving out those
    // of the start-up and the exit.
    const auto during = std::count_if(
        made.begin(), made.end(), [&](Clock::time_point at) { return at >= burstStart && at <= settled; });
    // The burst fills half a store period: one document when the first store is due, one at the
    // end of the period. A slow machine that stretched the burst over more periods makes one more
    // for each.
    const auto periods = 1 + (burstEnd - burstStart) / Startup::c_stateSavePeriod;
    EXPECT_GE(during, 1);
    EXPECT_LE(during, 1 + periods) << "documents made for " << kTurns << " changes";
    // Uses the text read at the start of the save step, so the exit save cannot hide a last change
    // that the running saver missed.
    const auto document = nlohmann::json::parse(running, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << running.substr(0, 80);
    EXPECT_EQ(document["globals"].value("volume", 1.0), lastVolume(kTurns)) << "the last change is stored";
}

TEST(Startup, WithARootFolderThatIsAFileItRunsWithoutAScreenRecorderAndShowsItsChoicesDisabled) {
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    std::ofstream(dir / "root") << "a file where the folder belongs";
    WidgetClasses classes;
    std::vector<bool> disabled;
    std::size_t indicators = 0;
    MainDependencies* running = nullptr;
    // Repeated until the top bar's indicators exist. Opening the settings again on a later tick
    // leaves them open, so the repetition does no harm.
    Script script({[&] {
                       indicators = classes.findAll({"status", "rec"}).size();
                       Reactive::Deferrer scope;
                       running->getUiController()->getSettingsOpen().set(true);
                       return indicators > 0;
                   },
                   [&] {
                       // The choices appear some time after the settings are opened. Nothing is
                       // added to the list before they are found, so it is filled once.
                       const auto choices = classes.findAll({"screen-recorder", "cell"});
                       if (choices.empty())
                           return false;
                       for (lv_obj_t* choice : choices)
                           disabled.push_back(classes.has(choice, "disabled"));
                       return true;
                   }},
                  20s);
    Startup::Hooks hooks;
    hooks.onRunning = [&](MainDependencies& graph) {
        running = &graph;
        script.start();
    };
    EXPECT_EQ(Startup::run(optionsFor(dir, {"--alsa=tavrel_virtual"}), hooks), 0);
    EXPECT_NE(log.err().find("Could not create the screen recorder:"), std::string::npos);
    ASSERT_TRUE(script.finished()) << script.stepsDone();
    EXPECT_EQ(indicators, 2u) << "the top bar shows its audio and screen lines";
    // Comparing with a list of two also checks that there are exactly two choices.
    EXPECT_EQ(disabled, (std::vector<bool>{true, true})) << "OFF and ON cannot be chosen";
}

// The GLOBAL page's recording box, touched in the running program: the UI loop owns the default
// main context while the stop waits for the recording to finish its file.
TEST(Startup, AGlobalRecordingStoppedOnTheGlobalPageEndsAtItsEndOfStreamWithAWholeFile) {
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    WidgetClasses classes;
    MainDependencies* running = nullptr;
    // Made at the first press, because it needs the default display, which the running program
    // creates.
    std::unique_ptr<LvTest::Finger> finger;
    using Clock = std::chrono::steady_clock;
    Clock::time_point mark;
    double stopSeconds = -1;
    const auto recording = [&] { return running->getUiController()->getRecorderController().isRecording(); };
    const auto press = [&] {
        const auto boxes = classes.findAll({"main-out", "recording-box"});
        // A box without width has not been laid out yet and has no useful centre, so the press is
        // put off to the next tick.
        if (boxes.empty() || lv_obj_get_width(boxes[0]) == 0)
            return false;
        if (!finger)
            finger = std::make_unique<LvTest::Finger>(lv_display_get_default(), 1);
        const lv_point_t centre = centreOf(boxes[0]);
        finger->press(centre.x, centre.y);
        // One time mark serves the whole script: the moment of the press, then of the release,
        // then of the recording's start. Each waiting step measures from the latest one.
        mark = Clock::now();
        return true;
    };
    // A few of the program's 16 ms ticks see the finger down, then up: a click.
    const auto release = [&] {
        // 100 ms cover about six ticks of 16 ms. Letting go sooner could hide the press from the
        // program, which reads the finger at its ticks.
        if (Clock::now() - mark < 100ms)
            return false;
        finger->release();
        mark = Clock::now();
        return true;
    };
    Script script({[&] {
                       Reactive::Deferrer scope;
                       running->getUiController()->selectPage(Ui::Page::Global);
                       return true;
                   },
                   press, release,
                   [&] {
                       // The recording starts some time after the click. The mark is set when it
                       // is seen running, so the second click comes more than one second into it
                       // and the file has content.
                       if (!recording())
                           return false;
                       mark = Clock::now();
                       return true;
                   },
                   [&] { return Clock::now() - mark > 1s && press(); }, release,
                   [&] {
                       if (recording())
                           return false;
                       // The mark is still that of the second release, so this is the time the
                       // stop took.
                       stopSeconds = std::chrono::duration<double>(Clock::now() - mark).count();
                       // The finger is removed while the display still exists, before the script's
                       // signal starts the teardown.
                       finger.reset();
                       return true;
                   }},
                  30s);
    Startup::Hooks hooks;
    hooks.onRunning = [&](MainDependencies& graph) {
        running = &graph;
        script.start();
    };
    // Before the fix the program froze for good at the stop: end the test then, not never.
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // The predicate is checked before waiting as well, so a run that ends before this thread
        // gets here is not missed. If the main thread is stuck for 60 seconds, no test code can
        // unwind it, and aborting the process is what remains.
        if (!returned.wait_for(lock, 60s, [&] { return done; })) {
            std::fprintf(stderr, "The program froze\n");
            std::abort();
        }
    });
    const int status = Startup::run(optionsFor(dir, {"--alsa=tavrel_virtual"}), hooks);
    {
        // The flag is set under the mutex that the watchdog holds while checking it, so the
        // notification cannot fall between its check and its wait.
        std::lock_guard lock(mutex);
        done = true;
    }
    returned.notify_one();
    watchdog.join();
    finger.reset();
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(script.finished()) << "steps done: " << script.stepsDone();
    std::printf("from the finger's release to the recording's end: %.3f s\n", stopSeconds);
    // The file's end arrived: the stop did not give up waiting for it.
    EXPECT_EQ(log.err().find("did not finish within"), std::string::npos) << log.err();

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "root" / "Recordings" / "Sessions"))
        files.push_back(entry.path());
    // One file shows that the second click stopped the recording and did not begin another.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(EngineTest::passesFlacTest(files[0])) << "the file is whole";
}

TEST(MainGraph, ShutsDownWithALiveRecordingAGlobalRecordingAndABounceRunning) {
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    const auto sessions = dir / "root" / "Recordings" / "Sessions";
    std::chrono::steady_clock::time_point start;
    {
        MainDependencies graph(36, optionsFor(dir, {"--alsa=tavrel_virtual"}));
        auto& controller = *graph.getUiController();
        // The audio back end is started after the UI controller exists, and then gets 300 ms of
        // main loop before anything is recorded.
        graph.getAudioInOut();
        TestSupport::runMainLoopFor(300ms);
        auto& recorder = controller.getRecorderController();
        recorder.toggleAction(Ui::RecorderController::RecordingAction::Now);
        recorder.toggleGlobalRecording();
        controller.getBounce().bounce();
        // The recording and the bounce start with the main loop's help, so the loop is turned
        // until both report that they run.
        ASSERT_TRUE(TestSupport::runMainLoopUntil(
            [&] { return recorder.isRecording() && controller.getBounce().isBouncing(); }, 30s));
        TestSupport::runMainLoopFor(700ms);
        // Checked again right before the teardown. If any of the three had ended by itself, the
        // test would time the shutdown of an idle graph.
        ASSERT_EQ(recorder.currentAction(), Ui::RecorderController::RecordingAction::Now);
        ASSERT_TRUE(recorder.isRecording());
        ASSERT_TRUE(controller.getBounce().isBouncing());
        // Taken just before the closing brace, so the time measured below is that of the graph's
        // destructor.
        start = std::chrono::steady_clock::now();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s) << "no hang";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(sessions))
        files.push_back(entry.path());
    // The live recording and the bounce ran too, yet the sessions folder holds one file.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(EngineTest::passesFlacTest(files[0])) << "the global recording is complete";
}

}  // namespace
