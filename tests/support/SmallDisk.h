#pragma once

#include "support/CannotRunHere.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Right after a test has made the SmallDisk `disk` that it needs: the test goes on only with the
// disk mounted. Without it the test (or the helper this stands in, which returns) ends skipped with
// the reason, or failed with it where small disks are required (SmallDisk::required). In place of
//     if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
#define SKIP_UNLESS_MOUNTED(disk) \
    if ((disk).mounted()) {       \
    } else                        \
        CANNOT_RUN_HERE(::TestSupport::SmallDisk::kRequiredBy) << (disk).whyNot()

namespace TestSupport {

// A disk of a given size over a fresh temporary folder: one that truly runs full, which no limit
// set on a process imitates (a file-size limit ends the writer with SIGXFSZ instead). A tmpfs, or an
// ext4 file system in an image mounted through a loop device: ext4 keeps the blocks that a failed
// reservation took before it ran out, where tmpfs gives them back, so a full-disk path is proven on
// ext4. Mounting needs the right to (root, as in CI) and, for ext4, mkfs.ext4 and a loop device;
// without them `mounted` is false and `whyNot` says why, for SKIP_UNLESS_MOUNTED below. Unmounted at
// destruction, even while a file on it is still open.
class SmallDisk {
public:
    enum class FileSystem { Tmpfs, Ext4 };
    // Both, for a table of cases tried on each, and their names for the trace.
    static constexpr FileSystem kFileSystems[] = {FileSystem::Tmpfs, FileSystem::Ext4};
    static const char* nameOf(FileSystem fileSystem) {
        return fileSystem == FileSystem::Tmpfs ? "tmpfs" : "ext4";
    }

    explicit SmallDisk(std::size_t bytes, FileSystem fileSystem = FileSystem::Tmpfs);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Where TAVREL_REQUIRE_SMALL_DISKS=1, or every test is required (.ci/run), a disk that cannot
    // be mounted is a failure: a runner without the right to mount must not pass without the tests
    // that need one.
    static bool required() { return CannotRunHere::requiredBy(kRequiredBy) != nullptr; }
    static constexpr const char* kRequiredBy = "TAVREL_REQUIRE_SMALL_DISKS";

    bool mounted() const { return m_mounted; }
    const std::string& whyNot() const { return m_whyNot; }
    const std::filesystem::path& path() const { return m_dir.path(); }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return m_dir / child; }

    // The bytes a new file may still take (ext4 is made without blocks kept for root, so this is
    // what root gets too).
    std::uint64_t freeBytes() const;

    // Writes a file until the disk takes no more, on ext4 too, then gives back `leaveFree` bytes
    // of it (a multiple of the page size on tmpfs, of the block size on ext4, to leave exactly that
    // much).
    void fill(std::size_t leaveFree = 0) const;
    // Reserves a file until no more than `bytes` are free; false when it could not get there.
    // Both fail the test, and write nothing, on a disk that is not mounted.
    bool fillUntilFree(std::uint64_t bytes) const;

private:
    bool refuseUnmounted(const char* what) const;
    void mountExt4(std::size_t bytes);

    // The ext4 image lies outside the folder it is mounted on; made only for ext4.
    std::optional<TempDir> m_image;
    TempDir m_dir;
    bool m_mounted = false;
    std::string m_whyNot;
};

// Runs `body(disk, c)` for each case on each file system, on a fresh disk of `bytes` filled to leave
// `c.freeBytes` free, traced by the file system and `c.name`. Skips (or fails) as SKIP_UNLESS_MOUNTED
// where no disk can be mounted, and stops at the first fatal failure as a test body would.
template <class Cases, class Body>
void onEachFilledDisk(std::size_t bytes, const Cases& cases, Body&& body) {
    for (const auto kind : SmallDisk::kFileSystems) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(SmallDisk::nameOf(kind)) + ", " + c.name);
            SmallDisk disk(bytes, kind);
            SKIP_UNLESS_MOUNTED(disk);
            disk.fill(c.freeBytes);
            body(disk, c);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
}

}  // namespace TestSupport
