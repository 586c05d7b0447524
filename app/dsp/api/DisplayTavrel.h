#pragma once

#include "dsp/api/DisplayInterface.h"

namespace Dsp {
class Processor;
struct TileUiInfo;
struct UiInfo;
}  // namespace Dsp

namespace Dsp::Api::Display {
// Reads the processor's published block. Every query is one or two atomic operations on cells the
// audio thread writes; nothing here can wait for the audio thread or make it wait.
class Tavrel : public Interface {
public:
    explicit Tavrel(Processor& processor);

    SequencerPosition getSequencerPosition() const override;
    Samples::StereoFrame getLevel(Core::Address address) override;
    std::int64_t getPosition(Core::Address address) override;
    bool wasTriggered(Core::Address address) override;
    std::uint64_t getPrelistenPosition() const override;
    bool isPrelistenPlaying() const override;
    std::chrono::system_clock::time_point getPrelistenStartedAt() const override;
    Samples::StereoFrame getMainLevel() override;
    Samples::StereoFrame getHeadphoneLevel() override;
    Samples::StereoFrame getLineInLevel() override;
    float getGuitarLevel() override;
    float getMicrophoneLevel() override;
    Samples::StereoFrame getRecordingSourceLevel() override;
    Samples::StereoFrame getDistortionInputLevel(Core::Address address) override;
    Samples::StereoFrame getDistortionOutputLevel(Core::Address address) override;
    Samples::StereoFrame getReverbInputLevel() override;
    Samples::StereoFrame getReverbOutputLevel() override;
    Samples::StereoFrame getDelayInputLevel() override;
    Samples::StereoFrame getDelayOutputLevel() override;

private:
    // The tile's cells; std::bad_optional_access without a tile, std::out_of_range beyond the grid.
    TileUiInfo& tile(Core::Address address);

    UiInfo& m_info;
};
}  // namespace Dsp::Api::Display
