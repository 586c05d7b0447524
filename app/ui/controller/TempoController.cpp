#include "ui/controller/TempoController.h"

#include "Dependencies.h"
#include "core/Api.h"

namespace Ui {
namespace {
constexpr float c_speedUp = 1.2f;
constexpr float c_slowDown = 0.8f;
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
}  // namespace Ui
