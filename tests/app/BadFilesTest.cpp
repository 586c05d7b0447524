// The real program over what a folder may hold where one of its documents belongs: at start, at
// the state, settings, colours and beat-library paths at once, and as a colours override dropped
// in while it runs. It must start or go on, say why it left each one out, and end with 0 on SIGTERM.
// And over a card without room for anything: it starts, plays, and its recordings fail cleanly.
#include "SessionState.h"

#include "MainDependencies.h"

#include "core/Api.h"
#include "samples/SampleFile.h"
#include "samples/SampleLibrary.h"
#include "support/BadFiles.h"
#include "support/FlacReader.h"
#include "support/MainLoop.h"
#include "support/MatroskaPlayback.h"
#include "support/Polling.h"
#include "support/ProcessMemory.h"
#include "support/SmallDisk.h"
#include "support/Spawn.h"
#include "support/TempDir.h"
#include "support/WavFile.h"
#include "support/ui/UiFixture.h"
#include "tools/CommandLine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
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

// The program as scripts/run.sh starts it, with the folders of `dir` or of another data folder; its
// log and screen file stay in `dir`.
struct Program {
    TestSupport::TempDir dir;
    fs::path data;
    fs::path state = data / "state.json";
    fs::path settings = data / "settings" / "settings.json";
    fs::path colours = data / "debug" / "colors.json";
    fs::path beats = data / "beat-library.json";
    fs::path music = data / "Music";
    fs::path log = dir / "tavrel.log";
    fs::path screen = dir / "screen.fb";
    // Where the virtual card writes what the program plays.
    fs::path playback = "/dev/null";
    // For the program alone: "NAME=value" sets a variable, a bare "NAME" leaves it out.
    std::vector<std::string> environment;
    pid_t pid = -1;
    // The wait status, once `alive` found the program gone.
    mutable std::optional<int> ended;

    explicit Program(const fs::path& dataFolder = {}) : data(dataFolder.empty() ? dir.path() : dataFolder) {
        fs::create_directories(settings.parent_path());
        fs::create_directories(colours.parent_path());
        std::ofstream{screen};
    }

    ~Program() {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // The real program, or another `binary` over the same start-up.
    void start(const char* binary = TAVREL_BINARY) {
        setenv("ALSA_CONFIG_PATH", TAVREL_ASOUND_CONF, 1);
        setenv("ALSA_PLUGIN_DIR", TAVREL_ALSA_PLUGIN_DIR, 1);
        setenv("TAVREL_VIRTUAL_CARD_PLAYBACK", playback.c_str(), 1);
        // The beats page reads the beat library as it is built.
        setenv("TAVREL_START_PAGE", "Beats", 1);
        // For the program with a hand: the screen's resources as this build installs them.
        setenv("TAVREL_TEST_RESOURCES", TestSupport::installedResourceFolders().front().c_str(), 1);
        std::vector<std::string> words{binary,
                                       "--alsa",
                                       "tavrel_virtual",
                                       "--init",
                                       state.string(),
                                       "--root-dir",
                                       music.string(),
                                       "--debug-dir",
                                       colours.parent_path().string(),
                                       "--beat-library",
                                       beats.string(),
                                       "--settings-dir",
                                       settings.parent_path().string(),
                                       "--framebuffer",
                                       screen.string(),
                                       "--screen-resolution",
                                       "1280x800"};
        pid = TestSupport::spawnWithLog(std::move(words), log, environment);
        unsetenv("TAVREL_VIRTUAL_CARD_PLAYBACK");
        unsetenv("TAVREL_START_PAGE");
    }

    bool alive() const {
        int status = 0;
        if (pid <= 0 || ended)
            return false;
        if (waitpid(pid, &status, WNOHANG) == 0)
            return true;
        ended = status;
        return false;
    }

    // How it ended, once `alive` found it gone.
    std::string ending() const {
        if (!ended)
            return "not seen ending";
        if (WIFSIGNALED(*ended))
            return "ended by signal " + std::to_string(WTERMSIG(*ended)) + " (" +
                   strsignal(WTERMSIG(*ended)) + ")";
        return "ended with status " + std::to_string(WEXITSTATUS(*ended));
    }

    // The screen is laid out and the main loop has run its first pass, which stores the state and
    // the beat library that the beats page read, or their savers said at their start that they
    // store nothing.
    bool waitRunning() {
        const auto saved = [](const std::string& text, const fs::path& path) {
            return countOf(text, "Stored to \"" + path.string() + "\"") +
                       countOf(text, "Kept \"" + path.string() + "\"") +
                       countOf(text, "Could not store to \"" + path.string() + "\"") +
                       countOf(text, "Will not store to \"" + path.string() + "\"") >=
                   1;
        };
        return waitUntil(
                   [&] {
                       const std::string text = readFile(log);
                       return !alive() ||
                              (countOf(text, "Laying out") >= 1 && saved(text, state) && saved(text, beats));
                   },
                   120s) &&
               alive();
    }

    // SIGTERM, then the exit status; -1 when it did not end within the bound (it is killed then).
    int stop() {
        if (!alive()) {
            pid = -1;
            return ended && WIFEXITED(*ended) ? WEXITSTATUS(*ended) : -1;
        }
        kill(pid, SIGTERM);
        int status = 0;
        const bool stopped = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30s);
        if (!stopped) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        pid = -1;
        return stopped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// The first line of the log that holds `start`, from there to its end; empty when there is none.
std::string lineOf(const std::string& log, const std::string& start) {
    const auto at = log.find(start);
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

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
        const std::string reason = TestSupport::reasonOf(kind);
        // The beat library's saver says at its start that it stores nothing, a moment before the
        // reader logs why it refused the file.
        std::string log;
        waitUntil(
            [&] {
                log = readFile(program.log);
                return log.find("Could not load the beat library from ") != std::string::npos ||
                       !program.alive();
            },
            30s);
        EXPECT_NE(log.find("Could not read initial setup file."), std::string::npos) << log;
        EXPECT_NE(log.find("Could not read \"" + program.state.string() + "\" : "), std::string::npos) << log;
        // Each said as the state is: an Error line with the path and the reason.
        EXPECT_NE(lineOf(log, "Error:  Could not load settings from \"" + program.settings.string() + "\" : ")
                      .find(reason),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Ignoring unreadable color table " + program.colours.string() + " : "),
                  std::string::npos)
            << log;
        EXPECT_NE(
            lineOf(log, "Error:  Could not load the beat library from \"" + program.beats.string() + "\" : ")
                .find(reason),
            std::string::npos)
            << log;
        // State, settings, colour table and beats, and the style sheets' trial of the override.
        EXPECT_GE(countOf(log, reason), 5u) << log;
        std::printf("%s: running after %.1f s, peak resident %.0f MB\n", TestSupport::nameOf(kind), seconds,
                    double(peak) / 1e6);
        // Nothing is read of a file above the cap: the program stays at its usual size.
        EXPECT_LT(peak, 1'000'000'000u);
        // A session that could not be saved ends as one whose exit save failed.
        const bool noFile = kind == BadFile::Fifo || kind == BadFile::Directory;
        EXPECT_EQ(program.stop(), noFile ? 2 : 0) << readFile(program.log);

        // A FIFO or a folder stays, with one line that says its document is not saved and nothing
        // stored over it, and one more at the end for each of the three; a file is kept aside and
        // its document stored anew, as is one in the place of a link to nothing.
        const std::string ended = readFile(program.log);
        const std::string standing =
            kind == BadFile::Fifo ? "a FIFO stands there" : "a directory stands there";
        EXPECT_EQ(countOf(ended, "The session is not saved to"), noFile ? 3u : 0u) << ended;
        for (const fs::path& path : {program.state, program.settings, program.beats}) {
            SCOPED_TRACE(path.filename().string());
            EXPECT_EQ(countOf(ended, "Will not store to \"" + path.string() + "\""), noFile ? 1u : 0u)
                << ended;
            if (noFile) {
                EXPECT_EQ(countOf(ended, "Error:  The session is not saved to \"" + path.string() + "\" : " +
                                             standing),
                          1u)
                    << ended;
            }
            if (noFile)
                EXPECT_EQ(fs::symlink_status(path).type(),
                          kind == BadFile::Fifo ? fs::file_type::fifo : fs::file_type::directory);
            else
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << "stored anew";
        }
        EXPECT_EQ(countOf(ended, "Could not store to"), 0u) << ended;
    }
}

// What a row of the savers' table puts in the way of a document, and whose.
struct SaverFault {
    const char* name;
    // The settings or the beat library, as the program's paths have them; none for the row where
    // everything stores.
    fs::path Program::*document;
    // Before the start, at the document's path; none for a full disk.
    void (*place)(const fs::path& document);
    // The end of the line at exit.
    const char* reason;
    // The line names the document's temporary as what stands in the way.
    bool atTheTemporary = false;
};

void folderAt(const fs::path& document) {
    fs::create_directory(document);
}

void fifoAt(const fs::path& document) {
    ASSERT_EQ(mkfifo(document.c_str(), 0644), 0);
}

void folderAtTheTemporary(const fs::path& document) {
    fs::create_directory(fs::path(document) += ".tmp");
}

// The program after a SIGTERM: a document that could not be stored is said in one line at exit,
// naming its file, and the session ends with the status of a failed exit save; a session that
// stored everything ends with 0 and no such line. The state file is stored fine throughout.
void expectTheExitToSay(Program& program, const SaverFault& fault, const std::function<void()>& beforeStop) {
    ASSERT_TRUE(program.waitRunning()) << readFile(program.log);
    // The settings saver's first store, in the same first pass of the main loop.
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string text = readFile(program.log);
            const std::string quoted = "\"" + program.settings.string() + "\"";
            return !program.alive() || countOf(text, "Stored to " + quoted) +
                                               countOf(text, "store to " + quoted) +
                                               countOf(text, "Kept " + quoted) >=
                                           1;
        },
        60s))
        << readFile(program.log);
    if (beforeStop)
        beforeStop();
    const int status = program.stop();
    const std::string log = readFile(program.log);
    EXPECT_NE(log.find("Received termination signal"), std::string::npos) << log;
    if (!fault.document) {
        EXPECT_EQ(status, 0) << log;
        EXPECT_EQ(countOf(log, "not saved to"), 0u) << log;
        return;
    }
    EXPECT_EQ(status, 2) << log;
    EXPECT_EQ(countOf(log, "not saved to"), 1u) << log;
    const fs::path& document = program.*fault.document;
    const std::string line = "Error:  The session is not saved to \"" + document.string() +
                             "\" : " + (fault.atTheTemporary ? document.string() + ".tmp: " : std::string()) +
                             fault.reason + " \n";
    EXPECT_EQ(countOf(log, line), 1u) << log;
    EXPECT_EQ(countOf(log, "not saved to \"" + program.state.string()), 0u) << log;
    if (countOf(log, line) == 1)
        std::printf("%s: status %d, %s", fault.name, status, line.c_str());
}

