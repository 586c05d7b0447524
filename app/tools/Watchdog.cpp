/*
 * A one-second GLib timeout calls pingWatchdog, whose true return keeps the timeout installed.
 */
#include "tools/Watchdog.h"

#include <glibmm/main.h>
#include <systemd/sd-daemon.h>

namespace Tools {

sigc::connection startWatchdog() {
    return Glib::signal_timeout().connect_seconds(&pingWatchdog, 1, Glib::PRIORITY_DEFAULT);
}

bool pingWatchdog() {
    // The 0 keeps NOTIFY_SOCKET in the environment for later pings.
    sd_notify(0, "WATCHDOG=1");
    return true;
}

}  // namespace Tools
