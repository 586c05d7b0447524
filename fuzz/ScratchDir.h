#pragma once

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

// A folder of this fuzzing process for the files a target writes, in memory where there is a
// /dev/shm, removed at exit. Never destroyed, so that the removal at exit can still name it.
inline const std::filesystem::path& scratchDir() {
    static const auto* const dir = [] {
        std::filesystem::path base = "/dev/shm";
        std::error_code error;
        if (!std::filesystem::is_directory(base, error))
            base = std::filesystem::temp_directory_path();
        auto* path = new std::filesystem::path(base / ("tavrel-fuzz-" + std::to_string(getpid())));
        std::filesystem::create_directories(*path);
        return path;
    }();
    static const bool removedAtExit = [] {
        return std::atexit([] {
                   std::error_code ignored;
                   std::filesystem::remove_all(*dir, ignored);
               }) == 0;
    }();
    (void)removedAtExit;
    return *dir;
}
