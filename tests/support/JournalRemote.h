#pragma once

#include <unistd.h>

#include <string>

namespace TestSupport {

// systemd-journal-remote turns journal export text into a real journal file that journalctl reads;
// Debian installs it outside PATH. Empty when it is not installed.
inline std::string journalRemotePath() {
    for (const char* path :
         {"/lib/systemd/systemd-journal-remote", "/usr/lib/systemd/systemd-journal-remote"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return {};
}

}  // namespace TestSupport
