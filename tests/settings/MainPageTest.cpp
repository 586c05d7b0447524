/*
 * Runs the main settings page against a real controller and core: MIDI clock and transport,
 * brightness and fan sliders, shutdown and update, service access and the screen recorder. Tests
 * set up ports, settings or a fake sudo, open the page, tap or drag, then compare texts, style
 * classes and pixels with the state behind them. System steps end in the fake sudo, whose recorded
 * calls show what would have run. Those steps and the recorder's file finish outside the tap, so
 * the tests run the main loop until the result arrives instead of checking at once.
 */
#include "SettingsScreen.h"

#include "core/Api.h"
#include "support/CannotRunHere.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/SharedLogCapture.h"
#include "support/SmallDisk.h"
#include "system/Network.h"
#include "system/ServiceAccessController.h"
#include "tools/ScreenRecorder.h"
#include "ui/controller/ColorAdjustmentController.h"
#include "ui/controller/Controller.h"
#include "ui/controller/MidiController.h"
#include "ui/touch-ui/settings/SettingsPages.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include <sched.h>

using testing::ElementsAre;
using testing::HasSubstr;
using TestSupport::classesOf;
using TestSupport::textsBelow;

namespace SettingsTest {

namespace {

// Id and card are built from the name, so ports with different names never share either.
Midi::Monitor::Entry port(const std::string& name, int device) {
    return Midi::Monitor::Entry{name, "id-" + name, 0, device, "card-" + name};
}

class MainPage : public SettingsScreen {
protected:
    Ui::MidiController& midi() { return controller().getMidiController(); }
    // The state as a number for plain comparison: 0 after STOP, 1 after PLAY.
    int transport() {
        return int(std::get<Core::TransportState>(
            graph->getCoreApi()->getParameter(Core::GlobalParameterId::Transport)));
    }
    float setting(Core::SettingParameterId id) {
        return std::get<float>(graph->getCoreApi()->getParameter(id));
    }
    // The order matters to the tests: it is the order of the device list, where the drum machine
    // is index 1, and of the dropdown below its NO DEVICE entry.
    void addTwoPorts() {
        midi().onDeviceFound(port("Keystep", 0));
        midi().onDeviceFound(port("Drum Machine", 1));
        tick(2);
    }
    // One class list per choice, in the order shown: no sync, sync input, sync output.
    std::vector<std::vector<std::string>> syncClasses() {
        std::vector<std::vector<std::string>> classes;
        for (lv_obj_t* cell : findAll({"midi-clock", "choice", "cell"})) {
            classes.push_back(classesOf(cell));
        }
        return classes;
    }
    // The box of the transport button with that caption.
    lv_obj_t* transportBox(const std::string& caption) {
        // The box is the button's first child and is what takes the tap; null when no button has
        // that caption.
        lv_obj_t* button = withText({"transport", "icon-button"}, caption);
        return button ? lv_obj_get_child(button, 0) : nullptr;
    }
    // Drags a slider's track from its centre by dx pixels with one finger.
    void drag(lv_obj_t* track, int32_t dx) {
        // Moves in two halves, each with its own tick, so the slider sees a drag in progress and
        // not just one jump. A dx of 1000 passes through 500 and runs off the track, which the
        // slider has to clamp.
        const lv_point_t centre = centreOf(track);
        auto& f = finger(5);
        f.press(centre.x, centre.y);
        tick();
        f.move(centre.x + dx / 2, centre.y);
        tick();
        f.move(centre.x + dx, centre.y);
        tick();
        f.release();
        tick(2);
    }
};

}  // namespace

// Without ports the hint takes the place of both the dropdown and the sync choices, and nothing
// can be followed, so the transport stays enabled.
TEST_F(MainPage, WithoutPortsOnlyTheHintShowsAndTheTransportWorks) {
    open();
    EXPECT_THAT(textsBelow(get({"midi-clock"})), ElementsAre("MIDI CLOCK", "No MIDI devices found"));
    EXPECT_EQ(find({"midi-clock", "dropdown"}), nullptr);
    EXPECT_EQ(find({"midi-clock", "choice"}), nullptr);
    for (const char* caption : {"STOP", "PLAY"}) {
        EXPECT_THAT(classesOf(withText({"transport", "icon-button"}, caption)),
                    ElementsAre("icon-button", "enabled"));
    }
    tap(transportBox("PLAY"));
    EXPECT_EQ(transport(), 1);
    tap(transportBox("STOP"));
    EXPECT_EQ(transport(), 0);
}

TEST_F(MainPage, PortsWithoutAStoredOneOfferNoDeviceFirstAndDisableTheSyncChoices) {
    addTwoPorts();
    open();
    // The field's first text is the chosen entry; the second belongs to the field itself and is
    // left open.
    EXPECT_THAT(textsBelow(get({"midi-clock", "field"})), ElementsAre("NO DEVICE", testing::_));
    const std::vector<std::string> disabled{"cell", "disabled"};
    // With no device chosen there is nothing to sync with, so none of the three is shown as
    // selected, not even the stored mode.
    EXPECT_THAT(syncClasses(), ElementsAre(disabled, disabled, disabled));
    EXPECT_THAT(textsBelow(get({"midi-clock", "choice"})),
                ElementsAre("NO SYNC", "SYNC INPUT", "SYNC OUTPUT"));
    EXPECT_TRUE(png("settings-main-two-ports"));

    tap(get({"midi-clock", "field"}));
    std::vector<std::string> items;
    for (lv_obj_t* item : findAll({"items", "item"})) {
        items.push_back(TestSupport::textOf(item));
    }
    EXPECT_THAT(items, ElementsAre("NO DEVICE", "Keystep", "Drum Machine"));
    tap(withText({"items", "item"}, "Drum Machine"));
    EXPECT_THAT(textsBelow(get({"midi-clock", "field"})), ElementsAre("Drum Machine", testing::_));
    // Choosing a device enables the row, and the mode that was stored all along now appears as
    // selected.
    EXPECT_THAT(syncClasses()[0], ElementsAre("cell", "selected")) << "the stored mode, 0";

    tap(withText({"midi-clock", "cell"}, "SYNC OUTPUT"));
    EXPECT_EQ(midi().getClockSync(), Core::ClockSync::Send);
    // Index 1 is the port chosen in the dropdown; picking a sync mode must not change the
    // selection.
    EXPECT_EQ(midi().getMidiDevices()[1].selected, true);
}

TEST_F(MainPage, FollowingAStoredPortDisablesTheTransport) {
    addTwoPorts();
    // Device and mode are set before the page opens, so this also covers a page built from stored
    // state.
    midi().selectDevice(midi().getMidiDevices()[0]);
    midi().setClockSync(Core::ClockSync::Follow);
    open();
    EXPECT_THAT(textsBelow(get({"midi-clock", "field"})), ElementsAre("Keystep", testing::_));
    EXPECT_THAT(syncClasses(), ElementsAre(ElementsAre("cell", "unselected"), ElementsAre("cell", "selected"),
                                           ElementsAre("cell", "unselected")));
    // While the clock comes from outside, the device sending it decides about start and stop, so
    // both buttons are disabled.
    for (const char* caption : {"STOP", "PLAY"}) {
        EXPECT_THAT(classesOf(withText({"transport", "icon-button"}, caption)),
                    ElementsAre("icon-button", "disabled"));
    }
    const int before = transport();
    tap(transportBox("PLAY"));
    tap(transportBox("STOP"));
    EXPECT_EQ(transport(), before) << "disabled buttons do nothing";

    // A port name that is no valid UTF-8 is shown with replacement characters.
    midi().onDeviceFound(port("Bad\xFF", 2));
    tick(2);
    tap(get({"midi-clock", "field"}));
    EXPECT_EQ(TestSupport::textOf(findAll({"items", "item"}).back()), "Bad\xEF\xBF\xBD");
}

TEST(TransportSymbol, IsCentredAndScalesWithTheHeight) {
    // At height 30 the symbols are 16 pixels in size: x is (40 - 16) / 2 = 12 and y is (30 - 16) /
    // 2 = 7. The triangle spans the same box, with its tip at the middle of the right edge, (28,
    // 15).
    const Ui::TransportSymbol symbol = Ui::transportSymbol(40, 30);
    EXPECT_THAT(symbol.triangle,
                ElementsAre(Compose::Point{12, 7}, Compose::Point{12, 23}, Compose::Point{28, 15}));
    EXPECT_EQ(symbol.square, (Compose::Rect{12, 7, 16, 16}));
    // Too little width moves the symbol over the edge: (10 - 16) / 2 = -3, with the size still 16.
    EXPECT_EQ(Ui::transportSymbol(10, 30).square, (Compose::Rect{-3, 7, 16, 16})) << "placed, not shrunk";
}

TEST_F(MainPage, TheTransportSymbolsAreWhiteWithoutAStrokeColour) {
    open();
    lv_obj_t* shape = get({"transport", "shape"});
    lv_area_t area;
    lv_obj_get_coords(shape, &area);
    const Ui::TransportSymbol symbol =
        Ui::transportSymbol(lv_area_get_width(&area), lv_area_get_height(&area));
    // The middle of the square's left edge.
    EXPECT_EQ(pixel(area.x1 + symbol.square.x, area.y1 + symbol.square.y + symbol.square.height / 2),
              0xFFFFFFu);
}

TEST_F(MainPage, SliderEndsWriteTheSettingRangesAndOutsideChangesMoveTheSliders) {
    open();
    struct Case {
        size_t index;
        Core::SettingParameterId id;
        float left, right;
    };
    // The index is the slider's place on the page. Both brightness settings stop at 0.05, so the
    // screen and the LEDs can't be turned fully dark here, while the fan may go down to 0.
    for (const Case& c : {Case{0, Core::SettingParameterId::LedBrightness, 0.05f, 1.0f},
                          Case{1, Core::SettingParameterId::DisplayBrightness, 0.05f, 1.0f},
                          Case{2, Core::SettingParameterId::FanSpeed, 0.0f, 1.0f}}) {
        SCOPED_TRACE(c.index);
        lv_obj_t* track = findAll({"columns", "slider", "track"}).at(c.index);
        drag(track, -1000);
        EXPECT_FLOAT_EQ(setting(c.id), c.left);
        drag(track, 1000);
        EXPECT_FLOAT_EQ(setting(c.id), c.right);
    }

    // Both objects are remembered before the outside change, so the pointer comparison at the end
    // can tell a moved knob from a rebuilt slider.
    lv_obj_t* section = findAll({"columns", "slider"})[0];
    lv_obj_t* track = findAll({"columns", "slider", "track"})[0];
    lv_area_t area;
    lv_obj_get_coords(track, &area);
    // At the minimum the knob's centre stands 23 pixels from the track's left end, half of its
    // halo. Sixteen pixels above the middle, the point lies in the halo but clear of the bar.
    const int32_t leftHalo = area.x1 + 23, above = (area.y1 + area.y2) / 2 - 16;
    // The drags above left this slider at 1.0, so the sample shows the left end without the knob.
    const uint32_t atRight = pixel(leftHalo, above);
    graph->getCoreApi()->setParameter(Core::SettingParameterId::LedBrightness, Core::ParameterValue(0.05f));
    tick(2);
    EXPECT_NE(pixel(leftHalo, above), atRight) << "the knob's halo moved to the left end";
    EXPECT_EQ(findAll({"columns", "slider"})[0], section);
    EXPECT_EQ(findAll({"columns", "slider", "track"})[0], track) << "without a rebuild";
}

TEST_F(MainPage, WithOnlyTheLoopbackTheAddressIsNotAvailable) {
    // A network namespace of this test's own has nothing but "lo". Each test runs in its own
    // process, so no other test is moved with it.
    if (unshare(CLONE_NEWNET) != 0) {
        // A new network namespace needs CAP_SYS_ADMIN; without it unshare fails with EPERM, and
        // the test reports that it can't run in place of failing.
        CANNOT_RUN_HERE() << "no network namespace of its own here: " << std::strerror(errno);
    }
    ASSERT_EQ(Ui::Network::getFirstNonLoopbackIPv4(), "");
    // Opened after the move into the namespace, so the page looks up its address there.
    open();
    EXPECT_THAT(textsBelow(get({"hardware", "info"})), ElementsAre("HARDWARE", "IP: not available"));
}

TEST_F(MainPage, TheHardwareAndSoftwareLinesShowTheAddressAndTheVersion) {
    open();
    // Asked from the same function as the page uses, so the test holds on a machine with an
    // address and on one without.
    const std::string address = Ui::Network::getFirstNonLoopbackIPv4();
    EXPECT_THAT(textsBelow(get({"hardware", "info"})),
                ElementsAre("HARDWARE", "IP: " + (address.empty() ? std::string("not available") : address)));
    EXPECT_THAT(textsBelow(get({"software", "info"})),
                ElementsAre("SOFTWARE", std::string("Version: ") + Ui::c_versionLabel));
    EXPECT_THAT(textsBelow(get({"hardware", "icon-button"})), ElementsAre("\xEF\x80\x91", "SHUTDOWN"));
    EXPECT_THAT(textsBelow(get({"software", "icon-button"})), ElementsAre("\xEF\x80\x9E", "UPDATE"));
}

TEST_F(MainPage, ShutdownAndUpdateRunTheirStepOnlyAfterYes) {
    // The fake sudo answers with the given exit status and records each call in scratch/calls; 0
    // stands for a step that works.
    fakeSudo(0);
    open();
    struct Case {
        const char* section;
        const char* call;
    };
    for (const Case& c : {Case{"hardware", "/usr/bin/tavrel-updater-step.sh halt"},
                          Case{"software", "/usr/bin/tavrel-update-bootstrap-step.sh start_service"}}) {
        SCOPED_TRACE(c.section);
        // The record of the previous case has to go, or its call would be counted for this one.
        std::filesystem::remove(scratch / "calls");
        tap(get({c.section, "box"}));
        EXPECT_TRUE(png(std::string("settings-confirm-") + c.section));
        tap(confirmationButton("No"));
        EXPECT_EQ(confirmationButton("No"), nullptr) << "closed";
        tap(get({c.section, "box"}));
        lv_obj_t* close = nullptr;
        // Climbs from the Yes button through its parents to the message box and takes the second
        // object of its header, the close button. If the dialog isn't open, the loop doesn't run
        // and close stays null.
        for (lv_obj_t* b = confirmationButton("Yes"); b && !close; b = lv_obj_get_parent(b)) {
            if (lv_obj_check_type(b, &lv_msgbox_class)) {
                close = lv_obj_get_child(lv_msgbox_get_header(b), 1);
            }
        }
        tap(close);
        EXPECT_EQ(confirmationButton("Yes"), nullptr);
        // A step would start a process, which takes a moment to leave its record; without this
        // wait the check could pass before a wrong call had arrived.
        TestSupport::runMainLoopFor(std::chrono::milliseconds(200));
        EXPECT_TRUE(sudoCalls().empty()) << "No and close run nothing";

        tap(get({c.section, "box"}));
        tap(confirmationButton("Yes"));
        ASSERT_TRUE(waitForSudoCalls(1));
        EXPECT_THAT(sudoCalls(), ElementsAre(c.call));
        EXPECT_TRUE(isOpen()) << "the screen goes on while the step runs";
    }
}

TEST_F(MainPage, AFailingStepIsReportedAndAPendingColourStoreIsSavedBeforeTheHalt) {
    fakeSudo(4);
    auto& tuning = controller().getColorAdjustmentController();
    // A store made without the overlay open leaves the colour table waiting to be saved, since the
    // save otherwise comes when the overlay closes.
    tuning.begin();
    tuning.set(Ui::ColorAdjustmentController::Target::Led, Ui::ColorAdjustmentController::Channel::Red, 17);
    tuning.store();
    tuning.end();
    const std::filesystem::path saved = controller().getColorTable().getOverrideFile();
    // Clears any earlier file, so that its existence below proves a write caused by the shutdown.
    std::filesystem::remove(saved);
    open();
    TestSupport::LogCapture log;
    tap(get({"hardware", "box"}));
    tap(confirmationButton("Yes"));
    // Checked before waiting for the step: a real halt could stop the machine first, and the
    // stored colour would be lost.
    EXPECT_TRUE(std::filesystem::exists(saved)) << "written before the step starts";
    ASSERT_TRUE(waitForSudoCalls(1));
    // Both streams are joined, so the check doesn't depend on which one the error goes to.
    EXPECT_THAT(log.out() + log.err(), HasSubstr("Error:"));
    EXPECT_THAT(log.out() + log.err(), HasSubstr("tavrel-updater-step.sh halt exit status 4"));
}

TEST_F(MainPage, ServiceAccessAsksBeforeSwitchingOnAndSwitchesOffAtOnce) {
    open();
    struct Case {
        int status;
        const char* text;
        bool on;
    };
    // Status 0 leaves the switch on and connecting; with 3 the step has failed, so the switch goes
    // back to off and the text says why.
    for (const Case& c : {Case{0, "Connecting...", true}, Case{3, "Cannot start - contact support", false}}) {
        SCOPED_TRACE(c.status);
        fakeSudo(c.status);
        std::filesystem::remove(scratch / "calls");
        tap(withText({"service-access", "cell"}, "ON"));
        // The tap has only opened the question; nothing may run before Yes.
        EXPECT_TRUE(sudoCalls().empty());
        tap(confirmationButton("Yes"));
        // Until the remote-access service writes its state file (here never), the controller's
        // once-a-second reading takes the state back to off: look before that.
        auto& access = controller().getServiceAccessController();
        // The status text changes when the step's process has ended, so the loop runs until then,
        // for at most ten seconds.
        ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return access.getStatusText() == c.text; },
                                                  std::chrono::seconds(10)));
        tick(2);
        EXPECT_THAT(sudoCalls(), ElementsAre("/usr/bin/tavrel-service-access-step.sh enable"));
        EXPECT_THAT(textsBelow(get({"service-access", "info"})), ElementsAre("SERVICE ACCESS", c.text));
        EXPECT_THAT(classesOf(withText({"service-access", "cell"}, "ON")),
                    ElementsAre("cell", c.on ? "selected" : "unselected"));
    }
    fakeSudo(0);
    std::filesystem::remove(scratch / "calls");
    tap(withText({"service-access", "cell"}, "OFF"));
    EXPECT_EQ(confirmationButton("Yes"), nullptr) << "no question";
    ASSERT_TRUE(waitForSudoCalls(1));
    EXPECT_THAT(sudoCalls(), ElementsAre("/usr/bin/tavrel-service-access-step.sh disable"));
    EXPECT_THAT(textsBelow(get({"service-access", "info"})), ElementsAre("SERVICE ACCESS", "Off"));
}

