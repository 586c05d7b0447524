#include "dsp/processor/Processor.h"

#include "Dependencies.h"
#include "contract/Contract.h"
#include "dsp/PrelistenPipeline.h"
#include "dsp/processor/DenormalGuard.h"
#include "midi/Sync.h"
#include "tools/Decibel.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Dsp {

namespace {

using G = SmoothedGlobal;

std::int64_t floorMod(std::int64_t value, std::int64_t modulus) noexcept {
    const std::int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

// Clamps the mix to full scale; a value that is not a number becomes silence rather than a click of
// undefined height at the converter.
float clampMix(float value) noexcept {
    if (!(value > -1.0f)) {
        return value <= -1.0f ? -1.0f : 0.0f;
    }
    return value < 1.0f ? value : 1.0f;
}

std::size_t tileCount(const Dependencies& dependencies) {
    TAVREL_CHECK(dependencies.numTiles >= 0 &&
                 static_cast<std::size_t>(dependencies.numTiles) <= kMaxKernelTiles);
    return static_cast<std::size_t>(dependencies.numTiles);
}

// A spare keeps nothing alive that another owner shares: a sample's frames, the prelisten pipeline
// or a record buffer (the recorder frees a buffer of up to 23 MB only once nobody else holds it).
// Only what the next assignment copies into is kept: the tiles with their trigger arrays and the
// clock positions.
std::unique_ptr<AudioKernel> asSpare(std::unique_ptr<AudioKernel> kernel) {
    if (kernel) {
        for (AudioKernel::Tile& tile : kernel->tiles) {
            tile.source = std::monostate{};
        }
        kernel->prelisten = std::monostate{};
        kernel->recordingTarget = ::Recorder::Nothing{};
    }
    return kernel;
}

}  // namespace

Processor::Increments Processor::defaultIncrements() noexcept {
    Increments increments;
    increments.fill(0.01f);
    constexpr float decibelIncrement = 1.0f / 96.0f;
    for (G global : {G::mainVolume, G::prelistenVolume, G::prelistenMix, G::reverbReturn, G::delayReturn}) {
        increments[index(global)] = decibelIncrement;
    }
    increments[index(G::delayTimeLeft)] = 200.0f;
    increments[index(G::delayTimeRight)] = 200.0f;
    increments[index(G::delayHiCut)] = 50.0f;
    for (std::size_t tile = 0; tile < kMaxKernelTiles; ++tile) {
        for (SmoothedPerTile entry :
             {SmoothedPerTile::gain, SmoothedPerTile::reverbSend, SmoothedPerTile::delaySend,
              SmoothedPerTile::drive, SmoothedPerTile::attenuate}) {
            increments[tileSmoothedIndex(tile, entry)] = decibelIncrement;
        }
        increments[tileSmoothedIndex(tile, SmoothedPerTile::shaperAsym)] = 1.0f / 4800.0f;
    }
    return increments;
}

Processor::Processor(Dependencies& dependencies)
    : m_dependencies(dependencies),
      m_uiInfo(tileCount(dependencies)),
      m_tiles(tileCount(dependencies)),
      m_currentKernel(new AudioKernel(tileCount(dependencies))) {
    m_bank.startSmoothing(m_tiles.size());
    m_bank.setTargets(m_currentKernel->smoothed.data() + tileSmoothedOffset(0));
    setSmoothingIncrements(defaultIncrements());
}

void Processor::setSmoothingIncrements(const Increments& increments) noexcept {
    std::memcpy(m_increments.data(), increments.data(), kNumSmoothedGlobals * sizeof(float));
    std::memcpy(m_increments.data() + kNumSmoothedGlobals, increments.data() + kSpareOffset, 4 * sizeof(float));
    m_bank.setIncrements(increments.data() + tileSmoothedOffset(0));
    m_smoothingSettled = false;
}

std::array<float, kNumSmoothed> Processor::getSmoothed() const noexcept {
    std::array<float, kNumSmoothed> values;
    std::memcpy(values.data(), m_smoothed.data(), kNumSmoothedGlobals * sizeof(float));
    for (std::size_t tile = 0; tile < kMaxKernelTiles; ++tile) {
        m_bank.getSmoothed(tile, values.data() + tileSmoothedOffset(tile));
    }
    std::memcpy(values.data() + kSpareOffset, m_smoothed.data() + kNumSmoothedGlobals, 4 * sizeof(float));
    return values;
}

Processor::~Processor() {
    delete m_pendingKernel.exchange(nullptr);
    delete m_retiredKernel.exchange(nullptr);
    delete m_currentKernel;
}

void Processor::set(AudioKernel* kernel) {
    std::unique_ptr<AudioKernel> retired(m_retiredKernel.exchange(nullptr, std::memory_order_seq_cst));
    std::unique_ptr<AudioKernel> untaken(m_pendingKernel.exchange(kernel, std::memory_order_seq_cst));
    m_spareKernel = asSpare(retired ? std::move(retired) : std::move(untaken));
}

std::unique_ptr<AudioKernel> Processor::takeSpareKernel() {
    if (!m_spareKernel) {
        std::unique_ptr<AudioKernel> retired(m_retiredKernel.exchange(nullptr, std::memory_order_seq_cst));
        m_spareKernel = asSpare(std::move(retired));
    }
    return std::move(m_spareKernel);
}

void Processor::doMidi(const std::array<unsigned char, 3>& message) noexcept {
    if ((message[0] & 0xF0) != 0x90) {
        return;
    }
    const int note = message[1];
    if (note < 36 || note > 71) {
        return;
    }
    const auto tile = static_cast<std::size_t>(note - 36);
    if (tile < m_tiles.size()) {
        m_tiles[tile].setManualTrigger(static_cast<float>(message[2]) / 127.0f);
    }
}

void Processor::takePendingKernel() noexcept {
    // While the main thread has not yet collected the retired kernel no new one is taken, so the
    // audio thread never has to free a kernel itself.
    if (m_retiredKernel.load(std::memory_order_acquire) != nullptr) {
        return;
    }
    // A plain load first: the exchange is a locked instruction, and most frames find nothing pending.
    if (m_pendingKernel.load(std::memory_order_relaxed) == nullptr) {
        return;
    }
    AudioKernel* next = m_pendingKernel.exchange(nullptr, std::memory_order_acq_rel);
    if (next == nullptr) {
        return;
    }
    m_retiredKernel.store(m_currentKernel, std::memory_order_release);
    m_currentKernel = next;
    // Smoothing keeps a change from clicking; before the first kernel nothing has sounded that a
    // jump could click against. Gliding there from zero instead would start every level in decibels
    // at full scale (the send returns, the tile gains) for the first fraction of a second, over the
    // first steps of a loop that plays from the start.
    if (m_kernelGeneration == 0) {
        std::memcpy(m_smoothed.data(), next->smoothed.data(), kNumSmoothedGlobals * sizeof(float));
        std::memcpy(m_smoothed.data() + kNumSmoothedGlobals, next->smoothed.data() + kSpareOffset,
                    4 * sizeof(float));
        m_bank.jumpTo(next->smoothed.data() + tileSmoothedOffset(0));
    } else {
        m_bank.setTargets(next->smoothed.data() + tileSmoothedOffset(0));
    }
    ++m_kernelGeneration;
    m_smoothingSettled = false;
}

bool Processor::smooth(const AudioKernel& kernel) noexcept {
    m_bank.smooth();
    // Once a frame changed nothing, the next one cannot either until the targets or the increments
    // change: a new kernel or new increments clear the flag.
    if (m_smoothingSettled) {
        return false;
    }
    stepGlobals(kernel);
    return true;
}

void Processor::stepGlobals(const AudioKernel& kernel) noexcept {
    // Four values at a time; vector extensions keep it portable between x86 and ARM.
    using V4 = float __attribute__((vector_size(16)));
    static_assert(kNumSmoothedOthers % 4 == 0 && kNumSmoothedGlobals % 4 == 0);
    alignas(16) std::array<float, kNumSmoothedOthers> targets;
    std::memcpy(targets.data(), kernel.smoothed.data(), kNumSmoothedGlobals * sizeof(float));
    std::memcpy(targets.data() + kNumSmoothedGlobals, kernel.smoothed.data() + kSpareOffset, 4 * sizeof(float));
    MaskOf<V4> moved{};
    for (std::size_t i = 0; i < kNumSmoothedOthers; i += 4) {
        V4 c, t, inc;
        std::memcpy(&c, m_smoothed.data() + i, sizeof c);
        std::memcpy(&t, targets.data() + i, sizeof t);
        std::memcpy(&inc, m_increments.data() + i, sizeof inc);
        const V4 next = smoothingStep(c, t, inc);
        moved |= next != c;
        std::memcpy(m_smoothed.data() + i, &next, sizeof next);
    }
    m_smoothingSettled = !anyLane(moved);
}

void Processor::applyGlobals() noexcept {
    const auto global = [this](G entry) { return m_smoothed[index(entry)]; };
    m_mainVolume.get(global(G::mainVolume));
    m_prelistenVolume.get(global(G::prelistenVolume));
    m_prelistenMix.get(global(G::prelistenMix));
    m_reverbGain = m_reverbReturn.get(global(G::reverbReturn)) * global(G::reverbOn);
    m_delayGain = m_delayReturn.get(global(G::delayReturn)) * global(G::delayOn);
    const float roomSize = global(G::reverbRoomSize);
    m_reverb.set((2.0f - roomSize) * roomSize, global(G::reverbChorus), 0.0f,
                 global(G::reverbPreDelay) * 9600.0f, global(G::reverbColor));
    m_delay.set(global(G::delayFeedback), global(G::delayCrossFeedback), global(G::delayTimeLeft),
                global(G::delayTimeRight), global(G::delayHiCut));
}

void Processor::raiseMeters() noexcept {
    const auto pair = [this](std::size_t vector, std::size_t lane) {
        return Samples::StereoFrame{m_meterPeaks[vector][lane], m_meterPeaks[vector][lane + 1]};
    };
    m_uiInfo.mainLevel.raise(pair(0, 0));
    m_uiInfo.headphoneLevel.raise(pair(0, 2));
    m_uiInfo.lineInLevel.raise(pair(1, 0));
    m_uiInfo.microphoneLevel.raise(m_meterPeaks[1][2]);
    m_uiInfo.guitarLevel.raise(m_meterPeaks[1][3]);
    m_uiInfo.recordingSourceLevel.raise(pair(2, 0));
    m_uiInfo.reverbInputLevel.raise(pair(2, 2));
    m_uiInfo.reverbOutputLevel.raise(pair(3, 0));
    m_uiInfo.delayInputLevel.raise(pair(3, 2));
    m_uiInfo.delayOutputLevel.raise(pair(4, 0));
    for (MeterLanes& peaks : m_meterPeaks) {
        peaks = MeterLanes{};
    }
}

void Processor::followClock(std::int64_t phase, std::int64_t loopLength,
                            std::optional<std::uint64_t> clockPulse, std::int64_t gap) noexcept {
    if (clockPulse) {
        const auto target = static_cast<std::int64_t>(*clockPulse % 384) * loopLength / 384;
        const std::int64_t e = target - phase;
        std::int64_t error = e;
        if (std::llabs(e + loopLength) < std::llabs(error)) {
            error = e + loopLength;
        }
        if (std::llabs(e - loopLength) < std::llabs(error)) {
            error = e - loopLength;
        }
        m_clockFollowRate = static_cast<float>(error * 384) / static_cast<float>(loopLength);
        m_clockFollowPhase = 0.0f;
        m_clockFollowRemaining = error;
    }
    if (m_clockFollowRemaining == 0) {
        m_clockFollowRate = 0.0f;
        return;
    }
    m_clockFollowPhase += m_clockFollowRate;
    if (gap <= 0) {
        return;  // never move the position across a frame in which a tile starts a sound
    }
    if (m_clockFollowPhase > 1.0f) {
        m_position += 1;  // skip a frame
        m_clockFollowPhase -= 1.0f;
        --m_clockFollowRemaining;
    } else if (m_clockFollowPhase < -1.0f) {
        m_position -= 1;  // repeat a frame
        m_clockFollowPhase += 1.0f;
        ++m_clockFollowRemaining;
    }
}

OutFrame Processor::doAudio(const InFrame& in, std::int64_t bufferFrames,
                            std::optional<std::uint64_t> clockPulse) noexcept {
    const DenormalGuard denormalGuard;

    // 1. Kernel hand-over.
    takePendingKernel();
    AudioKernel& kernel = *m_currentKernel;

    // 2. Inputs.
    const InputLanes inputs =
        m_inputFilter.apply(InputLanes{in.lineLeft, in.lineRight, in.microphone, in.guitar});
    const Samples::StereoFrame line{inputs[0], inputs[1]};
    const float microphone = inputs[2];
    const float guitar = inputs[3];

    // 3. Smoothing. What the globals set (gains, the effects' settings) is taken only when they may
    // have moved.
    if (smooth(kernel)) {
        applyGlobals();
    }

    // 4. Loop length change keeps the phase within the loop.
    const std::int64_t L = kernel.loopLength;
    if (m_previousLoopLength != 0 && m_previousLoopLength != L) {
        m_position = static_cast<std::int64_t>(
            std::trunc(static_cast<double>(m_position) / static_cast<double>(m_previousLoopLength) *
                       static_cast<double>(L)));
    }
    m_previousLoopLength = L;

    // 5. MIDI clock out, at the position the previous frame left.
    if (L > 0 && !kernel.clockOutPositions.empty() &&
        kernel.clockOutPositions.count(floorMod(m_position, L)) != 0) {
        if (Midi::Sync* sync = m_dependencies.getSync()) {
            sync->sendSync();
        }
    }

    // 6. Tap re-phase, once per stamp.
    if (kernel.firstTap && *kernel.firstTap != m_lastFirstTap) {
        m_lastFirstTap = *kernel.firstTap;
        kernel.firstTap.reset();
        const std::int64_t d = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now() - m_lastFirstTap)
                                   .count();
        m_position =
            d < -999 ? 0
                     : static_cast<std::int64_t>(static_cast<std::uint64_t>(d / 1000) * 48000u / 1000000u);
    }

