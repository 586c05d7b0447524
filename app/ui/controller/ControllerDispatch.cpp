// Turning the board's events into actions: the mapping of the selected page, the disabled rules,
// the knob push-button logic and the recently-used marks.
#include "Dependencies.h"
#include "core/Api.h"
#include "ui/controller/Controller.h"
#include "ui/controller/StepController.h"

namespace Ui {
namespace {
// Handled apart from the other navigation buttons: its press only arms the held state, and the
// choice between page selection and modifier falls at release.
constexpr unsigned c_davuvuvaButton = 69;

// Half-open range of c_numKnobs buttons, one per knob; subtracting c_firstKnobButton from the
// number gives the knob's index.
bool isKnobButton(unsigned b) {
    return b >= c_firstKnobButton && b < c_firstKnobButton + c_numKnobs;
}

// The three live sources carry no stored sample, so a tile that plays one of them disables the
// controls marked as needing a sample.
bool isLiveInput(const Core::SampleSource& source) {
    return std::holds_alternative<Core::GuitarLiveInput>(source) ||
           std::holds_alternative<Core::MicrophoneLiveInput>(source) ||
           std::holds_alternative<Core::LineInLiveInput>(source);
}
}  // namespace

// Order matters: page entries are bound first and navigation last, so on a shared button the
// navigation's press handler replaces the one from the page. A page without a definition still
// gets its navigation.
Controller::Mapping Controller::createMapping(Page page) {
    Mapping mapping;
    if (const PageDef* def = pageDef(page))
        for (const Entry& entry : def->validEntries())
            buildMappingForEntry(mapping, entry);
    buildNavigation(mapping);
    return mapping;
}

void Controller::buildMappingForEntry(Mapping& mapping, const Entry& entry) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ParamKnob>) {
                // Copied out of the entry because the handlers run long after this call has
                // returned; a reference captured here would tie them to the entry's lifetime.
                const ParameterId id = e.parameter;
                const bool inPixels = e.inPixels;
                if (paramHasDefault(id)) {
                    // A click obeys the parameter's disabled rule like a turn: following MIDI clock,
                    // a click on the tempo knob must not reset the tempo.
                    mapping.click[e.knob] = [this, id] {
                        if (!paramDisabled(id))
                            resetParam(id);
                    };
                }
                mapping.turn[e.knob] = [this, id, inPixels](int d) { incParam(id, d, false, inPixels); };
                // Without this second binding a turn of the held knob does nothing, since onErpInc
                // does not fall back to the plain turn.
                if (paramHasAcceleration(id))
                    mapping.turnWhilePressed[e.knob] = [this, id, inPixels](int d) {
                        incParam(id, d, true, inPixels);
                    };
            } else if constexpr (std::is_same_v<E, ParamToggle>) {
                const ParameterId id = e.parameter;
                mapping.press[e.button] = [this, id] { toggleParam(id); };
            } else if constexpr (std::is_same_v<E, InvokeButton>) {
                const ButtonAction action = e.action;
                // Any event other than Press binds to release. Such a handler runs only if the
                // button's press went through, because onSoftButtonEvent picks it up at press
                // time.
                auto& handlers = e.event == ButtonEvent::Press ? mapping.press : mapping.release;
                handlers[e.button] = [this, action] { action(*this); };
            } else if constexpr (std::is_same_v<E, InvokeKnobClick>) {
                const ButtonAction action = e.action;
                mapping.click[e.knob] = [this, action] { action(*this); };
            } else {
                // The last branch takes every alternative not named above, so a new kind of entry
                // needs its own branch before this one. The flag passed to the action tells it
                // whether the knob is held.
                const RotateAction action = e.action;
                mapping.turn[e.knob] = [this, action](int d) { action(*this, d, false); };
                if (e.alsoWhilePressed)
                    mapping.turnWhilePressed[e.knob] = [this, action](int d) { action(*this, d, true); };
            }
        },
        entry);
}

void Controller::buildNavigation(Mapping& mapping) {
    for (const ToolboxDef& box : allToolboxes()) {
        if (!box.navigationButton)
            continue;
        // The handler keeps this pointer, so the toolbox definitions must outlive the mapping.
        const ToolboxDef* toolbox = &box;
        mapping.press[*box.navigationButton] = [this, toolbox] { selectGroup(*toolbox); };
    }
    // Must follow the loop: it replaces the press handler the loop may have bound to button 69,
    // which would otherwise change the page at once on press.
    buildSpecialNavigationForDavuvuva(mapping);
}

