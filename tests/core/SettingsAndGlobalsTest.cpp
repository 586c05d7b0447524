// The settings and globals share the catalogue and the arithmetic of the tile parameters.
#include "CoreFixture.h"
#include "core/Json.h"

namespace CoreTest {
using Core::GlobalParameterId;
using Core::SettingParameterId;

using SettingsAndGlobals = CoreFixture;

TEST_F(SettingsAndGlobals, StoresRawReadsClamped) {
    core.initSettings();
    // The value is far above the upper limit, which applies when reading and not when storing.
    core.setParameter(GlobalParameterId::Tempo, ParameterValue{1000.f});
    EXPECT_EQ(core.getParameter(GlobalParameterId::Tempo), ParameterValue{400.f});
    core.incParameter(GlobalParameterId::Tempo, -1, false);
    // The step started from the stored 1000, not from the 400 a read returns. Had it used the
    // clamped value, this would be 399.
    EXPECT_EQ(Core::valueOf<GlobalParameterId::Tempo>(core.getDataModel().globals).value.get(), 999.f);

    core.loadParameter(GlobalParameterId::Tempo, ParameterValue{395.f});
    core.incParameter(GlobalParameterId::Tempo, 1, true);
    // One coarse detent adds 10, and the sum may pass the limit: 405 is stored, though a read
    // would give 400.
    EXPECT_EQ(Core::valueOf<GlobalParameterId::Tempo>(core.getDataModel().globals).value.get(), 405.f);

    core.incParameter(SettingParameterId::LedBrightness, 5, false);
    EXPECT_EQ(Core::valueOf<SettingParameterId::LedBrightness>(core.getDataModel().settings).value.get(),
              1.0475f);
    // The stored 1.0475 lies above the maximum, so a read gives 1.
    EXPECT_EQ(core.getParameter(SettingParameterId::LedBrightness), ParameterValue{1.f});

    core.incParameter(SettingParameterId::LineInGain, -3, true);
    EXPECT_EQ(Core::valueOf<SettingParameterId::LineInGain>(core.getDataModel().settings).value.get(), -9.f);
    // The lower bound works the same way: -9 is stored and -6 is read.
    EXPECT_EQ(core.getParameter(SettingParameterId::LineInGain), ParameterValue{-6.f});

    core.incParameter(SettingParameterId::PrelistenVolume, 1, true);
    EXPECT_EQ(core.getParameter(SettingParameterId::PrelistenVolume), ParameterValue{-17.5f});

    core.incParameter(GlobalParameterId::TempoNudge, 1, true);
    // The expected value repeats the arithmetic: the single-precision step is added to 1 in
    // double, and the sum is rounded to float once.
    EXPECT_EQ(core.getParameter(GlobalParameterId::TempoNudge),
              ParameterValue{static_cast<float>(1.0 + static_cast<double>(0.0100000007f))});
}

TEST_F(SettingsAndGlobals, LimitedAndKeptValues) {
    core.loadParameter(GlobalParameterId::DelayNoteLength, ParameterValue{Core::DelayNoteLength::T2});
    // Moving past the end of the note lengths stops at D1 instead of wrapping round, even with
    // five coarse detents.
    core.incParameter(GlobalParameterId::DelayNoteLength, 5, true);
    EXPECT_EQ(core.getParameter(GlobalParameterId::DelayNoteLength),
              ParameterValue{Core::DelayNoteLength::D1});
    core.loadParameter(GlobalParameterId::DelayNoteLength, ParameterValue{Core::DelayNoteLength::T1_32});
    // The lower end stops in the same way, at N1_64.
    core.incParameter(GlobalParameterId::DelayNoteLength, -5, false);
    EXPECT_EQ(core.getParameter(GlobalParameterId::DelayNoteLength),
              ParameterValue{Core::DelayNoteLength::N1_64});
    // This parameter has no reset value, so the reset must leave N1_64 in place.
    core.resetParameter(GlobalParameterId::DelayNoteLength);
    EXPECT_EQ(core.getParameter(GlobalParameterId::DelayNoteLength),
              ParameterValue{Core::DelayNoteLength::N1_64});

    EXPECT_EQ(core.getParameter(GlobalParameterId::ReverbOnOff), ParameterValue{true});
    // The switch starts on but resets to off, so the initial and the reset value are checked
    // separately.
    core.resetParameter(GlobalParameterId::ReverbOnOff);
    EXPECT_EQ(core.getParameter(GlobalParameterId::ReverbOnOff), ParameterValue{false});
    // A flag has no step, so the increment must not toggle it.
    core.incParameter(GlobalParameterId::ReverbOnOff, 1, false);
    EXPECT_EQ(core.getParameter(GlobalParameterId::ReverbOnOff), ParameterValue{false});

    // Mic is set first so that a reset which wrote some other source would be noticed.
    core.setParameter(GlobalParameterId::RecordingSource, ParameterValue{Core::RecordingSource::Mic});
    core.resetParameter(GlobalParameterId::RecordingSource);
    EXPECT_EQ(core.getParameter(GlobalParameterId::RecordingSource),
              ParameterValue{Core::RecordingSource::Mic});
    // Unlike the two kept values above, this one goes back to its default of 1.
    core.setParameter(GlobalParameterId::DelayHiCut, ParameterValue{0.2f});
    core.resetParameter(GlobalParameterId::DelayHiCut);
    EXPECT_EQ(core.getParameter(GlobalParameterId::DelayHiCut), ParameterValue{1.f});
}

TEST_F(SettingsAndGlobals, ClockPortNotifiesOnlyWhenItDiffers) {
    const Core::MidiClockPort port = std::make_tuple(std::string("Clock"), 20, 0);
    // Stored before the watch exists, so the write below is an equal one. The re-run counts are
    // checked without running the main loop, which means a change must notify at once.
    core.setParameter(SettingParameterId::ClockSyncDevice, ParameterValue{port});
    Watch watch([&] { (void)core.getParameter(SettingParameterId::ClockSyncDevice); });
    core.setParameter(SettingParameterId::ClockSyncDevice, ParameterValue{port});
    EXPECT_EQ(watch.reruns(), 0);
    // Only the last number differs, which is enough to make it another port.
    core.setParameter(SettingParameterId::ClockSyncDevice,
                      ParameterValue{Core::MidiClockPort(std::make_tuple(std::string("Clock"), 20, 1))});
    EXPECT_EQ(watch.reruns(), 1);
    // Going back to the empty port is a change too, so it notifies once more.
    core.resetParameter(SettingParameterId::ClockSyncDevice);
    EXPECT_EQ(watch.reruns(), 2);
    EXPECT_EQ(core.getParameter(SettingParameterId::ClockSyncDevice), ParameterValue{Core::MidiClockPort()});
}
TEST_F(SettingsAndGlobals, RequestsAndTapsNotifyOnlyWhenTheyDiffer) {
    const Core::TimePoint at{std::chrono::seconds(100)};
    const Core::PrelistenRequest request{at, Address(3)};
    core.setParameter(GlobalParameterId::PrelistenRequest, ParameterValue{request});
    Watch prelisten([&] { (void)core.getParameter(GlobalParameterId::PrelistenRequest); });
    core.setParameter(GlobalParameterId::PrelistenRequest, ParameterValue{request});
    EXPECT_EQ(prelisten.reruns(), 0);
    // Same tile, one nanosecond later: the time is part of the comparison, so a repeated request
    // for the same tile still gets through.
    core.setParameter(GlobalParameterId::PrelistenRequest,
                      ParameterValue{Core::PrelistenRequest{at + std::chrono::nanoseconds(1), Address(3)}});
    EXPECT_EQ(prelisten.reruns(), 1);
    core.setParameter(GlobalParameterId::PrelistenRequest,
                      ParameterValue{Core::PrelistenRequest{at, std::filesystem::path("a/b.wav")}});
    // Paths compare element by element, so the doubled slash makes no difference. Of these two
    // writes only the first notifies, because it replaces the tile with a path.
    core.setParameter(GlobalParameterId::PrelistenRequest,
                      ParameterValue{Core::PrelistenRequest{at, std::filesystem::path("a//b.wav")}});
    EXPECT_EQ(prelisten.reruns(), 2);
    // The request has no reset behaviour: it stays as it is and nobody is notified.
    core.resetParameter(GlobalParameterId::PrelistenRequest);
    EXPECT_EQ(prelisten.reruns(), 2);

    Watch tap([&] { (void)core.getParameter(GlobalParameterId::FirstTap); });
    core.setParameter(GlobalParameterId::FirstTap, ParameterValue{std::optional<Core::TimePoint>(at)});
    core.setParameter(GlobalParameterId::FirstTap, ParameterValue{std::optional<Core::TimePoint>(at)});
    // The first write turns an empty value into a time and notifies; the second stores the same
    // time and does not.
    EXPECT_EQ(tap.reruns(), 1);
}

TEST_F(SettingsAndGlobals, WrongValuesAndUnknownIdsChangeNothing) {
    Watch tempo([&] { (void)core.getParameter(GlobalParameterId::Tempo); });
    EXPECT_THROW(core.setParameter(GlobalParameterId::Tempo, ParameterValue{true}), std::bad_variant_access);
    // The variant must hold exactly the parameter's type. An int is not converted, so 120 is
    // refused where 120.f would be accepted.
    EXPECT_THROW(core.loadParameter(GlobalParameterId::Tempo, ParameterValue{120}), std::bad_variant_access);
    EXPECT_THROW(core.setParameter(SettingParameterId::FanSpeed, ParameterValue{1}), std::bad_variant_access);
    // The refused writes threw before anything was notified.
    EXPECT_EQ(tempo.reruns(), 0);

    // An id outside the catalogue reads as false instead of throwing.
    EXPECT_EQ(core.getParameter(static_cast<SettingParameterId>(10)), ParameterValue{false});
    EXPECT_EQ(core.getParameter(static_cast<GlobalParameterId>(21)), ParameterValue{false});
    // Taken before the calls with unknown ids, so a write that landed in any of the serialised
    // values would show up in the comparison.
    const auto settings = Core::Json::settingsToJson(core.getDataModel().settings);
    const auto globals = Core::Json::globalsToJson(core.getDataModel().globals);
    Watch fan([&] { (void)core.getParameter(SettingParameterId::FanSpeed); });
    // The unknown ids lie on both sides of the range (10 and 99 above, -1 below) and between them
    // go through set, increment and reset.
    core.setParameter(static_cast<SettingParameterId>(10), ParameterValue{1.f});
    core.incParameter(static_cast<GlobalParameterId>(-1), 1, true);
    core.resetParameter(static_cast<SettingParameterId>(99));
    EXPECT_EQ(Core::Json::settingsToJson(core.getDataModel().settings), settings);
    EXPECT_EQ(Core::Json::globalsToJson(core.getDataModel().globals), globals);
    // Besides leaving the data alone, the ignored calls must not wake readers of valid parameters.
    EXPECT_EQ(fan.reruns(), 0);
    EXPECT_EQ(tempo.reruns(), 0);
}

TEST_F(SettingsAndGlobals, ASettingWriteNotifiesOnlyOnChange) {
    // Moves the value away from its default of 1, so that the equal write and the later reset can
    // be told apart.
    core.setParameter(SettingParameterId::DisplayBrightness, ParameterValue{0.5f});
    Watch watch([&] { (void)core.getParameter(SettingParameterId::DisplayBrightness); });
    core.setParameter(SettingParameterId::DisplayBrightness, ParameterValue{0.5f});
    EXPECT_EQ(watch.reruns(), 0);
    // The reset changes 0.5 to 1, so it notifies exactly once, like an ordinary write.
    core.resetParameter(SettingParameterId::DisplayBrightness);
    EXPECT_EQ(watch.reruns(), 1);
    EXPECT_EQ(core.getParameter(SettingParameterId::DisplayBrightness), ParameterValue{1.f});
}
}  // namespace CoreTest
