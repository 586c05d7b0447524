#pragma once

#include "reactive/Var.h"
#include "ui/controller/TakeMessage.h"

#include <memory>
#include <tuple>
#include <vector>

class Dependencies;

namespace Dsp {
class Tavrel;
class RecordingJob;
}  // namespace Dsp

namespace Ui {
// Renders the current beat into a new file in the bounces folder, each bounce on an audio engine of
// its own that the live one knows nothing of. Several may run at once. Main thread only.
class Bounce {
public:
    // A bounce's job and the engine it renders on. Deleting it destroys the job first (which cancels
    // it and waits for its thread), and only then the engine.
    using Entry = std::tuple<std::unique_ptr<Dsp::RecordingJob>, std::unique_ptr<Dsp::Tavrel>>;

    explicit Bounce(Dependencies& dependencies);
    // Stops every bounce still running and frees the engines.
    ~Bounce();

    Bounce(const Bounce&) = delete;
    Bounce& operator=(const Bounce&) = delete;

    // Starts one more bounce, dropping those that have finished. A bounces folder that cannot be
    // created throws std::filesystem::filesystem_error and changes nothing.
    void bounce();
    // Whether any listed bounce still runs; a reactive read that changes when one ends.
    bool isBouncing() const;
    // What the screen says of the newest listed bounce that the card cut, until the next `bounce`;
    // empty when none did. A reactive read that changes when a bounce ends.
    TakeMessage message() const;
    // The running bounces and those finished since the last `bounce` (reactive).
    const std::vector<std::shared_ptr<Entry>>& bounces() const { return m_bounces.get(); }

private:
    Dependencies& m_dependencies;
    Reactive::Var<std::vector<std::shared_ptr<Entry>>> m_bounces;
};
}  // namespace Ui
