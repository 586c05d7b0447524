/*
 * Builds one processor and hands that same instance to the control, display and realtime
 * interfaces, so all three work on shared engine state.
 */
#include "dsp/Tavrel.h"

#include "dsp/api/ControlTavrel.h"
#include "dsp/api/DisplayTavrel.h"
#include "dsp/api/RealtimeTavrel.h"
#include "dsp/processor/Processor.h"

namespace Dsp {

Tavrel::Tavrel(Dependencies& dependencies)
    : m_processor(std::make_unique<Processor>(dependencies)),
      m_control(std::make_unique<Api::Control::Tavrel>(*m_processor)),
      m_display(std::make_unique<Api::Display::Tavrel>(*m_processor)),
      m_realtime(std::make_unique<Api::Realtime::Tavrel>(dependencies, *m_processor)) {}

// Defaulted here because unique_ptr needs complete types to delete its members, and the header
// only forward-declares them.
Tavrel::~Tavrel() = default;

Api::Control::Interface* Tavrel::getControlApi() const {
    return m_control.get();
}

Api::Display::Interface* Tavrel::getDisplayApi() const {
    return m_display.get();
}

Api::Realtime::Interface* Tavrel::getRealtimeApi() const {
    return m_realtime.get();
}

}  // namespace Dsp