    // 7. Transport.
    if (!kernel.running) {
        m_position = 0;
    }

    // 8. Phase.
    const std::int64_t p = L > 0 ? floorMod(m_position, L) : 0;
    {
        const std::int64_t shown = m_position - bufferFrames;
        m_uiInfo.sequencerPosition.store({shown > 0 ? shown : 0, L > 0 ? L : 1});
    }

    // 9. Tiles.
    MixBuses buses;
    buses.inputs = {line.left, line.right, guitar, microphone};
    const std::size_t numTiles = std::min(m_tiles.size(), kernel.tiles.size());
    const std::int64_t nearest =
        m_bank.play(m_tiles.data(), numTiles,
                    {*this, buses, kernel.tiles.data(), m_position, kernel.running, m_uiInfo.tiles.data()},
                    nullptr);
    // The free frames before the nearest trigger, at most 2.
    const std::int64_t free = (nearest > 1 ? nearest : 1) - 1;
    const std::int64_t gap = free < 2 ? free : 2;

    // 10. Gains.
    const float mainVolume = m_mainVolume.factor;
    const float prelistenVolume = m_prelistenVolume.factor;
    const float prelistenMix = m_prelistenMix.factor;

    // 11. Prelisten and monitoring. P is what the Pre recording source takes, H what the headphones hear.
    const bool monitoring = (kernel.monitoring || ::Recorder::isRecording(kernel.recordingTarget)) &&
                            kernel.recordingSource != Core::RecordingSource::Pre;
    Samples::StereoFrame P = buses.prelisten;
    Samples::StereoFrame H{};
    bool hUsesP = !monitoring;
    const auto publishRequest = [this, &kernel] {
        m_uiInfo.prelistenStartedAt.store(kernel.prelistenRequestedAt, std::memory_order_relaxed);
    };
    if (const auto* pipeline = std::get_if<std::shared_ptr<PrelistenPipeline>>(&kernel.prelisten)) {
        if (!*pipeline) {
            H = m_liveInputRecorder.getLastRecorded();
        } else {
            if (kernel.prelistenRequestedAt != m_lastPrelistenRequest) {
                m_lastPrelistenRequest = kernel.prelistenRequestedAt;
                m_uiInfo.prelistenPosition.store(0, std::memory_order_relaxed);
            }
            publishRequest();
            Samples::StereoFrame taken{};
            if (!(*pipeline)->empty()) {
                taken = (*pipeline)->pop();
                m_uiInfo.prelistenPosition.store(
                    m_uiInfo.prelistenPosition.load(std::memory_order_relaxed) + 1,
                    std::memory_order_relaxed);
                P.left += taken.left;
                P.right += taken.right;
            }
            const bool playing = !(*pipeline)->finished();
            m_uiInfo.prelistenPlaying.store(playing, std::memory_order_relaxed);
            H = playing ? taken : m_liveInputRecorder.getLastRecorded();
        }
    } else if (const auto* address = std::get_if<Core::Address>(&kernel.prelisten)) {
        // An address that names no tile of this kernel plays nothing.
        const bool valid = address->hasTile() && *address->tile < numTiles;
        if (valid) {
            const std::size_t tile = *address->tile;
            if (kernel.prelistenRequestedAt != m_lastPrelistenRequest) {
                m_lastPrelistenRequest = kernel.prelistenRequestedAt;
                m_prelistenTile.triggerPrelisten(kernel.tiles[tile]);
            }
            MixBuses privateBuses;
            privateBuses.inputs = buses.inputs;
            float smoothed[kNumSmoothedPerTile];
            m_bank.getSmoothed(tile, smoothed);
            m_prelistenTile.doAudio({*this, privateBuses, smoothed, kernel.tiles[tile], m_position, false,
                                     true, nullptr});
            P.left += privateBuses.main.left;
            P.right += privateBuses.main.right;
        }
        m_uiInfo.prelistenPlaying.store(false, std::memory_order_relaxed);
        publishRequest();
        H = m_liveInputRecorder.getLastRecorded();
    } else {
        m_uiInfo.prelistenPlaying.store(false, std::memory_order_relaxed);
        publishRequest();
        H = m_liveInputRecorder.getLastRecorded();
    }
    if (hUsesP) {
        H = P;
    }

