#include "ui/controller/ImportJob.h"

#include "tools/Files.h"
#include "tools/Log.h"

#include <exception>

namespace Ui {

namespace fs = std::filesystem;

namespace {
// Why a file-system object is left out of an import; null for what is copied.
const char* skipReason(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory:
        case fs::file_type::regular:
            return nullptr;
        case fs::file_type::symlink:
            return "is a symbolic link, and links are not followed";
        case fs::file_type::not_found:
            return "is no longer there";
        default:
            return "is neither a file nor a folder";
    }
}
}  // namespace

ImportJob::ImportJob(const fs::path& source, const fs::path& destination)
    : m_source(source), m_thread([this, destination](std::stop_token stopToken) {
          try {
              import(m_source, destination, stopToken);
          } catch (const std::exception& e) {
              // Only a failure outside the filesystem (memory) gets here; the thread must not take
              // the program down with it.
              Tools::Log::error("ImportJob::import exception", e.what());
          } catch (...) {
              Tools::Log::error("ImportJob::import exception");
          }
          m_done.store(true, std::memory_order_release);
      }) {}

void ImportJob::import(const fs::path& source, const fs::path& destination,
                       const std::stop_token& stopToken) {
    importLevel(source, destination, stopToken, 0);
}

void ImportJob::importLevel(const fs::path& source, const fs::path& destination,
                            const std::stop_token& stopToken, int depth) {
    if (stopToken.stop_requested())
        return;
    if (depth > kMaxDepth) {
        Tools::Log::error("ImportJob::import: folders nested too deep, not copied:", source.string());
        return;
    }
    try {
        Tools::createDirectoriesDurably(destination);
        // symlink_status, never status: a link is neither copied nor followed.
        const fs::file_type type = fs::symlink_status(source).type();
        if (const char* reason = skipReason(type)) {
            Tools::Log::warning("Not imported:", source, reason);
            return;
        }
        if (type == fs::file_type::directory) {
            for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
                if (stopToken.stop_requested())
                    return;
                std::error_code error;
                const fs::file_type entryType = entry.symlink_status(error).type();
                if (error)
                    continue;
                const fs::path target = destination / entry.path().filename();
                if (const char* reason = skipReason(entryType)) {
                    Tools::Log::warning("Not imported:", entry.path(), reason);
                } else if (entryType == fs::file_type::directory) {
                    importLevel(entry.path(), target, stopToken, depth + 1);
                } else if (entryType == fs::file_type::regular) {
                    fs::copy(entry.path(), target, fs::copy_options::none);
                    Tools::syncToDisk(target);
                }
            }
        } else if (type == fs::file_type::regular) {
            const fs::path target = destination / source.filename();
            fs::copy(source, target, fs::copy_options::none);
            Tools::syncToDisk(target);
        }
    } catch (const fs::filesystem_error&) {
        Tools::Log::error("ImportJob::import exception");
    }
}

}  // namespace Ui