TEST(BadFiles, ASaverThatCannotStoreIsSaidAtExitAndEndsTheSessionAsAFailedExitSave) {
    const SaverFault faults[] = {
        {"everything stores", nullptr, nullptr, ""},
        {"a folder at settings/settings.json", &Program::settings, folderAt,
         "a directory stands there, left as it is"},
        {"a FIFO at beat-library.json", &Program::beats, fifoAt, "a FIFO stands there, left as it is"},
        {"a folder at beat-library.json.tmp", &Program::beats, folderAtTheTemporary,
         "a directory stands there, left as it is", true},
        {"a folder at settings/settings.json.tmp", &Program::settings, folderAtTheTemporary,
         "a directory stands there, left as it is", true},
    };
    for (const SaverFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        Program program;
        if (fault.place)
            fault.place(program.*fault.document);
        program.start();
        expectTheExitToSay(program, fault, nullptr);
    }
}

// The disk under the document runs full while the program runs, after its first store: the store
// at exit fails, and the document of the session is not on disk.
TEST(BadFiles, ADiskThatRanFullBeforeTheExitStoreIsSaidAtExitAndEndsTheSessionAsAFailedExitSave) {
    const SaverFault faults[] = {
        {"a full disk under beat-library.json", &Program::beats, nullptr, "No space left on device"},
        {"a full disk under settings/settings.json", &Program::settings, nullptr, "No space left on device"},
    };
    for (const SaverFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        TestSupport::SmallDisk disk(8 << 20, TestSupport::SmallDisk::FileSystem::Ext4);
        SKIP_UNLESS_MOUNTED(disk);
        Program program;
        // The document's folder moves onto the disk: "settings" for the settings, none for the beats.
        fs::path& document = program.*fault.document;
        document = disk / fs::relative(document, program.dir.path());
        fs::create_directories(document.parent_path());
        const fs::path go = program.dir / "go";
        program.environment = {"TAVREL_TEST_HAND=documents", "TAVREL_TEST_HAND_GO=" + go.string()};
        program.start(TAVREL_WITH_A_HAND_BINARY);
        expectTheExitToSay(program, fault, [&] {
            ASSERT_TRUE(fs::is_regular_file(document)) << readFile(program.log);
            disk.fill();
            // A file that holds the document as it stands is the document on disk: a change is
            // what the full disk cannot take.
            std::ofstream{go};
            ASSERT_TRUE(waitUntil(
                [&] {
                    return countOf(readFile(program.log), "Changed the documents") == 1 || !program.alive();
                },
                60s))
                << readFile(program.log);
        });
        EXPECT_TRUE(fs::is_regular_file(document)) << "the previous file stays";
    }
}

