#include "SessionState.h"

#include "MainDependencies.h"
#include "core/Api.h"
#include "support/CardSilence.h"
#include "support/Polling.h"
#include "support/SharedLogCapture.h"
#include "support/Spawn.h"
#include "support/TempDir.h"
#include "support/WavFile.h"
#include "support/ui/UiFixture.h"
#include "tools/CommandLine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using TestSupport::countOf;
using TestSupport::waitUntil;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double secondsSince(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// CPU time in seconds of the whole process and of its main thread.
struct CpuTimes {
    double process = 0;
    double mainThread = 0;
};

double scheduledSeconds(const std::string& file) {
    std::ifstream in(file);
    double nanoseconds = 0;
    in >> nanoseconds;
    return nanoseconds / 1e9;
}

CpuTimes cpuTimes(pid_t pid) {
    CpuTimes times;
    const std::string proc = "/proc/" + std::to_string(pid);
    times.mainThread = scheduledSeconds(proc + "/task/" + std::to_string(pid) + "/schedstat");
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task"))
        times.process += scheduledSeconds(task.path() / "schedstat");
    return times;
}

// A frame of the playback file as a frame of what the engine rendered: without the card's silence
// and without the period of silence the back end writes ahead each time playback (re)starts, at
// the start and after each of those stretches.
std::int64_t engineFrame(const std::vector<std::pair<std::int64_t, std::int64_t>>& gaps,
                         std::size_t fileFrame) {
    const std::int64_t at = std::int64_t(fileFrame);
    std::int64_t frame = at - 192;
    for (const auto& [from, length] : gaps) {
        if (from >= at)
            continue;
        frame -= std::min(length, at - from);
        if (from > 0)
            frame -= 192;
    }
    return frame;
}

// The card's stretches of silence that begin after file frame `from`, up to `to`: each is a restart
// of playback, which may have begun with the back end's period of silence or lost the rest of a
// period the program was writing as the stream ran dry. Where the engine's frames lie is then only
// known to within a period per restart.
double restartsBetween(const std::vector<std::pair<std::int64_t, std::int64_t>>& gaps, std::size_t from,
                       std::size_t to) {
    std::size_t count = 0;
    for (const auto& gap : gaps)
        if (gap.first > std::int64_t(from) && gap.first <= std::int64_t(to))
            ++count;
    return double(count);
}

// A stretch of sound above a threshold after at least 4800 quiet frames: where it starts, how many of
// its frames sound (are not exactly zero) and their RMS level.
struct Burst {
    std::size_t onset = 0;
    std::size_t length = 0;
    std::size_t sounding = 0;
    double level = 0;
};

std::vector<Burst> bursts(const std::vector<float>& samples, float threshold) {
    std::vector<Burst> result;
    std::size_t quiet = 4800;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) <= threshold) {
            ++quiet;
            continue;
        }
        if (quiet >= 4800)
            result.push_back(Burst{i, 0, 0, 0});
        quiet = 0;
        result.back().length = i + 1 - result.back().onset;
    }
    for (Burst& burst : result) {
        double sum = 0;
        for (std::size_t i = burst.onset; i < burst.onset + burst.length; ++i) {
            if (samples[i] != 0.0f) {
                ++burst.sounding;
                sum += double(samples[i]) * samples[i];
            }
        }
        burst.level = std::sqrt(sum / double(std::max<std::size_t>(burst.sounding, 1)));
    }
    return result;
}

