// Where the screen finds its resources and font files.
#pragma once

#include <compose/widgets/Modifiers.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Ui {

// The resource and font folders, in search order.
const std::vector<std::filesystem::path>& resourceSearchPath();
// Replaces the resource folders (tests reach their installed resources so); main thread only.
void setResourceSearchPath(std::vector<std::filesystem::path> folders);
const std::vector<std::filesystem::path>& fontSearchPath();

// The first existing file (of any type) of that name below a folder; throws std::invalid_argument
// "Could not find resource <name>".
std::filesystem::path findResource(const std::string& name);
std::filesystem::path findResource(const std::string& name,
                                   const std::vector<std::filesystem::path>& folders);

// The file of the font's base name and weight: "<base>-<Weight>.ttf", ".otf", then "<base>.ttf",
// ".otf" in each folder; throws std::invalid_argument when none exists.
std::string findFontFile(const Compose::Font& font);
std::string findFontFile(const Compose::Font& font, const std::vector<std::filesystem::path>& folders);

}  // namespace Ui