// The lines at the end of a session say what is true of its documents. Files on a full card that
// hold the documents already lose nothing: no failure (one Info line each), and 0. Documents that
// never reached a fresh folder are said once each, with no previous file to keep, and the session
// ends as a failed exit save; what stands at a temporary is said in one form by every writer.
// STATE, SETTINGS and BEATS stand for the documents' paths in the lines.
TEST(BadFiles, TheLinesAtTheEndOfASessionSayWhatIsTrueOfItsDocuments) {
    using FileSystem = TestSupport::SmallDisk::FileSystem;
    struct Case {
        const char* name;
        // The data folder lies on a card of this kind, full at the start; else in a folder of its own.
        std::optional<FileSystem> fullCard;
        // A session before this one stored every document.
        bool filesHoldTheDocuments;
        bool folderAtEachTemporary;
        int status;
        std::vector<std::string> said;
        std::vector<std::string> neverSaid;
    };
    const std::vector<std::string> kept = {
        "Info:  Kept \"STATE\" : it holds the document already; writing it again failed: No space left on "
        "device \n",
        "Info:  Kept \"SETTINGS\" : it holds the document already; writing it again failed: No space left on "
        "device \n",
        "Info:  Kept \"BEATS\" : it holds the document already; writing it again failed: No space left on "
        "device \n"};
    const std::vector<std::string> neverStored = {
        "Error:  Could not write: SETTINGS.tmp: No space left on device \n",
        "Error:  The session is not saved to \"SETTINGS\" : No space left on device \n",
        "Error:  Could not write: BEATS.tmp: No space left on device \n",
        "Error:  The session is not saved to \"BEATS\" : No space left on device \n",
        "Error:  could not write STATE: No space left on device \n"};
    const std::vector<std::string> failures = {"Could not store", "Could not write", "could not write",
                                               "not saved to"};
    const Case cases[] = {
        {"a full tmpfs whose files hold the documents", FileSystem::Tmpfs, true, false, 0, kept, failures},
        {"a full ext4 whose files hold the documents", FileSystem::Ext4, true, false, 0, kept, failures},
        {"a fresh data folder on a full tmpfs",
         FileSystem::Tmpfs,
         false,
         false,
         2,
         neverStored,
         {"keeping the previous"}},
        {"a fresh data folder on a full ext4",
         FileSystem::Ext4,
         false,
         false,
         2,
         neverStored,
         {"keeping the previous"}},
        {"a folder at each temporary",
         std::nullopt,
         false,
         true,
         2,
         {"Error:  The session is not saved to \"SETTINGS\" : SETTINGS.tmp: a directory stands there, left "
          "as it "
          "is \n",
          "Error:  The session is not saved to \"BEATS\" : BEATS.tmp: a directory stands there, left as it "
          "is \n",
          "Error:  could not write STATE.tmp: a directory stands there, left as it is \n"},
         {".tmp : ", "keeping the previous"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<TestSupport::SmallDisk> disk;
        if (c.fullCard) {
            disk.emplace(16 << 20, *c.fullCard);
            SKIP_UNLESS_MOUNTED(*disk);
        }
        const fs::path data = disk ? disk->path() : fs::path();
        if (c.filesHoldTheDocuments) {
            Program before(data);
            before.start();
            ASSERT_TRUE(before.waitRunning()) << readFile(before.log);
            ASSERT_EQ(before.stop(), 0) << readFile(before.log);
        }
        Program program(data);
        fs::create_directories(program.music);
        if (c.folderAtEachTemporary)
            for (const fs::path& document : {program.state, program.settings, program.beats})
                fs::create_directory(fs::path(document) += ".tmp");
        if (disk)
            disk->fill();
        program.start();
        ASSERT_TRUE(program.waitRunning()) << readFile(program.log);
        const int status = program.stop();
        const std::string log = readFile(program.log);
        const auto named = [&](std::string text) {
            for (const auto& [name, path] :
                 {std::pair{"STATE", program.state}, std::pair{"SETTINGS", program.settings},
                  std::pair{"BEATS", program.beats}})
                for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at))
                    text.replace(at, std::string(name).size(), path.string());
            return text;
        };
        EXPECT_EQ(status, c.status) << log;
        for (const std::string& line : c.said)
            EXPECT_GE(countOf(log, named(line)), 1u) << named(line) << "\n" << log;
        for (const std::string& part : c.neverSaid)
            EXPECT_EQ(countOf(log, named(part)), 0u) << named(part) << "\n" << log;
    }
}

// Whether the state, the settings and the beat library are on disk whole, and hold what the hand
// of TAVREL_TEST_HAND=documents changed when `changed`.
bool documentsOnDisk(const Program& program, bool changed) {
    try {
        const auto state = nlohmann::json::parse(readFile(program.state));
        const auto settings = nlohmann::json::parse(readFile(program.settings));
        const auto beats = nlohmann::json::parse(readFile(program.beats));
        return !changed || (state.at("globals").at("tempo") == 133.0 &&
                            settings.at("prelisten-volume") == -6.0 && beats.is_array() && beats.size() == 1);
    } catch (const std::exception&) {
        return false;
    }
}

// A card without room for the documents, that then has room again and nothing else changes: each
// document that could not be stored reaches it by itself, its failure and its return said once,
// and a power cut after that loses nothing made while the card was full.
TEST(BadFiles, DocumentsAFullCardCouldNotTakeAreStoredOnceItHasRoomAndAKillThenLosesNothing) {
    struct Case {
        const char* name;
        // The card runs full once everything is stored, and the hand then changes each document;
        // otherwise it is full from the start, under a fresh data folder.
        bool runsFullWhileItRuns;
    };
    const Case cases[] = {{"a fresh data folder on a full card", false},
                          {"a card that runs full while it runs", true}};
    for (const auto kind : TestSupport::SmallDisk::kFileSystems) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(TestSupport::SmallDisk::nameOf(kind)) + ", " + c.name);
            TestSupport::SmallDisk disk(16 << 20, kind);
            SKIP_UNLESS_MOUNTED(disk);
            Program program(disk.path());
            fs::create_directories(program.music);
            const std::vector<fs::path> documents = {program.state, program.settings, program.beats};
            const auto saidOfEach = [&](const std::string& what, const std::string& after = "") {
                const std::string log = readFile(program.log);
                return std::all_of(documents.begin(), documents.end(), [&](const fs::path& document) {
                    return countOf(log, what + " \"" + document.string() + "\"" + after) >= 1;
                });
            };
            const fs::path go = program.dir / "go";
            if (c.runsFullWhileItRuns) {
                program.environment = {"TAVREL_TEST_HAND=documents", "TAVREL_TEST_HAND_GO=" + go.string()};
                program.start(TAVREL_WITH_A_HAND_BINARY);
            } else {
                disk.fill();
                program.start();
            }
            ASSERT_TRUE(program.waitRunning()) << readFile(program.log);
            if (c.runsFullWhileItRuns) {
                ASSERT_TRUE(waitUntil([&] { return saidOfEach("Stored to") || !program.alive(); }, 60s))
                    << readFile(program.log);
                disk.fill();
                std::ofstream{go};
            }
            ASSERT_TRUE(waitUntil([&] { return saidOfEach("Could not store to") || !program.alive(); }, 60s))
                << readFile(program.log);
            ASSERT_TRUE(program.alive()) << readFile(program.log);
            for (const fs::path& document : documents)
                EXPECT_EQ(fs::exists(document), c.runsFullWhileItRuns) << document;

            const auto freed = std::chrono::steady_clock::now();
            fs::remove(disk / "filler");
            // A file is renamed into place a moment before its store is said.
            const bool stored = waitUntil(
                [&] {
                    return (documentsOnDisk(program, c.runsFullWhileItRuns) &&
                            saidOfEach("Stored to", " again, after")) ||
                           !program.alive();
                },
                60s);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - freed).count();
            ASSERT_TRUE(stored && program.alive()) << readFile(program.log);
            std::printf("%s, %s: all on disk %.2f s after the card had room\n",
                        TestSupport::SmallDisk::nameOf(kind), c.name, seconds);
            kill(program.pid, SIGKILL);
            waitpid(program.pid, nullptr, 0);
            program.pid = -1;
            EXPECT_TRUE(documentsOnDisk(program, c.runsFullWhileItRuns)) << readFile(program.log);
            const std::string log = readFile(program.log);
            for (const fs::path& document : documents) {
                SCOPED_TRACE(document.filename().string());
                const std::string quoted = " \"" + document.string() + "\"";
                EXPECT_EQ(countOf(log, "Could not store to" + quoted), 1u) << log;
                EXPECT_EQ(countOf(log, "Stored to" + quoted + " again, after"), 1u) << log;
            }
        }
    }
}

