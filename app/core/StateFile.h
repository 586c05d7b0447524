#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>

// Reading and writing the files that hold what the musician made.
namespace Core {
// Serialises a state document compactly and replaces the file atomically; throws
// std::runtime_error when the file could not be written (the previous file stays) and does not
// already hold that very text. The reason names the temporary when something stands at it.
void storeStateDocument(const std::filesystem::path& path, const nlohmann::json& document);

// The document of a state file: one JSON value from the file's start, what follows it unread;
// nothing when there is no file. Throws when the file is refused (Tools::readDocumentFile), does
// not parse or is nested too deep; the text of the exception is the reason.
std::optional<nlohmann::json> readStateDocument(const std::filesystem::path& path);

// Moves a file that is at the path but could not be read (a regular file or a link to one) out of
// the way of the next store, under a unique name beside it, with an Error line naming both.
// Returns the new path, empty when nothing, an empty file, a link to nothing or no file at all (a
// folder, a FIFO, a device) was there, which stays as it is, or it could not be moved (logged).
std::filesystem::path keepUnreadableFileAside(const std::filesystem::path& path);
}  // namespace Core
