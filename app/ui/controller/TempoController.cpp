/*
 * Turns the tempo controls into reads and writes of two global core parameters, the tempo and the
 * nudge factor. Each action goes straight to the core, and the info methods read the values back
 * from there, so knob and buttons follow changes made elsewhere too. Both nudge directions share
 * one parameter: a later start replaces an earlier one, and either stop resets it.
 */
#include "ui/controller/TempoController.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "tools/Log.h"
#include "ui/controller/ParameterReads.h"

#include <algorithm>
#include <cmath>

namespace Ui {
namespace {
constexpr float c_speedUp = 1.2f;
constexpr float c_slowDown = 0.8f;
constexpr float c_minTempo = 20.f;
constexpr float c_maxTempo = 400.f;

float readNudge(const Core::Api::Interface& core) {
    return read<Core::GlobalParameterId::TempoNudge>(core);
}
}  // namespace

void TempoController::tap() {
    m_dependencies.getCoreApi()->addTap();
}

void TempoController::startSpeedUp() {
    m_dependencies.getCoreApi()->setParameter(Core::GlobalParameterId::TempoNudge, c_speedUp);
}

void TempoController::stopSpeedUp() {
    m_dependencies.getCoreApi()->resetParameter(Core::GlobalParameterId::TempoNudge);
}

void TempoController::startSlowDown() {
    m_dependencies.getCoreApi()->setParameter(Core::GlobalParameterId::TempoNudge, c_slowDown);
}

void TempoController::stopSlowDown() {
    m_dependencies.getCoreApi()->resetParameter(Core::GlobalParameterId::TempoNudge);
}

void TempoController::resetFine() {
    auto& core = *m_dependencies.getCoreApi();
    // Floor gives the whole beats per minute at or below the tempo: 120.75 becomes 120.
    core.setParameter(Core::GlobalParameterId::Tempo, std::floor(readTempo(core)));
}

void TempoController::incFine(int steps, bool coarse) {
    auto& core = *m_dependencies.getCoreApi();
    // Counting in whole hundredths keeps float error from building up over many steps. A tempo of
    // 120.004 rounds to 12000, and one fine step then gives 120.01.
    const float hundredths = std::round(readTempo(core) * 100.f);
    const float delta = static_cast<float>(coarse ? steps * 10 : steps);
    const float tempo = std::clamp((hundredths + delta) / 100.f, c_minTempo, c_maxTempo);
    core.setParameter(Core::GlobalParameterId::Tempo, tempo);
}

KnobInfo TempoController::fineInfo() const {
    const float tempo = readTempo(*m_dependencies.getCoreApi());
    // The knob shows just the fraction, so at 120.25 the text is "120.25" and the knob stands at
    // 0.25.
    return KnobInfo{.text = Tools::format("%.2f", static_cast<double>(tempo)),
                    .values = {tempo - std::floor(tempo)}};
}

ButtonInfo TempoController::speedUpInfo() const {
    // The comparison is strict, as is the one for slowing down, so a factor of exactly 1 lights
    // neither button.
    return ButtonInfo{.text = {}, .lit = {readNudge(*m_dependencies.getCoreApi()) > 1.f}, .enabled = true};
}

ButtonInfo TempoController::slowDownInfo() const {
    return ButtonInfo{.text = {}, .lit = {readNudge(*m_dependencies.getCoreApi()) < 1.f}, .enabled = true};
}
}  // namespace Ui
