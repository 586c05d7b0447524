#pragma once

#include <filesystem>
#include <string>

namespace Tools {

// What a saver's stores left on disk, for an owner that must say so when its latest document is
// not there.
struct SaveOutcome {
    std::filesystem::path path;
    // The last store succeeded: the file holds the latest document.
    bool onDisk = false;
    // When not: what stands at the path, or the reason of the last store that failed.
    std::string whyNot;
    // Another program stored to the same file meanwhile and undid a store: whatever the file holds
    // may be that program's, whatever a later store gave.
    bool undoneByAnother = false;
};

}  // namespace Tools
