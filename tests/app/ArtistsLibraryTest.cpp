/*
 * Runs ArtistsLibrary::prepare against a pretend device in a temporary folder and judges it by the
 * captured log, the recorded sleeps and the files its mount command leaves. FakeDevice writes a
 * script, a pass phrase file and a configuration, and points the settings at them. Nothing is
 * really mounted: the probe path alone decides whether the mount seems to show. The last test also
 * replaces the SIGCHLD handler of the whole process and counts in g_children.
 */
#include "ArtistsLibrary.h"

#include "support/SharedLogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Atomic because the signal handler adds to it while a test reads it. Pending SIGCHLDs merge into
// one, so the count is a lower bound, fit only for comparing with zero.
std::atomic<int> g_children{0};
void countChild(int) {
    ++g_children;
}

// A device configuration in a temporary directory, trusted for the user running the test, whose
// mount command records its arguments and standard input.
struct FakeDevice {
    TestSupport::TempDir dir;
    ArtistsLibrary::Settings settings;
    // The waits prepare asked for, recorded instead of slept: sixty waits of one second take no
    // time.
    std::vector<std::chrono::nanoseconds> sleeps;
    const std::string passphrase = "correct horse battery staple";

    // An empty `mountCommand` stands for the recording script.
    FakeDevice(const std::string& mountCommand, bool mountShows) {
        // Each device's mount program is named apart: the stale-mount step kills every process of
        // that name (matched on 15 characters), and the tests run side by side.
        const auto script =
            dir / ("mnt-" + dir.path().filename().string().substr(std::string("tavrel-test-").size()));
        // `cat` returns only at end of input, so prepare must close its end of the pipe. Status 3
        // makes this a command that starts but fails.
        std::ofstream(script) << "#!/bin/sh\necho \"$@\" > " << (dir / "argv").string() << "\ncat > "
                              << (dir / "stdin").string() << "\nexit 3\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        std::ofstream(dir / "passphrase") << passphrase << "\n";
        chmod((dir / "passphrase").c_str(), 0600);
        std::ofstream(dir / "device.conf") << "# the artists' library\nmount-command = "
                                           << (mountCommand.empty() ? script.string() : mountCommand)
                                           << "\npassphrase-file = " << (dir / "passphrase").string() << "\n";
        chmod((dir / "device.conf").c_str(), 0644);  // whatever the umask
        settings.configFile = dir / "device.conf";
        settings.ownerUid = getuid();
        settings.mountPoint = dir / "ArtistsLib";
        // "." resolves as soon as the mount point's folder exists, which prepare has to create,
        // since nothing here does.
        settings.probePath = mountShows ? settings.mountPoint / "." : settings.mountPoint / "never-there";
        settings.encryptedFolder = dir / "encrypted";
        // The lambda holds `this`, so a copy of the settings still records here and must not be
        // used after the device is gone.
        settings.sleep = [this](std::chrono::nanoseconds duration) { sleeps.push_back(duration); };
    }
};

TEST(ArtistsLibrary, MountsWithThePassPhraseOnStandardInputAndGivesUpAfterSixtyProbes) {
    TestSupport::SharedLogCapture log;
    FakeDevice device("", false);
    ArtistsLibrary::prepare(device.settings);

    EXPECT_NE(log.out().find("Mounted Artists Library"), std::string::npos);  // the script failed
    EXPECT_EQ(readFile(device.dir / "stdin"), device.passphrase + "\n");
    const std::string argv = readFile(device.dir / "argv");
    // `echo` joins the arguments with one space, so the exact match also proves that the pass
    // phrase is not among them.
    EXPECT_EQ(argv, (device.dir / "encrypted").string() + " " + (device.dir / "ArtistsLib").string() + "\n");
    EXPECT_EQ(log.out().find(device.passphrase), std::string::npos);
    EXPECT_EQ(log.err().find(device.passphrase), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(device.settings.mountPoint));
    // Exactly sixty entries of one second: a probe more or less, or another interval, fails.
    EXPECT_EQ(device.sleeps, std::vector<std::chrono::nanoseconds>(60, 1s));
    EXPECT_NE(log.err().find("Failed to access mount, giving up."), std::string::npos);
}

