#pragma once

#include "core/Address.h"
#include "reactive/Reactive.h"
#include "tools/Expiration.h"

#include <giomm/filemonitor.h>
#include <glibmm/refptr.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

class Dependencies;

namespace Ui {
class ImportJob;
struct StoredDocument;

// The sample browser: one list of lines at a time, either the root list (named folders under the
// root directory and the virtual "Live-Sources" folder), the three live inputs, or the subfolders
// and audio files of one folder. The location and the selection are reactive values; the list is a
// latch recomputed after a move, a counted file-monitor event or a change of the import jobs.
// The selection is an item, not an index, so it survives a refresh and re-sorting.
//
// Main thread only. Owned by the UI controller, which constructs it, calls `init` once and must
// destroy it inside a Reactive::Deferrer scope (the object graph's teardown scope): its members
// are read by computations of its own and of the controller.
class SourceBrowserController {
public:
    struct Root {
        bool operator==(const Root&) const = default;
    };
    struct File {
        std::filesystem::path path;
        bool operator==(const File&) const = default;
    };
    struct Directory {
        std::filesystem::path path;
        bool operator==(const Directory&) const = default;
    };
    struct VirtualFolder {
        std::string name;
        bool operator==(const VirtualFolder&) const = default;
    };
    struct Guitar {
        bool operator==(const Guitar&) const = default;
    };
    struct Microphone {
        bool operator==(const Microphone&) const = default;
    };
    struct LineIn {
        bool operator==(const LineIn&) const = default;
    };

    // What a line stands for, and the type of the selection.
    using Item = std::variant<File, Directory, VirtualFolder, Guitar, Microphone, LineIn>;
    // The location shown.
    using Folder = std::variant<Root, Directory, VirtualFolder>;

    // The import state of a line.
    enum class PathProperty {
        None = 0,        // a plain line
        Importable = 1,  // lies in the USB folder and can be imported
        Importing = 2,   // an import job is copying it
    };

    // One line of the list. `name` is valid UTF-8 for display; the item's path keeps the bytes of
    // the file name as they are on disk.
    struct Entry {
        std::string name;
        Item item;
        PathProperty property = PathProperty::None;
        bool operator==(const Entry&) const = default;
    };

    // One row of the root table.
    struct RootDef {
        std::string name;
        Item item;
        bool createAtStart;
        bool onlyWhenNotEmpty;
        bool hidden;  // still used for labels and for following a tile, never listed
    };

    // No disk access and no monitor yet; starts the job reaper.
    SourceBrowserController(const std::filesystem::path& rootDir, Dependencies& dependencies);
    // Stops every import job and waits for its thread.
    ~SourceBrowserController();

    SourceBrowserController(const SourceBrowserController&) = delete;
    SourceBrowserController& operator=(const SourceBrowserController&) = delete;

    // Creates the root folders, watches the root list and the USB folder, selects the first line and
    // starts following the first selected tile's sample.
    void init();

    // Roots and listings.
    std::vector<RootDef> rootTable() const;
    void ensureFolders();
    std::vector<Entry> rootEntries() const;
    static std::vector<Entry> liveSourceEntries();
    std::vector<Entry> directoryEntries(const std::filesystem::path& folder) const;
    // The list of the current location (reactive).
    const std::vector<Entry>& getEntries() const;

    static bool isFolder(const Item& item);
    static std::optional<std::filesystem::path> pathOf(const Item& item);

    PathProperty propertyFor(const std::filesystem::path& folder) const;
    // Turns Importable into Importing while a job copies `path` (a reactive read of the job list).
    PathProperty jobAwareProperty(PathProperty property, const std::filesystem::path& path) const;
    std::optional<RootDef> rootDefContaining(const std::filesystem::path& path) const;
    // "/", "/Live-Sources", "/User-Sample-Lib/Drums/Kicks", or the full path outside the roots.
    std::string getLocationLabel() const;

