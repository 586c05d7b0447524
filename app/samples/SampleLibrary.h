#pragma once

#include "samples/DecodeQueue.h"
#include "samples/Interface.h"
#include "samples/SampleFile.h"

#include <sigc++/connection.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>

namespace Samples {

// The in-memory cache of decoded sample files, one per path, with one decode worker, a shared byte
// count under a memory cap and a usage line in the log every two seconds when it changed.
// Main thread only.
class SampleLibrary : public Interface {
public:
    explicit SampleLibrary(unsigned long memoryCap = SampleFile::c_defaultMemoryCap);
    ~SampleLibrary() override;

    SampleLibrary(const SampleLibrary&) = delete;
    SampleLibrary& operator=(const SampleLibrary&) = delete;

    SampleFile& get(const std::filesystem::path& path) override;
    void clean(std::set<std::filesystem::path>&& inUse) override;
    std::filesystem::path store(std::vector<StereoFrame>&& frames,
                                const std::filesystem::path& folder) override;
    const SampleFile* find(const std::filesystem::path& path) const override;
    std::vector<Tools::SaveOutcome> finishStoring() override;

    // Bytes of decoded frames and peak data held by the library's files (and views sharing peak data).
    unsigned long getUsedUpBytes() const { return m_usedUpBytes.load(); }
    size_t getNumFiles() const { return m_files.size(); }

    // Writes the usage line when the byte count changed since the last one; the timer calls it.
    void logUsage();

private:
    bool onUsageTimer() noexcept;

    DecodeQueue m_queue;
    std::map<std::filesystem::path, std::unique_ptr<SampleFile>> m_files;
    std::atomic<unsigned long> m_usedUpBytes{0};
    uint64_t m_lastLoggedBytes = 0;
    unsigned long m_memoryCap;
    sigc::connection m_usageTimer;
};

}  // namespace Samples
