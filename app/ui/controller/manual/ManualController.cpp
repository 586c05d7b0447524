/*
 * Moves the reader of the manual between positions by replacing one published navigation value. A
 * link is first resolved to a document and block, which parses the target only when the link names
 * an anchor; the position is then appended to a copy of the navigation, and that copy is set as a
 * whole. Internal reads of the variable go through `untracked`, so a computation calling these
 * methods does not come to depend on the navigation.
 */
#include "ui/controller/manual/ManualController.h"

#include <system_error>

namespace Ui {

namespace Manual {

Navigation Navigation::back() const {
    Navigation result = *this;
    // Popping an empty vector is undefined, which is why `goBack` asks `canGoBack` first.
    result.history.pop_back();
    return result;
}

Navigation Navigation::following(const Position& position) const {
    Navigation result = *this;
    result.history.push_back(position);
    return result;
}

}  // namespace Manual

ManualController::ManualController(const std::filesystem::path& startDocument)
    : m_navigation(Manual::Navigation(startDocument.lexically_normal())) {
    getDocument(Reactive::untracked([this] { return m_navigation.get().start.document; }));
}

const Manual::Document& ManualController::getDocument(const std::filesystem::path& document) const {
    auto it = m_documents.find(document);
    if (it == m_documents.end()) {
        // Map nodes stay in place when others are added, so references handed out earlier survive
        // this insertion. The key is the path as given: "a" and "./a" would be parsed and kept
        // separately.
        it = m_documents.emplace(document, Manual::loadDocument(document)).first;
    }
    return it->second;
}

std::optional<std::size_t> ManualController::findBlock(const std::filesystem::path& document,
                                                       const std::string& anchor) const {
    if (anchor.empty()) {
        return 0;
    }
    return getDocument(document).findAnchor(anchor);
}

std::optional<Manual::Position> ManualController::resolve(const Manual::LinkTarget& target) const {
    const std::filesystem::path document =
        target.document.empty()
            ? Reactive::untracked([this] { return m_navigation.get().getPosition().document; })
            : target.document;
    // A folder that may not be searched or a loop of links is no target either, not a failure of
    // the screen that followed it.
    std::error_code error;
    const auto status = std::filesystem::status(document, error);
    if (error || !std::filesystem::is_regular_file(status)) {
        return std::nullopt;
    }
    // Without an anchor this yields block 0 and leaves the document unparsed until something asks
    // for it.
    const auto block = findBlock(document, target.anchor);
    if (!block) {
        return std::nullopt;
    }
    return Manual::Position{.document = document, .block = *block};
}

void ManualController::followLink(const Manual::LinkTarget& target) {
    const auto position = resolve(target);
    if (!position) {
        return;
    }
    m_navigation.set(Reactive::untracked([this] { return m_navigation.get(); }).following(*position));
}

void ManualController::goBack() {
    const Manual::Navigation current = Reactive::untracked([this] { return m_navigation.get(); });
    if (current.canGoBack()) {
        m_navigation.set(current.back());
    }
}

}  // namespace Ui