// The real program (or another `binary` over the same start-up) with the virtual sound card; its log
// goes to `log`.
pid_t startTavrel(const std::vector<std::string>& args, const std::filesystem::path& log,
                  const std::filesystem::path& playback, const char* binary = TAVREL_BINARY) {
    setenv("ALSA_CONFIG_PATH", TAVREL_ASOUND_CONF, 1);
    setenv("ALSA_PLUGIN_DIR", TAVREL_ALSA_PLUGIN_DIR, 1);
    setenv("TAVREL_VIRTUAL_CARD_PLAYBACK", playback.c_str(), 1);
    // For the program with a hand: the screen's resources as this build installs them.
    setenv("TAVREL_TEST_RESOURCES", TestSupport::installedResourceFolders().front().c_str(), 1);
    std::vector<std::string> words{binary};
    words.insert(words.end(), args.begin(), args.end());
    const pid_t pid = TestSupport::spawnWithLog(std::move(words), log);
    unsetenv("TAVREL_VIRTUAL_CARD_PLAYBACK");
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

struct Session {
    TestSupport::TempDir dir;
    std::filesystem::path state = dir / "state.json";
    std::filesystem::path playback = dir / "playback.wav";
    std::filesystem::path log = dir / "tavrel.log";

    std::vector<std::string> folders() const {
        return {
            "--root-dir",     (dir / "root").string(),     "--debug-dir",    (dir / "debug").string(),
            "--settings-dir", (dir / "settings").string(), "--beat-library", (dir / "beats.json").string()};
    }

    boost::program_options::variables_map options() const { return AppTest::parseOptions(folders()); }

    // One tile holding a short burst sample, four set steps, 120 beats per minute.
    void writeState() { AppTest::writeStateWithABurst(state, dir / "burst.wav", options()); }

    std::vector<std::string> args() const {
        auto words = folders();
        words.insert(words.end(), {"--alsa", "tavrel_virtual", "--init", state.string()});
        return words;
    }
};

TEST(EndToEnd, TheProgramPlaysTheLoadedStepsFromItsFirstPeriodAndSavesOnSigterm) {
    Session session;
    session.writeState();
    const auto saved = nlohmann::json::parse(readFile(session.state));

    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = startTavrel(session.args(), session.log, session.playback);
    // Start-up takes its time on a loaded machine. Both streams are open once the second
    // "=> success." is logged: the audio thread runs.
    ASSERT_TRUE(waitUntil([&] { return countOf(readFile(session.log), "=> success.") >= 2; }, 60s))
        << readFile(session.log);
    const double startUp = secondsSince(started);
    // Two seconds of playback hold the four steps; the main loop runs by then.
    ASSERT_TRUE(waitUntil([&] { return AppTest::playedFrames(session.playback) > 4 * 48000; }, 60s));

    // Idle: nothing changes the model, the loop plays on.
    const auto idleFrom = std::chrono::steady_clock::now();
    const CpuTimes idleStart = cpuTimes(pid);
    std::this_thread::sleep_for(1s);
    const CpuTimes idleEnd = cpuTimes(pid);
    const double idleSeconds = secondsSince(idleFrom);

    const auto stopping = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    const int status = waitFor(pid);
    const double shutdown = secondsSince(stopping);
    const std::string log = readFile(session.log);
    ASSERT_TRUE(WIFEXITED(status)) << log;
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    EXPECT_NE(log.find("Received termination signal"), std::string::npos);
    // It ends, rather than waits for something that never comes; how fast is a figure, printed
    // below, not a bound a loaded machine could miss.
    EXPECT_LT(shutdown, 60.0);

    const double mainThread = (idleEnd.mainThread - idleStart.mainThread) / idleSeconds;
    const double process = (idleEnd.process - idleStart.process) / idleSeconds;
    std::printf("start-up to a running audio thread: %.3f s, shutdown: %.3f s\n", startUp, shutdown);
    std::printf("idle CPU time per second: main thread %.4f s, whole program %.3f s\n", mainThread, process);
    RecordProperty("startup_seconds", std::to_string(startUp));
    RecordProperty("shutdown_seconds", std::to_string(shutdown));
    RecordProperty("idle_main_thread_cpu_per_second", std::to_string(mainThread));
    RecordProperty("idle_process_cpu_per_second", std::to_string(process));
    // Far below a core: the main thread sleeps while nothing changes (a busy loop would be near 1).
    EXPECT_LT(mainThread, 0.5);

    // The main outputs (channels 2 and 3) hold the burst at the four step onsets of the loop: a
    // sixteenth is 6000 frames at 120 beats per minute, so the steps 0, 4, 8, 12 sound 24000 frames
    // apart, the first from the engine's first frame on. When the program falls behind (this
    // machine is shared), the card writes silence for the time it had nothing to play and says so:
    // the onsets are counted in the engine's own frames, without those stretches, and a burst's
    // level and length count only its frames that sound.
    const TestSupport::Wav played = TestSupport::readWav(session.playback);
    ASSERT_EQ(played.channels, 4u) << log;
    const auto gaps = TestSupport::cardSilence(log);
    const double sampleLevel = 16000.0 / 32767.0;
    std::vector<double> levels;
    for (unsigned channel : {2u, 3u}) {
        const std::vector<float>& main = played.samples[channel];
        const auto found = bursts(main, 0.05f);
        ASSERT_GE(found.size(), 4u) << "channel " << channel;
        std::vector<std::int64_t> onsets;
        for (std::size_t i = 0; i < 4; ++i)
            onsets.push_back(engineFrame(gaps, found[i].onset));
        // Step 0 sounds from the engine's first frame on.
        EXPECT_NEAR(double(onsets[0]), 0.0, 192.0 * restartsBetween(gaps, 0, found[0].onset)) << channel;
        const double level = found[0].level;
        levels.push_back(level);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(double(onsets[i] - onsets[0]), double(i) * 24000.0,
                        192.0 * restartsBetween(gaps, found[0].onset, found[i].onset))
                << channel << " step " << i * 4;
            // The whole burst, each at the same level.
            EXPECT_NEAR(
                double(found[i].sounding), double(AppTest::c_burstFrames),
                48.0 + 192.0 * restartsBetween(gaps, found[i].onset, found[i].onset + found[i].length))
                << channel << " step " << i * 4;
            EXPECT_NEAR(found[i].level, level, level * 0.02) << channel << " step " << i * 4;
        }
        // A centred tile at its initial volume: a little below the sample's own level.
        EXPECT_GT(level, sampleLevel * 0.5) << channel;
        EXPECT_LT(level, sampleLevel) << channel;
        if (channel == 2)
            std::printf(
                "onsets at engine frames %lld, %lld, %lld, %lld (%zu stretches of the card's "
                "silence); level %.4f of the sample's %.4f\n",
                (long long)onsets[0], (long long)onsets[1], (long long)onsets[2], (long long)onsets[3],
                gaps.size(), level, sampleLevel);
    }
    EXPECT_NEAR(levels[1], levels[0], levels[0] * 0.01);

    // The exit save loads back to the same model.
    MainDependencies graph(36, session.options());
    graph.getCoreApi()->load(session.state);
    EXPECT_EQ(graph.getCoreApi()->save(Core::Address()), saved);
}

