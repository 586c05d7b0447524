#pragma once

#include "tools/Throttler.h"
#include "usb/Messages.h"

#include <vector>

class Dependencies;

namespace Ui::Hw {

using Event = Usb::InMessage;

// Collects board messages and dispatches them in batches: 1 ms after the first message of a burst,
// then at most once per 5 ms while messages keep coming. Each batch runs inside one deferral scope,
// so what it changes propagates once. Main thread only; neither copied nor moved.
class EventQueue {
public:
    explicit EventQueue(Dependencies& dependencies);

    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    void push(const Event& event);
    void flush();

private:
    Dependencies& m_dependencies;
    std::vector<Event> m_pending;
    Tools::Throttler m_throttler;
};

// Merges directly consecutive encoder messages of one encoder into one, saturating to 16 bits.
std::vector<Event> mergeEncoderRuns(const std::vector<Event>& events);

// Buttons and encoders go to the UI controller (numbers outside its range are dropped), the
// front-panel potentiometers to two device settings, the measurements to the log.
void processEvents(const std::vector<Event>& events, Dependencies& dependencies);

}  // namespace Ui::Hw