// The screen file that scripts/run.sh puts in the data folder, on a disk without room for it: the
// first frame drawn into it once ended the program with SIGBUS.
TEST(BadFiles, AScreenFileOnAFullDiskIsOneErrorLineAndTheProgramRunsOnWithoutIt) {
    TestSupport::SmallDisk disk(1 << 20);
    SKIP_UNLESS_MOUNTED(disk);
    Program program;
    program.screen = disk / "screen.fb";
    std::ofstream{program.screen};
    // The program over its own start-up, with the resources of this build: it needs no copy
    // installed on the machine.
    program.start(TAVREL_WITH_A_HAND_BINARY);
    ASSERT_TRUE(program.waitRunning()) << readFile(program.log);
    // Frames are drawn every 16 ms from the start: a second is dozens of them.
    EXPECT_FALSE(waitUntil([&] { return !program.alive(); }, 1s))
        << readFile(program.log) << readFile(program.colours.parent_path() / "tavrel-backtrace.txt");
    const std::string log = readFile(program.log);
    const std::string line = "Error:  No screen output: cannot reserve 4096000 bytes for " +
                             program.screen.string() + ": No space left on device \n";
    EXPECT_EQ(countOf(log, "No screen output"), 1u) << log;
    EXPECT_EQ(countOf(log, line), 1u) << log;
    EXPECT_EQ(program.stop(), 0) << readFile(program.log);
}

// A fresh data folder on a small ext4 disk with a little less room than the screen file needs:
// ext4 keeps what a failed reservation took, and the screen once took the disk's last block, so
// that every store and the exit save failed, and the disk was still full after the program.
TEST(BadFiles, AScreenWithoutRoomOnAnExt4DataDiskLeavesTheRoomToTheStores) {
    TestSupport::SmallDisk disk(16 << 20, TestSupport::SmallDisk::FileSystem::Ext4);
    SKIP_UNLESS_MOUNTED(disk);
    Program program;
    program.state = disk / "state.json";
    program.settings = disk / "settings" / "settings.json";
    program.beats = disk / "beat-library.json";
    program.screen = disk / "screen.fb";
    fs::create_directories(program.settings.parent_path());
    std::ofstream{program.screen};
    ASSERT_TRUE(disk.fillUntilFree(2'600'000)) << disk.freeBytes();
    const std::uint64_t freeBefore = disk.freeBytes();
    // The hand turns the volume all the time: the state is stored once a second.
    program.start(TAVREL_WITH_A_HAND_BINARY);
    ASSERT_TRUE(program.waitRunning()) << readFile(program.log);
    const std::string stored = "Stored to \"" + program.state.string() + "\"";
    EXPECT_TRUE(
        waitUntil([&] { return countOf(readFile(program.log), stored) >= 3 || !program.alive(); }, 60s))
        << readFile(program.log);
    const std::string line = "Error:  No screen output: cannot reserve 4096000 bytes for " +
                             program.screen.string() + ": No space left on device \n";
    EXPECT_EQ(countOf(readFile(program.log), "No screen output"), 1u) << readFile(program.log);
    EXPECT_EQ(countOf(readFile(program.log), line), 1u) << readFile(program.log);
    EXPECT_EQ(program.stop(), 0) << readFile(program.log);
    const std::string ended = readFile(program.log);
    EXPECT_EQ(countOf(ended, "Could not store to"), 0u) << ended;
    EXPECT_EQ(countOf(ended, "Could not write"), 0u) << ended;
    EXPECT_EQ(fs::file_size(program.screen), 0u);
    // The disk lacks what the program stored on it, and nothing more.
    std::uint64_t held = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(disk.path())) {
        struct stat st {};
        if (entry.path().filename() != "filler" && entry.path() != program.screen &&
            lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            held += std::uint64_t(st.st_blocks) * 512;
    }
    EXPECT_GE(disk.freeBytes() + held + 65536, freeBefore) << held << " bytes stored";
}

