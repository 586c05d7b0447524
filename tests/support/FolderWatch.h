#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace TestSupport {

// The names made in one folder (created, or moved in) while it is watched, as the kernel tells
// them through inotify: nothing made there for a moment only, however short, escapes it, where a
// look at the folder from time to time would miss it.
class FolderWatch {
public:
    explicit FolderWatch(const std::filesystem::path& folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Every name made since the watch began, in order, once each time it was made.
    const std::vector<std::string>& made();

private:
    int m_fd = -1;
    std::vector<std::string> m_made;
};

}  // namespace TestSupport
