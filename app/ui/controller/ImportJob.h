#pragma once

#include "tools/DocumentFile.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace Ui {

// A document the program stores beside the imports: its path and the most its store writes (the
// reader's cap, beyond which it is never stored).
struct StoredDocument {
    std::filesystem::path path;
    std::uintmax_t cap = Tools::kMaxDocumentBytes;
};

// Copies one file, or the contents of one folder tree, from a USB stick into a destination folder
// on a thread of its own; every copied file is synced to disk. Only regular files and folders are
// copied. A symbolic link is followed only while its real place stays on the stick the import
// comes from (the device mounts a stick elsewhere and links it into the USB folder); a link that
// leads off the stick, back into a folder being copied, or into the destination is left out with a
// log line, so a stick cannot pull in files from elsewhere and a link loop ends. Folders nest at
// most kMaxDepth levels deep. Nothing is rolled back after a stop or a failure.
//
// Links that stay on the stick may still reach one folder many times over (two links to the next
// folder, level after level, double the copy at each level), so the bytes are bounded too. What is
// reached the first time (by device and inode) is the stick's own content, which it holds once, and
// is always copied; what is reached again through a link is copied only while the whole import has
// written at most as many bytes as the stick's file system holds in use at its start. So a stick
// without links imports whole, and a link diamond copies no more than the stick holds. Each file
// and folder counts as the whole fragments it takes where it lands, each time it is reached. Where
// it copies to, an import leaves free the room that storing the documents needs
// (`destinationReserve`). An import that would pass either bound, or that finds the card full,
// stops with a Warning line that names the bound and keeps what it copied; a file whose copy the
// full card cut off is removed. The job's `outcome` tells the musician why.
//
// Constructed, cancelled and destroyed on the main thread; `isDone` may be polled from there. The
// copy thread touches only the filesystem, its stop token, the outcome and the done flag.
class ImportJob {
public:
    static constexpr int kMaxDepth = 16;

    // Left free beyond twice the documents: 16 MiB, for documents that are small, or not there
    // yet, and grow before their next stores: the state document to its largest, 1.3 MB, the beat
    // library by the beats stored while and after the import, eight of the largest (1.47 MB each)
    // in 11.8 MB; the rest, 3.7 MB, is for the file system's own blocks (directories, extents,
    // journal) that the import's folders and those stores take.
    static constexpr std::uintmax_t kReserveMarginBytes = std::uintmax_t{16} << 20;
    // What an import must leave free where it copies to, so that every document can still be
    // stored: its size on disk now (at most its cap, nothing when it is not there yet) twice, since
    // a store writes the whole new text beside the old file before the rename, and twice leaves that
    // room even for a document that has doubled since; and the margin.
    static std::uintmax_t destinationReserve(const std::vector<StoredDocument>& documents);

    // What the musician reads when an import stopped at the free space of the card it copies to.
    static constexpr const char* kCardFullText = "Import stopped: the card is full";
    // ... when links on the stick reach the same files over and over, past what the stick holds.
    static constexpr const char* kLinksRepeatText = "Import stopped: links repeat the same files";
    // ... when the space of the stick or the card cannot be measured.
    static constexpr const char* kSpaceUnknownText = "Import stopped: the free space is unknown";
    // ... when some files could not be copied (unreadable, pulled stick) and the rest was.
    static constexpr const char* kIncompleteText = "Import incomplete: some files were not copied";

    // `stick` is the real place (every link resolved) of the stick `source` lies on; empty, no
    // link is followed. `reserve` is what stays free on the destination (`destinationReserve`),
    // measured by the caller as the documents stand when the import starts.
    ImportJob(const std::filesystem::path& source, const std::filesystem::path& destination,
              const std::filesystem::path& stick, std::uintmax_t reserve);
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
    // Once `isDone`: the text for the musician when the import stopped short or missed files
    // (kCardFullText...), empty when it copied what it reached or was cancelled.
    const std::string& outcome() const { return m_outcome; }

    // Why an import of `source` from the stick whose real place is `stick` would copy nothing (a
    // link off the stick, a broken link, a vanished source, neither file nor folder); null when
    // it would copy.
    static const char* refusal(const std::filesystem::path& source, const std::filesystem::path& stick);

    // The copy itself: a file lands in `destination` under its own name, a folder's contents land
    // in `destination` keeping their subfolders. Errors are logged ("ImportJob::import exception")
    // and end only the folder level where they happened; a full card ends the import. `stick` and
    // `reserve` as for the constructor. Returns what `outcome` tells.
    static std::string import(const std::filesystem::path& source, const std::filesystem::path& destination,
                              const std::stop_token& stopToken, const std::filesystem::path& stick = {},
                              std::uintmax_t reserve = kReserveMarginBytes);

private:
    const std::filesystem::path m_source;
    // Written by the copy thread before it sets m_done, read only after.
    std::string m_outcome;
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
