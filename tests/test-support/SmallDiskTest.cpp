#include "support/SmallDisk.h"
#include "support/Spawn.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using TestSupport::SmallDisk;

// Each way a test meets its small disk. Run only by the test below, in a child that may not mount.
TEST(DISABLED_WithoutTheRightToMount, Tmpfs) {
    SmallDisk disk(1 << 20);
    SKIP_UNLESS_MOUNTED(disk);
}

TEST(DISABLED_WithoutTheRightToMount, Ext4) {
    SmallDisk disk(8 << 20, SmallDisk::FileSystem::Ext4);
    SKIP_UNLESS_MOUNTED(disk);
}

TEST(DISABLED_WithoutTheRightToMount, EachFilledDisk) {
    struct Case {
        const char* name;
        std::size_t freeBytes;
    };
    const Case cases[] = {{.name = "full", .freeBytes = 0}};
    TestSupport::onEachFilledDisk(1 << 20, cases, [](const SmallDisk&, const Case&) {});
}

// CTest calls a test skipped wherever its output holds GoogleTest's skip mark, even one that
// failed: a child's output is shown with its marks changed, or a failure here would pass.
std::string shown(const std::string& childOutput) {
    return std::regex_replace(childOutput, std::regex(R"(\[  SKIPPED \])"), "[ (skipped) ]");
}

// Where nothing can be mounted, the tests that need a small disk skip and say why; where small disks
// are required, or every test is (as in CI), the same tests fail, so that such a runner cannot pass
// without them.
TEST(SmallDisk, WithoutTheRightToMountItsTestsSkipUnlessSmallDisksAreRequired) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> words{self, "--gtest_also_run_disabled_tests",
                                   "--gtest_filter=DISABLED_WithoutTheRightToMount.*"};
    // Root may mount, as CI does: the child goes without that right. Any other user has none.
    if (::geteuid() == 0)
        words.insert(words.begin(),
                     {"/usr/bin/setpriv", "--bounding-set=-sys_admin", "--inh-caps=-sys_admin"});
    // The two switches as the child gets them: a bare name leaves it out.
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        int exitStatus;
        const char* summary;
    };
    const Case cases[] = {
        {.name = "unset",
         .environment = {"TAVREL_REQUIRE_SMALL_DISKS", "TAVREL_REQUIRE_EVERY_TEST"},
         .exitStatus = 0,
         .summary = "[  SKIPPED ] 3 tests"},
        {.name = "other than 1",
         .environment = {"TAVREL_REQUIRE_SMALL_DISKS=0", "TAVREL_REQUIRE_EVERY_TEST=0"},
         .exitStatus = 0,
         .summary = "[  SKIPPED ] 3 tests"},
        {.name = "small disks required",
         .environment = {"TAVREL_REQUIRE_SMALL_DISKS=1", "TAVREL_REQUIRE_EVERY_TEST"},
         .exitStatus = 1,
         .summary = "[  FAILED  ] 3 tests"},
        {.name = "every test required",
         .environment = {"TAVREL_REQUIRE_SMALL_DISKS", "TAVREL_REQUIRE_EVERY_TEST=1"},
         .exitStatus = 1,
         .summary = "[  FAILED  ] 3 tests"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestSupport::TempDir dir;
        const auto log = dir / "child.log";
        const pid_t pid = TestSupport::spawnWithLog(words, log, c.environment);
        ASSERT_NE(pid, 0);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::ifstream in(log);
        const std::string out(std::istreambuf_iterator<char>(in), {});
        ASSERT_TRUE(WIFEXITED(status)) << shown(out);
        EXPECT_EQ(WEXITSTATUS(status), c.exitStatus) << shown(out);
        for (const std::string part :
             {std::string(c.summary), std::string("cannot mount a tmpfs of 1048576 bytes on "),
              std::string("cannot mount an ext4 image of 8388608 bytes on ")})
            EXPECT_NE(out.find(part), std::string::npos) << shown("no \"" + part + "\" in:\n" + out);
    }
}

// A disk that could not be mounted leaves its folder on the runner's own disk: filling that would
// fill the disk every other test and the build stand on.
TEST(SmallDisk, AFolderThatIsNoSmallDiskIsNeverFilled) {
    // No file system fits in a byte, so the image is never mounted, even for root.
    const SmallDisk disk(1, SmallDisk::FileSystem::Ext4);
    ASSERT_FALSE(disk.mounted());
    EXPECT_NONFATAL_FAILURE(disk.fill(), "which is no small disk of its own");
    bool reached = true;
    EXPECT_NONFATAL_FAILURE(reached = disk.fillUntilFree(0), "which is no small disk of its own");
    EXPECT_FALSE(reached);
    EXPECT_TRUE(std::filesystem::is_empty(disk.path()));
}

}  // namespace
