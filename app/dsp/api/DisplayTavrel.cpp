/*
 * Answers the user interface's queries straight from atomic cells in the block that the processor
 * publishes. State such as positions and the prelisten is loaded and left as it is, while peaks
 * and the trigger flag are exchanged, so reading them uses them up and two consumers of one cell
 * would share its peaks between them. Queries on a tile's own cells go through `tile`, which
 * throws before a cell is touched.
 */
#include "dsp/api/DisplayTavrel.h"

#include "dsp/processor/Processor.h"

#include <stdexcept>
#include <string>

namespace Dsp::Api::Display {

// Binds to the block without copying it, so the block must outlive this object.
Tavrel::Tavrel(Processor& processor) : m_info(processor.getUiInfo()) {}

TileUiInfo& Tavrel::tile(Core::Address address) {
    const std::uint32_t index = address.index();
    // The index is unsigned, so one comparison covers the range: with 16 tiles, 15 passes and 16
    // throws.
    if (index >= m_info.tiles.size()) {
        throw std::out_of_range("no tile " + std::to_string(index) + " in the engine's display");
    }
    return m_info.tiles[index];
}

SequencerPosition Tavrel::getSequencerPosition() const {
    return m_info.sequencerPosition.load();
}

Samples::StereoFrame Tavrel::getLevel(Core::Address address) {
    // Must come before `tile`, which throws for an address without a tile.
    if (!address.hasTile()) {
        return m_info.mainLevel.exchange();
    }
    return tile(address).level.exchange();
}

std::int64_t Tavrel::getPosition(Core::Address address) {
    // Relaxed, since the number stands alone: values from two queries may belong to different
    // frames.
    return tile(address).position.load(std::memory_order_relaxed);
}

bool Tavrel::wasTriggered(Core::Address address) {
    // Read and cleared in one step, so a trigger landing between a separate load and store cannot
    // be lost. Two triggers between calls still give a single true.
    return tile(address).triggered.exchange(false, std::memory_order_acq_rel);
}

std::uint64_t Tavrel::getPrelistenPosition() const {
    return m_info.prelistenPosition.load(std::memory_order_relaxed);
}

bool Tavrel::isPrelistenPlaying() const {
    return m_info.prelistenPlaying.load(std::memory_order_relaxed);
}

std::chrono::system_clock::time_point Tavrel::getPrelistenStartedAt() const {
    return m_info.prelistenStartedAt.load(std::memory_order_relaxed);
}

Samples::StereoFrame Tavrel::getMainLevel() {
    return m_info.mainLevel.exchange();
}

Samples::StereoFrame Tavrel::getHeadphoneLevel() {
    return m_info.headphoneLevel.exchange();
}

Samples::StereoFrame Tavrel::getLineInLevel() {
    return m_info.lineInLevel.exchange();
}

float Tavrel::getGuitarLevel() {
    return m_info.guitarLevel.exchange();
}

float Tavrel::getMicrophoneLevel() {
    return m_info.microphoneLevel.exchange();
}

Samples::StereoFrame Tavrel::getRecordingSourceLevel() {
    return m_info.recordingSourceLevel.exchange();
}

Samples::StereoFrame Tavrel::getDistortionInputLevel(Core::Address address) {
    return tile(address).distortionInputLevel.exchange();
}

Samples::StereoFrame Tavrel::getDistortionOutputLevel(Core::Address address) {
    return tile(address).distortionOutputLevel.exchange();
}

Samples::StereoFrame Tavrel::getReverbInputLevel() {
    return m_info.reverbInputLevel.exchange();
}

Samples::StereoFrame Tavrel::getReverbOutputLevel() {
    return m_info.reverbOutputLevel.exchange();
}

Samples::StereoFrame Tavrel::getDelayInputLevel() {
    return m_info.delayInputLevel.exchange();
}

Samples::StereoFrame Tavrel::getDelayOutputLevel() {
    return m_info.delayOutputLevel.exchange();
}

}  // namespace Dsp::Api::Display
