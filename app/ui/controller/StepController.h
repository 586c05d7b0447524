#pragma once

#include "core/Address.h"
#include "core/Types.h"
#include "reactive/Var.h"
#include "ui/controller/ControlTable.h"

#include <cstdint>

class Dependencies;

namespace Ui {
// What the 64 step buttons do and the small state of step editing: set or select steps, the bar
// mirror of step toggles, the mirror modes of step selections, the selection commands and the
// step-parameter overlay. Every step value and selection lives in the core. Main thread only.
class StepController {
public:
    // Any other non-zero value counts as every 16 steps.
    enum class MirrorMode : std::uint32_t {
        None,
        Every4,
        Every8,
        Every16,
    };

    enum class Direction {
        Down,  // towards lower step numbers
        Up,
    };

    explicit StepController(Dependencies& dependencies);

    // On the Steps page a press selects steps of the edited tile, elsewhere it toggles the step.
    void onStepButtonEvent(unsigned char step, ButtonEvent event);
    // Flips the step in every selected tile, each from its own state, on all four bars when the
    // bar mirror is on.
    void toggleStep(unsigned char step);

    void toggleMirror();
    bool getMirror() const;

    // True while the Steps page is selected.
    bool isInStepSelectionMode() const;
    MirrorMode getStepSelectionMirrorMode() const;
    // Choosing the current mode again turns mirroring off.
    void toggleStepSelectionMirrorMode(MirrorMode mode);

    void clearStepSelections();
    void selectAllSteps();
    void invertStepSelection();
    // Moves every selected step by one, wrapping; not limited to the set steps.
    void rotateStepSelection(Direction direction);

    void toggleOverlay();
    bool isOverlayOpen() const;
    bool isOverlayVisible() const;

    void setDisplayedParam(Core::StepParameterId id);
    Core::StepParameterId getDisplayedParam() const;

    // The 0..1 fraction the overlay's bars draw and edit.
    float paramDefaultFraction(Core::StepParameterId id) const;
    static bool isParamBidirectional(Core::StepParameterId id);
    float stepParamFraction(Core::Address tile, unsigned char step, Core::StepParameterId id) const;
    void setStepParamFraction(Core::Address tile, unsigned char step, Core::StepParameterId id,
                              float fraction);

    Core::Address getEditedTile() const;

private:
    Dependencies& m_dependencies;
    Reactive::Var<bool> m_mirror{false};
    Reactive::Var<MirrorMode> m_selectionMirrorMode{MirrorMode::None};
    Reactive::Var<bool> m_overlayOpen{false};
    Reactive::Var<Core::StepParameterId> m_displayedParam{Core::StepParameterId::DelaySend};
};
}  // namespace Ui
