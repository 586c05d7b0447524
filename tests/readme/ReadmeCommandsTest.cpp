// Every command the README shows is run here, so that a newcomer's first commands work. The
// scripts that build and test the whole project cannot run inside its own test run: for them the
// test checks what they rely on.
#include "support/Loopback.h"
#include "support/Polling.h"
#include "support/TempDir.h"
#include "support/WavFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;
const fs::path s_project = PROJECT_DIR;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The commands of the README: every line of a sh block (without its comment), and every inline
// code span that runs something: "bash …", "build/…", "tavrel …", ".ci/…" or a script with its
// arguments.
std::set<std::string> readmeCommands() {
    std::set<std::string> commands;
    std::istringstream lines(readFile(s_project / "README.md"));
    bool inBlock = false;
    const std::regex span("`([^`]+)`");
    const std::regex command(R"(^(bash |build/|tavrel |\.ci/|scripts/[^ ]+\.sh).*)");
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock && line != "```";
            continue;
        }
        if (inBlock) {
            line = line.substr(0, line.find('#'));
            line.erase(line.find_last_not_of(' ') + 1);
            if (!line.empty())
                commands.insert(line);
            continue;
        }
        for (std::sregex_iterator it(line.begin(), line.end(), span), end; it != end; ++it) {
            const std::string text = (*it)[1];
            if (std::regex_match(text, command))
                commands.insert(text);
        }
    }
    return commands;
}

// Runs `command` through the shell; its exit status and standard output.
std::pair<int, std::string> run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// A project script: present, valid bash, and doing what the README says of it.
void expectScript(const std::string& script, const std::vector<std::string>& mustContain) {
    const fs::path path = s_project / script;
    ASSERT_TRUE(fs::is_regular_file(path)) << script;
    EXPECT_EQ(run("bash -n '" + path.string() + "' 2>&1").first, 0) << script;
    const std::string text = readFile(path);
    for (const auto& part : mustContain)
        EXPECT_THAT(text, testing::HasSubstr(part)) << script;
}

