#pragma once

#include "reactive/Latch.h"
#include "reactive/Var.h"
#include "ui/controller/ControlTable.h"
#include "ui/controller/manual/ImageFile.h"

#include <giomm/file.h>
#include <giomm/filemonitor.h>

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace Ui {

// Reference images from the debug directory, laid over the running screen while its layout is
// developed: mock-ups of a page, the navigation buttons or the top bar shown in their place, images
// placed by the coordinates in their names ("120-40-play-button.svg"), and one image of the ordered
// "series" sub-folder at the top left, stepped by the screen-capture keys. The folder is followed
// through GIO monitors; the categorised images are one memoised reactive value that is rebuilt at
// the first read after a relevant change. An empty or missing folder adds nothing. Main thread only.
class DebugOverlayController {
public:
    struct PositionedImage {
        int x = 0;
        int y = 0;
        ImageFile image;

        bool operator==(const PositionedImage&) const = default;
    };

    struct Model {
        // In listing order, followed by the selected series image.
        std::vector<PositionedImage> positioned;
        std::map<Page, ImageFile> pages;
        std::optional<ImageFile> navigation;
        std::optional<ImageFile> shortcuts;

        bool operator==(const Model&) const = default;
    };

    // Creates the directory with its parents (failures are ignored: the model stays empty while it
    // does not exist) and starts watching it. Nothing is read from the disk until the first read.
    explicit DebugOverlayController(const std::filesystem::path& directory);
    ~DebugOverlayController();

    DebugOverlayController(const DebugOverlayController&) = delete;
    DebugOverlayController& operator=(const DebugOverlayController&) = delete;

    // Reactive reads of the model: a view that reads it is re-run when the model changes.
    const Model& getModel() const;
    const std::vector<PositionedImage>& getPositionedImages() const;
    std::optional<ImageFile> getPageImage(Page page) const;
    std::optional<ImageFile> getShortcutsImage() const;
    std::optional<ImageFile> getNavigationImage() const;

    // The image files of the "series" sub-folder, full paths in byte-wise order of their names;
    // empty when the folder is missing, no folder or unreadable.
    std::vector<std::filesystem::path> listSeriesFiles() const;
    // Moves the shown series image by `delta`, wrapping around; nothing without series files.
    void stepSeries(int delta);

private:
    void setupDirectoryMonitor();
    void ensureSeriesMonitor();
    void onDirectoryChanged(const Glib::RefPtr<Gio::File>& file, Gio::FileMonitorEvent event);
    void onSeriesChanged(Gio::FileMonitorEvent event);
    void countChange();
    Model buildModel() const;
    static void categorize(const std::filesystem::path& file, Model& model);

    std::filesystem::path m_directory;
    Glib::RefPtr<Gio::FileMonitor> m_directoryMonitor;
    Glib::RefPtr<Gio::FileMonitor> m_seriesMonitor;
    Reactive::Var<int> m_changeCount{0};
    Reactive::Var<int> m_seriesIndex{0};
    mutable Reactive::Latch<Model> m_model;
};

}  // namespace Ui
