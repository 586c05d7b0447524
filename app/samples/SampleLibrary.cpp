#include "samples/SampleLibrary.h"

#include "tools/Files.h"
#include "tools/Log.h"

#include <glibmm/main.h>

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
    // A folder the card does not have yet is made by the take's writer, off the main thread: a
    // stalled card would hold its creation up for as long as it stalls. A take still waiting in
    // memory has no file that would keep its name from the next one.
    std::filesystem::path path;
    do {
        path = Tools::findUniqueFilePath(folder, "flac");
    } while (m_files.count(path) > 0);
    auto file = std::make_unique<SampleFile>(path, m_usedUpBytes, std::move(frames));
    m_files[path] = std::move(file);
    return path;
}

const SampleFile* SampleLibrary::find(const std::filesystem::path& path) const {
    const auto it = m_files.find(path);
    return it == m_files.end() ? nullptr : it->second.get();
}

std::vector<Tools::SaveOutcome> SampleLibrary::finishStoring() {
    std::vector<Tools::SaveOutcome> unstored;
    for (auto& [path, file] : m_files) {
        if (auto outcome = file->finishStoring()) {
            unstored.push_back(std::move(*outcome));
        }
    }
    return unstored;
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