// The README's debug-log command as it stands, on a free port instead of 8080 and, where the web
// page is not installed yet, with the page of the source tree.
void runDebugLogCommand(const std::string& command) {
    std::vector<std::string> args;
    std::istringstream words(command);
    for (std::string word; words >> word;)
        args.push_back(word);
    ASSERT_EQ(args.front(), "build/debug-log/tavrel-debug-log");
    args.front() = DEBUG_LOG_BINARY;
    const int port = TestSupport::freeLoopbackPort();
    for (auto& arg : args) {
        if (arg == "--port=8080")
            arg = "--port=" + std::to_string(port);
        if (arg.rfind("--web-dir=", 0) == 0 && !fs::is_directory(arg.substr(10)))
            arg = "--web-dir=" DEBUG_LOG_WEB_DIR;
    }
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string page;
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::milliseconds(200));
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         page.empty() && std::chrono::steady_clock::now() < until;) {
        if (auto result = client.Get("/"))
            page = result->body;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    EXPECT_THAT(page, testing::HasSubstr("<html"));
}
// `bash scripts/run.sh <args>` as the README shows it, the way the tests run the script: on this
// build tree with its data folder and the viewer page's prefix in `dir`, standard output and error
// into files there. `environment` is added to the test's own.
class RunScript {
public:
    RunScript(const TestSupport::TempDir& dir, const std::vector<std::string>& args,
              const std::vector<std::string>& environment = {})
        : m_out(dir / "run.out"), m_err(dir / "run.err") {
        std::vector<std::string> words{"/bin/bash", (s_project / "scripts/run.sh").string()};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<std::string> env{"TAVREL_DATA_DIR=" + dir.path().string(),
                                     "TAVREL_BUILD_DIR=" TAVREL_BUILD_DIR,
                                     "TAVREL_INSTALL_PREFIX=" + (dir / "prefix").string()};
        env.insert(env.end(), environment.begin(), environment.end());
        m_pid = ::fork();
        if (m_pid == 0) {
            ::unsetenv("ALSA_CONFIG_PATH");
            ::unsetenv("ALSA_PLUGIN_DIR");
            for (auto& entry : env)
                ::putenv(entry.data());
            const int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            std::vector<char*> argv;
            for (auto& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~RunScript() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    RunScript(const RunScript&) = delete;
    RunScript& operator=(const RunScript&) = delete;

    // Waits until the program's standard output holds `text`; false after `seconds`.
    bool waitForOutput(const std::string& text, int seconds = 30) const {
        for (int i = 0; i < seconds * 20; ++i) {
            if (readFile(m_out).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // SIGTERM, then the exit status (-1 when it did not end within thirty seconds).
    int stop() {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 3000; ++i) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::string err() const { return readFile(m_err); }

private:
    fs::path m_out;
    fs::path m_err;
    pid_t m_pid = 0;
};

// The words of a command with the README's paths (and port) replaced.
std::string replaced(std::string command, const std::map<std::string, std::string>& replacements) {
    for (const auto& [from, to] : replacements)
        for (auto at = command.find(from); at != std::string::npos; at = command.find(from, at + to.size()))
            command.replace(at, from.size(), to);
    return command;
}

// The program's Error lines (standard error) without their time stamps.
std::vector<std::string> errorLines(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    const std::regex error(R"(^[0-9:.]+ Error: +(.*)$)");
    std::smatch match;
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, match, error))
            lines.push_back(match[1]);
    return lines;
}

// The calls `bash scripts/run.sh` makes of cmake, with a stand-in `cmake` first on the PATH that
// only notes its arguments: the script's own steps, with nothing built or installed. Its `--help`
// ends the program it starts at once.
std::vector<std::string> cmakeCallsOfRunSh() {
    TestSupport::TempDir dir;
    const fs::path calls = dir / "calls";
    {
        std::ofstream stub(dir / "cmake");
        stub << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << calls.string() << "'\n";
    }
    fs::permissions(dir / "cmake", fs::perms::owner_all);
    run("cd '" + s_project.string() + "' && PATH='" + dir.path().string() + ":'\"$PATH\" TAVREL_DATA_DIR='" +
        (dir / "data").string() + "' bash scripts/run.sh --help > /dev/null 2>&1");
    std::vector<std::string> lines;
    std::istringstream in(readFile(calls));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The targets a `cmake --build` call names.
std::set<std::string> targetsOf(const std::string& call) {
    std::set<std::string> targets;
    std::istringstream words(call);
    bool naming = false;
    for (std::string word; words >> word;) {
        if (word.rfind("-", 0) == 0)
            naming = word == "--target" || word == "-t";
        else if (naming)
            targets.insert(word);
    }
    return targets;
}

// The README's commands for a run off the device, as it shows them.
const std::string c_viewerCommand = "bash scripts/run.sh --viewer-port 8090";
const std::string c_playbackCommand =
    "TAVREL_VIRTUAL_CARD_PLAYBACK=/tmp/out.wav bash scripts/run.sh --viewer-port 8090";
const std::string c_mainMixCommand = "sox /tmp/out.wav /tmp/main-mix.wav remix 3 4";
const std::string c_screenCommand =
    "build/app/ui/touch-ui/fb-to-png ~/.local/share/tavrel/screen.fb 1280 800 /tmp/screen.png";

// The README's files in a temporary folder, its port a free one, the build's programs where they are.
std::map<std::string, std::string> replacementsIn(const TestSupport::TempDir& dir, int port) {
    return {
        {"/tmp/out.wav", (dir / "out.wav").string()},
        {"/tmp/main-mix.wav", (dir / "main-mix.wav").string()},
        {"/tmp/screen.png", (dir / "screen.png").string()},
        {"~/.local/share/tavrel/", dir.path().string() + "/"},
        {"build/app/ui/touch-ui/fb-to-png", FB_TO_PNG_BINARY},
        {"8090", std::to_string(port)},
    };
}

// A run.sh command with its variables in front: the page is served from the address the README
// names, for about a second, and the program ends on SIGTERM with status 0 and only the Error
// lines the README expects off the device. `whileRunning` is called once the page is served.
void runViewerCommand(
    const TestSupport::TempDir& dir, const std::string& command,
    const std::function<void()>& whileRunning = [] {}) {
    const int port = TestSupport::freeLoopbackPort();
    std::istringstream words(replaced(command, replacementsIn(dir, port)));
    std::vector<std::string> environment, args;
    std::string word;
    while (words >> word && word.find('=') != std::string::npos)
        environment.push_back(word);
    ASSERT_EQ(word, "bash");
    words >> word;
    ASSERT_EQ(word, "scripts/run.sh");
    while (words >> word)
        args.push_back(word);
    RunScript program(dir, args, environment);
    ASSERT_TRUE(program.waitForOutput("Viewer serving")) << program.err();
    std::string page;
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::milliseconds(200));
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         page.empty() && std::chrono::steady_clock::now() < until;) {
        if (auto result = client.Get("/"); result && result->status == 200)
            page = result->body;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_THAT(page, testing::HasSubstr("<canvas")) << "the installed page, not a 404";
    whileRunning();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(program.stop(), 0);
    for (const std::string& line : errorLines(program.err())) {
        EXPECT_EQ(line.rfind("Failed to create NetworkManager client:", 0), 0u) << program.err();
    }
}

// The check of a test run that must run every test, on the reports of real CTest runs: a test that
// skipped fails it, and so does one that failed with "[  SKIPPED ]" in its output, which CTest
// counts as skipped and passes; one disabled by name, run as another test's child, does not.
void expectNoSkippedTestsChecked() {
    const std::map<std::string, std::string> tests = {
        {"Passes", "add_test(Passes true)\n"},
        {"Skips",
         "add_test(Skips sh -c \"echo '[  SKIPPED ] 1 test'\")\n"
         "set_tests_properties(Skips PROPERTIES SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")\n"},
        {"FailsSayingSkipped",
         "add_test(FailsSayingSkipped sh -c \"echo '[  SKIPPED ] 3 tests'; exit 1\")\n"
         "set_tests_properties(FailsSayingSkipped PROPERTIES SKIP_REGULAR_EXPRESSION "
         "\"\\\\[  SKIPPED \\\\]\")\n"},
        {"DISABLED_Child",
         "add_test(DISABLED_Child true)\nset_tests_properties(DISABLED_Child PROPERTIES DISABLED TRUE)\n"},
    };
    struct Case {
        const char* name;
        std::vector<std::string> tests;
        int status;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {.name = "passed and disabled", .tests = {"Passes", "DISABLED_Child"}, .status = 0, .named = {}},
        {.name = "one skipped", .tests = {"Passes", "Skips"}, .status = 1, .named = {"Skips"}},
        {.name = "one failed, said skipped",
         .tests = {"Passes", "FailsSayingSkipped", "DISABLED_Child"},
         .status = 1,
         .named = {"FailsSayingSkipped"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir tree;
        std::ofstream file(tree / "CTestTestfile.cmake");
        for (const std::string& test : c.tests)
            file << tests.at(test);
        file.close();
        const std::string report = (tree / "ctest-report.xml").string();
        const auto [ctestStatus, ctestOut] =
            run("ctest --test-dir '" + tree.path().string() + "' --output-junit '" + report + "' 2>&1");
        EXPECT_EQ(ctestStatus, 0) << ctestOut;
        const auto [status, out] =
            run("bash '" + (s_project / "scripts/no-skipped-tests.sh").string() + "' '" + report + "' 2>&1");
        EXPECT_EQ(status, c.status) << out;
        for (const std::string& test : c.tests) {
            const bool named = std::find(c.named.begin(), c.named.end(), test) != c.named.end();
            EXPECT_EQ(out.find("  " + test + "\n") != std::string::npos, named) << test << " in " << out;
        }
    }
    // A run whose report is missing did not show that every test ran.
    const auto [status, out] = run("bash '" + (s_project / "scripts/no-skipped-tests.sh").string() +
                                   "' /nonexistent/ctest-report.xml 2>&1");
    EXPECT_EQ(status, 1) << out;
}
}  // namespace

// The README's sh block for a run off the device, command by command as it stands.
TEST(Readme, OffTheDeviceTheViewerTheMainMixAndTheScreenFileWork) {
    TestSupport::TempDir dir;
    const auto paths = replacementsIn(dir, 0);
    const std::string mainMix = (dir / "main-mix.wav").string();
    runViewerCommand(dir, c_playbackCommand, [&] {
        // The card tells the file's length once a second of playback, so the main mix can be taken
        // while the program plays on.
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                std::error_code error;
                return fs::file_size(dir / "out.wav", error) > 44 && !error;
            },
            std::chrono::seconds(20)));
        const auto [status, out] = run(replaced(c_mainMixCommand, paths) + " 2>&1");
        ASSERT_EQ(status, 0) << out;
        const std::string samples = run("soxi -s '" + mainMix + "'").second;
        EXPECT_GE(std::atol(samples.c_str()), 48000) << "a second at least, not " << samples;
    });

    // The card writes its four outputs at 48 kHz; the main mix is channels 3 and 4.
    const auto played = TestSupport::readWav(dir / "out.wav");
    ASSERT_EQ(played.channels, 4u);
    EXPECT_GT(played.samples[0].size(), 24000u);
    EXPECT_EQ(readFile(dir / "out.wav").substr(24, 4), std::string("\x80\xBB\0\0", 4));
    const auto [soxStatus, soxOut] = run(replaced(c_mainMixCommand, paths) + " 2>&1");
    ASSERT_EQ(soxStatus, 0) << soxOut;
    // sox writes an extensible header the card's reader does not take: sox itself tells.
    EXPECT_EQ(run("soxi -c '" + mainMix + "'").second, "2\n");
    EXPECT_EQ(run("soxi -s '" + mainMix + "'").second, std::to_string(played.samples[0].size()) + "\n");

    const auto [status, out] = run(replaced(c_screenCommand, paths) + " 2>&1");
    EXPECT_EQ(status, 0) << out;
    const std::string png = readFile(dir / "screen.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // Width and height in the header, big-endian.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x05\x00\0\0\x03\x20", 8));
}

TEST(Readme, EveryCommandRuns) {
    const std::map<std::string, std::function<void()>> checks = {
        {"bash scripts/run.sh",
         [] {
             expectScript("scripts/run.sh", {"install-deps.sh", "build.sh", "app/tavrel"});
             // A first run builds the programs it runs and installs, not the benchmarks and tests
             // beside them.
             const auto calls = cmakeCallsOfRunSh();
             std::vector<std::string> builds, installs;
             for (const auto& call : calls) {
                 if (call.rfind("--build ", 0) == 0)
                     builds.push_back(call);
                 if (call.rfind("--install ", 0) == 0)
                     installs.push_back(call);
             }
             ASSERT_EQ(builds.size(), 1u) << testing::PrintToString(calls);
             EXPECT_EQ(targetsOf(builds.front()), std::set<std::string>{"tavrel_programs"}) << builds.front();
             EXPECT_EQ(installs.size(), 1u) << testing::PrintToString(calls);
             // What that target is made of, as the build tree's ninja has it: the programs alone.
             const auto [status, query] = run("ninja -C '" TAVREL_BUILD_DIR "' -t query tavrel_programs 2>&1");
             ASSERT_EQ(status, 0) << query;
             const auto inputs = query.substr(0, query.find("outputs:"));
             std::set<std::string> built;
             std::istringstream lines(inputs.substr(inputs.find("input:")));
             for (std::string line; std::getline(lines, line);)
                 if (line.rfind("    ", 0) == 0)
                     built.insert(line.substr(4));
             EXPECT_EQ(built, (std::set<std::string>{"alsa-plugins/libasound_module_ctl_tavrel_virtual.so",
                                                     "alsa-plugins/libasound_module_pcm_tavrel_virtual.so",
                                                     "app/tavrel", "app/ui/touch-ui/fb-to-png",
                                                     "debug-log/tavrel-debug-log"}))
                 << query;
         }},
        {"bash scripts/test.sh",
         [] {
             expectScript("scripts/test.sh", {"install-deps.sh", "build.sh", "ctest"});
         }},
        {"scripts/test.sh",
         [] {
             expectScript("scripts/test.sh", {"install-deps.sh", "build.sh", "ctest"});
             // Where every test must run, CTest's report of the run is checked for a test skipped.
             expectScript("scripts/test.sh",
                          {"--output-junit \"$report\"", "\"${TAVREL_REQUIRE_EVERY_TEST:-}\" = 1",
                           "bash scripts/no-skipped-tests.sh \"$report\""});
         }},
        {"scripts/no-skipped-tests.sh", expectNoSkippedTestsChecked},
        {"scripts/test.sh --sanitize",
         [] {
             expectScript("scripts/test.sh", {"build.sh --tests \"$@\""});
             expectScript("scripts/build.sh", {"--sanitize", "TAVREL_SANITIZE=ON"});
         }},
        {"scripts/build.sh --arm64",
         [] {
             expectScript("scripts/build.sh", {"--arm64", "install-deps.sh --arm64",
                                               "--toolchain cmake/aarch64-linux-gnu.cmake"});
             expectScript("scripts/install-deps.sh",
                          {"crossbuild-essential-arm64", "qemu-user-static", "--add-architecture arm64"});
             EXPECT_THAT(readFile(s_project / "cmake/aarch64-linux-gnu.cmake"),
                         testing::HasSubstr("qemu-aarch64-static"));
         }},
        {"scripts/test.sh --arm64",
         [] {
             expectScript("scripts/test.sh", {"build.sh --tests \"$@\"", "ctest"});
             expectScript(".ci/run", {"scripts/test.sh --arm64"});
         }},
        {"scripts/bench.sh",
         [] {
             expectScript("scripts/bench.sh", {"build.sh", "_bench"});
         }},
        {".ci/run",
         [] {
             expectScript(".ci/run", {"scripts/test.sh", "scripts/test.sh --sanitize"});
             // Every package is there before the first build, and nothing is installed after it.
             const std::string script = readFile(s_project / ".ci/run");
             // Every test of the three runs is required to run.
             const auto required = script.find("\nexport TAVREL_REQUIRE_EVERY_TEST=1\n");
             ASSERT_NE(required, std::string::npos);
             EXPECT_LT(required, script.find("\nbash scripts/test.sh"));
             const auto install = script.find("\nbash scripts/install-deps.sh --arm64\n");
             const auto frozen = script.find("\nexport TAVREL_NO_INSTALL=1\n");
             ASSERT_NE(install, std::string::npos);
             ASSERT_NE(frozen, std::string::npos);
             EXPECT_LT(install, frozen);
             EXPECT_LT(frozen, script.find("\nbash scripts/test.sh"));
             // Each tree goes once its tests have passed, before the next is built: the three
             // together outgrow a runner's disk.
             std::size_t at = 0;
             for (const char* step : {"\nbash scripts/test.sh\n", "\nrm -rf build\n",
                                      "\nbash scripts/test.sh --sanitize\n", "\nrm -rf build-asan\n",
                                      "\nbash scripts/test.sh --arm64\n"}) {
                 const auto found = script.find(step, at);
                 ASSERT_NE(found, std::string::npos) << step << " after the step before it";
                 at = found + 1;
             }
             // After that a step that finds something missing fails, before it installs anything:
             // here the browser tests' package, in a tree that has none.
             TestSupport::TempDir tree;
             fs::create_directories(tree / "scripts");
             fs::copy_file(s_project / "scripts/install-deps.sh", tree / "scripts/install-deps.sh");
             const auto [status, out] =
                 run("TAVREL_NO_INSTALL=1 bash '" + (tree / "scripts/install-deps.sh").string() + "' 2>&1");
             EXPECT_EQ(status, 1) << out;
             EXPECT_THAT(out, testing::HasSubstr("still to install after the run's own install step")) << out;
             EXPECT_THAT(out, testing::Not(testing::HasSubstr("Installing"))) << out;
         }},
        {"tavrel --help",
         [] {
             // The option list ends the program with status 1, as any run that does not start.
             const auto [status, out] = run(TAVREL_BINARY " --help");
             EXPECT_EQ(status, 1);
             EXPECT_THAT(out, testing::HasSubstr("Allowed options"));
             EXPECT_THAT(out, testing::HasSubstr("--help"));
             EXPECT_THAT(out, testing::HasSubstr("--alsa"));
         }},
        {c_viewerCommand,
         [] {
             TestSupport::TempDir dir;
             runViewerCommand(dir, c_viewerCommand);
         }},
        // Run in their order by Readme.OffTheDeviceTheViewerTheMainMixAndTheScreenFileWork.
        {c_playbackCommand, [] {}},
        {c_mainMixCommand, [] {}},
        {c_screenCommand, [] {}},
        {"build/debug-log/tavrel-debug-log --host=127.0.0.1 --port=8080 "
         "--web-dir=/usr/local/share/tavrel/debug-log",
         [] {
             runDebugLogCommand(
                 "build/debug-log/tavrel-debug-log --host=127.0.0.1 --port=8080 "
                 "--web-dir=/usr/local/share/tavrel/debug-log");
         }},
    };
    const auto commands = readmeCommands();
    std::set<std::string> checked;
    for (const auto& [command, _] : checks)
        checked.insert(command);
    // A command added to the README needs its check here, and a check its command there.
    EXPECT_EQ(commands, checked);
    for (const auto& command : commands) {
        SCOPED_TRACE(command);
        if (auto it = checks.find(command); it != checks.end())
            it->second();
    }
}

// Until the start-up is built, the program says so and fails, as a failed start-up does.