void Controller::buildSpecialNavigationForDavuvuva(Mapping& mapping) {
    mapping.press[button(c_davuvuvaButton)] = [this] {
        m_davuvuvaHeld = true;
        m_davuvuvaTouched = false;
    };
    // A plain press and release selects the toolbox. If a tile was touched in between,
    // setDavuvuvaTouched has set the flag and the page stays as it is.
    mapping.release[button(c_davuvuvaButton)] = [this] {
        // Held while tiles were touched, the button was a modifier for those touches.
        if (m_davuvuvaHeld && m_davuvuvaTouched) {
            m_davuvuvaHeld = false;
            return;
        }
        for (const ToolboxDef& box : allToolboxes())
            if (box.navigationButton == button(c_davuvuvaButton))
                selectGroup(box);
        m_davuvuvaHeld = false;
    };
}

// Looks the control up in the selected page's definition rather than in m_mapping, and calls f for
// each matching entry in page order. If nothing matches, f is not called and the caller's default
// stands.
void Controller::forCurrentEntryAt(std::variant<Knob, SoftButton> control,
                                   const std::function<void(const Entry&)>& f) const {
    const PageDef* def = pageDef(getSelectedPage());
    if (!def)
        return;
    for (const Entry& entry : def->validEntries())
        if (controlOf(entry) == control)
            f(entry);
}

// A click needs a recorded press, no turn since then and the same page still selected. Pressing a
// knob on one page and releasing it on another therefore triggers nothing.
bool Controller::isClick(const std::optional<KnobPress>& press) const {
    return press && !press->turned && press->page == getSelectedPage();
}

void Controller::handleKnobButtonRelease(Knob k) {
    auto& press = m_knobPresses[static_cast<std::size_t>(k)];
    if (!press)
        return;
    // Decided before the reset, because press refers to the stored record that the reset empties.
    const bool click = isClick(press);
    press.reset();
    if (!click)
        return;
    if (const auto it = m_mapping.click.find(k); it != m_mapping.click.end())
        it->second();
}

void Controller::onErpInc(Knob k, int delta) {
    if (static_cast<unsigned>(k) >= c_numKnobs)
        return;
    // Marked before the disabled check, so turning a disabled control also counts as using it.
    m_lruControls.markUsed(k);
    bool disabled = false;
    forCurrentEntryAt(k, [&](const Entry& entry) { disabled = isDisabled(entry); });
    if (disabled)
        return;
    Reactive::Deferrer scope;
    auto& press = m_knobPresses[static_cast<std::size_t>(k)];
    // Set even if the page binds nothing to a held turn, so any enabled turn while pressed cancels
    // the click.
    if (press)
        press->turned = true;
    if (m_pressed[c_firstKnobButton + static_cast<unsigned>(k)].get()) {
        // A held knob never falls back to the plain turn.
        if (const auto it = m_mapping.turnWhilePressed.find(k); it != m_mapping.turnWhilePressed.end())
            it->second(delta);
    } else if (const auto it = m_mapping.turn.find(k); it != m_mapping.turn.end()) {
        it->second(delta);
    }
}

