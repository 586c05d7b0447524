#include "ui/touch-ui/Resources.h"

#include <compose/style/StyleValues.h>

#include <fmt/format.h>

#include <array>
#include <stdexcept>

namespace Ui {

namespace {

// Existence only, following links: a file that cannot be read still counts as found. Failures
// other than a missing file (a folder that may not be searched) reach the caller.
bool isPresent(const std::filesystem::path& candidate) {
    std::error_code error;
    auto status = std::filesystem::status(candidate, error);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
        throw std::filesystem::filesystem_error("Could not look up", candidate, error);
    }
    return std::filesystem::exists(status);
}

}  // namespace

namespace {

std::vector<std::filesystem::path>& resourceFolders() {
    static std::vector<std::filesystem::path> folders = {"/src/app/ui/touch-ui/resources", "/src",
                                                         "/usr/share/tavrel/", "/usr/local/share/tavrel"};
    return folders;
}

}  // namespace

const std::vector<std::filesystem::path>& resourceSearchPath() {
    return resourceFolders();
}

void setResourceSearchPath(std::vector<std::filesystem::path> folders) {
    resourceFolders() = std::move(folders);
}

const std::vector<std::filesystem::path>& fontSearchPath() {
    static const std::vector<std::filesystem::path> folders = {
        "/src/app/ui/touch-ui/resources", "/usr/share/tavrel/", "/usr/local/share/tavrel"};
    return folders;
}

std::filesystem::path findResource(const std::string& name) {
    return findResource(name, resourceSearchPath());
}

std::filesystem::path findResource(const std::string& name,
                                   const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        auto candidate = folder / name;
        if (isPresent(candidate)) {
            return candidate;
        }
    }
    throw std::invalid_argument("Could not find resource " + name);
}

std::string findFontFile(const Compose::Font& font) {
    return findFontFile(font, fontSearchPath());
}

std::string findFontFile(const Compose::Font& font, const std::vector<std::filesystem::path>& folders) {
    const char* weight = Compose::fontWeightName(font.weight);
    const std::array<std::string, 4> names = {
        fmt::format("{}-{}.ttf", font.baseName, weight), fmt::format("{}-{}.otf", font.baseName, weight),
        fmt::format("{}.ttf", font.baseName), fmt::format("{}.otf", font.baseName)};
    for (const auto& folder : folders) {
        for (const auto& name : names) {
            auto candidate = folder / name;
            if (isPresent(candidate)) {
                return candidate.string();
            }
        }
    }
    throw std::invalid_argument(
        fmt::format("Could not find font with weight {} and basename {}", weight, font.baseName));
}

}  // namespace Ui
