#include "core/LoopPositionToStep.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "dsp/Timing.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Core {
LoopPositionToStep::LoopPositionToStep(Dependencies& dependencies)
    : m_dependencies(dependencies), m_grids(static_cast<size_t>(std::max(dependencies.numTiles, 0))) {
    for (uint32_t tile = 0; tile < m_grids.size(); ++tile)
        m_computations.add([this, tile] { computeGrid(tile); });
}

LoopPositionToStep::~LoopPositionToStep() = default;

void LoopPositionToStep::computeGrid(uint32_t tile) {
    auto& api = *m_dependencies.getCoreApi();
    const Address address(tile);
    const float tempo = std::get<float>(api.getParameter(GlobalParameterId::Tempo));
    const float nudge = std::get<float>(api.getParameter(GlobalParameterId::TempoNudge));
    const auto ratio =
        static_cast<int>(std::get<TempoRatios>(api.getParameter(address, TileParameterId::TempoRatio)));
    const int patternLength =
        std::clamp(std::get<int>(api.getParameter(address, TileParameterId::PatternLength)), 1,
                   static_cast<int>(NumSteps));

    Grid grid;
    // Every entry converts the running sum of ticks: adding up rounded frames of single steps would
    // let the grid drift away from the engine's own step positions.
    long ticks = 0;
    for (unsigned step = 0; step < NumSteps; ++step) {
        const auto noteLength = std::get<NoteLength>(
            api.getParameter(address, static_cast<unsigned char>(step), StepParameterId::NoteLength));
        ticks += Dsp::Timing::noteLengthTicks(static_cast<int>(noteLength));
        grid.stepEnds[step] = Dsp::Timing::ticksToFrames(ticks, tempo, nudge, ratio);
    }
    grid.patternLength = patternLength;
    grid.loopLength = std::max<int64_t>(grid.stepEnds[static_cast<size_t>(patternLength - 1)], 1);
    grid.framesPerLoop = Dsp::Timing::framesPerLoop(tempo, nudge);
    m_grids[tile].set(grid);
}

const LoopPositionToStep::Grid& LoopPositionToStep::gridOf(Address address) const {
    const auto index = address.index();
    if (index >= m_grids.size())
        throw std::out_of_range("tile index " + std::to_string(index) + " beyond the tile count");
    return m_grids[index].get();
}

int64_t LoopPositionToStep::toLoopPosition(const Grid& grid, Dsp::SequencerPosition position) {
    // 128 bits: the engine's position grows for as long as the transport runs, and the product
    // must not overflow however long that is.
    const __int128 scaled = position.loopLength == 0 ? 0
                                                     : static_cast<__int128>(grid.framesPerLoop) *
                                                           position.position / position.loopLength;
    const int64_t loopLength = std::max<int64_t>(grid.loopLength, 1);
    auto folded = static_cast<int64_t>(scaled % loopLength);
    // A position before the loop start still lies inside the pattern, never before its first step.
    if (folded < 0)
        folded += loopLength;
    return folded;
}

unsigned char LoopPositionToStep::stepAt(const Grid& grid, int64_t loopPosition) {
    // Only the pattern's own steps can play: when they all have zero length, none does, even if
    // steps after the pattern end have a length.
    const auto patternLength =
        static_cast<size_t>(std::clamp(grid.patternLength, 1, static_cast<int>(NumSteps)));
    const auto end = grid.stepEnds.begin() + patternLength;
    const auto found = std::upper_bound(grid.stepEnds.begin(), end, loopPosition);
    if (found == end)
        return c_noStep;
    return static_cast<unsigned char>(found - grid.stepEnds.begin());
}

unsigned char LoopPositionToStep::loopPositionToStep(Address address, Dsp::SequencerPosition position) const {
    const Grid& grid = gridOf(address);
    return stepAt(grid, toLoopPosition(grid, position));
}

unsigned char LoopPositionToStep::loopPositionToNearestStep(Address address,
                                                            Dsp::SequencerPosition position) const {
    const Grid& grid = gridOf(address);
    const int64_t x = toLoopPosition(grid, position);
    const unsigned char step = stepAt(grid, x);
    if (step == c_noStep)
        return c_noStep;
    const int64_t start = step == 0 ? 0 : grid.stepEnds[step - 1];
    const int64_t end = grid.stepEnds[step];
    if (end - x > x - start)
        return step;
    // The step that starts where this one ends: the next one, or after the pattern's last step the
    // one that plays at the loop start.
    return stepAt(grid, end % std::max<int64_t>(grid.loopLength, 1));
}
}  // namespace Core
