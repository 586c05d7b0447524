#include "tools/BackgroundJob.h"

#include "reactive/Deferrer.h"
#include "tools/Log.h"

#include <glib.h>
#include <glibmm/error.h>

#include <exception>
#include <mutex>
#include <thread>

namespace Tools {

namespace {
// Static initialisation runs on the main thread, the one that owns every reactive value.
const std::thread::id s_mainThread = std::this_thread::get_id();
}  // namespace

struct BackgroundJob::HandOver {
    explicit HandOver(BackgroundJob* owner) : job(owner) {}
    std::mutex mutex;
    BackgroundJob* job;  // null once the job is destroyed
};

BackgroundJob::BackgroundJob(Function function)
    : m_handOver(std::make_shared<HandOver>(this)),
      m_future(std::async(std::launch::async, [this, function = std::move(function)] { run(function); })) {}

BackgroundJob::~BackgroundJob() {
    cancel();
    std::lock_guard lock(m_handOver->mutex);
    m_handOver->job = nullptr;
}

void BackgroundJob::cancel() {
    requestCancel();
    wait();
}

void BackgroundJob::requestCancel() noexcept {
    m_cancel.store(true);
}

void BackgroundJob::wait() {
    if (m_future.valid()) {
        m_future.wait();
    }
}

bool BackgroundJob::isDone() const {
    if (std::this_thread::get_id() != s_mainThread) {
        return isFinished();
    }
    return m_done.get();
}

void BackgroundJob::run(const Function& function) {
    try {
        function(m_cancel);
    } catch (const Glib::Error& e) {
        Log::error("Background job failed:", e.what());
    } catch (const std::exception& e) {
        Log::error("Background job failed:", e.what());
    } catch (...) {
        // Whatever it was, the job has ended and its owner must learn so.
        Log::error("Background job failed:", "unknown exception");
    }
    m_finished.store(true, std::memory_order_release);
    // Reactive values belong to the main thread: the flag is set there.
    g_idle_add_full(G_PRIORITY_DEFAULT, &BackgroundJob::deliverDone,
                    new std::shared_ptr<HandOver>(m_handOver), &BackgroundJob::releaseHandOver);
}

int BackgroundJob::deliverDone(void* data) {
    auto& handOver = *static_cast<std::shared_ptr<HandOver>*>(data);
    try {
        // Readers re-run when this scope closes, after the lock is released, so one of them may
        // destroy the job.
        Reactive::Deferrer scope;
        std::lock_guard lock(handOver->mutex);
        if (handOver->job) {
            handOver->job->m_done.set(true);
        }
    } catch (const std::exception& e) {
        Log::error("Background job end could not be delivered:", e.what());
    } catch (...) {
        Log::error("Background job end could not be delivered:", "unknown exception");
    }
    return G_SOURCE_REMOVE;
}

void BackgroundJob::releaseHandOver(void* data) {
    delete static_cast<std::shared_ptr<HandOver>*>(data);
}

}  // namespace Tools