    // 12. Reverb.
    m_reverb.apply(denormalGuard, buses.reverbSend.left, buses.reverbSend.right, 1.0f, 0.5f, 0.0f, 1.0f);
    const float reverbGain = m_reverbGain;
    const Samples::StereoFrame reverbReturn{reverbGain * m_reverb.getOutput().left,
                                            reverbGain * m_reverb.getOutput().right};

    // 13. Delay.
    m_delay.apply(denormalGuard, buses.delaySend.left, buses.delaySend.right);
    const float delayGain = m_delayGain;
    const Samples::StereoFrame delayReturn{delayGain * m_delay.getOutput().left,
                                           delayGain * m_delay.getOutput().right};

    // 14. Mix.
    const Samples::StereoFrame mix{clampMix(buses.main.left + reverbReturn.left + delayReturn.left),
                                   clampMix(buses.main.right + reverbReturn.right + delayReturn.right)};

    // 15. Ring: the frame first, then the count that covers it.
    m_ring.frames[m_ringIndex] = mix;
    if (++m_ringIndex == OutputRing::kFrames) {
        m_ringIndex = 0;
    }
    m_ring.writeCount.store(m_ring.writeCount.load(std::memory_order_relaxed) + 1, std::memory_order_release);

    // 16, 17. Advance and follow an external clock.
    m_position += 1;
    if (kernel.clockSyncClient && L > 0) {
        followClock(p, L, clockPulse, gap);
    }

