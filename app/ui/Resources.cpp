#include "ui/Resources.h"

#include <stdexcept>

namespace Ui {

const std::vector<std::filesystem::path>& resourceFolders() {
    static const std::vector<std::filesystem::path> folders{"/src/app/ui/touch-ui/resources", "/src",
                                                            "/usr/share/tavrel/", "/usr/local/share/tavrel",
                                                            "/usr/share/tavrel"};
    return folders;
}

std::filesystem::path findResource(const std::string& name) {
    return findResource(name, resourceFolders());
}

std::filesystem::path findResource(const std::string& name,
                                   const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        auto candidate = folder / name;
        // A status query that fails for another reason than a missing file is the caller's to see.
        if (std::filesystem::exists(candidate))
            return candidate;
    }
    throw std::invalid_argument("Could not find resource " + name);
}

}  // namespace Ui
