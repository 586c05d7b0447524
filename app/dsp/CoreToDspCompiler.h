#pragma once

#include "core/Address.h"
#include "core/Types.h"
#include "dsp/AudioKernel.h"
#include "reactive/Computations.h"
#include "reactive/Var.h"

#include <memory>

class Dependencies;

namespace Core {

namespace Api {
class Interface;
}

// Stores one entry of a tile's block of smoothed targets, given the block's first entry.
inline void set(float* block, Dsp::SmoothedPerTile entry, float value) {
    block[Dsp::index(entry)] = value;
}

// Turns the reactive core model into audio kernels. It owns one kernel and keeps it current section
// by section: every section is written by its own computation, which re-runs only when a value it
// read changes, so turning one knob re-translates only what depends on it (one tile's low-pass, say).
// After every section run the change signal rises; whoever observes it copies the kernel once per
// main-loop turn with buildDspKernel. Main thread only.
class CoreToDspCompiler {
public:
    explicit CoreToDspCompiler(Dependencies& dependencies);
    ~CoreToDspCompiler();
    CoreToDspCompiler(const CoreToDspCompiler&) = delete;
    CoreToDspCompiler& operator=(const CoreToDspCompiler&) = delete;

    // Makes the running computation depend on every later section run.
    void observeKernelChanges() const;

    // A heap copy of the current kernel for the audio thread or a bounce; the caller owns it.
    Dsp::AudioKernel* buildDspKernel() const;
    // The same, assigned over a kernel the engine is done with (null: a fresh copy): a knob turn
    // changes a level, and allocating every tile's triggers anew at each turn would cost the main
    // thread more than the turn.
    Dsp::AudioKernel* buildDspKernel(std::unique_ptr<Dsp::AudioKernel> spare) const;

    // The compiler's own kernel, for inspection.
    const Dsp::AudioKernel& getKernel() const { return m_kernel; }
    // Section runs so far, read without recording a dependency.
    int getKernelChangeCount() const;

    // Tempo and frame arithmetic (48 000 frames per second, 24 ticks per sixteenth step).
    static long noteLengthTicks(NoteLength noteLength);
    static long framesPerStep(float tempo, float tempoFactor);
    static long framesPerLoop(float tempo, float tempoFactor);
    static long ticksToFrames(long ticks, float tempo, float tempoFactor, TempoRatios ratio);
    static double framesPer16th(float tempo, float tempoFactor, TempoRatios ratio);
    static bool isClockSyncClient(Api::Interface& api);

    // Longest delay time the delay line can play, in frames.
    static constexpr float maxDelayFrames() { return 4194300.0f; }

    // Global sections.
    void translateTransport(Dsp::AudioKernel* kernel) const;
    void translateMainVolumes(Dsp::AudioKernel* kernel) const;
    void translateReverb(Dsp::AudioKernel* kernel) const;
    void translateDelay(Dsp::AudioKernel* kernel) const;
    void translateSequencerClock(Dsp::AudioKernel* kernel) const;
    void translateRecordingSource(Dsp::AudioKernel* kernel) const;
    void translatePrelisten(Dsp::AudioKernel* kernel) const;

    // Per-tile sections writing the tile record.
    void translateTileAudioSource(Dsp::AudioKernel::Tile& tile, const Address& address) const;
    void translateTileSequencer(Dsp::AudioKernel::Tile& tile, const Address& address) const;
    void translateTileEnvelope(Dsp::AudioKernel::Tile& tile, const Address& address) const;
    void translateTileFlags(Dsp::AudioKernel::Tile& tile, const Address& address) const;
    void translateTileBitReduction(Dsp::AudioKernel::Tile& tile, const Address& address) const;

    // Per-tile sections writing the tile's block of smoothed targets (`block` is its first entry).
    void translateTileLevels(float* block, const Address& address) const;
    void translateTileRouting(float* block, const Address& address) const;
    void translateTileXFades(float* block, const Address& address) const;
    void translateTileHpFilter(float* block, const Address& address) const;
    void translateTileLpFilter(float* block, const Address& address) const;
    void translateTilePeakFilter(float* block, const Address& address) const;
    void translateTileShaper(float* block, const Address& address) const;

    // Room before a step in steps: how far a hit's pre-roll may reach back before it would cut into
    // the previous set step.
    double getFreeStepsLeftTo(const Address& address, int step, int length) const;

private:
    void init();
    void raiseKernelChanges();
    Api::Interface& api() const;

    Dependencies& m_dependencies;
    Dsp::AudioKernel m_kernel;
    Reactive::Computations m_computations;
    Reactive::Var<int> m_kernelChanges{0};
};

}  // namespace Core
