#pragma once

#include "reactive/Computation.h"
#include "reactive/LazyComputation.h"
#include "tools/DocumentFile.h"
#include "tools/Files.h"
#include "tools/Log.h"
#include "tools/SaveOutcome.h"
#include "tools/Throttler.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace Tools {

// How a saver turns its document into JSON. Specialise it for a document whose stored form differs
// from its plain nlohmann conversion. A specialisation with a static `std::string toText(const Doc&)`
// gives the file's text itself, for a document that can put it together more cheaply; it then
// also gives `std::size_t valueCount(const Doc&)`, the values of that text as its reader counts
// them (Tools::countValues).
template <typename Doc>
struct SaveDocument {
    static nlohmann::json toJson(const Doc& document) { return nlohmann::json(document); }
};

// Keeps one file in step with reactive state. A change of a value the producer read only marks the
// document stale: it is made on the main thread when a store is due, once per period at most
// (the first 1 ms after a quiet spell), and written atomically on a writer thread, so the main
// loop never waits for the disk. Making a large document at every change would cost the main
// thread far more than the change itself: a knob turned 200 times a second would fill it.
// Destruction makes and stores the latest document once more, synchronously, so the file always
// ends with it.
// The writer shares the immutable latest document instead of copying it: a copy of a large
// document would double its memory, and an allocation failure in it would end the program.
// A document beyond the caps of its reader is not stored: the file keeps the last one it can read
// back. Where a folder, a FIFO or a device stands at the path, the saver says so once and stores
// nothing while it lives, as if abandoned.
// Stores that fail are said once, with the reason of the first ("Could not store to"), and the
// first store that succeeds again is said once more; the ones between fail in silence, since a
// full disk would otherwise write two Error lines at every store. A store of the document before a
// change that could not be made into one ends no such spell. The saver keeps the outcome of its
// last store, so that an owner can say at exit what did not reach the disk.
// A write that failed is tried again by the writer, with no change needed, once a period and
// then less often, up to one a second: a card that was full and has room again would otherwise
// hold nothing of what was made meanwhile until the next change, and a power cut would lose it.
// A text the card has no room for is not written at all (writeFileAtomically), so that these tries
// never take the card's last room from a take being recorded.
// A failure that room does not mend (a document beyond the caps, one that cannot be serialised)
// is not tried again, nor is anything once the latest document is on disk. A file that already
// holds the very text that could not be written is the document on disk: no failure, one Info line.
template <typename Doc>
class BackgroundSaveJob {
public:
    BackgroundSaveJob(std::chrono::milliseconds period, std::filesystem::path path,
                      std::function<Doc()> producer, DocumentCaps caps = {})
        : m_path(std::move(path)),
          m_period(period),
          m_caps(caps),
          m_producer(std::move(producer)),
          m_throttler(period),
          m_document([this] { makeDocument(); }, [this] { scheduleStore(); }) {
        if (const std::error_code blocked = nonFileAt(m_path)) {
            Log::error("Will not store to", m_path, ":",
                       blocked.message() + "; nothing is saved there while the program runs");
            m_abandoned = true;
            m_whyNot = blocked.message();
            return;
        }
        m_writer = std::jthread([this](std::stop_token stop) { run(stop); });
        scheduleStore();
    }

    ~BackgroundSaveJob() { finish(); }

    // The last store, made now instead of at the destruction, for an owner that must know its
    // outcome before the saver goes: the writer finishes what it has, the latest document is made
    // and stored once more on this thread, and from then on nothing is stored, by the writer or by
    // the destruction. Main thread; a second call does nothing.
    void finish() {
        if (m_finished) {
            return;
        }
        m_finished = true;
        m_throttler.cancel();
        stopWriter();
        if (m_abandoned) {
            return;
        }
        if (m_document.isStale()) {
            // Nothing is tracked any more: the saver is done.
            Reactive::untracked([this] { makeDocument(); });
        }
        if (m_latest) {
            store(*m_latest);
        }
    }

    // Whether the latest document is on disk: true once its last store succeeded, false before
    // the first store, after one that failed, while the latest change could not be made into a
    // document (whatever the store of the one before gave), once another program took a store's
    // temporary away (whatever the stores after it gave), once abandoned and from the start when
    // no file may be stored at the path. Exact once the writer is done (after finish); while it
    // runs, what its last store gave so far.
    SaveOutcome outcome() const {
        std::lock_guard lock(m_outcomeMutex);
        if (!m_unmade.empty())
            return SaveOutcome{.path = m_path,
                               .onDisk = false,
                               .whyNot = "the latest change could not be made into a document: " + m_unmade};
        if (!m_undone.empty())
            return SaveOutcome{.path = m_path, .onDisk = false, .whyNot = m_undone, .undoneByAnother = true};
        return SaveOutcome{.path = m_path, .onDisk = m_onDisk, .whyNot = m_whyNot};
    }

