#pragma once

#include "core/Address.h"
#include "core/Types.h"
#include "dsp/processor/Frames.h"
#include "reactive/Reactive.h"

#include <array>
#include <cstdint>
#include <vector>

class Dependencies;

namespace Core {
// Maps the engine's sequencer position to the step each tile plays. Steps have lengths of their
// own and a tile runs at its own tempo ratio and pattern length, so every tile keeps a grid of its
// step boundaries, rebuilt by a computation of its own only when an input of that tile (or the
// global tempo) changes; the lookups are then halving searches. Main thread only.
class LoopPositionToStep {
public:
    // Step boundaries of one tile in frames at 48 000 per second, counted from the pattern start.
    struct Grid {
        // Entry i is the frame at which step i ends; non-decreasing, a zero-length step ends where the
        // one before it ends.
        std::array<int64_t, NumSteps> stepEnds{};
        // The end of the last pattern step; at least 1.
        int64_t loopLength = 1;
        // The whole 64-sixteenth sequencer loop at the global tempo; scales engine positions.
        int64_t framesPerLoop = 1;
        // How many of the steps the pattern plays (1 to 64); only those are ever looked up.
        int patternLength = static_cast<int>(NumSteps);

        bool operator==(const Grid&) const = default;
    };

    // The step lookups answer this when no step plays.
    static constexpr unsigned char c_noStep = NumSteps;

    // Builds one grid per tile of the graph's tile count; all are current when this returns.
    explicit LoopPositionToStep(Dependencies& dependencies);
    ~LoopPositionToStep();

    LoopPositionToStep(const LoopPositionToStep&) = delete;
    LoopPositionToStep& operator=(const LoopPositionToStep&) = delete;

    // The step playing at the position; c_noStep when every step has zero length. Steps of zero
    // length are never returned. Reads the tile's grid reactively.
    unsigned char loopPositionToStep(Address address, Dsp::SequencerPosition position) const;

    // The step whose start lies nearest to the position, the later one when exactly half-way;
    // after the pattern's last step that is the step that starts the loop. c_noStep as above.
    unsigned char loopPositionToNearestStep(Address address, Dsp::SequencerPosition position) const;

    // The tile's grid, read reactively. std::bad_optional_access without a tile,
    // std::out_of_range beyond the tile count.
    const Grid& gridOf(Address address) const;

    // The position folded into the tile's pattern loop: 0 up to loopLength - 1.
    static int64_t toLoopPosition(const Grid& grid, Dsp::SequencerPosition position);

    // The grid arithmetic itself, without reactive reads.
    static unsigned char stepAt(const Grid& grid, int64_t loopPosition);

private:
    void computeGrid(uint32_t tile);

    Dependencies& m_dependencies;
    std::vector<Reactive::Var<Grid>> m_grids;
    // Declared last: the grid computations write m_grids and must go first.
    Reactive::Computations m_computations;
};
}  // namespace Core