TEST_F(MainPage, TheScreenRecorderSwitchesAtOnceAndARepeatedOnChangesNothing) {
    open();
    Tools::ScreenRecorder& recorder = *graph->getScreenRecorder();
    tap(withText({"screen-recorder", "cell"}, "ON"));
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_THAT(classesOf(withText({"screen-recorder", "cell"}, "ON")), ElementsAre("cell", "selected"));
    // ON is already the active choice; a second tap must neither stop the recording nor act as a
    // toggle.
    tap(withText({"screen-recorder", "cell"}, "ON"));
    EXPECT_TRUE(recorder.isRecording());
    tap(withText({"screen-recorder", "cell"}, "OFF"));
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_THAT(classesOf(withText({"screen-recorder", "cell"}, "OFF")), ElementsAre("cell", "selected"));
}

// A screencast that the card cut short says so under its switch, and what the file kept, until the
// next one is switched on: a musician on stage reads no log.
TEST_F(MainPage, AScreencastCutShortByAFullCardSaysSoUnderItsSwitchUntilTheNextOne) {
    // A file system of 16 MiB that the recorder can really fill, so a true out-of-space error is
    // tested and not a simulated one.
    TestSupport::SmallDisk card(16 << 20);
    SKIP_UNLESS_MOUNTED(card);
    card.fill(128 * 1024);
    Tools::ScreenRecorder& recorder = *graph->getScreenRecorder();
    const std::filesystem::path folder = graph->getRootDir() / "Recordings" / "Screen";
    std::filesystem::remove_all(folder);
    // The link puts the recorder's usual folder on the small disk. The old folder has to be
    // removed first, because a link can't be created over an existing path.
    std::filesystem::create_directory_symlink(card.path(), folder);
    // One that hands on every frame at once, so that the card fills within a second or two.
    recorder.setVideoEncoder("x264enc tune=zerolatency speed-preset=ultrafast");
    open();
    EXPECT_EQ(find({"screen-recorder", "notice"}), nullptr);
    // The screencast's last lines come from the thread that finishes its file.
    TestSupport::SharedLogCapture log;
    tap(withText({"screen-recorder", "cell"}, "ON"));

    // The screen capture's images, a corner of noise changing in each, and the sound in between:
    // the muxer waits for both.
    constexpr int kWidth = 1280, kHeight = 800;
    // Four bytes per pixel: 1280 * 800 * 4 = 4,096,000 bytes for each image.
    std::vector<unsigned char> image(std::size_t(kWidth) * kHeight * 4, 0x50);
    // Interleaved stereo, hence the factor 2 here and the division by 2 when pushed. 3168 frames
    // last 66 ms at 48 kHz, the same as the pause between images.
    const std::vector<float> sound(2 * 3168, 0.1f);
    // A fixed seed gives the same noise in every run.
    std::minstd_rand random(3);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Ends when the recorder stops by itself on the full disk; the deadline keeps a recorder that
    // never notices from hanging the test.
    while (recorder.isRecording() && std::chrono::steady_clock::now() < deadline) {
        for (int y = 0; y < 96; ++y) {
            for (int x = 0; x < 96 * 4; ++x) {
                // Rows are 1280 * 4 bytes apart and x counts bytes, so this fills a corner of 96 x
                // 96 pixels. Noise hardly compresses; an unchanging image would shrink to almost
                // nothing and the disk would take far longer to fill.
                image[std::size_t(y) * kWidth * 4 + std::size_t(x)] = static_cast<unsigned char>(random());
            }
        }
        recorder.pushVideoFrame(image.data(), kWidth, kHeight, kWidth * 4);
        recorder.pushAudio(sound.data(), sound.size() / 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(66));
    }
    ASSERT_FALSE(recorder.isRecording()) << log.err();
    // The file is finished on a thread of its own; what the screen says of it comes back on the loop.
    ASSERT_TRUE(
        TestSupport::runMainLoopUntil([&] { return !recorder.isEnding(); }, std::chrono::seconds(60)));
    tick(2);
    // The notice follows the two choices as the last text. Only its beginning is compared, because
    // how much was kept depends on when the disk filled.
    EXPECT_THAT(
        textsBelow(get({"screen-recorder"})),
        ElementsAre("SCREEN RECORDER", "OFF", "ON", testing::StartsWith("Card full - kept the first ")));
    EXPECT_THAT(classesOf(withText({"screen-recorder", "cell"}, "OFF")), ElementsAre("cell", "selected"));
    EXPECT_TRUE(png("settings-screencast-cut-short"));

    tap(withText({"screen-recorder", "cell"}, "ON"));
    EXPECT_EQ(find({"screen-recorder", "notice"}), nullptr) << "a new screencast";
    // Stopped right away by hand: an ordinary end must not bring the notice back.
    tap(withText({"screen-recorder", "cell"}, "OFF"));
    EXPECT_EQ(find({"screen-recorder", "notice"}), nullptr);
}

TEST_F(MainPage, TheActiveChoiceOfARowShowsAsAPlate) {
    open();
    // Service access and the screen recorder are off: "OFF" is the active choice of each row.
    for (const char* section : {"service-access", "screen-recorder"}) {
        SCOPED_TRACE(section);
        lv_obj_t* off = withText({section, "choice", "cell"}, "OFF");
        lv_obj_t* on = withText({section, "choice", "cell"}, "ON");
        // Both cells have to exist before their classes and coordinates are read.
        ASSERT_NE(off, nullptr);
        ASSERT_NE(on, nullptr);
        EXPECT_THAT(classesOf(off), ElementsAre("cell", "selected"));
        EXPECT_THAT(classesOf(on), ElementsAre("cell", "unselected"));
        // Inside the frame, left of the caption: the plate on the active choice, the section's
        // background on the other.
        auto inside = [this](lv_obj_t* cell) {
            lv_area_t a;
            lv_obj_get_coords(cell, &a);
            return pixel(a.x1 + 10, (a.y1 + a.y2) / 2);
        };
        EXPECT_EQ(inside(off), 0xFFFFFFu);
        EXPECT_EQ(inside(on), 0x1E1E1Eu);
    }
}

}  // namespace SettingsTest
