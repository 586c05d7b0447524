#pragma once

#include "reactive/Reactive.h"

#include <optional>
#include <string>
#include <string_view>

class Dependencies;

namespace Ui {
// The screens' face of the beat library: saves the current state as a new beat, loads, removes and
// describes stored beats (addressed by their index in the list) and clears the current beat.
// Main thread only.
class BeatsController {
public:
    explicit BeatsController(Dependencies& dependencies) : m_dependencies(dependencies) {}

    // A beat that the library's file could not take is not stored: storeRefusal() says so until a
    // beat is stored or removed.
    void saveCurrentBeat();
    // An index beyond the list does nothing (the gallery's indices come from a drag payload).
    void loadBeat(unsigned long index);
    void removeBeat(unsigned long index);
    // Every global value and every tile back to its default; one tile stays selected.
    void clearCurrentBeat();

    // The trash panel's label for a dragged payload type; nothing for payloads it does not take.
    static std::optional<std::string> trashActionFor(std::string_view payloadType);

    // "7 Mar 2026 14:05" in local time; empty for an index beyond the list or an unset time.
    std::string createdAtText(unsigned long index) const;

    // What the beats page shows of the last store: kLibraryFullText when it was refused, else empty.
    const Reactive::Var<std::string>& storeRefusal() const { return m_storeRefusal; }
    static constexpr const char* kLibraryFullText = "Not stored: library full";

private:
    Dependencies& m_dependencies;
    Reactive::Var<std::string> m_storeRefusal;
};
}  // namespace Ui
