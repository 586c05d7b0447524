#pragma once

#include "core/Address.h"
#include "ui/controller/ControlTable.h"

#include <bitset>
#include <cstdint>
#include <random>
#include <vector>

class Dependencies;

namespace Core {
// Bit i is step i of a tile; bar b covers steps 16(b-1) to 16(b-1)+15.
using StepSet = std::bitset<64>;

// The 71 patterns of the pattern wizard, each one 8-step pattern repeated: from no step through
// ever denser patterns to all steps (index 35) and back through their mirror images to no step.
std::vector<StepSet> buildWizardPatterns();
}  // namespace Core

namespace Ui {
// The pattern wizard of the Pattern page. Its choices are tile parameters of the core and its
// result is the is-set flag of each step; every operation acts on all selected tiles, the info
// texts describe the primary tile. Main thread only.
class PatternController {
public:
    using StepSet = Core::StepSet;

    // Seeded from the system's random device.
    explicit PatternController(Dependencies& dependencies);
    // A fixed seed, so the random patterns can be checked.
    PatternController(Dependencies& dependencies, std::uint32_t seed);

    // The wizard list, built once per process.
    static const std::vector<StepSet>& wizardPatterns();

    Core::Address primaryTile() const;
    StepSet readSteps(Core::Address tile) const;
    void writeSteps(Core::Address tile, const StepSet& steps);
    // Writes one bar (2 to 4) from a wizard entry, unrotated; index -1 writes nothing.
    void applyBar(Core::Address tile, int bar, int index);

    // The boolean is the knob's pressed flag; only the shuffle uses it (a coarser step).
    void incGlobal(int delta, bool pressed);
    void incBar2(int delta, bool pressed);
    void incBar3(int delta, bool pressed);
    void incBar4(int delta, bool pressed);
    void incRotation(int delta, bool pressed);
    void incShuffle(int delta, bool pressed);
    void incLength(int delta, bool pressed);

    // Sets the step nearest to the play position; never clears one.
    void tapRecord();
    void randomize();
    // All 64 steps, whatever the pattern length.
    void setAll();
    void clearAll();

    // One fair coin per step; advances the engine.
    StepSet randomPattern();

    KnobInfo globalInfo() const;
    KnobInfo bar2Info() const;
    KnobInfo bar3Info() const;
    KnobInfo bar4Info() const;
    KnobInfo rotationInfo() const;
    KnobInfo shuffleInfo() const;
    KnobInfo lengthInfo() const;

    // Step i of the result is step i - r of `steps` (wrapping), so a positive r moves steps later.
    static StepSet rotate(const StepSet& steps, int r);

private:
    void incBar(int bar, int delta);
    KnobInfo barInfo(int bar) const;

    Dependencies& m_dependencies;
    std::mt19937 m_random;
};
}  // namespace Ui