    // For an owner that failed before its document was ever meant to be kept: no further store
    // is made, by the writer or by the destruction, and the file stays as it is. A store already
    // under way is finished first, so the file is never left half replaced.
    void abandon() {
        {
            std::lock_guard lock(m_mutex);
            m_abandoned = true;
            m_storeRequested = false;
            m_latest.reset();
            m_replaced.reset();
        }
        m_throttler.cancel();
        stopWriter();
        std::lock_guard lock(m_outcomeMutex);
        m_onDisk = false;
        m_whyNot = "abandoned by its owner";
    }

    // True once abandoned, or from the start when no file may be stored at the path.
    bool abandoned() const { return m_abandoned; }

    BackgroundSaveJob(const BackgroundSaveJob&) = delete;
    BackgroundSaveJob& operator=(const BackgroundSaveJob&) = delete;

    enum class Stored {
        OnDisk,
        // Not stored; the same document would fail the same way.
        Failed,
        // Not written; a write of the same text may succeed later (room on the card again).
        NotYet,
    };

    // Serialises and writes one document; every failure ends in the "Could not store to" line,
    // said once for a spell of failures. After NotYet, `text` holds what was to be written, for a
    // retry that need not serialise the document again.
    Stored store(const Doc& document, std::string* text = nullptr) const noexcept {
        std::string own;
        std::string& made = text ? *text : own;
        try {
            std::size_t values = 0;
            if constexpr (requires { SaveDocument<Doc>::toText(document); }) {
                made = SaveDocument<Doc>::toText(document);
                values = SaveDocument<Doc>::valueCount(document);
            } else {
                nlohmann::json json = SaveDocument<Doc>::toJson(document);
                // Strict: invalid UTF-8 is an error rather than a file nobody can read back.
                made = json.dump(4, ' ', false, nlohmann::json::error_handler_t::strict);
                values = countValues(json);
            }
            if (const auto refusal = refusalOf(made.size(), values, m_caps)) {
                std::error_code none;
                failed(std::filesystem::is_regular_file(m_path, none)
                           ? *refusal + ", keeping the previous file"
                           : *refusal);
                return Stored::Failed;
            }
        } catch (const std::exception& e) {
            failed(e.what());
            return Stored::Failed;
        } catch (...) {
            failed("unknown exception");
            return Stored::Failed;
        }
        return write(made);
    }

private:
    // Main thread: the computation's run and the destruction.
    void makeDocument() {
        try {
            auto document = std::make_shared<const Doc>(m_producer());
            {
                std::lock_guard lock(m_mutex);
                // The document it replaces goes on the writer's thread: taking a large one apart
                // costs the main thread as much as making it.
                m_replaced = std::exchange(m_latest, std::move(document));
            }
            std::lock_guard lock(m_outcomeMutex);
            m_unmade.clear();
        } catch (const std::exception& e) {
            unmade(e.what());
        } catch (...) {
            unmade("unknown exception");
        }
    }

    // The file keeps the last document that could be made, which a store may still bring to the
    // disk; the change since is lost all the same, and the outcome says so until a document is
    // made again.
    void unmade(const std::string& reason) {
        failed(reason);
        std::lock_guard lock(m_outcomeMutex);
        m_unmade = reason;
    }

    // Main thread: when the document turned stale, and once for the first store.
    void scheduleStore() {
        if (m_abandoned || m_finished) {
            return;
        }
        m_throttler.doTask([this] { storeWhenDue(); });
    }

    void storeWhenDue() {
        if (m_abandoned || m_finished) {
            return;
        }
        const std::shared_ptr<const Doc> before = m_latest;
        m_document.run();
        // A document that could not be made is not stored: the file keeps the one before.
        if (m_latest != before) {
            requestStore();
        }
    }

    // A folder or a FIFO at the temporary's name fails the store as one at the path would, and
    // stays there as well: the reason names it, since the path itself holds a good file. The form
    // is the exit save's, "<path>: <reason>".
    std::string writeFailure(const std::error_code& error) const {
        const std::filesystem::path blocked = failedWritePath(m_path, error);
        return blocked == m_path ? error.message() : blocked.string() + ": " + error.message();
    }

    Stored write(const std::string& text) const noexcept {
        try {
            std::error_code error;
            const FailureLine line = m_failedStores > 0 ? FailureLine::Quiet : FailureLine::Written;
            const WriteOutcome outcome = replaceFile(m_path, text, error, line);
            if (outcome != WriteOutcome::Failed) {
                reached(outcome, error);
                return Stored::OnDisk;
            }
            const std::string reason = writeFailure(error);
            if (tookTheTemporaryAway(error)) {
                // Another program stores to the same file: whatever the file holds at the end may
                // be that program's, however the stores after this one go.
                std::lock_guard lock(m_outcomeMutex);
                m_undone = reason;
            }
            failed(reason);
            return Stored::NotYet;
        } catch (const std::exception& e) {
            failed(e.what());
        } catch (...) {
            failed("unknown exception");
        }
        return Stored::NotYet;
    }