void Controller::onSoftButtonEvent(SoftButton b, ButtonEvent event) {
    const auto number = static_cast<unsigned>(b);
    if (number < c_firstSoftButton || number > c_lastSoftButton)
        return;
    m_lruControls.markUsed(b);
    // One slot per soft button, counted from the first: button 69 uses slot 69 - 64 = 5. The range
    // check above keeps the index valid.
    auto& pendingRelease = m_pendingReleases[number - c_firstSoftButton];
    if (event != ButtonEvent::Press) {
        // A release ends what its press began, whatever happened in between: a disabled control
        // or another page must not leave the button pressed, a mode armed or the tempo nudged.
        Reactive::Deferrer scope;
        m_pressed[number].set(false);
        if (event != ButtonEvent::Release)
            return;
        // Moving from an optional leaves it engaged, hence the explicit reset. An engaged slot
        // with an empty function means the press went through but had no release handler; a
        // disengaged one means there is no press to end.
        if (auto handler = std::move(pendingRelease)) {
            pendingRelease.reset();
            if (*handler)
                (*handler)();
        }
        if (isKnobButton(number))
            handleKnobButtonRelease(knob(number - c_firstKnobButton));
        return;
    }
    // A disabled press returns before any state is stored, so its later release finds no handler
    // to run.
    bool disabled = false;
    forCurrentEntryAt(b, [&](const Entry& entry) { disabled = isDisabled(entry); });
    if (disabled)
        return;
    Reactive::Deferrer scope;
    m_pressed[number].set(true);
    if (isKnobButton(number))
        m_knobPresses[number - c_firstKnobButton] = KnobPress{.page = getSelectedPage(), .turned = false};
    // Copied before the press handler runs, since that handler may select another page and the
    // mapping is rebuilt with it.
    const auto release = m_mapping.release.find(b);
    pendingRelease = release != m_mapping.release.end() ? release->second : std::function<void()>{};
    if (const auto it = m_mapping.press.find(b); it != m_mapping.press.end())
        it->second();
}

// Only a knob bound to a step parameter changes the overlay; for other entries the displayed
// parameter stays.
void Controller::selectDisplayedStepParam(Knob k) {
    forCurrentEntryAt(k, [&](const Entry& entry) {
        if (const auto* e = std::get_if<ParamKnob>(&entry))
            if (const auto* id = std::get_if<Core::StepParameterId>(&e->parameter))
                m_stepController->setDisplayedParam(*id);
    });
}

bool Controller::isDisabled(const Entry& entry) const {
    return std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ParamKnob> || std::is_same_v<E, ParamToggle>) {
                return paramDisabled(e.parameter);
            } else if constexpr (std::is_same_v<E, InvokeButton>) {
                // The constraints are tested first; the info callback is asked only when they
                // allow the button, and a button without one counts as enabled.
                if (constraintsDisabled(e.constraints))
                    return true;
                return e.info ? !e.info(*this).enabled : false;
            } else if constexpr (std::is_same_v<E, InvokeKnobClick>) {
                return false;
            } else {
                return constraintsDisabled(e.constraints);
            }
        },
        entry);
}

bool Controller::followsMidiClock() const {
    return std::get<Core::ClockSync>(m_dependencies.getCoreApi()->getParameter(
               Core::SettingParameterId::ClockSyncMode)) == Core::ClockSync::Follow;
}

// The primary tile alone decides, also when several tiles are selected.
bool Controller::firstTilePlaysLiveInput() const {
    return isLiveInput(std::get<Core::SampleSource>(
        m_dependencies.getCoreApi()->getParameter(getFirstSelectedTile(), Core::TileParameterId::Sample)));
}

// Global parameters depend on the clock mode, tile and step parameters on the primary tile's
// source. Setting parameters match no branch and are never disabled.
bool Controller::paramDisabled(const ParameterId& id) const {
    using G = Core::GlobalParameterId;
    using T = Core::TileParameterId;
    using S = Core::StepParameterId;
    if (const auto* g = std::get_if<G>(&id))
        return (*g == G::Transport || *g == G::Tempo || *g == G::FirstTap) && followsMidiClock();
    if (const auto* t = std::get_if<T>(&id)) {
        // The range comparison relies on the declaration order of TileParameterId: a parameter
        // inserted between EnvelopeFadeInPos and Speed automatically falls under this rule.
        const bool needsSample =
            *t == T::Reverse || (*t >= T::EnvelopeFadeInPos && *t <= T::Speed) || *t == T::Detune;
        return needsSample && firstTilePlaysLiveInput();
    }
    if (const auto* s = std::get_if<S>(&id)) {
        const bool needsSample = *s == S::NumHits || *s == S::Pitch || *s == S::Envelope;
        return needsSample && firstTilePlaysLiveInput();
    }
    return false;
}

// The constraints are bit flags and one unmet condition is enough: with both bits set, following
// MIDI clock disables the control even if the tile has a sample. A value of 0 never disables.
bool Controller::constraintsDisabled(std::uint8_t constraints) const {
    if ((constraints & c_needsInternalClock) && followsMidiClock())
        return true;
    return (constraints & c_needsSample) && firstTilePlaysLiveInput();
}
}  // namespace Ui
