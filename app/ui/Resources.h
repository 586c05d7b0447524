#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Ui {

// The folders searched for the program's resources, in order: the source tree mounted on the
// device, the installed copies.
const std::vector<std::filesystem::path>& resourceFolders();

// The first existing `name` (any file type, links followed) below the folders, in their order.
// Throws std::invalid_argument "Could not find resource <name>" when none has it.
std::filesystem::path findResource(const std::string& name);
std::filesystem::path findResource(const std::string& name,
                                   const std::vector<std::filesystem::path>& folders);

}  // namespace Ui
