#pragma once

#include "tools/DocumentFile.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <thread>

namespace Ui {

// Copies one file, or the contents of one folder tree, from a USB stick into a destination folder
// on a thread of its own; every copied file is synced to disk. Only regular files and folders are
// copied. A symbolic link is followed only while its real place stays on the stick the import
// comes from (the device mounts a stick elsewhere and links it into the USB folder); a link that
// leads off the stick, back into a folder being copied, or into the destination is left out with a
// log line, so a stick cannot pull in files from elsewhere and a link loop ends. Folders nest at
// most kMaxDepth levels deep. Nothing is rolled back after a stop or a failure.
//
// Links that stay on the stick may still reach one folder many times over (two links to the next
// folder, level after level, double the copy at each level), so the bytes are bounded too: one
// import writes at most as many bytes as the stick's file system holds in use when it starts, and
// it leaves kDestinationReserveBytes free where it copies to. Each file and folder counts as the
// whole fragments it takes there, however often it is reached. An import that would pass either
// bound stops with a Warning line that names it and keeps what it copied.
//
// Constructed, cancelled and destroyed on the main thread; `isDone` may be polled from there. The
// copy thread touches only the filesystem, its stop token and the done flag.
class ImportJob {
public:
    static constexpr int kMaxDepth = 16;
    // Left free on the destination: 576 MiB, so that what the musician made can still be stored
    // after a large import. The state file and the settings may each grow to their readers' cap of
    // 64 MiB and the beat library to its 160 MiB, and every store writes the new text to a
    // temporary beside the old file before the rename: each document needs room for itself at its
    // cap and for a second copy while it is stored.
    static constexpr std::uintmax_t kDestinationReserveBytes =
        2 * (Tools::kMaxDocumentBytes + Tools::kMaxDocumentBytes + Tools::kMaxBeatLibraryBytes);

    // `stick` is the real place (every link resolved) of the stick `source` lies on; empty, no
    // link is followed.
    ImportJob(const std::filesystem::path& source, const std::filesystem::path& destination,
              const std::filesystem::path& stick);
    // Requests a stop and waits until the copy has reached its next stop check.
    ~ImportJob() = default;

    // The thread refers to the object.
    ImportJob(const ImportJob&) = delete;
    ImportJob& operator=(const ImportJob&) = delete;

    // Requests a stop without waiting; the job ends before its next folder entry.
    void cancel() { m_thread.request_stop(); }
    // True once the copy completed, was stopped or failed.
    bool isDone() const { return m_done.load(std::memory_order_acquire); }
    const std::filesystem::path& getSource() const { return m_source; }

    // Why an import of `source` from the stick whose real place is `stick` would copy nothing (a
    // link off the stick, a broken link, a vanished source, neither file nor folder); null when
    // it would copy.
    static const char* refusal(const std::filesystem::path& source, const std::filesystem::path& stick);

    // The copy itself: a file lands in `destination` under its own name, a folder's contents land
    // in `destination` keeping their subfolders. Errors are logged ("ImportJob::import exception")
    // and end only the folder level where they happened. `stick` as for the constructor.
    static void import(const std::filesystem::path& source, const std::filesystem::path& destination,
                       const std::stop_token& stopToken, const std::filesystem::path& stick = {});

private:
    const std::filesystem::path m_source;
    std::atomic<bool> m_done{false};
    std::jthread m_thread;
};

namespace ImportDetail {
// What the import's bounds read of the file system that a path lies on (statvfs).
struct FileSystemSpace {
    std::uintmax_t used = 0;       // (f_blocks - f_bfree) * f_frsize
    std::uintmax_t available = 0;  // f_bavail * f_frsize
    std::uintmax_t fragment = 0;   // f_frsize
};
// Replaces statvfs for the bounds: a test cannot fill a real file system, nor mount a small one
// without privileges. Nothing, when the path cannot be measured. nullptr restores statvfs.
using SpaceMeter = std::optional<FileSystemSpace> (*)(const std::filesystem::path&);
void setSpaceMeter(SpaceMeter meter);
}  // namespace ImportDetail

}  // namespace Ui
