/*
 * Retries storing a take on a thread of its own until the take is on the card, the object is
 * destroyed or the last attempt at exit is over. The thread sleeps on a condition variable,
 * compares the folder's free space with what it was after the latest failure, and when an attempt
 * is due encodes all frames into a temporary beside the target and renames it. Atomics carry the
 * outcome to other threads, and a dispatcher brings a success to the main loop. The mutex is held
 * for the sleep but not for an attempt, so `finish` can set its flag while one runs.
 */
#include "samples/PendingTake.h"

#include "samples/FlacFileWriter.h"
#include "tools/Files.h"
#include "tools/Log.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include <sys/statvfs.h>

namespace Samples {

namespace fs = std::filesystem;

namespace {
// The name of what an attempt writes before it renames it over the take's ".flac" file, as
// `attempt` makes it.
constexpr std::string_view c_copySuffix = ".flac.part";
}  // namespace

PendingTake::PendingTake(std::filesystem::path path, std::shared_ptr<const Frames> frames, int error,
                         std::function<void()> onStored)
    : m_path(std::move(path)),
      m_frames(std::move(frames)),
      m_onStored(std::move(onStored)),
      m_roomAfterFailure(freeBytes(m_path.parent_path())),
      m_error(error) {
    m_storedOnTheCard.connect(sigc::mem_fun(*this, &PendingTake::onDispatch));
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

PendingTake::~PendingTake() {
    // The stop request ends the wait through its token and makes `writeInChunks` break off after
    // the chunk in hand. After `finish` the thread is already joined, and this does nothing more.
    m_thread.request_stop();
    m_wakeUp.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool PendingTake::finish() {
    {
        // The flag is atomic, yet set under the mutex: otherwise it could change between the
        // thread's look at it and its falling asleep, and the exit would wait out the whole pause.
        std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_wakeUp.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_stored.load();
}

std::string PendingTake::reason() const {
    const int error = m_error.load();
    return error != 0 ? std::strerror(error) : "the card refused it";
}

void PendingTake::removeLeftOvers(const std::filesystem::path& folder) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.ends_with(c_copySuffix) || !entry->is_regular_file(error)) {
            continue;
        }
        std::error_code removal;
        if (fs::remove(entry->path(), removal)) {
            Tools::Log::info("Removed the unfinished copy of a recording", entry->path());
        } else if (removal) {
            Tools::Log::warning("Could not remove the unfinished copy of a recording", entry->path(), ":",
                                removal.message());
        }
    }
}

std::optional<std::uintmax_t> PendingTake::freeBytes(const std::filesystem::path& folder) {
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0) {
        return std::nullopt;
    }
    // Every block freed counts, also those only root may take: this is a measure of change.
    return std::uintmax_t(disk.f_bfree) * disk.f_frsize;
}

void PendingTake::onDispatch() noexcept {
    Tools::Log::guarded("Storing the recording failed:", [this] {
        if (m_onStored) {
            m_onStored();
        }
    });
}

void PendingTake::run(std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    const fs::path folder = m_path.parent_path();
    std::chrono::milliseconds pause = c_firstPause;
    std::optional<std::uintmax_t> roomAfterFailure = m_roomAfterFailure;
    auto lastAttempt = Clock::now();
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wakeUp.wait_for(lock, stop, pause, [this] { return m_finishing.load(); });
        if (stop.stop_requested()) {
            return;
        }
        // Read once per round: if `finish` comes during an attempt that then fails, this is still
        // false, the loop goes round, the wait returns at once and the last attempt follows.
        const bool last = m_finishing.load();
        lock.unlock();
        const std::optional<std::uintmax_t> room = freeBytes(folder);
        // Unknown room, or no room to compare with, is no reason to wait.
        const bool due = last || !room || !roomAfterFailure || *room > *roomAfterFailure ||
                         Clock::now() - lastAttempt >= c_unconditionalRetry;
        if (due) {
            const auto started = Clock::now();
            lastAttempt = started;
            if (attempt(stop)) {
                // The count starts at 1, for the failure that brought the take here.
                const unsigned failures = m_failures.load();
                Tools::Log::info("Stored the recording to", m_path, "after", failures,
                                 failures == 1 ? "try" : "tries", "that failed");
                // Set before the signal, so that the handler already finds the take stored.
                m_stored = true;
                if (!last) {
                    m_storedOnTheCard.emit();
                }
                return;
            }
            if (last || stop.stop_requested()) {
                return;
            }
            // Measured after `attempt` has removed its temporary, whose size would otherwise look
            // like room gained.
            roomAfterFailure = freeBytes(folder);
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
            // Failures that come quickly give pauses of 500 ms, then 1 s; one that took 2 s gives
            // 6 s, past the usual longest pause.
            pause = std::max(std::min(pause * 2, c_longestPause), 3 * took);
        } else {
            pause = std::min(pause * 2, c_longestPause);
        }
        lock.lock();
    }
}

bool PendingTake::failed(int error) {
    m_error = error;
    ++m_failures;
    return false;
}

bool PendingTake::attempt(std::stop_token stop) {
    if (const std::error_code error = Tools::createDirectoriesOrSayWhy(m_path.parent_path())) {
        return failed(error.value());
    }
    std::error_code error;
    const fs::path part = m_path.string() + ".part";
    int refused = 0;
    bool whole = false;
    {
        FlacFileWriter writer(part);
        const bool written = writer.writeInChunks(*m_frames, stop) == m_frames->size();
        // `finish` stands first so that it runs even after a short write: the file must be closed
        // before the rename or removal below.
        whole = writer.finish() && written;
        refused = writer.error();
    }
    // An attempt given up on request is no failure and leaves the error and the count alone; a
    // copy that got whole in spite of the stop is still renamed.
    if (stop.stop_requested() && !whole) {
        fs::remove(part, error);
        return false;
    }
    if (whole) {
        fs::rename(part, m_path, error);
        if (!error) {
            Tools::syncToDisk(m_path);
            return true;
        }
        refused = error.value();
    }
    fs::remove(part, error);
    return failed(refused);
}

}  // namespace Samples
