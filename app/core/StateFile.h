#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <string>

// Reading and writing the files that hold what the musician made.
namespace Core {
// Serialises a state document compactly and replaces the file atomically; throws
// std::runtime_error when the file could not be written (the previous file stays).
void storeStateDocument(const std::filesystem::path& path, const nlohmann::json& document);

// Moves a file that exists but could not be read out of the way of the next store, under a
// unique name beside it, with an Error line naming both. Returns the new path, empty when the
// file was not there or could not be moved (also logged).
std::filesystem::path keepUnreadableFileAside(const std::filesystem::path& path);
}  // namespace Core
