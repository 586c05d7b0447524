// The real program over what a folder may hold where one of its documents belongs: at start, at
// the state, settings, colours and beat-library paths at once, and as a colours override dropped
// in while it runs. It must start or go on, say why it left each one out, and end with 0 on SIGTERM.
#include "support/BadFiles.h"
#include "support/Polling.h"
#include "support/ProcessMemory.h"
#include "support/Spawn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TestSupport::BadFile;
using TestSupport::countOf;
using TestSupport::waitUntil;

// As a device would meet it: far above every cap.
constexpr std::uint64_t c_hugeBytes = 200'000'000;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program as scripts/run.sh starts it, with the folders of `dir`.
struct Program {
    TestSupport::TempDir dir;
    fs::path state = dir / "state.json";
    fs::path settings = dir / "settings" / "settings.json";
    fs::path colours = dir / "debug" / "colors.json";
    fs::path beats = dir / "beat-library.json";
    fs::path log = dir / "tavrel.log";
    pid_t pid = -1;

    Program() {
        fs::create_directories(settings.parent_path());
        fs::create_directories(colours.parent_path());
        std::ofstream(dir / "screen.fb");
    }

    ~Program() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    void start() {
        setenv("ALSA_CONFIG_PATH", TAVREL_ASOUND_CONF, 1);
        setenv("ALSA_PLUGIN_DIR", TAVREL_ALSA_PLUGIN_DIR, 1);
        setenv("TAVREL_VIRTUAL_CARD_PLAYBACK", "/dev/null", 1);
        // The beats page reads the beat library as it is built.
        setenv("TAVREL_START_PAGE", "Beats", 1);
        std::vector<std::string> words{TAVREL_BINARY,
                                       "--alsa",
                                       "tavrel_virtual",
                                       "--init",
                                       state.string(),
                                       "--root-dir",
                                       (dir / "Music").string(),
                                       "--debug-dir",
                                       colours.parent_path().string(),
                                       "--beat-library",
                                       beats.string(),
                                       "--settings-dir",
                                       settings.parent_path().string(),
                                       "--framebuffer",
                                       (dir / "screen.fb").string(),
                                       "--screen-resolution",
                                       "1280x800"};
        pid = TestSupport::spawnWithLog(std::move(words), log);
        unsetenv("TAVREL_VIRTUAL_CARD_PLAYBACK");
        unsetenv("TAVREL_START_PAGE");
    }

    bool alive() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

    // The screen is laid out and the main loop has run its first pass, which stores the state.
    bool waitRunning() {
        return waitUntil(
                   [&] {
                       const std::string text = readFile(log);
                       return !alive() ||
                              (countOf(text, "Laying out") >= 1 &&
                               countOf(text, "Stored to  \"" + state.string() + "\"") +
                                       countOf(text, "Could not store to  \"" + state.string() + "\"") >=
                                   1);
                   },
                   120s) &&
               alive();
    }

    // SIGTERM, then the exit status; -1 when it did not end within the bound (it is killed then).
    int stop() {
        kill(pid, SIGTERM);
        int status = 0;
        const bool ended = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30s);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        pid = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// The same bad file at each path; a huge one is one file under four names.
void placeEverywhere(Program& program, BadFile kind) {
    const std::vector<fs::path> paths = {program.state, program.settings, program.colours, program.beats};
    if (kind == BadFile::Huge) {
        TestSupport::makeBadFile(paths[0], kind, c_hugeBytes);
        for (std::size_t i = 1; i < paths.size(); ++i)
            fs::create_hard_link(paths[0], paths[i]);
        return;
    }
    for (const auto& path : paths)
        TestSupport::makeBadFile(path, kind, c_hugeBytes);
}

TEST(BadFiles, TheProgramStartsOverEachBadFileAtEachOfItsDocumentsAndEndsOnSigterm) {
    for (const BadFile kind : TestSupport::c_badFiles) {
        SCOPED_TRACE(TestSupport::nameOf(kind));
        Program program;
        placeEverywhere(program, kind);
        const auto started = std::chrono::steady_clock::now();
        program.start();
        ASSERT_TRUE(program.waitRunning()) << readFile(program.log);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::uint64_t peak = TestSupport::peakResidentBytes(program.pid);
        const std::string log = readFile(program.log);
        const std::string reason = TestSupport::reasonOf(kind);
        EXPECT_NE(log.find("Could not read initial setup file."), std::string::npos) << log;
        EXPECT_NE(log.find("Could not read \"" + program.state.string() + "\" : "), std::string::npos) << log;
        EXPECT_NE(log.find("Could not load settings: "), std::string::npos) << log;
        EXPECT_NE(log.find("Ignoring unreadable color table " + program.colours.string() + " : "),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Error loading beat library: "), std::string::npos) << log;
        // State, settings, colour table and beats, and the style sheets' trial of the override.
        EXPECT_GE(countOf(log, reason), 5u) << log;
        std::printf("%s: running after %.1f s, peak resident %.0f MB\n", TestSupport::nameOf(kind), seconds,
                    double(peak) / 1e6);
        // Nothing is read of a file above the cap: the program stays at its usual size.
        EXPECT_LT(peak, 1'000'000'000u);
        EXPECT_EQ(program.stop(), 0) << readFile(program.log);
    }
}

TEST(BadFiles, AColoursOverrideDroppedInWhileItRunsIsLeftOutWithItsReason) {
    Program program;
    // The huge one is made aside and moved into place in one step, as the tuning writes the file.
    TestSupport::makeBadFile(program.dir / "huge.json", BadFile::Huge, c_hugeBytes);
    program.start();
    ASSERT_TRUE(program.waitRunning()) << readFile(program.log);
    for (const BadFile kind : TestSupport::c_badFiles) {
        SCOPED_TRACE(TestSupport::nameOf(kind));
        const std::string reason = TestSupport::reasonOf(kind);
        const std::size_t before = countOf(readFile(program.log), reason);
        fs::remove_all(program.colours);
        if (kind == BadFile::Huge)
            fs::rename(program.dir / "huge.json", program.colours);
        else
            TestSupport::makeBadFile(program.colours, kind, c_hugeBytes);
        EXPECT_TRUE(waitUntil(
            [&] { return countOf(readFile(program.log), reason) > before || !program.alive(); }, 60s))
            << readFile(program.log);
        EXPECT_TRUE(program.alive()) << readFile(program.log);
    }
    EXPECT_EQ(program.stop(), 0) << readFile(program.log);
}

}  // namespace