TEST(EndToEnd, AKillAfterAChangeLeavesAStateFileThatHoldsTheChange) {
    Session session;
    session.writeState();
    const std::string stored = "Stored to " + ("\"" + session.state.string() + "\"");
    const pid_t pid = startTavrel(session.args(), session.log, session.playback, TAVREL_WITH_A_HAND_BINARY);
    ASSERT_TRUE(
        waitUntil([&] { return readFile(session.log).find("Changed the model") != std::string::npos; }, 60s))
        << readFile(session.log);
    const auto changed = std::chrono::steady_clock::now();
    // The background saver follows within about its period; the hand keeps turning the volume, so
    // the kill comes while the state file is being stored again and again.
    const auto storesAfterChange = [&] {
        const std::string log = readFile(session.log);
        return countOf(log.substr(log.find("Changed the model")), stored);
    };
    ASSERT_TRUE(waitUntil([&] { return storesAfterChange() >= 1; }, 30s)) << readFile(session.log);
    std::printf("the change was on disk %.3f s after it was made\n", secondsSince(changed));
    ASSERT_TRUE(waitUntil([&] { return storesAfterChange() >= 3; }, 30s)) << readFile(session.log);
    kill(pid, SIGKILL);
    const int status = waitFor(pid);
    ASSERT_TRUE(WIFSIGNALED(status));

    // A complete document that holds the change, loaded as the next start would load it.
    const auto document = nlohmann::json::parse(readFile(session.state));
    MainDependencies graph(36, session.options());
    Core::Api::Interface& api = *graph.getCoreApi();
    api.load(session.state);
    EXPECT_EQ(api.save(Core::Address()), document);
    EXPECT_EQ(std::get<float>(api.getParameter(Core::GlobalParameterId::Tempo)), 133.0f);
    EXPECT_EQ(api.getStepsThatAreSet(Core::Address(0)),
              std::bitset<64>((1ull << 0) | (1ull << 4) | (1ull << 8) | (1ull << 12) | (1ull << 20)));
}

