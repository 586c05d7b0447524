#pragma once

#include "samples/StereoFrame.h"

#include <filesystem>
#include <set>
#include <vector>

namespace Samples {
class SampleFile;

// The sample library as the rest of the program holds it.
class Interface {
public:
    virtual ~Interface() = default;

    // The file for a path, created and queued for decoding on first use. The reference stays valid
    // until `clean` drops the file or the library is destroyed.
    virtual SampleFile& get(const std::filesystem::path& path) = 0;

    // Drops every cached file that is neither locked nor among the given paths.
    virtual void clean(std::set<std::filesystem::path>&& inUse) = 0;

    // Writes new frames as a new FLAC file in the folder, caches it and returns its path.
    // Throws std::runtime_error when the folder cannot be created or the file cannot be opened,
    // so the caller never believes in a recording that was not written.
    virtual std::filesystem::path store(std::vector<StereoFrame>&& frames,
                                        const std::filesystem::path& folder) = 0;
};
}  // namespace Samples