    // File monitors.
    void setupUsbMonitor();
    void setupDirectoryMonitor(const Folder& folder);
    void bumpCountOnStructuralChange(const Glib::RefPtr<Gio::FileMonitor>& monitor);

    // Folders the recorder and bounce take their targets from.
    std::filesystem::path getUserLibPath() const;
    std::filesystem::path getBouncesPath() const;
    std::filesystem::path getUsbDrivesPath() const;
    std::filesystem::path getRecordingsPath() const;
    std::filesystem::path getLineInRecordingsPath() const;
    bool isInLineInRecording() const;

    // Location and selection (reactive reads).
    Folder getFolder() const;
    std::optional<Item> getSelection() const;
    unsigned long getSelectedIndex() const;
    // The selected file's or folder's path; empty for no selection and for the other items.
    std::filesystem::path getCurrentSelection() const;
    // Every counted browse action changes it; the UI controller prelistens on a change.
    unsigned long timesBrowsed() const;
    void noteBrowsed();

    // Navigation.
    void select(unsigned long index);
    void inc();
    void dec();
    void incSelection(int delta);
    void selectFirstEntry();
    void setFolder(const Folder& folder, const std::optional<Item>& selection);
    void openFolder(const std::filesystem::path& path);
    void up();
    void down();
    // Shows the folder holding `path` with it selected; false, and nothing changes, for a path that
    // does not exist or lies in no root row.
    bool setSelection(const std::filesystem::path& path);
    // As setSelection, without counting a browse action.
    bool followTile(const std::filesystem::path& path);
    void rememberSelectionForTiles(const std::filesystem::path& path);
    // The selected file or live input into every selected tile; a folder is entered instead.
    void load();

    // Import from the USB folder into a new folder of the user library, on a thread of its own.
    // Returns the destination folder, or an empty path when the line is not importable. Two imports
    // never share a folder: a clash of time stamps adds " 001", " 002" and so on. When the
    // destination cannot be created no job starts and `error` tells why. An entry that leads off
    // its stick, or that is gone, starts nothing either; the log says why.
    std::filesystem::path import(const Entry& entry, std::error_code& error);
    // As above; a failure to create the destination throws std::filesystem::filesystem_error.
    std::filesystem::path import(const Entry& entry);
    // Asks the job copying the entry's path to stop; it is removed once its thread has ended.
    void cancelJob(const Entry& entry);
    // Why the last import stopped short, for the screen ("Import stopped: the card is full"); empty
    // when none did. Set when the stopped job is removed, cleared when another import starts or the
    // browser moves to another location (reactive).
    const std::string& getImportMessage() const;
    // The documents an import leaves room for on the card: the state file, the settings and the
    // beat library, with the caps of their readers.
    std::vector<StoredDocument> storedDocuments() const;

private:
    void reapJobs();

    Dependencies& m_dependencies;
    std::filesystem::path m_rootDir;
    Reactive::Var<Folder> m_folder{Root{}};
    Reactive::Var<std::optional<Item>> m_selection;
    Reactive::Var<unsigned long> m_timesBrowsed{0};
    bool m_suppressBrowseCount = false;
    mutable Reactive::Latch<std::vector<Entry>> m_entries;
    mutable Reactive::Latch<unsigned long> m_selectedIndex;
    Glib::RefPtr<Gio::FileMonitor> m_directoryMonitor;
    Glib::RefPtr<Gio::FileMonitor> m_usbMonitor;
    Reactive::Var<int> m_structureChangeCount{0};
    Reactive::Var<std::vector<std::unique_ptr<ImportJob>>> m_importJobs;
    Reactive::Var<std::string> m_importMessage;
    Reactive::Computations m_computations;
    Tools::Expiration m_jobReaper;
    std::map<Core::Address, std::filesystem::path> m_selectionByTile;
};

// The key of the browser's natural order: letters lower-cased, every run of digits without its
// leading zeros and padded to 20 digits, so "Take 2" < "take 10" and "007" equals "7".
std::string naturalSortKey(const std::string& name);
bool naturalLess(const std::string& a, const std::string& b);

}  // namespace Ui
