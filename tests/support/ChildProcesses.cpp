/*
 * Counts children by program name through /proc, going over every thread because Linux lists a
 * child under the thread that created it.
 */
#include "support/ChildProcesses.h"

#include <dirent.h>

#include <fstream>

namespace TestSupport {

std::size_t childProcesses(const std::string& name) {
    std::size_t count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream children(std::string("/proc/self/task/") + task->d_name + "/children");
        for (std::string pid; children >> pid;) {
            // The kernel cuts comm to 15 characters, so a longer name never matches.
            std::ifstream comm("/proc/" + pid + "/comm");
            std::string command;
            std::getline(comm, command);
            count += command == name;
        }
    }
    closedir(tasks);
    return count;
}

}  // namespace TestSupport
