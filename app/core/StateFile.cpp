#include "core/StateFile.h"

#include "core/Json.h"
#include "core/Tavrel.h"
#include "tools/DocumentFile.h"
#include "tools/Files.h"
#include "tools/Log.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <stdexcept>
#include <system_error>

namespace Core {
void storeStateDocument(const std::filesystem::path& path, const nlohmann::json& document) {
    const std::string text = Json::compactText(document);
    // The file must stay one that the next start reads.
    if (const auto refusal = Tools::refusalOf(text.size(), Tools::countValues(document)))
        throw std::runtime_error("could not write " + path.string() + ": " + *refusal);
    // A full card does not lose a state that is on it already, as it was loaded.
    std::error_code error;
    if (Tools::writeFileAtomically(path, text, error))
        return;
    throw std::runtime_error("could not write " + Tools::failedWritePath(path, error).string() + ": " +
                             error.message());
}

std::optional<nlohmann::json> readStateDocument(const std::filesystem::path& path) {
    const auto text = Tools::readDocumentFile(path);
    if (!text)
        return std::nullopt;
    // One value from the start; what follows it is not read.
    return Tools::parseJsonDocument(*text, Tools::TrailingText::Ignored);
}

std::filesystem::path keepUnreadableFileAside(const std::filesystem::path& path) {
    try {
        std::error_code error;
        // A file, or a link to one, which is moved itself, never what it names. Anything else holds
        // nothing the program wrote: a folder, a FIFO or a device stays where it is (the saver
        // stores nothing over it, and says so), a link to nothing is replaced by the next store. An
        // empty file holds nothing either.
        const auto status = std::filesystem::status(path, error);
        if (error || !std::filesystem::is_regular_file(status) ||
            std::filesystem::file_size(path, error) == 0)
            return {};
        const auto directory = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
        const std::filesystem::path aside =
            Tools::findUniqueFilePath(directory, path.filename().string() + ".unreadable");
        std::filesystem::rename(path, aside);
        // The move is the folder's change.
        Tools::syncToDisk(directory);
        Tools::Log::error("Unreadable file", path, "kept as", aside);
        return aside;
    } catch (const std::exception& e) {
        Tools::Log::error("Could not keep unreadable file", path, "aside:", e.what());
        return {};
    }
}

void Tavrel::load(Address address, const nlohmann::json& json) {
    if (address.hasTile()) {
        if (address.index() >= m_dataModel.tiles.size())
            throw std::out_of_range("tile index out of range");
        Json::tileFromJson(json, m_dataModel.tiles[address.index()]);
    } else {
        Json::stateFromJson(json, m_dataModel);
    }
    ensureAnyTileSelected();
}

nlohmann::json Tavrel::save(Address address) const {
    if (address.hasTile())
        return Json::tileToJson(tileOf(address));
    return Json::stateToJson(m_dataModel);
}

void Tavrel::load(const std::filesystem::path& path) {
    try {
        const auto document = readStateDocument(path);
        if (!document)
            return;
        Api::Interface& api = *this;
        api.load(Address(), *document);
    } catch (const std::exception& e) {
        std::cerr << "Could not read initial setup file." << std::endl;
        Tools::Log::error("Could not read", path, ":", e.what());
        // The state saved at exit would replace the file: keep what the musician had.
        keepUnreadableFileAside(path);
    }
}

void Tavrel::save(const std::filesystem::path& path) {
    const Api::Interface& api = *this;
    storeStateDocument(path, api.save(Address()));
}
}  // namespace Core
