#pragma once

#include <atomic>
#include <filesystem>
#include <stop_token>
#include <thread>

namespace Ui {

// Copies one file, or the contents of one folder tree, from a USB stick into a destination folder
// on a thread of its own; every copied file is synced to disk. Only regular files and folders are
// copied: symbolic links are never followed, so a link loop on a stick ends and a link cannot pull
// in files from elsewhere, and folders nest at most kMaxDepth levels deep. Nothing is rolled back
// after a stop or a failure.
//
// Constructed, cancelled and destroyed on the main thread; `isDone` may be polled from there. The
// copy thread touches only the filesystem, its stop token and the done flag.
class ImportJob {
public:
    static constexpr int kMaxDepth = 16;

    ImportJob(const std::filesystem::path& source, const std::filesystem::path& destination);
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

    // The copy itself: a file lands in `destination` under its own name, a folder's contents land
    // in `destination` keeping their subfolders. Errors are logged ("ImportJob::import exception")
    // and end only the folder level where they happened.
    static void import(const std::filesystem::path& source, const std::filesystem::path& destination,
                       const std::stop_token& stopToken);

private:
    static void importLevel(const std::filesystem::path& source, const std::filesystem::path& destination,
                            const std::stop_token& stopToken, int depth);

    const std::filesystem::path m_source;
    std::atomic<bool> m_done{false};
    std::jthread m_thread;
};

}  // namespace Ui
