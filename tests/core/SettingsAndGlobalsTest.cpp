// The settings and globals share the catalogue and the arithmetic of the tile parameters.
#include "CoreFixture.h"

namespace CoreTest
{
  using Core::GlobalParameterId;
  using Core::SettingParameterId;

  using SettingsAndGlobals = CoreFixture;

  TEST_F(SettingsAndGlobals, StoresRawReadsClamped)
  {
    core.initSettings();
    core.setParameter(GlobalParameterId::Tempo, ParameterValue{1000.f});
    EXPECT_EQ(core.getParameter(GlobalParameterId::Tempo), ParameterValue{400.f});
    core.incParameter(GlobalParameterId::Tempo, -1, false);
    EXPECT_EQ(Core::valueOf<GlobalParameterId::Tempo>(core.getDataModel().globals).value.get(), 999.f);

    core.loadParameter(GlobalParameterId::Tempo, ParameterValue{395.f});
    core.incParameter(GlobalParameterId::Tempo, 1, true);
    EXPECT_EQ(Core::valueOf<GlobalParameterId::Tempo>(core.getDataModel().globals).value.get(), 405.f);

    core.incParameter(SettingParameterId::LedBrightness, 5, false);
    EXPECT_EQ(Core::valueOf<SettingParameterId::LedBrightness>(core.getDataModel().settings).value.get(), 1.0475f);
    EXPECT_EQ(core.getParameter(SettingParameterId::LedBrightness), ParameterValue{1.f});

    core.incParameter(SettingParameterId::LineInGain, -3, true);
    EXPECT_EQ(Core::valueOf<SettingParameterId::LineInGain>(core.getDataModel().settings).value.get(), -9.f);
    EXPECT_EQ(core.getParameter(SettingParameterId::LineInGain), ParameterValue{-6.f});

    core.incParameter(SettingParameterId::PrelistenVolume, 1, true);
    EXPECT_EQ(core.getParameter(SettingParameterId::PrelistenVolume), ParameterValue{-17.5f});

    core.incParameter(GlobalParameterId::TempoNudge, 1, true);
    EXPECT_EQ(core.getParameter(GlobalParameterId::TempoNudge), ParameterValue{static_cast<float>(1.0 + static_cast<double>(0.0100000007f))});
  }

  TEST_F(SettingsAndGlobals, LimitedAndKeptValues)
  {
    core.loadParameter(GlobalParameterId::DelayNoteLength, ParameterValue{Core::DelayNoteLength::T2});
    core.incParameter(GlobalParameterId::DelayNoteLength, 5, true);
    EXPECT_EQ(core.getParameter(GlobalParameterId::DelayNoteLength), ParameterValue{Core::DelayNoteLength::D1});
    core.loadParameter(GlobalParameterId::DelayNoteLength, ParameterValue{Core::DelayNoteLength::T1_32});
    core.incParameter(GlobalParameterId::DelayNoteLength, -5, false);
    EXPECT_EQ(core.getParameter(GlobalParameterId::DelayNoteLength), ParameterValue{Core::DelayNoteLength::N1_64});
    core.resetParameter(GlobalParameterId::DelayNoteLength);
    EXPECT_EQ(core.getParameter(GlobalParameterId::DelayNoteLength), ParameterValue{Core::DelayNoteLength::N1_64});

    EXPECT_EQ(core.getParameter(GlobalParameterId::ReverbOnOff), ParameterValue{true});
    core.resetParameter(GlobalParameterId::ReverbOnOff);
    EXPECT_EQ(core.getParameter(GlobalParameterId::ReverbOnOff), ParameterValue{false});
    core.incParameter(GlobalParameterId::ReverbOnOff, 1, false);
    EXPECT_EQ(core.getParameter(GlobalParameterId::ReverbOnOff), ParameterValue{false});

    core.setParameter(GlobalParameterId::RecordingSource, ParameterValue{Core::RecordingSource::Mic});
    core.resetParameter(GlobalParameterId::RecordingSource);
    EXPECT_EQ(core.getParameter(GlobalParameterId::RecordingSource), ParameterValue{Core::RecordingSource::Mic});
    core.setParameter(GlobalParameterId::DelayHiCut, ParameterValue{0.2f});
    core.resetParameter(GlobalParameterId::DelayHiCut);
    EXPECT_EQ(core.getParameter(GlobalParameterId::DelayHiCut), ParameterValue{1.f});
  }

  TEST_F(SettingsAndGlobals, ClockPortNotifiesOnlyWhenItDiffers)
  {
    const Core::MidiClockPort port = std::make_tuple(std::string("Clock"), 20, 0);
    core.setParameter(SettingParameterId::ClockSyncDevice, ParameterValue{port});
    Watch watch([&] { (void)core.getParameter(SettingParameterId::ClockSyncDevice); });
    core.setParameter(SettingParameterId::ClockSyncDevice, ParameterValue{port});
    EXPECT_EQ(watch.reruns(), 0);
    core.setParameter(SettingParameterId::ClockSyncDevice, ParameterValue{Core::MidiClockPort(std::make_tuple(std::string("Clock"), 20, 1))});
    EXPECT_EQ(watch.reruns(), 1);
    core.resetParameter(SettingParameterId::ClockSyncDevice);
    EXPECT_EQ(watch.reruns(), 2);
    EXPECT_EQ(core.getParameter(SettingParameterId::ClockSyncDevice), ParameterValue{Core::MidiClockPort()});
  }
}
