#pragma once

#include "reactive/Reactive.h"
#include "ui/controller/manual/Manual.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Ui {

namespace Manual {

// A place in the manual: a document (lexically normalised) and the first block shown of it.
struct Position {
    std::filesystem::path document;
    std::size_t block = 0;

    bool operator==(const Position&) const = default;
};

// The reading history, a value replaced whole on every move. The current position is the last
// entry reached by a link, or the start while there is none. There is no forward history.
struct Navigation {
    explicit Navigation(std::filesystem::path startDocument)
        : start{.document = std::move(startDocument), .block = 0} {}

    const Position& getPosition() const { return history.empty() ? start : history.back(); }
    bool canGoBack() const { return !history.empty(); }

    // Only while `canGoBack()`.
    Navigation back() const;
    Navigation following(const Position& position) const;

    bool operator==(const Navigation&) const = default;

    Position start;
    std::vector<Position> history;  // oldest first
};

}  // namespace Manual

// What the reader of the manual sees and has seen: the navigation, published for the manual page,
// and every document parsed so far. A document is parsed once and kept for the controller's life,
// so references to it stay valid and a changed file shows after a restart. Main thread only.
class ManualController {
public:
    // Parses the start document at once, so the first showing finds it ready.
    explicit ManualController(const std::filesystem::path& startDocument);

    // A reactive read.
    const Manual::Navigation& getNavigation() const { return m_navigation.get(); }

    // The parsed document; a file that cannot be read is an empty document.
    const Manual::Document& getDocument(const std::filesystem::path& document) const;
    // Block 0 for an empty anchor (without opening the document), else the anchor's heading.
    std::optional<std::size_t> findBlock(const std::filesystem::path& document,
                                         const std::string& anchor) const;
    // Where a link leads: an empty document is the one shown; only regular files resolve, and an
    // anchor only when a heading has it exactly (letter case counts). Never throws for the file
    // system: a target whose status cannot be queried does not resolve.
    std::optional<Manual::Position> resolve(const Manual::LinkTarget& target) const;

    // Pushes the link's position, also when it is the current one; a link that does not resolve
    // changes nothing and notifies nobody.
    void followLink(const Manual::LinkTarget& target);
    // Pops the last position; without history nothing happens.
    void goBack();

private:
    mutable std::map<std::filesystem::path, Manual::Document> m_documents;
    Reactive::Var<Manual::Navigation> m_navigation;
};

}  // namespace Ui
