#pragma once

#include <filesystem>

namespace TestSupport {

// The source tree the tests were built from: TAVREL_SOURCE_DIR when set (CTest sets it), else the
// tree this build was configured from, so a test executable run directly finds the shipped
// resources too.
std::filesystem::path sourceDir();

}  // namespace TestSupport
