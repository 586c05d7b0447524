#include "samples/AudioFileEncoder.h"

#include "samples/SampleFile.h"
#include "tools/Files.h"
#include "tools/Log.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace Samples {

void AudioFileEncoder::FileUnlocker::operator()(const SampleFile* file) const {
    file->unlock();
}

AudioFileEncoder::AudioFileEncoder(const SampleFile& file, const std::filesystem::path& path,
                                   std::shared_ptr<const Frames> frames, Stopped stopped)
    : m_path(path), m_frames(std::move(frames)), m_stopped(std::move(stopped)) {
    file.lock();
    m_lock.reset(&file);
    m_ended.connect(sigc::mem_fun(*this, &AudioFileEncoder::onWritten));
    m_thread = std::jthread([this](std::stop_token stop) { write(stop); });
}

AudioFileEncoder::~AudioFileEncoder() {
    // The owner is going away: what this end finds is said here, if anything.
    m_stopped = nullptr;
    m_thread.request_stop();
    end();
}

void AudioFileEncoder::finish() {
    end();
}

void AudioFileEncoder::write(std::stop_token stop) noexcept {
    bool broken = true;
    Tools::Log::guarded("AudioFileEncoder: writing failed:", [&] {
        if (!makeFolder()) {
            broken = false;
            return;
        }
        m_writer.emplace(m_path);
        m_opened = m_writer->isOpen();
        if (m_opened) {
            // What did not go in is said by the writer's failure, or was stopped by the destructor.
            m_writer->writeInChunks(*m_frames, stop);
        }
        broken = false;
    });
    // However the take ended, what reached the file is finished as a whole one, and synced.
    Tools::Log::guarded("AudioFileEncoder: finishing failed:", [&] {
        if (m_writer && !m_writer->finish()) {
            // The sample file holds the whole take while the file may keep only its start.
            m_failure = m_writer->failure(m_frames->size());
        }
    });
    m_broken = broken;
    Tools::Log::guarded("AudioFileEncoder: could not say the end:", [this] { m_ended.emit(); });
}

bool AudioFileEncoder::makeFolder() {
    const std::filesystem::path folder = m_path.parent_path();
    // On a full card even the folder may fail, since a new one needs room of its own.
    const std::error_code error =
        folder.empty() ? std::error_code() : Tools::createDirectoriesOrSayWhy(folder);
    if (!error) {
        return true;
    }
    m_failure = "could not create folder " + folder.string() + ": " + error.message();
    m_folderError = error.value();
    return false;
}

void AudioFileEncoder::onWritten() noexcept {
    Tools::Log::guarded("AudioFileEncoder: ending failed:", [this] { end(); });
}

void AudioFileEncoder::end() {
    if (!m_writing) {
        return;
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_writing = false;
    if (!m_failure.empty() && m_opened && !m_stopped) {
        Tools::Log::error("Could not store the recording:", m_failure);
    }
    // A chunk that threw ends the file short without a failure of the writer's.
    if (m_failure.empty() && m_broken) {
        m_failure = Tools::format("stopped writing %s before the end of the take", m_path.c_str());
    }
    m_lock.reset();
    // Last: the owner may hand the take on from here.
    if (const Stopped stopped = std::exchange(m_stopped, nullptr)) {
        stopped(m_failure);
    }
}

}  // namespace Samples