// A FIFO put at the state path while the program runs and stores the state again and again is
// never stored over: the first store that fails says so, the ones after it fail in silence, the
// program goes on, and its exit save fails and says so too.
TEST(BadFiles, AFifoPutAtTheStatePathWhileItRunsIsNeverStoredOver) {
    Program program;
    program.start(TAVREL_WITH_A_HAND_BINARY);
    ASSERT_TRUE(program.waitRunning()) << readFile(program.log);
    ASSERT_TRUE(waitUntil([&] { return countOf(readFile(program.log), "Changed the model") == 1; }, 60s))
        << readFile(program.log);
    fs::remove(program.state);
    ASSERT_EQ(mkfifo(program.state.c_str(), 0644), 0);
    const std::string refusal =
        "Could not write: " + program.state.string() + ": a FIFO stands there, left as it is";
    const std::string failing = "Could not store to \"" + program.state.string() + "\" : a FIFO stands there";
    const std::string scheduled = "Schedule storing to \"" + program.state.string() + "\"";
    // The hand turns the volume all the time: the saver tries once a second.
    ASSERT_TRUE(
        waitUntil([&] { return countOf(readFile(program.log), refusal) >= 1 || !program.alive(); }, 60s))
        << readFile(program.log);
    const std::size_t tries = countOf(readFile(program.log), scheduled);
    EXPECT_TRUE(waitUntil(
        [&] { return countOf(readFile(program.log), scheduled) >= tries + 3 || !program.alive(); }, 60s))
        << readFile(program.log);
    EXPECT_TRUE(program.alive()) << readFile(program.log);
    EXPECT_EQ(countOf(readFile(program.log), refusal), 1u) << readFile(program.log);
    EXPECT_EQ(countOf(readFile(program.log), failing), 1u) << readFile(program.log);
    // The exit save fails the same way, and says so: the session ends as a failed one.
    EXPECT_EQ(program.stop(), 2) << readFile(program.log);
    EXPECT_EQ(fs::symlink_status(program.state).type(), fs::file_type::fifo);
    const std::string ended = readFile(program.log);
    EXPECT_EQ(countOf(ended, refusal), 2u) << ended;
    EXPECT_EQ(countOf(ended, "could not write " + program.state.string() + ": a FIFO stands there"), 1u)
        << ended;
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

// A card without a byte free that holds the program's folders, HOME and TMPDIR, as on the device
// where the recordings fill it, while the samples lie on another disk. No XDG_RUNTIME_DIR, as under
// a system service. GStreamer's code for audioconvert, which ORC compiles into a file it maps from
// one of these folders, once ended every start that loaded a sample with SIGBUS; GStreamer cannot
// store its registry there either.
struct FullCard {
    TestSupport::SmallDisk disk;
    Program program{disk / "data"};
    fs::path home = disk / "home";

    explicit FullCard(TestSupport::SmallDisk::FileSystem kind) : disk(16 << 20, kind) {}

    // The hand's three recordings, each with the start of the one line the card's refusal gives.
    struct Recording {
        const char* name;
        fs::path folder;
        const char* failure;
    };
    std::vector<Recording> recordings() const {
        return {
            {.name = "live",
             .folder = program.music / "Recordings" / "Line-In and Microphone",
             .failure = "Error:  Could not store the recording: could not write "},
            {.name = "global",
             .folder = program.music / "Recordings" / "Sessions",
             .failure = "Error:  Recording failed: could not write "},
            {.name = "bounce",
             .folder = program.music / "Bounces",
             .failure = "Error:  Bounce failed: could not write "},
        };
    }

    // What tile 0 plays, and what the card's inputs hear.
    enum class Sound { Burst, Noise };

    // Everything the program finds at its start, and then the card is filled up to `leaveFree`.
    void prepare(Sound sound = Sound::Burst, std::size_t leaveFree = 0) {
        fs::create_directories(home);
        fs::create_directories(disk / "tmp");
        if (sound == Sound::Burst) {
            writeStateWithASample();
        } else {
            writeStateWithNoise();
        }
        // Made by earlier recordings: on ext4 a new folder would need room of its own.
        for (const char* folder : {"Recordings/Sessions", "Recordings/Line-In and Microphone", "Bounces"})
            fs::create_directories(program.music / folder);
        program.environment = {"HOME=" + home.string(), "TMPDIR=" + (disk / "tmp").string(),
                               "XDG_RUNTIME_DIR",       "XDG_CACHE_HOME",
                               "GST_REGISTRY",          "ORC_CODE"};
        program.playback = program.dir / "playback.wav";
        if (sound == Sound::Noise) {
            AppTest::writeNoise(program.dir / "input.wav", 4, 60 * 48000);
            program.environment.push_back("TAVREL_VIRTUAL_CARD_CAPTURE=" +
                                          (program.dir / "input.wav").string());
        }
        disk.fill(leaveFree);
    }

    // The program's folders, as its command line gives them.
    boost::program_options::variables_map options() const {
        return AppTest::parseOptions({"--root-dir=" + program.music.string(),
                                      "--debug-dir=" + program.colours.parent_path().string(),
                                      "--settings-dir=" + program.settings.parent_path().string(),
                                      "--beat-library=" + program.beats.string()});
    }

    // Tile 0 plays the sample on four steps at 120 beats per minute.
    void writeStateWithASample() {
        AppTest::writeStateWithABurst(program.state, program.dir / "burst.wav", options());
    }

    // Tile 0 plays a noise sample on every step: FLAC cannot shrink a take of it.
    void writeStateWithNoise() {
        AppTest::writeNoise(program.dir / "noise.wav", 2, 48000);
        AppTest::writeStateWithASample(program.state, program.dir / "noise.wav",
                                       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, options());
    }

    // Starts the program with the hand `hand` ("record" or "record-live") and waits until it says
    // its recordings ended; false when the program did not get there alive.
    bool recordWithTheHand(const std::string& hand) {
        program.environment.push_back("TAVREL_TEST_HAND=" + hand);
        program.start(TAVREL_WITH_A_HAND_BINARY);
        const auto ended = [&] {
            return !program.alive() || countOf(readFile(program.log), "Recordings ended") == 1;
        };
        return program.waitRunning() && waitUntil(ended, 60s) && program.alive();
    }

    std::string why() const {
        return program.ending() + "\n" + readFile(program.log) +
               readFile(program.colours.parent_path() / "tavrel-backtrace.txt");
    }

    // Every file below `folder`.
    static std::vector<fs::path> filesBelow(const fs::path& folder) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (!entry.is_directory())
                files.push_back(entry.path());
        return files;
    }
};

TEST(BadFiles, AFullCardUnderTheFoldersHomeAndTmpdirStartsWithTheLoadedSampleAndPlaysIt) {
    FullCard card(TestSupport::SmallDisk::FileSystem::Tmpfs);
    SKIP_UNLESS_MOUNTED(card.disk);
    card.prepare();
    card.program.start();
    ASSERT_TRUE(card.program.waitRunning()) << card.why();
    // Four steps of a loop at 120 beats per minute sound within two seconds.
    ASSERT_TRUE(waitUntil(
        [&] {
            return AppTest::playedFrames(card.program.playback) > 3 * 48000 || !card.program.alive();
        },
        60s));
    ASSERT_TRUE(card.program.alive()) << card.why();
    // No session can be stored on a full card, and the program says so in its exit status.
    EXPECT_EQ(card.program.stop(), 2) << card.why();

    const TestSupport::Wav played = TestSupport::readWav(card.program.playback);
    ASSERT_EQ(played.channels, 4u);
    const auto& main = played.samples[2];
    const auto loud = std::count_if(main.begin(), main.end(), [](float v) { return std::fabs(v) > 0.05f; });
    EXPECT_GE(std::size_t(loud), AppTest::c_burstFrames) << "the main out plays the sample's bursts";
    // GStreamer's registry went into RAM, and nothing was left behind on the card.
    EXPECT_EQ(countOf(readFile(card.program.log), "GStreamer cannot store its registry at"), 1u) << card.why();
    EXPECT_EQ(FullCard::filesBelow(card.home), std::vector<fs::path>{}) << card.why();
}

// Starts the program and waits until its main out plays the sample's bursts: the seconds from the
// start until the card played the first loud frame, or a negative number when it never did.
double secondsToTheSamplesSound(FullCard& card, const fs::path& playback) {
    card.program.playback = playback;
    const auto started = std::chrono::steady_clock::now();
    card.program.start();
    std::chrono::steady_clock::duration heard{-1};
    waitUntil(
        [&] {
            const TestSupport::Wav played = TestSupport::readWav(playback);
            if (played.channels == 4 &&
                std::any_of(played.samples[2].begin(), played.samples[2].end(),
                            [](float v) { return std::fabs(v) > 0.05f; })) {
                heard = std::chrono::steady_clock::now() - started;
                return true;
            }
            return !card.program.alive();
        },
        60s);
    card.program.stop();
    return std::chrono::duration<double>(heard).count();
}

