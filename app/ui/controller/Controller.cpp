#include "ui/controller/Controller.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "ui/controller/SourceBrowserController.h"

#include <chrono>

namespace Ui {

using namespace std::chrono_literals;

Controller::Controller(Dependencies& dependencies)
    : m_dependencies(dependencies),
      m_sourceBrowser(std::make_unique<SourceBrowserController>(dependencies.getRootDir(), dependencies)) {}

Controller::~Controller() = default;

void Controller::init() {
    m_sourceBrowser->init();
    monitorCurrentFileSelection();
}

const std::vector<Core::Address>& Controller::getSelectedTiles() const {
    return m_selectedTiles.doLatch([this] { return m_dependencies.getCoreApi()->getSelectedTiles(); });
}

Core::Address Controller::getFirstSelectedTile() const {
    return getSelectedTiles().front();
}

void Controller::monitorCurrentFileSelection() {
    m_computations.add([this, firstRun = true]() mutable {
        m_sourceBrowser->timesBrowsed();
        // The run at registration is no browse action.
        if (firstRun) {
            firstRun = false;
            return;
        }
        if (!m_dependencies.isRunning() || isLoading())
            return;
        m_prelistenDelay.setCallback([this] { playbackCurrentFileSelection(); });
        // Re-arming drops a pending shot: a burst of browse actions prelistens once.
        m_prelistenDelay.refresh(200ms, 0);
    });
}

void Controller::playbackCurrentFileSelection() {
    Reactive::Deferrer scope;
    const Core::PrelistenRequest request{std::chrono::system_clock::now(),
                                         m_sourceBrowser->getCurrentSelection()};
    m_dependencies.getCoreApi()->setParameter(Core::GlobalParameterId::PrelistenRequest, request);
}

}  // namespace Ui
