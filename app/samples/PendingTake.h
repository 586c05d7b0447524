#pragma once

#include "samples/StereoFrame.h"

#include <glibmm/dispatcher.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace Samples {

// A new recording that the card did not take whole: it stays in memory, and a thread of its own
// writes it again, whole, once the card has room. Each attempt writes "<file>.part", syncs it and
// renames it over the file, so that a file the card cut keeps what it holds until the whole take
// replaces it, and a kill at any moment leaves one or the other.
//
// Attempts come on a period that grows from 250 ms to a second, as the savers' do. While the card
// has no more room than it had after the last failure, no attempt is made but one each ten
// seconds: a full card then costs a look at its free space a second, not the encoding of the take.
// After a failure that took long, the next attempt waits three times as long, so that a card
// failing for another reason never keeps a core busy. The owner says the first failure; the failures after it
// are silent, and the store that succeeds says so once, after the file is whole and synced.
class PendingTake {
public:
    using Frames = std::vector<StereoFrame>;

    static constexpr std::chrono::milliseconds c_firstPause{250};
    static constexpr std::chrono::milliseconds c_longestPause{1000};
    // However the room looks, in case freeing and filling again hid what was freed.
    static constexpr std::chrono::seconds c_unconditionalRetry{10};

    // Main thread. `error` is the errno of the failure that left the take here (0 when unknown);
    // `onStored` runs on the main loop once the take is on the card.
    PendingTake(std::filesystem::path path, std::shared_ptr<const Frames> frames, int error,
                std::function<void()> onStored);
    // Gives up an attempt under way (its temporary is removed) and ends the thread.
    ~PendingTake();

    PendingTake(const PendingTake&) = delete;
    PendingTake& operator=(const PendingTake&) = delete;

    // Main thread, at exit: an attempt under way is finished, one last one is made when the take is
    // still not on the card, and the thread ends. True when the take is on the card. `onStored` is
    // not called from here.
    bool finish();

    // Any thread.
    bool isStored() const { return m_stored.load(); }
    // The errno of the latest failure, and the reason it gives.
    int error() const { return m_error.load(); }
    std::string reason() const;

    // Removes from `folder` the copies that an attempt cut short by a kill or a power cut left: no
    // take is stored under their names, and on a card that was full they hold its room. Main thread,
    // at start, before any take of this session is written.
    static void removeLeftOvers(const std::filesystem::path& folder);

    // The room that the folder's file system has, in bytes; none when it cannot be told.
    static std::optional<std::uintmax_t> freeBytes(const std::filesystem::path& folder);

private:
    void run(std::stop_token stop);
    // Writes the whole take and renames it into place; false when anything failed.
    bool attempt(std::stop_token stop);
    bool failed(int error);
    void onDispatch() noexcept;

    const std::filesystem::path m_path;
    const std::shared_ptr<const Frames> m_frames;
    std::function<void()> m_onStored;
    // What the card had right after the failure that left the take here, measured before the
    // thread starts, so that room made meanwhile counts; none when it cannot be told.
    const std::optional<std::uintmax_t> m_roomAfterFailure;
    std::atomic<bool> m_stored{false};
    std::atomic<bool> m_finishing{false};
    std::atomic<int> m_error;
    std::atomic<unsigned> m_failures{1};
    std::mutex m_mutex;
    std::condition_variable_any m_wakeUp;
    Glib::Dispatcher m_storedOnTheCard;
    // Last: the thread ends before anything it uses goes.
    std::jthread m_thread;
};

}  // namespace Samples
