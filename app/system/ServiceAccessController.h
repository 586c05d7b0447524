#pragma once

#include "reactive/Var.h"

#include <sigc++/connection.h>

#include <filesystem>
#include <memory>
#include <string>

namespace Ui {

// Written by the outside remote-access service: its first line says whether access is off (empty),
// "connecting", "active <id>" or otherwise on without a connection.
extern const std::filesystem::path c_serviceAccessStatePath;
// Run through sudo with "enable" or "disable"; exit status 0 means success.
extern const std::filesystem::path c_serviceAccessStepScript;

// Switches remote service access on and off and follows its state once a second. Main thread only.
class ServiceAccessController {
public:
    explicit ServiceAccessController(std::filesystem::path stateFile = c_serviceAccessStatePath,
                                     std::filesystem::path stepScript = c_serviceAccessStepScript);
    ~ServiceAccessController();
    ServiceAccessController(const ServiceAccessController&) = delete;
    ServiceAccessController& operator=(const ServiceAccessController&) = delete;

    // Starts the step script and returns at once; the outcome arrives on the main loop when the
    // script ends, so a slow script holds up neither the screen nor the watchdog.
    void setOn(bool on);
    bool isOn() const;
    std::string getStatusText() const;

private:
    void onScriptDone(bool on, int waitStatus);
    void readStateFile();

    Reactive::Var<std::string> m_stateLine;
    Reactive::Var<bool> m_startFailed{false};
    sigc::connection m_timer;
    std::filesystem::path m_stateFile;
    std::filesystem::path m_stepScript;
    // Counts the requests; only the outcome of the latest one is recorded.
    unsigned long m_lastRequest = 0;
    // Child watches outlive the controller (they still reap the script) but check this first.
    std::shared_ptr<ServiceAccessController*> m_alive;
};

}  // namespace Ui
