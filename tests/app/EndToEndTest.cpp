#include "MainDependencies.h"

#include "core/Api.h"
#include "support/SharedLogCapture.h"
#include "support/TempDir.h"
#include "support/WavFile.h"
#include "tools/CommandLine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr std::size_t c_sampleFrames = 2400;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The real program with the virtual sound card; its log goes to `log`.
pid_t startTavrel(const std::vector<std::string>& args, const std::filesystem::path& log,
                  const std::filesystem::path& playback) {
    setenv("ALSA_CONFIG_PATH", TAVREL_ASOUND_CONF, 1);
    setenv("ALSA_PLUGIN_DIR", TAVREL_ALSA_PLUGIN_DIR, 1);
    setenv("TAVREL_VIRTUAL_CARD_PLAYBACK", playback.c_str(), 1);
    std::vector<std::string> words{TAVREL_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, TAVREL_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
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

    boost::program_options::variables_map options() const {
        auto words = folders();
        words.insert(words.begin(), "tavrel");
        std::vector<const char*> argv;
        for (const auto& word : words)
            argv.push_back(word.c_str());
        boost::program_options::variables_map result;
        std::ostringstream out;
        Tools::parseCommandLine(int(argv.size()), argv.data(), result, out);
        return result;
    }

    // One tile holding a short burst sample, four set steps, 120 beats per minute.
    void writeState() {
        const auto sample = dir / "burst.wav";
        TestSupport::writeWav(sample, 48000, 2, c_sampleFrames, [](std::size_t frame, unsigned) {
            return std::int16_t(frame % 48 < 24 ? 16000 : -16000);
        });
        MainDependencies graph(36, options());
        Core::Api::Interface& api = *graph.getCoreApi();
        api.setParameter(Core::GlobalParameterId::Tempo, Core::ParameterValue{120.0f});
        api.setParameter(Core::Address(0), Core::TileParameterId::Sample,
                         Core::ParameterValue{Core::SampleSource{sample}});
        for (unsigned char step : {0, 4, 8, 12})
            api.setParameter(Core::Address(0), step, Core::StepParameterId::IsSet,
                             Core::ParameterValue{true});
        api.save(state);
    }

    std::vector<std::string> args() const {
        auto words = folders();
        words.insert(words.end(), {"--alsa", "tavrel_virtual", "--init", state.string()});
        return words;
    }
};

TEST(EndToEnd, TheProgramRunsOnTheVirtualCardAndSavesOnSigterm) {
    Session session;
    session.writeState();
    const auto saved = nlohmann::json::parse(readFile(session.state));

    const pid_t pid = startTavrel(session.args(), session.log, session.playback);
    // Start-up takes its time on a loaded machine; the signal is only ours to send once the audio
    // runs, and then after two seconds of playing.
    const auto launched = std::chrono::steady_clock::now();
    while (readFile(session.log).find("=> success.") == std::string::npos &&
           std::chrono::steady_clock::now() - launched < 60s)
        std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(2s);
    const auto terminated = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    const int status = waitFor(pid);
    const auto shutdown = std::chrono::steady_clock::now() - terminated;
    const std::string log = readFile(session.log);
    ASSERT_TRUE(WIFEXITED(status)) << log;
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    EXPECT_NE(log.find("Received termination signal"), std::string::npos);
    EXPECT_LT(shutdown, 5s);

    // The card wrote the four main and monitor channels for the whole run.
    const TestSupport::Wav played = TestSupport::readWav(session.playback);
    ASSERT_EQ(played.channels, 4u) << log;
    EXPECT_GT(played.samples[0].size(), 48000u);

    // The exit save loads back to the same model.
    MainDependencies graph(36, session.options());
    graph.getCoreApi()->load(session.state);
    EXPECT_EQ(graph.getCoreApi()->save(Core::Address()), saved);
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
