#include "samples/AudioFileEncoder.h"

#include "samples/SampleFile.h"
#include "tools/Log.h"

#include <contract/Contract.h>

#include <algorithm>
#include <utility>

namespace Samples {

void AudioFileEncoder::FileUnlocker::operator()(const SampleFile* file) const {
    file->unlock();
}

AudioFileEncoder::AudioFileEncoder(const SampleFile& file, const std::filesystem::path& path,
                                   std::shared_ptr<const Frames> frames, Stopped stopped)
    : m_file(file),
      m_path(path),
      m_frames(std::move(frames)),
      m_stopped(std::move(stopped)),
      m_context(Glib::MainContext::get_default()),
      m_writer(m_path) {
    if (!m_writer.isOpen()) {
        m_failure = m_writer.failure();
        return;
    }
    m_opened = true;
    m_writing = true;
    m_file.lock();
    m_lock.reset(&m_file);
    m_pump = m_context->signal_timeout().connect(sigc::mem_fun(*this, &AudioFileEncoder::onTick), c_tickMs,
                                                 Glib::PRIORITY_DEFAULT);
}

bool AudioFileEncoder::onTick() noexcept {
    try {
        return pumpChunk();
    } catch (const std::exception& e) {
        Tools::Log::error("AudioFileEncoder: writing failed:", e.what());
    } catch (...) {
        Tools::Log::error("AudioFileEncoder: writing failed");
    }
    stop();
    return false;
}

AudioFileEncoder::~AudioFileEncoder() {
    // The owner is going away: what this stop finds is said here, if anything.
    m_stopped = nullptr;
    stop();
}

bool AudioFileEncoder::pumpChunk() {
    TAVREL_CHECK(m_writing && "pumpChunk() must only run while encoder is active");
    const Frames& frames = *m_frames;
    if (m_written < frames.size()) {
        const size_t n = std::min<size_t>(frames.size() - m_written, c_framesPerChunk);
        if (!m_writer.write(frames.data() + m_written, n)) {
            stop();
            return false;
        }
        m_written += n;
        if (m_written < frames.size()) {
            return true;
        }
    }
    stop();
    return false;
}

void AudioFileEncoder::stop() {
    m_pump.disconnect();
    if (!m_writing) {
        m_lock.reset();
        return;
    }
    m_writing = false;
    if (!m_writer.finish()) {
        // The sample file holds the whole take while the file may keep only its start.
        m_failure = m_writer.failure(m_frames->size());
        if (!m_stopped) {
            Tools::Log::error("Could not store the recording:", m_failure);
        }
    }
    m_lock.reset();
    // Last: the owner may hand the take on from here. A chunk that threw ends the file short
    // without a failure of the writer's.
    if (const Stopped stopped = std::exchange(m_stopped, nullptr)) {
        stopped(!m_failure.empty() || m_written == m_frames->size()
                    ? m_failure
                    : Tools::format("stopped writing %s before the end of the take", m_path.c_str()));
    }
}

}  // namespace Samples
