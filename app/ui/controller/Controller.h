#pragma once

class Dependencies;

namespace Ui {
// The state the user interfaces share. Main thread only.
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

    void init();

    // While a beat or a state is being loaded nothing starts a prelisten of its own accord.
    // Guards nest; the counter is the number of guards alive. Not reactive.
    [[nodiscard]] LoadingGuard lockLoading() { return LoadingGuard(m_loading); }

    bool isLoading() const { return m_loading != 0; }

private:
    Dependencies& m_dependencies;
    int m_loading = 0;
};
}  // namespace Ui