// GStreamer cannot store the list of its plug-ins on a full card, and scanning them anew made every
// start's samples sound seconds late. The list goes into a RAM folder of the user's own instead,
// where the next start finds it as the first left it and loads it without a scan, as on a roomy
// card. The times are printed for comparison; how long a start takes depends on the machine.
TEST(BadFiles, OnAFullCardTheMediaRegistryLivesInRamAndTheNextStartNeedsNoScan) {
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full card" : "roomy card");
        FullCard card(TestSupport::SmallDisk::FileSystem::Tmpfs);
        SKIP_UNLESS_MOUNTED(card.disk);
        card.prepare();
        if (!full) {
            fs::remove(card.disk / "filler");
        }
        TestSupport::TempDir runtime;
        std::replace(card.program.environment.begin(), card.program.environment.end(),
                     std::string("XDG_RUNTIME_DIR"), "XDG_RUNTIME_DIR=" + runtime.path().string());
        const fs::path registry = full ? runtime / "tavrel-media" : card.home / ".cache" / "gstreamer-1.0";
        double seconds[2];
        fs::file_time_type written[2];
        for (int start = 0; start < 2; ++start) {
            seconds[start] = secondsToTheSamplesSound(card, card.program.dir / ("playback" + std::to_string(start) + ".wav"));
            EXPECT_GT(seconds[start], 0.0) << card.why();
            ASSERT_TRUE(fs::is_directory(registry)) << card.why();
            const auto files = FullCard::filesBelow(registry);
            ASSERT_EQ(files.size(), 1u) << card.why();
            written[start] = fs::last_write_time(files[0]);
        }
        std::printf("%s: the sample sounds %.2f s after the first start, %.2f s after the second\n",
                    full ? "full card" : "roomy card", seconds[0], seconds[1]);
        EXPECT_EQ(written[1], written[0]) << "the second start found the registry up to date";
        const std::string log = readFile(card.program.log);
        EXPECT_EQ(countOf(log, "Warning:  GStreamer cannot store its registry at "), full ? 1u : 0u) << log;
    }
}

// A live recording on the recorder page, a global recording and a bounce, each to a folder that
// exists on the full card: each fails with one line that says why, and no file stays behind. The
// live take stays with the recorder, in memory, and the exit says it is not saved.
void recordOnAFullCard(TestSupport::SmallDisk::FileSystem kind) {
    FullCard card(kind);
    SKIP_UNLESS_MOUNTED(card.disk);
    card.prepare();
    ASSERT_TRUE(card.recordWithTheHand("record")) << card.why();
    EXPECT_EQ(card.program.stop(), 2) << card.why();

    const std::string log = readFile(card.program.log);
    for (const FullCard::Recording& recording : card.recordings()) {
        SCOPED_TRACE(recording.name);
        const bool live = std::string_view(recording.name) == "live";
        EXPECT_EQ(FullCard::filesBelow(recording.folder), std::vector<fs::path>{});
        // The one line, and no other about its file but, for the live take, that the recorder holds
        // it and, at exit, that it is not saved.
        ASSERT_EQ(countOf(log, recording.folder.string()), live ? 3u : 1u) << log;
        const auto at = log.find(recording.folder.string());
        const auto begin = log.rfind('\n', at) + 1;
        const std::string line = log.substr(begin, log.find('\n', at) - begin);
        EXPECT_NE(line.find(recording.failure), std::string::npos) << line;
        EXPECT_NE(line.find("No space left on"), std::string::npos) << line;
        EXPECT_NE(line.find("the empty file is removed"), std::string::npos) << line;
        if (live) {
            EXPECT_NE(line.find("; the whole take waits in memory until the card takes it"),
                      std::string::npos)
                << line;
            EXPECT_EQ(countOf(log, "Recordings ended; the recorder holds \"" + recording.folder.string()), 1u)
                << "the take plays and loads from memory";
            EXPECT_EQ(countOf(log, "The session is not saved to \"" + recording.folder.string()), 1u) << log;
        }
    }
    EXPECT_EQ(countOf(log, "Error:  Background job failed: "), 0u) << log;
    EXPECT_EQ(countOf(log, "Error:  Recording failed: "), 1u) << log;
    EXPECT_EQ(countOf(log, "Error:  Bounce failed: "), 1u) << log;
    EXPECT_EQ(countOf(log, "Could not store the recording: "), 1u) << log;
}

TEST(BadFiles, RecordingsOnAFullTmpfsFailWithOneLineEachAndLeaveNoFile) {
    recordOnAFullCard(TestSupport::SmallDisk::FileSystem::Tmpfs);
}

// ext4 keeps what a refused write reserved and needs room for every new folder.
TEST(BadFiles, RecordingsOnAFullExt4FailWithOneLineEachAndLeaveNoFile) {
    recordOnAFullCard(TestSupport::SmallDisk::FileSystem::Ext4);
}

// A live recording on the recorder page, a global recording and a bounce of noise on a card with
// 160 kB free, as on stage when the set fills it (`hand` "record"), or the live recording alone
// ("record-live"): each recording that kept audio keeps it as a whole FLAC file whose header says
// how long it is, which a fresh start's sample library loads at that length, and its one line says
// how much of the take it holds; one that kept none leaves no file and says so.
void recordUntilTheCardIsFull(TestSupport::SmallDisk::FileSystem kind, const std::string& hand) {
    FullCard card(kind);
    SKIP_UNLESS_MOUNTED(card.disk);
    card.prepare(FullCard::Sound::Noise, 160 * 1024);
    ASSERT_TRUE(card.recordWithTheHand(hand)) << card.why();
    const int status = card.program.stop();
    EXPECT_TRUE(status == 0 || status == 2) << card.why();

    const std::string log = readFile(card.program.log);
    std::size_t kept = 0;
    for (const FullCard::Recording& recording : card.recordings()) {
        SCOPED_TRACE(recording.name);
        if (hand == "record-live" && std::string_view(recording.name) != "live") {
            EXPECT_EQ(FullCard::filesBelow(recording.folder), std::vector<fs::path>{});
            continue;
        }
        const auto at = log.find(recording.failure + recording.folder.string());
        ASSERT_NE(at, std::string::npos) << log;
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(line.find("No space left on device"), std::string::npos) << line;
        const auto files = FullCard::filesBelow(recording.folder);
        ASSERT_LE(files.size(), 1u);
        if (files.empty()) {
            EXPECT_NE(line.find("the empty file is removed"), std::string::npos) << line;
            continue;
        }
        ++kept;
        const auto content = TestSupport::readFlac(files[0]);
        const std::size_t frames = content.interleaved.size() / 2;
        EXPECT_TRUE(TestSupport::passesFlacTest(files[0])) << files[0];
        EXPECT_GT(frames, 0u);
        EXPECT_EQ(content.totalSamples, frames) << "the header says what the file holds";
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f s", double(frames) / 48000);
        EXPECT_NE(line.find(std::string("the file keeps what reached it, the first ") + seconds + " of the "),
                  std::string::npos)
            << line;
        // As the program loads it when it starts anew.
        Samples::SampleLibrary library;
        Samples::SampleFile& loaded = library.get(files[0]);
        ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return loaded.isComplete(); }, 30000ms));
        EXPECT_EQ(loaded.getNumLoadedSamples(), frames);
    }
    EXPECT_GT(kept, 0u) << "160 kB hold a few frames of noise\n" << log;
}