TEST(EndToEnd, WithoutAUsableDeviceTheProgramFailsAndKeepsTheStateFile) {
    Session session;
    session.writeState();
    const std::string before = readFile(session.state);
    auto args = session.folders();
    args.insert(args.end(), {"--alsa", "no-such-device", "--init", session.state.string()});
    const int status = waitFor(startTavrel(args, session.log, session.playback));
    const std::string log = readFile(session.log);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(log.find("Could not open and run any of the given alsa out devices."), std::string::npos);
    EXPECT_EQ(readFile(session.state), before);
}

// Whether another process holds the lock of the state file.
bool lockedByAnother(const std::filesystem::path& state) {
    const int fd = open((state.string() + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked;
}

// The wait status of a program that ends by itself within a minute, as a refused one does; one
// that runs on is killed, and nothing is returned.
std::optional<int> endedByItself(pid_t pid) {
    int status = 0;
    if (waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60s))
        return status;
    kill(pid, SIGKILL);
    waitFor(pid);
    return std::nullopt;
}

// Ends a program that a failed assertion would otherwise leave running.
class KillAtEnd {
public:
    explicit KillAtEnd(pid_t pid) : m_pid(pid) {}
    ~KillAtEnd() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitFor(m_pid);
        }
    }
    KillAtEnd(const KillAtEnd&) = delete;
    KillAtEnd& operator=(const KillAtEnd&) = delete;
    // The test ends the program itself.
    void release() { m_pid = -1; }

private:
    pid_t m_pid;
};

TEST(EndToEnd, ASecondProgramOnTheSameStateFileIsRefusedBeforeItWritesAnything) {
    Session first;
    first.writeState();
    const pid_t pid = startTavrel(first.args(), first.log, first.playback, TAVREL_WITH_A_HAND_BINARY);
    KillAtEnd firstGoes(pid);
    ASSERT_TRUE(
        waitUntil([&] { return readFile(first.log).find("Changed the model") != std::string::npos; }, 60s))
        << readFile(first.log);
    EXPECT_TRUE(lockedByAnother(first.state));

    // The second has folders of its own: any of them made would be something written.
    Session second;
    auto args = second.folders();
    args.insert(args.end(), {"--alsa", "tavrel_virtual", "--init", first.state.string()});
    const auto started = std::chrono::steady_clock::now();
    const std::optional<int> status = endedByItself(startTavrel(args, second.log, second.playback));
    const double seconds = secondsSince(started);
    const std::string log = readFile(second.log);
    ASSERT_TRUE(status) << "the second program ran beside the first\n" << log;
    ASSERT_TRUE(WIFEXITED(*status)) << log;
    EXPECT_NE(WEXITSTATUS(*status), 0) << log;
    EXPECT_EQ(countOf(log, "Error:"), 1u) << log;
    const std::string line =
        log.substr(log.find("Error:"), log.find('\n', log.find("Error:")) - log.find("Error:"));
    EXPECT_NE(line.find(first.state.string()), std::string::npos) << line;
    EXPECT_NE(line.find(std::to_string(pid)), std::string::npos) << line;
    EXPECT_EQ(countOf(log, "Stored to"), 0u) << log;
    EXPECT_EQ(log.find("=> Try to open device"), std::string::npos) << "no graph, no audio";
    for (const char* folder : {"root", "debug", "settings", "beats.json", "playback.wav"})
        EXPECT_FALSE(std::filesystem::exists(second.dir / folder)) << folder;
    std::printf("the second program was refused after %.3f s: %s\n", seconds, line.c_str());

    // The first goes on, ends as usual and lets the file go.
    EXPECT_EQ(kill(pid, 0), 0) << "the first still runs";
    firstGoes.release();
    kill(pid, SIGTERM);
    const int firstStatus = waitFor(pid);
    ASSERT_TRUE(WIFEXITED(firstStatus)) << readFile(first.log);
    EXPECT_EQ(WEXITSTATUS(firstStatus), 0) << readFile(first.log);
    EXPECT_FALSE(lockedByAnother(first.state));
}