    // 18. Live-input recorder.
    m_liveInputRecorder.push({line, mix, P, buses.selection, guitar, microphone}, kernel.recordingTarget,
                             {kernel.recordingSource, p, L, bufferFrames, kernel.running});

    // 19. Outputs (not clamped again: a main volume above 0 dB may exceed full scale).
    const OutFrame out{mainVolume * mix.left, mainVolume * mix.right,
                       prelistenVolume * (prelistenMix * mix.left + H.left),
                       prelistenVolume * (prelistenMix * mix.right + H.right)};

    // 20. Meters: the peaks gather in lanes and are raised every few frames (see raiseMeters).
    const MeterLanes lanes[kMeterVectors] = {
        {out.mainLeft, out.mainRight, out.headphoneLeft, out.headphoneRight},
        inputs,  // line left, line right, microphone, guitar
        {m_liveInputRecorder.getLastRecorded().left, m_liveInputRecorder.getLastRecorded().right,
         buses.reverbSend.left, buses.reverbSend.right},
        {reverbReturn.left, reverbReturn.right, buses.delaySend.left, buses.delaySend.right},
        {delayReturn.left, delayReturn.right, 0.0f, 0.0f}};
    for (std::size_t i = 0; i < kMeterVectors; ++i) {
        // A value that is not a number raises nothing, as a cell's own raise would not.
        m_meterPeaks[i] = greaterOf(absolute(lanes[i]), m_meterPeaks[i]);
    }
    if (--m_framesUntilMeters == 0) {
        m_framesUntilMeters = TileBank::kMeterFrames;
        raiseMeters();
    }

    return out;
}

}  // namespace Dsp
