#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace TestSupport {

// Starts `words[0]` with the arguments that follow, its standard output and error both going to
// `log` (made afresh) and its input empty; the process's environment is this one's. Returns its pid, 0 when it could not
// be started (a test failure is recorded then).
pid_t spawnWithLog(std::vector<std::string> words, const std::filesystem::path& log);

// The same with this environment changed for the new process only: each "NAME=value" of `changes`
// sets NAME, each bare "NAME" leaves it out.
pid_t spawnWithLog(std::vector<std::string> words, const std::filesystem::path& log,
                   const std::vector<std::string>& changes);

}  // namespace TestSupport