// A second program on a state file of its own that would share the settings folder, the beat
// library or the screen file of a running one, as `scripts/run.sh --init other.json` beside it: it
// is refused at its start with one line that names what is in use and who holds it, and the first
// goes on as if it were not there.
TEST(EndToEnd, ASecondProgramThatWouldShareTheSettingsBeatsOrScreenIsRefused) {
    struct Case {
        const char* what;    // as the line names it
        const char* option;  // the second's, given the first's value
    };
    const Case cases[] = {
        {"settings folder", "--settings-dir"},
        {"beat library", "--beat-library"},
        {"screen file", "--framebuffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session first;
        first.writeState();
        const std::filesystem::path screen = first.dir / "screen.fb";
        std::ofstream{screen};
        const auto firstValue = [&](const std::string& option) {
            if (option == "--framebuffer")
                return screen.string();
            const auto words = first.folders();
            return *(std::find(words.begin(), words.end(), option) + 1);
        };
        auto firstArgs = first.args();
        firstArgs.insert(firstArgs.end(),
                         {"--framebuffer", screen.string(), "--screen-resolution", "1280x800"});
        const pid_t pid = startTavrel(firstArgs, first.log, first.playback, TAVREL_WITH_A_HAND_BINARY);
        KillAtEnd firstGoes(pid);
        const std::filesystem::path settings = first.dir / "settings" / "settings.json";
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::string log = readFile(first.log);
                return countOf(log, "Changed the model") == 1 && countOf(log, "Laying out") == 1 &&
                       countOf(log, "Stored to \"" + settings.string() + "\"") >= 1;
            },
            60s))
            << readFile(first.log);
        const std::string settingsBefore = readFile(settings);
        const auto settingsWritten = std::filesystem::last_write_time(settings);

        Session second;
        auto args = second.folders();
        const std::string shared = firstValue(c.option);
        if (const auto at = std::find(args.begin(), args.end(), c.option); at != args.end())
            *(at + 1) = shared;
        else
            args.insert(args.end(), {c.option, shared, "--screen-resolution", "1280x800"});
        args.insert(args.end(), {"--alsa", "tavrel_virtual", "--init", second.state.string()});
        const std::optional<int> status = endedByItself(startTavrel(args, second.log, second.playback));
        const std::string log = readFile(second.log);
        ASSERT_TRUE(status) << "the second program ran beside the first\n" << log;
        ASSERT_TRUE(WIFEXITED(*status)) << log;
        EXPECT_EQ(WEXITSTATUS(*status), 2) << log;
        EXPECT_EQ(countOf(log, "Error:"), 1u) << log;
        const std::string line = "Error:  The " + std::string(c.what) + " \"" + shared +
                                 "\" is in use by another tavrel, process " + std::to_string(pid) +
                                 " - not starting \n";
        EXPECT_EQ(countOf(log, line), 1u) << log;
        // Nothing of the screen, the sound or the documents.
        for (const char* never : {"Laying out", "=> Try to open device", "Stored to", "store to"})
            EXPECT_EQ(countOf(log, never), 0u) << never << "\n" << log;

        // The first's settings as they were, its screen its own, its end as usual.
        EXPECT_EQ(kill(pid, 0), 0) << "the first still runs";
        EXPECT_EQ(readFile(settings), settingsBefore);
        EXPECT_EQ(std::filesystem::last_write_time(settings), settingsWritten);
        firstGoes.release();
        kill(pid, SIGTERM);
        const int firstStatus = waitFor(pid);
        const std::string firstLog = readFile(first.log);
        ASSERT_TRUE(WIFEXITED(firstStatus)) << firstLog;
        EXPECT_EQ(WEXITSTATUS(firstStatus), 0) << firstLog;
        EXPECT_EQ(countOf(firstLog, "Laying out"), 1u) << firstLog;
        for (const char* failure : {"Could not store", "Could not write", "not saved to"})
            EXPECT_EQ(countOf(firstLog, failure), 0u) << failure << "\n" << firstLog;
        if (countOf(log, line) == 1)
            std::printf("%s", line.c_str());
    }
}

TEST(EndToEnd, HelpEndsWithStatusOneBeforeAnyGraph) {
    Session session;
    const int status = waitFor(startTavrel({"--help"}, session.log, session.playback));
    const std::string log = readFile(session.log);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(log.find("Allowed options"), std::string::npos);
    EXPECT_EQ(log.find("=> Try to open device"), std::string::npos);
}

}  // namespace
