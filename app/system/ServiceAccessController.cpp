/*
 * Polls a state file once a second into a reactive line and runs a script through sudo to change
 * the state. The script's outcome writes the same line at once, and the next poll overwrites it
 * with what the file says. The on flag and the status text are worked out from that line, but a
 * failed run takes precedence in the text.
 */
#include "system/ServiceAccessController.h"

#include <glibmm/main.h>
#include <glibmm/spawn.h>

#include <fstream>
#include <vector>

namespace Ui {

const std::filesystem::path c_serviceAccessStatePath = "/run/tavrel-service-access.state";
const std::filesystem::path c_serviceAccessStepScript = "/usr/bin/tavrel-service-access-step.sh";

ServiceAccessController::ServiceAccessController(std::filesystem::path stateFile,
                                                 std::filesystem::path stepScript)
    : m_stateFile(std::move(stateFile)),
      m_stepScript(std::move(stepScript)),
      m_alive(std::make_shared<ServiceAccessController*>(this)) {
    // The callback holds a bare this, so the destructor has to disconnect it.
    m_timer = Glib::signal_timeout().connect_seconds(
        [this] {
            readStateFile();
            return true;
        },
        1);
}

ServiceAccessController::~ServiceAccessController() {
    m_timer.disconnect();
}

void ServiceAccessController::readStateFile() {
    // Stays empty when the file is missing or cannot be opened, which reads as off.
    std::string line;
    {
        std::ifstream in(m_stateFile);
        if (in)
            std::getline(in, line);
    }
    m_stateLine.set(line);
}

void ServiceAccessController::setOn(bool on) {
    // An argument vector, not a shell command line: nothing here is ever parsed by a shell.
    const std::vector<std::string> argv{"sudo", m_stepScript.string(), on ? "enable" : "disable"};
    GPid pid = 0;
    try {
        // Without DO_NOT_REAP_CHILD GLib would reap the script itself and the child watch would
        // get no exit status.
        Glib::spawn_async(std::string(), argv, Glib::SPAWN_SEARCH_PATH | Glib::SPAWN_DO_NOT_REAP_CHILD,
                          Glib::SlotSpawnChildSetup(), &pid);
    } catch (const Glib::Error&) {
        ++m_lastRequest;  // replaces any run still going
        onScriptDone(on, -1);
        return;
    }
    const unsigned long request = ++m_lastRequest;
    // Weak, since a shared copy in the watch would keep the check passing after the controller is
    // gone.
    std::weak_ptr<ServiceAccessController*> alive = m_alive;
    Glib::signal_child_watch().connect(
        [alive, on, request](GPid child, int waitStatus) {
            Glib::spawn_close_pid(child);
            const auto self = alive.lock();
            // A run that a later request replaced says nothing about the state the user asked
            // for last: a slow failed "enable" must not stand over a successful "disable".
            if (self && (*self)->m_lastRequest == request)
                (*self)->onScriptDone(on, waitStatus);
        },
        pid);
}

void ServiceAccessController::onScriptDone(bool on, int waitStatus) {
    // A raw wait status: exit code 1 arrives as 256, and death by a signal is non-zero too.
    const bool failed = waitStatus != 0;
    m_startFailed.set(failed);
    m_stateLine.set(on && !failed ? std::string("connecting") : std::string());
}

bool ServiceAccessController::isOn() const {
    return !m_stateLine.get().empty();
}

std::string ServiceAccessController::getStatusText() const {
    if (m_startFailed.get())
        return "Cannot start - contact support";
    const std::string& line = m_stateLine.get();
    if (line.empty())
        return "Off";
    if (line == "connecting")
        return "Connecting...";
    // The prefix is 7 characters with its space: "active 42" gives "Active, ID 42", while a bare
    // "active" falls through to the last return.
    if (line.compare(0, 7, "active ") == 0)
        return "Active, ID " + line.substr(7);
    return "No connection";
}

}  // namespace Ui
