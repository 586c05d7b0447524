#include "samples/SampleLibrary.h"

#include "tools/Files.h"
#include "tools/Log.h"

#include <glibmm/main.h>

#include <stdexcept>
#include <system_error>

namespace Samples {

SampleLibrary::SampleLibrary(unsigned long memoryCap) : m_memoryCap(memoryCap) {
    m_usageTimer = Glib::signal_timeout().connect_seconds(sigc::mem_fun(*this, &SampleLibrary::onUsageTimer),
                                                          2, Glib::PRIORITY_DEFAULT);
}

SampleLibrary::~SampleLibrary() {
    m_usageTimer.disconnect();
    // Each file cancels its decode job and finishes its FLAC file; the queue goes last.
    m_files.clear();
}

SampleFile& SampleLibrary::get(const std::filesystem::path& path) {
    auto it = m_files.find(path);
    if (it == m_files.end()) {
        it = m_files.emplace(path, std::make_unique<SampleFile>(m_queue, path, m_usedUpBytes, m_memoryCap))
                 .first;
    }
    return *it->second;
}

void SampleLibrary::clean(std::set<std::filesystem::path>&& inUse) {
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (it->second->isLocked() || inUse.count(it->first) > 0) {
            ++it;
        } else {
            it = m_files.erase(it);
        }
    }
}

std::filesystem::path SampleLibrary::store(std::vector<StereoFrame>&& frames,
                                           const std::filesystem::path& folder) {
    // A recording is only in memory until its file exists: every way this can fail is reported to the
    // caller, who still holds the frames and says so once, rather than answered with the path of a
    // file never written.
    Tools::createDirectoriesDurably(folder);
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        // The durable creation is silent about failures; this one names the reason.
        std::filesystem::create_directories(folder, error);
        throw std::runtime_error("could not create folder " + folder.string() + ": " +
                                 (error ? error.message() : std::string("something else stands there")));
    }
    std::filesystem::path path = Tools::findUniqueFilePath(folder, "flac");
    auto file = std::make_unique<SampleFile>(path, m_usedUpBytes, std::move(frames));
    m_files[path] = std::move(file);
    return path;
}

void SampleLibrary::logUsage() {
    const uint64_t bytes = m_usedUpBytes.load();
    if (bytes == m_lastLoggedBytes) {
        return;
    }
    m_lastLoggedBytes = bytes;
    Tools::Log::info("SampleLibrary: usedUpBytes: ", bytes / 1048576, "MB");
}

bool SampleLibrary::onUsageTimer() noexcept {
    logUsage();
    return true;
}

}  // namespace Samples
