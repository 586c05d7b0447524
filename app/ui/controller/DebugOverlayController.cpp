#include "ui/controller/DebugOverlayController.h"

#include "reactive/Deferrer.h"
#include "tools/Log.h"

#include <giomm/init.h>
#include <glibmm/error.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <regex>
#include <string_view>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace Ui {
namespace {

constexpr const char* kSeriesFolder = "series";

bool hasImageExtension(const fs::path& path) {
    const fs::path extension = path.extension();
    return extension == ".svg" || extension == ".png";
}

// Regular files, a symbolic link leading to one included, with an image extension. A status that
// cannot be read counts as no image.
bool isImageEntry(const fs::directory_entry& entry) {
    if (!hasImageExtension(entry.path())) {
        return false;
    }
    std::error_code error;
    return fs::is_regular_file(entry.status(error));
}

bool isRelevantEvent(Gio::FileMonitorEvent event) {
    // A rewritten image counts once its writer has closed it; plain changes and attribute changes
    // come before that or change nothing that is shown.
    return event == Gio::FILE_MONITOR_EVENT_CHANGES_DONE_HINT || event == Gio::FILE_MONITOR_EVENT_DELETED ||
           event == Gio::FILE_MONITOR_EVENT_CREATED || event == Gio::FILE_MONITOR_EVENT_MOVED;
}

constexpr std::array<std::pair<std::string_view, Page>, 12> kPageStems{{
    {"global", Page::Global},
    {"beats", Page::Beats},
    {"reverb", Page::Reverb},
    {"delay", Page::Delay},
    {"sample", Page::Channel},
    {"envelope", Page::Envelope},
    {"pattern", Page::Pattern},
    {"dynamics", Page::Steps},
    {"distortion", Page::Distortion},
    {"filter", Page::Filter},
    {"davuvuva", Page::Davuvuva},
    {"recording", Page::Recorder},
}};

// A decimal group of the position pattern; none when it does not fit an int.
std::optional<int> toInt(const std::ssub_match& digits) {
    int value = 0;
    const char* begin = &*digits.first;
    const char* end = begin + digits.length();
    const auto [last, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || last != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

DebugOverlayController::DebugOverlayController(const fs::path& directory) : m_directory(directory) {
    Gio::init();  // idempotent; the wrappers need it before the first object
    std::error_code ignored;
    fs::create_directories(m_directory, ignored);
    setupDirectoryMonitor();
}

DebugOverlayController::~DebugOverlayController() {
    // Neither monitor may call into a half-destroyed controller.
    if (m_seriesMonitor) {
        m_seriesMonitor->cancel();
    }
    if (m_directoryMonitor) {
        m_directoryMonitor->cancel();
    }
}

const DebugOverlayController::Model& DebugOverlayController::getModel() const {
    return m_model.doLatch([this] { return buildModel(); });
}

const std::vector<DebugOverlayController::PositionedImage>& DebugOverlayController::getPositionedImages()
    const {
    return getModel().positioned;
}

std::optional<ImageFile> DebugOverlayController::getPageImage(Page page) const {
    const auto& pages = getModel().pages;
    const auto found = pages.find(page);
    if (found == pages.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<ImageFile> DebugOverlayController::getShortcutsImage() const {
    return getModel().shortcuts;
}

std::optional<ImageFile> DebugOverlayController::getNavigationImage() const {
    return getModel().navigation;
}

std::vector<fs::path> DebugOverlayController::listSeriesFiles() const {
    std::vector<fs::path> files;
    const fs::path folder = m_directory / kSeriesFolder;
    std::error_code error;
    if (!fs::is_directory(fs::status(folder, error))) {
        return files;
    }
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        if (isImageEntry(*entries)) {
            files.push_back(entries->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

void DebugOverlayController::stepSeries(int delta) {
    const auto count = static_cast<long long>(listSeriesFiles().size());
    if (count == 0) {
        return;
    }
    long long index = (static_cast<long long>(m_seriesIndex.get()) + delta) % count;
    if (index < 0) {
        index += count;
    }
    m_seriesIndex.set(static_cast<int>(index));
}

DebugOverlayController::Model DebugOverlayController::buildModel() const {
    // Both inputs are read first, so a rebuild that fails below still re-runs after the next change.
    m_changeCount.get();
    const int seriesIndex = m_seriesIndex.get();

    Model model;
    // A folder that cannot be read throws here: the rebuild is dropped and the previous model stays.
    if (fs::is_directory(fs::status(m_directory))) {
        for (const fs::directory_entry& entry : fs::directory_iterator(m_directory)) {
            if (isImageEntry(entry)) {
                categorize(entry.path(), model);
            }
        }
    }

    const auto series = listSeriesFiles();
    if (!series.empty()) {
        const auto count = static_cast<long long>(series.size());
        const auto index = static_cast<std::size_t>(((seriesIndex % count) + count) % count);
        if (auto image = loadImageFile(series[index])) {
            model.positioned.push_back({0, 0, std::move(*image)});
        }
    }
    return model;
}

void DebugOverlayController::categorize(const fs::path& file, Model& model) {
    const std::string stem = file.stem().string();
    if (stem == "navigation") {
        // A file that does not load empties the slot, also when an earlier one had filled it.
        model.navigation = loadImageFile(file);
        return;
    }
    if (stem == "shortcuts") {
        model.shortcuts = loadImageFile(file);
        return;
    }
    for (const auto& [pageStem, page] : kPageStems) {
        if (stem == pageStem) {
            if (auto image = loadImageFile(file)) {
                model.pages.insert_or_assign(page, std::move(*image));
            }
            return;
        }
    }
    static const std::regex s_position("^(\\d+)-(\\d+)-.+", std::regex::ECMAScript);
    std::smatch match;
    if (!std::regex_match(stem, match, s_position)) {
        return;
    }
    // A coordinate too large for the screen's numbers makes the name no position at all.
    const auto x = toInt(match[1]);
    const auto y = toInt(match[2]);
    if (!x || !y) {
        return;
    }
    if (auto image = loadImageFile(file)) {
        model.positioned.push_back({*x, *y, std::move(*image)});
    }
}

void DebugOverlayController::setupDirectoryMonitor() {
    try {
        auto monitor =
            Gio::File::create_for_path(m_directory.string())->monitor_directory(Gio::FILE_MONITOR_NONE);
        monitor->signal_changed().connect([this](const Glib::RefPtr<Gio::File>& file,
                                                 const Glib::RefPtr<Gio::File>&,
                                                 Gio::FileMonitorEvent event) {
            Tools::Log::guarded("Debug overlay:", [&] { onDirectoryChanged(file, event); });
        });
        m_directoryMonitor = std::move(monitor);
    } catch (const Glib::Error&) {
        // Left out: the model is still built at its first read, later changes are not followed.
    }
    ensureSeriesMonitor();
}

void DebugOverlayController::ensureSeriesMonitor() {
    const fs::path folder = m_directory / kSeriesFolder;
    std::error_code error;
    const bool isFolder = fs::is_directory(fs::status(folder, error));
    if (isFolder && !m_seriesMonitor) {
        try {
            auto monitor =
                Gio::File::create_for_path(folder.string())->monitor_directory(Gio::FILE_MONITOR_NONE);
            monitor->signal_changed().connect([this](const Glib::RefPtr<Gio::File>&,
                                                     const Glib::RefPtr<Gio::File>&,
                                                     Gio::FileMonitorEvent event) {
                Tools::Log::guarded("Debug overlay:", [&] { onSeriesChanged(event); });
            });
            m_seriesMonitor = std::move(monitor);
        } catch (const Glib::Error&) {
            // Left out like the directory's own monitor.
        }
    } else if (!isFolder && m_seriesMonitor) {
        m_seriesMonitor->cancel();
        m_seriesMonitor.reset();
    }
}

void DebugOverlayController::onDirectoryChanged(const Glib::RefPtr<Gio::File>& file,
                                                Gio::FileMonitorEvent event) {
    if (!isRelevantEvent(event)) {
        return;
    }
    ensureSeriesMonitor();
    if (!file) {
        return;
    }
    const fs::path name = file->get_basename();
    if (hasImageExtension(name) || name == kSeriesFolder) {
        countChange();
    }
}

void DebugOverlayController::onSeriesChanged(Gio::FileMonitorEvent event) {
    if (isRelevantEvent(event)) {
        countChange();
    }
}

void DebugOverlayController::countChange() {
    Reactive::Deferrer scope;
    m_changeCount.set(m_changeCount.get() + 1);
}

}  // namespace Ui
