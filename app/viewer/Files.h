#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Viewer {

// Answers the plain HTTP requests of the viewer's port: GET of one whole file below the root,
// read-only, and always "Connection: close". Every request is independent; main thread only.
class Files {
public:
    explicit Files(std::filesystem::path root);

    // `request` is the head up to, not including, the empty line. Returns the complete reply
    // (head and body); never throws for a bad request.
    std::vector<std::uint8_t> respondTo(const std::string& request) const;

private:
    std::filesystem::path m_root;
};

}  // namespace Viewer
