/*
 * Acts on the beat library and the core for the screen, and supplies the texts that go with it.
 * Saving and removing share one refusal text: a failed append sets it, a successful append or a
 * removal empties it. Indexes without an entry are ignored or give an empty text.
 */
#include "ui/controller/BeatsController.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "core/BeatLibrary.h"
#include "reactive/Deferrer.h"

#include <chrono>
#include <ctime>

namespace Ui {
void BeatsController::saveCurrentBeat() {
    m_storeRefusal.set(m_dependencies.getBeatLibrary()->append() ? "" : kLibraryFullText);
}

void BeatsController::loadBeat(unsigned long index) {
    auto& library = *m_dependencies.getBeatLibrary();
    if (library.entry(index))
        library.load(index);
}

void BeatsController::removeBeat(unsigned long index) {
    auto& library = *m_dependencies.getBeatLibrary();
    if (!library.entry(index))
        return;
    library.remove(index);
    // The next beat may fit now.
    m_storeRefusal.set("");
}

void BeatsController::clearCurrentBeat() {
    Reactive::Deferrer scope;
    m_dependencies.getCoreApi()->init(Core::Address());
}

std::optional<std::string> BeatsController::trashActionFor(std::string_view payloadType) {
    if (payloadType == "beat")
        return "Clear Beat";
    if (payloadType == "lib/beat")
        return "Delete Beat";
    return std::nullopt;
}

std::string BeatsController::createdAtText(unsigned long index) const {
    const Core::BeatLibrary::Beat* beat = m_dependencies.getBeatLibrary()->entry(index);
    // A creation time equal to the clock's epoch counts as not set.
    if (!beat || beat->createdAt == std::chrono::system_clock::time_point{})
        return {};
    // Cut to whole seconds first, because the rounding of to_time_t is left to the implementation.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::seconds>(beat->createdAt));
    std::tm local{};
    if (!localtime_r(&seconds, &local))
        return {};
    char text[32];
    // "%-d" is a glibc extension that drops the day's padding: 5 March 2024, 09:07 gives "5 Mar
    // 2024 09:07" in an English locale. A result that does not fit returns length 0, hence an
    // empty string.
    const std::size_t length = std::strftime(text, sizeof text, "%-d %b %Y %H:%M", &local);
    return std::string(text, length);
}
}  // namespace Ui