// A service may be started with standard input closed; the pass phrase must still reach the
// mount command and nothing else.
TEST(ArtistsLibrary, ThePassPhraseReachesTheMountCommandWhenStandardInputIsClosed) {
    TestSupport::SharedLogCapture log;
    FakeDevice device("", true);
    // Once descriptor 0 is closed, the next file or pipe opened gets that number, which is what
    // prepare has to cope with. The duplicate lets the test put standard input back; it is -1 if
    // there was none.
    const int savedStdin = dup(STDIN_FILENO);
    close(STDIN_FILENO);
    ArtistsLibrary::prepare(device.settings);
    if (savedStdin >= 0) {
        dup2(savedStdin, STDIN_FILENO);
        close(savedStdin);
    }
    EXPECT_EQ(readFile(device.dir / "stdin"), device.passphrase + "\n");
}

TEST(ArtistsLibrary, AMountThatShowsEndsTheProbeAtOnce) {
    TestSupport::SharedLogCapture log;
    FakeDevice device("", true);
    ArtistsLibrary::prepare(device.settings);
    // Empty means that the first probe comes before any wait.
    EXPECT_TRUE(device.sleeps.empty());
    EXPECT_EQ(log.err().find("Failed to access mount"), std::string::npos);
}

TEST(ArtistsLibrary, AMissingMountCommandIsLoggedAndNothingIsProbed) {
    TestSupport::SharedLogCapture log;
    FakeDevice device("/nonexistent/gocryptfs", false);
    ArtistsLibrary::prepare(device.settings);
    // Unlike the script's exit status 3, which still logs a mount, a command that cannot be
    // started counts as a failure.
    EXPECT_NE(log.err().find("Failed to create/mount:"), std::string::npos);
    EXPECT_EQ(log.out().find("Mounted Artists Library"), std::string::npos);
    EXPECT_TRUE(device.sleeps.empty());
}

TEST(ArtistsLibrary, WithoutATrustedConfigurationNoProcessStarts) {
    struct sigaction count {
    }, previous{};
    count.sa_handler = countChild;
    sigemptyset(&count.sa_mask);
    sigaction(SIGCHLD, &count, &previous);

    TestSupport::SharedLogCapture log;
    FakeDevice device("", true);
    // The control: the configured step does start processes.
    g_children = 0;
    ArtistsLibrary::prepare(device.settings);
    EXPECT_GT(g_children.load(), 0);

    g_children = 0;
    // Drops the control run's lines, so those found below come from the refused runs.
    log.clear();
    auto missing = device.settings;
    missing.configFile = device.dir / "absent.conf";
    ArtistsLibrary::prepare(missing);
    EXPECT_EQ(g_children.load(), 0);
    EXPECT_NE(log.out().find("Info:  No artists' library configured in"), std::string::npos);

    // A configuration that others may write is not trusted.
    chmod(device.settings.configFile.c_str(), 0666);
    ArtistsLibrary::prepare(device.settings);
    EXPECT_EQ(g_children.load(), 0);
    EXPECT_NE(log.out().find("Warning:  Ignoring"), std::string::npos);

    // Neither is a pass phrase that others may read.
    chmod(device.settings.configFile.c_str(), 0644);
    chmod((device.dir / "passphrase").c_str(), 0644);
    // The control run left this file; with it gone, its absence afterwards shows that the mount
    // command never ran.
    std::filesystem::remove(device.dir / "stdin");
    ArtistsLibrary::prepare(device.settings);
    EXPECT_NE(log.err().find("Failed to create/mount: pass phrase file"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(device.dir / "stdin"));

    // The handler would otherwise stay in place for later tests in this process.
    sigaction(SIGCHLD, &previous, nullptr);
}

}  // namespace
