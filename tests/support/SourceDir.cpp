/*
 * Picks the source tree at run time, treating an empty TAVREL_SOURCE_DIR as unset.
 */
#include "support/SourceDir.h"

#include <cstdlib>

namespace TestSupport {

std::filesystem::path sourceDir() {
    if (const char* dir = std::getenv("TAVREL_SOURCE_DIR"); dir && *dir)
        return dir;
    return TAVREL_CONFIGURED_SOURCE_DIR;
}

}  // namespace TestSupport
