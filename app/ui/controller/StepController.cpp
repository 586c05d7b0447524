/*
 * Turns step button presses into edits of the core's step data, and converts step parameters to
 * and from 0..1 fractions for the overlay. A press takes one of two paths, chosen by the page
 * shown at that moment: it flips the step in the selected tiles, or it changes the step selection
 * of the edited tile. Steps and selections are read from the core for each action and written
 * straight back, so no copy here can go stale. Only the mirror settings, the overlay flag and the
 * displayed parameter are kept in this object, as reactive values.
 */
#include "ui/controller/StepController.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "ui/controller/Controller.h"

#include <algorithm>
#include <bitset>
#include <cmath>

namespace Ui {
namespace {
constexpr unsigned c_numSteps = Core::NumSteps;
constexpr unsigned c_barLength = 16;

// None also lands in the default and would give 16, so the caller has to handle None before asking
// for a distance.
unsigned mirrorDistance(StepController::MirrorMode mode) {
    switch (mode) {
        case StepController::MirrorMode::Every4:
            return 4;
        case StepController::MirrorMode::Every8:
            return 8;
        default:
            return 16;
    }
}

bool readIsSet(Core::Api::Interface& core, Core::Address tile, unsigned char step) {
    return std::get<bool>(core.getParameter(tile, step, Core::StepParameterId::IsSet));
}
}  // namespace

StepController::StepController(Dependencies& dependencies) : m_dependencies(dependencies) {}

void StepController::onStepButtonEvent(unsigned char step, ButtonEvent event) {
    // Only the press acts; reacting to other events as well could flip the step a second time.
    if (event != ButtonEvent::Press)
        return;
    if (!isInStepSelectionMode()) {
        toggleStep(step);
        return;
    }
    auto& core = *m_dependencies.getCoreApi();
    const Core::Address tile = getEditedTile();
    // An unset step cannot be selected. Leaving here also keeps a press on it from changing its
    // mirror images.
    if (!readIsSet(core, tile, step))
        return;
    std::bitset<64> selection = core.getSelectedSteps(tile);
    const bool wasSelected = selection.test(step);
    const MirrorMode mode = m_selectionMirrorMode.get();
    if (mode == MirrorMode::None) {
        selection.flip(step);
    } else {
        // Only the pressed step's state decides for all of its mirror images.
        const unsigned distance = mirrorDistance(mode);
        // The remainder finds the first image, so the loop covers those before the pressed step
        // too: step 6 with distance 4 starts at 2 and visits 2, 6, 10 up to 62.
        for (unsigned s = step % distance; s < c_numSteps; s += distance)
            selection.set(s, !wasSelected);
    }
    // Mirror images may fall on unset steps; the mask drops them, along with any unset step a
    // rotation had left selected.
    core.setSelectedSteps(tile, selection & core.getStepsThatAreSet(tile));
}

void StepController::toggleStep(unsigned char step) {
    auto& core = *m_dependencies.getCoreApi();
    const bool mirror = m_mirror.get();
    for (const Core::Address& tile : core.getSelectedTiles()) {
        // Read once per tile, before any write, so that all images get the same value even where
        // the bars differed.
        const bool value = !readIsSet(core, tile, step);
        core.setParameter(tile, step, Core::StepParameterId::IsSet, value);
        if (mirror) {
            // Step 37 gives 37 % 16 = 5, so steps 5, 21, 37 and 53 are written; the pressed step
            // simply gets its value again.
            for (unsigned s = step % c_barLength; s < c_numSteps; s += c_barLength)
                core.setParameter(tile, static_cast<unsigned char>(s), Core::StepParameterId::IsSet, value);
        }
    }
}

void StepController::toggleMirror() {
    m_mirror.set(!m_mirror.get());
}

bool StepController::getMirror() const {
    return m_mirror.get();
}

bool StepController::isInStepSelectionMode() const {
    return m_dependencies.getUiController()->getSelectedPage() == Page::Steps;
}

StepController::MirrorMode StepController::getStepSelectionMirrorMode() const {
    return m_selectionMirrorMode.get();
}

void StepController::toggleStepSelectionMirrorMode(MirrorMode mode) {
    m_selectionMirrorMode.set(m_selectionMirrorMode.get() == mode ? MirrorMode::None : mode);
}

void StepController::clearStepSelections() {
    m_dependencies.getCoreApi()->setSelectedSteps(getEditedTile(), {});
}

void StepController::selectAllSteps() {
    auto& core = *m_dependencies.getCoreApi();
    const Core::Address tile = getEditedTile();
    core.setSelectedSteps(tile, core.getStepsThatAreSet(tile));
}

void StepController::invertStepSelection() {
    auto& core = *m_dependencies.getCoreApi();
    const Core::Address tile = getEditedTile();
    // The inversion stays within the set steps: with 0, 4 and 8 set and 4 selected, the result is
    // 0 and 8.
    core.setSelectedSteps(tile, core.getStepsThatAreSet(tile) & ~core.getSelectedSteps(tile));
}

void StepController::rotateStepSelection(Direction direction) {
    auto& core = *m_dependencies.getCoreApi();
    const Core::Address tile = getEditedTile();
    const std::bitset<64> selection = core.getSelectedSteps(tile);
    // A bitset shift drops the bit pushed off the end, so the second shift brings it back at the
    // other side: Up moves step 63 to 0, Down moves step 0 to 63.
    const std::bitset<64> rotated = direction == Direction::Up ? (selection << 1) | (selection >> 63)
                                                               : (selection >> 1) | (selection << 63);
    core.setSelectedSteps(tile, rotated);
}

void StepController::toggleOverlay() {
    m_overlayOpen.set(!m_overlayOpen.get());
}

bool StepController::isOverlayOpen() const {
    return m_overlayOpen.get();
}

bool StepController::isOverlayVisible() const {
    // The page is read only while the overlay is open, so a closed overlay ignores page changes.
    return m_overlayOpen.get() && isInStepSelectionMode();
}

void StepController::setDisplayedParam(Core::StepParameterId id) {
    m_displayedParam.set(id);
}

Core::StepParameterId StepController::getDisplayedParam() const {
    return m_displayedParam.get();
}

// Fractions on the scale of stepParamFraction: 1/3 is note length value 7 of 21, and 0.5 is the
// zero of the parameters that range around it.
float StepController::paramDefaultFraction(Core::StepParameterId id) const {
    using Id = Core::StepParameterId;
    switch (id) {
        case Id::NoteLength:
            return 1.f / 3.f;
        case Id::Velocity:
            return 1.f;
        case Id::Pitch:
        case Id::Balance:
        case Id::Envelope:
        case Id::ReverbSend:
        case Id::DelaySend:
            return 0.5f;
        default:
            return 0.f;
    }
}

// These are the ids whose default fraction is 0.5; keep both lists in step.
bool StepController::isParamBidirectional(Core::StepParameterId id) {
    using Id = Core::StepParameterId;
    return id == Id::Pitch || id == Id::Balance || id == Id::Envelope || id == Id::ReverbSend ||
           id == Id::DelaySend;
}

float StepController::stepParamFraction(Core::Address tile, unsigned char step,
                                        Core::StepParameterId id) const {
    using Id = Core::StepParameterId;
    // IsSet holds a bool, on which the float read in the default case below would throw; ids past
    // the last parameter never reach the core.
    if (id == Id::IsSet || static_cast<unsigned>(id) >= Core::NumStepParameters)
        return 0.f;
    const Core::ParameterValue value = m_dependencies.getCoreApi()->getParameter(tile, step, id);
    switch (id) {
        case Id::NoteLength:
            return static_cast<float>(std::get<Core::NoteLength>(value)) / 21.f;
        case Id::NumHits:
            // Hits start at 1, so 1 maps to 0 and 16 to 1.
            return static_cast<float>(std::get<int>(value) - 1) / 15.f;
        case Id::Pitch:
            return (std::get<float>(value) + 2.f) / 4.f;
        case Id::Velocity:
            return std::get<float>(value);
        default:
            return (std::get<float>(value) + 1.f) / 2.f;
    }
}

// The inverse of stepParamFraction, so a changed range must be changed in both. Whole-number
// parameters snap to the nearest value: 0.5 for NumHits gives 8.5, rounds to 9 and reads back as
// 8/15.
void StepController::setStepParamFraction(Core::Address tile, unsigned char step, Core::StepParameterId id,
                                          float fraction) {
    using Id = Core::StepParameterId;
    const float f = std::clamp(fraction, 0.f, 1.f);
    Core::ParameterValue value;
    switch (id) {
        case Id::NoteLength:
            value = static_cast<Core::NoteLength>(std::lround(std::fma(21.f, f, 0.f)));
            break;
        case Id::NumHits:
            value = static_cast<int>(std::lround(std::fma(15.f, f, 1.f)));
            break;
        case Id::Pitch:
            value = std::fma(4.f, f, -2.f);
            break;
        case Id::Velocity:
            value = f;
            break;
        case Id::Balance:
        case Id::Envelope:
        case Id::ReverbSend:
        case Id::DelaySend:
            value = std::fma(2.f, f, -1.f);
            break;
        default:
            // Without a case there is no value to write, so the core is left untouched.
            return;
    }
    m_dependencies.getCoreApi()->setParameter(tile, step, id, value);
}

// The step selection commands work on this one tile, even when several are selected.
Core::Address StepController::getEditedTile() const {
    return m_dependencies.getUiController()->getFirstSelectedTile();
}
}  // namespace Ui
