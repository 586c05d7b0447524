// Every command the README shows is run here, so that a newcomer's first commands work. The
// scripts that build and test the whole project cannot run inside its own test run: for them the
// test checks what they rely on.
#include "support/Loopback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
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
    for (int i = 0; i < 100 && page.empty(); ++i) {
        if (auto result = client.Get("/"))
            page = result->body;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    EXPECT_THAT(page, testing::HasSubstr("<html"));
}
}  // namespace

TEST(Readme, EveryCommandRuns) {
    const std::map<std::string, std::function<void()>> checks = {
        {"bash scripts/run.sh",
         [] {
             expectScript("scripts/run.sh", {"install-deps.sh", "build.sh", "app/tavrel"});
         }},
        {"bash scripts/test.sh",
         [] {
             expectScript("scripts/test.sh", {"install-deps.sh", "build.sh", "ctest"});
         }},
        {"scripts/test.sh",
         [] {
             expectScript("scripts/test.sh", {"install-deps.sh", "build.sh", "ctest"});
         }},
        {"scripts/test.sh --sanitize",
         [] {
             expectScript("scripts/test.sh", {"build.sh \"$@\""});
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
             expectScript("scripts/test.sh", {"build.sh \"$@\"", "ctest"});
             expectScript(".ci/run", {"scripts/test.sh --arm64"});
         }},
        {"scripts/bench.sh",
         [] {
             expectScript("scripts/bench.sh", {"build.sh", "_bench"});
         }},
        {".ci/run",
         [] {
             expectScript(".ci/run", {"scripts/test.sh", "scripts/test.sh --sanitize"});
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
