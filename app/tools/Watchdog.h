#pragma once

#include <sigc++/connection.h>

namespace Tools {

// Tells the service manager "WATCHDOG=1" once a second from the default main context, so the
// notifications stop as soon as the main loop stops turning. Without a service manager this is a
// no-op. The timer is meant to live as long as the process; the connection is returned for tests.
sigc::connection startWatchdog();

// The timer's callback; always keeps the timer running.
bool pingWatchdog();

}  // namespace Tools
