/*
 * Starts a child process through posix_spawn with a rebuilt environment and redirected standard
 * streams. The shorter overload passes an empty change list to the longer one, which drops the
 * changed names from the inherited entries and then appends the new values. Neither waits for the
 * child, so the caller has to reap the returned pid.
 */
#include "support/Spawn.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>

#include <algorithm>

extern char** environ;

namespace TestSupport {

pid_t spawnWithLog(std::vector<std::string> words, const std::filesystem::path& log) {
    return spawnWithLog(std::move(words), log, {});
}

pid_t spawnWithLog(std::vector<std::string> words, const std::filesystem::path& log,
                   const std::vector<std::string>& changes) {
    // For a bare name find gives npos and substr keeps the whole string, so "TZ" and "TZ=UTC" both
    // yield "TZ".
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string name = nameOf(*entry);
        const bool changed = std::any_of(changes.begin(), changes.end(),
                                         [&](const std::string& change) { return nameOf(change) == name; });
        if (!changed)
            environment.emplace_back(*entry);
    }
    for (const auto& change : changes)
        if (change.find('=') != std::string::npos)
            environment.push_back(change);
    // These pointers lead into the strings of `environment`, which must not change from here until
    // the spawn.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child never waits on the terminal that runs the tests.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Has to follow the opening of 1: both descriptors then share one file offset, and neither
    // overwrites the other's text.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so words[0] must be a path to the executable.
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0) << words[0];
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace TestSupport