TEST(BadFiles, RecordingsThatFillATmpfsKeepWholeFilesOfTheirLength) {
    recordUntilTheCardIsFull(TestSupport::SmallDisk::FileSystem::Tmpfs, "record");
}

TEST(BadFiles, RecordingsThatFillAnExt4KeepWholeFilesOfTheirLength) {
    recordUntilTheCardIsFull(TestSupport::SmallDisk::FileSystem::Ext4, "record");
}

// The recorder page's take alone, stored once the card has no room for all of it.
TEST(BadFiles, ALiveTakeThatFillsATmpfsKeepsAWholeFileOfItsLength) {
    recordUntilTheCardIsFull(TestSupport::SmallDisk::FileSystem::Tmpfs, "record-live");
}

TEST(BadFiles, ALiveTakeThatFillsAnExt4KeepsAWholeFileOfItsLength) {
    recordUntilTheCardIsFull(TestSupport::SmallDisk::FileSystem::Ext4, "record-live");
}

// A screencast that the trigger file `record` starts on a card with 128 kB free, as on stage once
// the set filled it: images of the whole screen, 4 MB each, every 66 ms, which nothing drained once
// the card refused a write, until the kernel's out-of-memory killer ended the program and the sound.
// The refusal ends the screencast with one line that says what the file keeps, the file plays that
// much, and the program's memory stays where it was.
void screencastUntilTheCardIsFull(TestSupport::SmallDisk::FileSystem kind) {
    FullCard card(kind);
    SKIP_UNLESS_MOUNTED(card.disk);
    card.prepare(FullCard::Sound::Burst, 128 * 1024);
    card.program.start(TAVREL_WITH_A_HAND_BINARY);
    ASSERT_TRUE(card.program.waitRunning()) << card.why();
    std::ofstream{card.program.colours.parent_path() / "record"};
    const std::string failure = "Error:  Could not record the screencast: ";
    // x264 alone takes up to some 1.2 GB at this size before its first frame; a program that keeps
    // every image grows by 60 MB a second and is stopped before it takes the machine's memory.
    constexpr std::uint64_t kRunaway = 2'500'000'000;
    std::uint64_t resident = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            resident = TestSupport::residentBytes(card.program.pid);
            return countOf(readFile(card.program.log), failure) == 1 || !card.program.alive() ||
                   resident > kRunaway;
        },
        90s));
    ASSERT_EQ(countOf(readFile(card.program.log), failure), 1u) << resident << " bytes resident\n"
                                                                << card.why();
    ASSERT_TRUE(card.program.alive()) << card.why();
    // The screen capture goes on with its ticks, the sound with its periods: the memory stays put.
    const std::uint64_t ended = TestSupport::residentBytes(card.program.pid);
    std::uint64_t highest = ended;
    waitUntil(
        [&] {
            highest = std::max(highest, TestSupport::residentBytes(card.program.pid));
            return !card.program.alive();
        },
        10s);
    std::printf("%s: resident %.0f MB as the screencast ended, at most %.0f MB in the 10 s after\n",
                TestSupport::SmallDisk::nameOf(kind), double(ended) / 1e6, double(highest) / 1e6);
    EXPECT_LT(highest, ended + 100'000'000u);
    ASSERT_TRUE(card.program.alive()) << card.why();
    const int status = card.program.stop();
    EXPECT_TRUE(status == 0 || status == 2) << card.why();

    const std::string log = readFile(card.program.log);
    const auto at = log.find(failure);
    const std::string line = log.substr(at, log.find('\n', at) - at);
    std::printf("%s\n", line.c_str());
    EXPECT_NE(line.find("No space left on"), std::string::npos) << line;
    EXPECT_EQ(countOf(log, "Screencast recording stopped"), 1u) << log;
    const auto files = FullCard::filesBelow(card.program.music / "Recordings" / "Screen");
    ASSERT_EQ(files.size(), 1u) << log;
    std::smatch kept;
    ASSERT_TRUE(std::regex_search(line, kept, std::regex(" - the file keeps the first (\\d+\\.\\d) s ")))
        << line;
    const TestSupport::MatroskaPlayback playback = TestSupport::playMatroska(files[0]);
    EXPECT_TRUE(playback.whole);
    EXPECT_NEAR(playback.seconds(), std::stod(kept[1]), 0.1) << line;
    EXPECT_GT(playback.audioSeconds, 0.0);
}

TEST(BadFiles, AScreencastThatFillsATmpfsEndsWithOneLineAndTheProgramsMemoryStaysPut) {
    screencastUntilTheCardIsFull(TestSupport::SmallDisk::FileSystem::Tmpfs);
}

TEST(BadFiles, AScreencastThatFillsAnExt4EndsWithOneLineAndTheProgramsMemoryStaysPut) {
    screencastUntilTheCardIsFull(TestSupport::SmallDisk::FileSystem::Ext4);
}

// The card that holds the recordings, with no room for a live take (`freeBytes` 0: its file is
// removed) or room for part of it (its file is cut), while the documents are stored elsewhere: so
// the exit status speaks of the take alone. The hand records a second of noise from the line input
// and puts the take on tile 1; nothing else sounds.
struct LiveTakeCase {
    const char* name;
    std::size_t freeBytes;
    bool cut;
};
constexpr LiveTakeCase c_liveTakeCases[] = {
    {.name = "no room: its file is removed", .freeBytes = 0, .cut = false},
    {.name = "room for part: its file is cut", .freeBytes = 160 * 1024, .cut = true}};

struct LiveTakeOnACard {
    const TestSupport::SmallDisk& disk;
    Program program;
    fs::path folder = disk / "Music" / "Recordings" / "Line-In and Microphone";
    fs::path take;
    std::size_t frames = 0;

    explicit LiveTakeOnACard(const TestSupport::SmallDisk& card) : disk(card) {
        program.music = disk / "Music";
        AppTest::writeNoise(program.dir / "input.wav", 4, 60 * 48000);
        program.playback = program.dir / "playback.wav";
        program.environment = {"TAVREL_TEST_HAND=record-live-play",
                               "TAVREL_VIRTUAL_CARD_CAPTURE=" + (program.dir / "input.wav").string()};
    }