    // The file holds the document of this store: written now, or held already when the write
    // could not be made (a full card, a folder at the temporary), which loses nothing.
    void reached(WriteOutcome outcome, const std::error_code& error) const {
        bool latest = false;
        unsigned failures = 0;
        {
            std::lock_guard lock(m_outcomeMutex);
            latest = m_unmade.empty();
            // The spell ends before the store is seen done: a failure after it, which whoever saw
            // it may already cause, begins a spell of its own and is said.
            if (latest)
                failures = m_failedStores.exchange(0);
            m_onDisk = true;
            m_whyNot.clear();
        }
        const char* const done = outcome == WriteOutcome::Written ? "Stored to" : "Kept";
        if (!latest) {
            // The spell of failures goes on: the latest change is in no document.
            Log::info(done, m_path, "without the latest change, which could not be made into a document");
            return;
        }
        const char* const stores = failures == 1 ? "store" : "stores";
        if (outcome == WriteOutcome::Written && failures) {
            Log::info(done, m_path, "again, after", failures, stores, "that failed");
        } else if (outcome == WriteOutcome::Written) {
            Log::info(done, m_path);
        } else if (failures) {
            Log::info(done, m_path, ": it holds the latest document again, after", failures, stores,
                      "that failed; writing it again failed:", writeFailure(error));
        } else {
            Log::info(done, m_path,
                      ": it holds the document already; writing it again failed:", writeFailure(error));
        }
    }

    void failed(const std::string& reason) const {
        {
            std::lock_guard lock(m_outcomeMutex);
            m_onDisk = false;
            m_whyNot = reason;
        }
        if (m_failedStores.fetch_add(1) == 0) {
            Log::error("Could not store to", m_path, ":", reason);
        }
    }

    void stopWriter() {
        m_writer.request_stop();
        m_wakeUp.notify_one();
        if (m_writer.joinable()) {
            m_writer.join();
        }
    }

    void requestStore() {
        if (m_abandoned || m_finished) {
            return;
        }
        Log::info("Schedule storing to", m_path);
        {
            std::lock_guard lock(m_mutex);
            m_storeRequested = true;
        }
        m_wakeUp.notify_one();
    }

    void run(std::stop_token stop) {
        using Clock = std::chrono::steady_clock;
        // Once a second at most: a kill or a power cut soon after the card has room again loses
        // about as little as one while it had room, and a full card costs a failed write a second.
        const std::chrono::milliseconds longestPause = std::max(m_period, std::chrono::milliseconds(1000));
        // A saver without a period still does not spin.
        const std::chrono::milliseconds firstPause = std::max(m_period, std::chrono::milliseconds(10));
        // After a write that may succeed later: the document, its text, and when to try again.
        std::shared_ptr<const Doc> unwritten;
        std::string unwrittenText;
        Clock::time_point retryAt;
        std::chrono::milliseconds pause = firstPause;
        const auto requested = [this] { return m_storeRequested.load(); };
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Nothing unwritten: no timer, the writer sleeps until asked.
            if (unwritten) {
                m_wakeUp.wait_until(lock, stop, retryAt, requested);
            } else {
                m_wakeUp.wait(lock, stop, requested);
            }
            // A request that came with the stop is still written: stop only ends an idle writer.
            if (stop.stop_requested() && !m_storeRequested) {
                return;
            }
            m_storeRequested = false;
            std::shared_ptr<const Doc> latest = m_latest;
            std::shared_ptr<const Doc> replaced = std::move(m_replaced);
            lock.unlock();
            replaced.reset();
            Stored result = Stored::OnDisk;
            if (latest && latest == unwritten) {
                result = write(unwrittenText);
            } else if (latest) {
                result = store(*latest, &unwrittenText);
            }
            if (result == Stored::NotYet) {
                pause = latest == unwritten ? std::min(pause * 2, longestPause) : firstPause;
                unwritten = std::move(latest);
                retryAt = Clock::now() + pause;
            } else {
                unwritten.reset();
                unwrittenText = std::string();
            }
            latest.reset();
            lock.lock();
        }
    }

    std::filesystem::path m_path;
    std::chrono::milliseconds m_period;
    DocumentCaps m_caps;
    std::function<Doc()> m_producer;
    std::atomic<bool> m_storeRequested{false};
    // Since the last store that succeeded, or since the start; by the writer and the main thread,
    // never at once (the destruction stores only once the writer has ended).
    mutable std::atomic<unsigned> m_failedStores{0};
    // The outcome of the last store; set by the writer and the main thread, read by the owner.
    mutable std::mutex m_outcomeMutex;
    mutable bool m_onDisk = false;
    mutable std::string m_whyNot = "nothing stored yet";
    // Why the latest change could not be made into a document; empty once one was made.
    std::string m_unmade;
    // Why a store was undone by another program; empty while none was.
    mutable std::string m_undone;
    std::shared_ptr<const Doc> m_latest;
    std::shared_ptr<const Doc> m_replaced;  // for the writer to let go of
    // Main thread only, like the computation, the throttled task and the destruction that read it.
    bool m_abandoned = false;
    bool m_finished = false;
    Throttler m_throttler;
    std::condition_variable_any m_wakeUp;
    std::mutex m_mutex;
    std::jthread m_writer;
    // Last member: destroyed first, so no change reaches the saver once teardown has begun.
    Reactive::LazyComputation m_document;
};

}  // namespace Tools
