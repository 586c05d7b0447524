#pragma once

#include "samples/StereoFrame.h"
#include "tools/SaveOutcome.h"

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

    // Writes new frames as a new FLAC file in the folder, caches it and returns its path. A take
    // that the card does not take whole, or whose folder cannot be made, is said once and stays in
    // memory at that path, where it plays, until it is written whole (SampleFile::getStorage).
    virtual std::filesystem::path store(std::vector<StereoFrame>&& frames,
                                        const std::filesystem::path& folder) = 0;

    // The cached file for a path, or nullptr: nothing is made or queued.
    virtual const SampleFile* find(const std::filesystem::path& path) const = 0;

    // At exit: every new recording is written to its end, each take still in memory has its last
    // attempt, and those still not on the card are returned.
    virtual std::vector<Tools::SaveOutcome> finishStoring() = 0;
};
}  // namespace Samples
