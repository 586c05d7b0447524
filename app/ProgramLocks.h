#pragma once

#include <boost/program_options/variables_map.hpp>

#include <filesystem>
#include <vector>

namespace Startup {

// Keeps a second program off what this one writes for the whole run: the state file, the beat
// library, the settings folder and the screen file. Two programs on one of them would both store
// it through the same temporary, each undoing the other's stores, or draw over each other's
// screen; a second program on other folders runs beside the first as it likes.
// Each is held by an flock, which the kernel lets go however the process ends: the state file and
// the beat library, which every store replaces, on "<file>.lock" beside them (the holder's process
// id stands in it, for a person who looks); the settings folder and the screen file on themselves.
// A lock file stays: removing it could let a third program lock a new file while a second still
// holds the old one.
class ProgramLocks {
public:
    // Takes the locks in turn, up to one that another process holds, which is said in one Error
    // line naming what is in use and that process. A lock that cannot be taken for any other
    // reason (a read-only folder, a file system without locks) is only warned about: the program
    // then runs without it. Makes the settings folder when it is missing, as the core would, so
    // that a second program cannot make it at the same moment; makes nothing else but lock files.
    explicit ProgramLocks(const boost::program_options::variables_map& options);
    ~ProgramLocks();
    ProgramLocks(const ProgramLocks&) = delete;
    ProgramLocks& operator=(const ProgramLocks&) = delete;

    // Another process holds one of them: the program must not start.
    bool heldByAnother() const { return m_heldByAnother; }

private:
    enum class Held {
        // On "<file>.lock" beside it, made when missing.
        BesideIt,
        // On the folder itself, made when missing.
        Folder,
        // On the file itself; one that is not there is the screen root's to say.
        Itself,
    };
    // What is locked, as the lines name it, and how.
    struct Lock {
        const char* what;
        std::filesystem::path path;
        Held held;
    };
    // False when another process holds it.
    bool take(const Lock& lock);

    std::vector<int> m_descriptors;
    bool m_heldByAnother = false;
};

}  // namespace Startup