    // Starts the program, which records the take, and reads what it holds from the log.
    void record(const LiveTakeCase& c) {
        program.start(TAVREL_WITH_A_HAND_BINARY);
        ASSERT_TRUE(program.waitRunning()) << why();
        const std::string played = "Tile 1 plays the take of ";
        ASSERT_TRUE(
            waitUntil([&] { return countOf(readFile(program.log), played) == 1 || !program.alive(); }, 60s))
            << why();
        const std::string log = readFile(program.log);
        const std::string holds = "Recordings ended; the recorder holds \"";
        const auto at = log.find(holds) + holds.size();
        take = log.substr(at, log.find('"', at) - at);
        frames = std::stoul(log.substr(log.find(played) + played.size()));
        ASSERT_EQ(take.parent_path(), folder) << log;
        ASSERT_GE(frames, 48000u) << log;
        // The one line of the failure, which says what became of the file and that the take waits.
        const std::string failure =
            "Error:  Could not store the recording: could not write " + take.string() +
            ": No space left on device - " +
            (c.cut ? "the file keeps what reached it, the first " : "the empty file is removed");
        EXPECT_EQ(countOf(log, failure), 1u) << log;
        EXPECT_EQ(countOf(log, "; the whole take waits in memory until the card takes it"), 1u) << log;
        EXPECT_EQ(fs::exists(take), c.cut) << log;
    }

    // While the card has no room for it, the tile plays the whole take from memory: once it first
    // sounds, the second after holds it all, more than a cut file keeps.
    void expectTheTileToPlayTheWholeTake() {
        std::size_t loud = 0;
        std::size_t read = 0;
        EXPECT_TRUE(waitUntil(
            [&] {
                // The file grows by a second at a time: read it again only then.
                if (AppTest::playedFrames(program.playback) < read + 48000)
                    return !program.alive();
                const TestSupport::Wav played = TestSupport::readWav(program.playback);
                read = played.channels == 4 ? played.samples[0].size() : 0;
                if (played.channels != 4)
                    return !program.alive();
                const auto& main = played.samples[2];
                const auto first =
                    std::find_if(main.begin(), main.end(), [](float v) { return std::fabs(v) > 0.05f; });
                if (main.end() - first < 72000)
                    return !program.alive();
                loud = std::size_t(
                    std::count_if(first, first + 72000, [](float v) { return std::fabs(v) > 0.05f; }));
                return true;
            },
            60s))
            << why();
        EXPECT_GT(loud, frames * 8 / 10) << "of " << frames << " frames\n" << why();
        EXPECT_FALSE(fs::exists(take) && TestSupport::readFlac(take).totalSamples == frames)
            << "not on the card yet";
    }

    std::string why() const { return program.ending() + "\n" + readFile(program.log); }
};

// Runs `body` for each case on each file system, on a fresh card whose recordings folder stands
// already (on ext4 a new one would need room of its own), filled as the case says.
template <class Body>
void onEachLiveTakeCard(Body&& body) {
    for (const auto kind : TestSupport::SmallDisk::kFileSystems) {
        for (const LiveTakeCase& c : c_liveTakeCases) {
            const char* name = TestSupport::SmallDisk::nameOf(kind);
            SCOPED_TRACE(std::string(name) + ", " + c.name);
            TestSupport::SmallDisk disk(16 << 20, kind);
            SKIP_UNLESS_MOUNTED(disk);
            LiveTakeOnACard card(disk);
            fs::create_directories(card.folder);
            disk.fill(c.freeBytes);
            card.record(c);
            if (::testing::Test::HasFatalFailure())
                return;
            body(card, c, name);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

// A live take that the card refused is held by the recorder and plays from a tile; once the card
// has room it reaches it whole by itself (a cut file is replaced, never lost meanwhile), its return
// said once, and a kill after that leaves a file that a fresh start loads at the take's length.
TEST(BadFiles, ALiveTakeTheCardRefusedPlaysFromATileAndIsStoredWholeOnceTheCardHasRoom) {
    onEachLiveTakeCard([](LiveTakeOnACard& card, const LiveTakeCase& c, const char* fileSystem) {
        const TestSupport::SmallDisk& disk = card.disk;
        if (::testing::Test::HasFatalFailure())
            return;
        card.expectTheTileToPlayTheWholeTake();
        ASSERT_TRUE(card.program.alive()) << card.why();

        const auto freed = std::chrono::steady_clock::now();
        fs::remove(disk / "filler");
        const std::string stored = "Stored the recording to \"" + card.take.string() + "\" after ";
        ASSERT_TRUE(waitUntil(
            [&] { return countOf(readFile(card.program.log), stored) == 1 || !card.program.alive(); }, 60s))
            << card.why();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - freed).count();
        std::printf("%s, %s: the take is on the card %.2f s after it had room\n", fileSystem, c.name,
                    seconds);
        kill(card.program.pid, SIGKILL);
        waitpid(card.program.pid, nullptr, 0);
        card.program.pid = -1;

        const std::string log = readFile(card.program.log);
        EXPECT_EQ(countOf(log, "Could not store the recording"), 1u) << log;
        EXPECT_EQ(countOf(log, "Stored the recording to"), 1u) << log;
        EXPECT_EQ(FullCard::filesBelow(card.folder), std::vector<fs::path>{card.take})
            << "no temporary stays";
        const auto content = TestSupport::readFlac(card.take);
        EXPECT_TRUE(TestSupport::passesFlacTest(card.take));
        EXPECT_TRUE(content.md5Ok);
        EXPECT_EQ(content.totalSamples, card.frames);
        EXPECT_EQ(content.interleaved.size(), 2 * card.frames);
        Samples::SampleLibrary library;
        Samples::SampleFile& loaded = library.get(card.take);
        ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return loaded.isComplete(); }, 30000ms));
        EXPECT_EQ(loaded.getNumLoadedSamples(), card.frames);
    });
}

// A take the card still has no room for when the program ends is said, and the session ends with
// the status of an unsaved one, though every document was stored.
TEST(BadFiles, ALiveTakeStillOnlyInMemoryAtExitIsSaidAndEndsTheSessionWithStatus2) {
    onEachLiveTakeCard([](LiveTakeOnACard& card, const LiveTakeCase& c, const char*) {
        EXPECT_EQ(card.program.stop(), 2) << card.why();
        const std::string log = readFile(card.program.log);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f s", double(card.frames) / 48000);
        const std::string line = "Error:  The session is not saved to \"" + card.take.string() + "\" : the " +
                                 seconds + " take is only in memory: No space left on device \n";
        EXPECT_EQ(countOf(log, line), 1u) << log;
        EXPECT_EQ(countOf(log, "The session is not saved to"), 1u) << "the documents are stored\n" << log;
        EXPECT_EQ(countOf(log, "Stored the recording to"), 0u) << log;
        EXPECT_EQ(fs::exists(card.take), c.cut) << "what the card kept stays";
        EXPECT_EQ(FullCard::filesBelow(card.folder).size(), c.cut ? 1u : 0u) << "no temporary stays";
    });
}

}  // namespace
