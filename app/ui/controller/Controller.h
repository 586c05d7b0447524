#pragma once

#include "core/Address.h"
#include "reactive/Reactive.h"
#include "tools/Expiration.h"

#include <memory>
#include <vector>

class Dependencies;

namespace Ui {
class SourceBrowserController;

// The state the user interfaces share. Main thread only. Destroyed inside a Reactive::Deferrer
// scope (the object graph's teardown scope): its computations read the browser it owns.
class Controller {
public:
    // Lowers the loading counter again when it goes, also when an exception passes.
    class LoadingGuard {
    public:
        explicit LoadingGuard(int& counter) : m_counter(&counter) { ++*m_counter; }
        LoadingGuard(LoadingGuard&& other) noexcept : m_counter(other.m_counter) {
            other.m_counter = nullptr;
        }
        LoadingGuard(const LoadingGuard&) = delete;
        LoadingGuard& operator=(const LoadingGuard&) = delete;
        LoadingGuard& operator=(LoadingGuard&&) = delete;
        ~LoadingGuard() {
            if (m_counter)
                --*m_counter;
        }

    private:
        int* m_counter;
    };

    explicit Controller(Dependencies& dependencies);
    ~Controller();

    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Second phase, called once right after construction: starts the sample browser, then the
    // delayed prelisten of its selection.
    void init();

    // The selected tiles, most recently selected first, never empty (reactive; rebuilt only when the
    // core's selection changes).
    const std::vector<Core::Address>& getSelectedTiles() const;
    // The primary tile that single-tile pages act on.
    Core::Address getFirstSelectedTile() const;

    SourceBrowserController& getSourceBrowserController() { return *m_sourceBrowser; }

    // While a beat or a state is being loaded nothing starts a prelisten of its own accord.
    // Guards nest; the counter is the number of guards alive. Not reactive.
    [[nodiscard]] LoadingGuard lockLoading() { return LoadingGuard(m_loading); }

    bool isLoading() const { return m_loading != 0; }

    // Prelistens the browser's selection 200 ms after the last browse action of a burst, while the
    // main loop runs and nothing is loading.
    void monitorCurrentFileSelection();
    // Asks the core to prelisten the browser's selection now (an empty path stops the prelisten).
    void playbackCurrentFileSelection();

private:
    Dependencies& m_dependencies;
    Reactive::Computations m_computations;
    std::unique_ptr<SourceBrowserController> m_sourceBrowser;
    Tools::Expiration m_prelistenDelay{{}, std::chrono::nanoseconds{0}, 0};
    mutable Reactive::Latch<std::vector<Core::Address>> m_selectedTiles;
    int m_loading = 0;
};
}  // namespace Ui
