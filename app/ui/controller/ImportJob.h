#pragma once

#include <atomic>
#include <filesystem>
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
// Constructed, cancelled and destroyed on the main thread; `isDone` may be polled from there. The
// copy thread touches only the filesystem, its stop token and the done flag.
class ImportJob {
public:
    static constexpr int kMaxDepth = 16;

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

}  // namespace Ui
