/*
 * Lets the user walk a tree made of a fixed table of root rows, the directories below them and the
 * live inputs, and puts the chosen item on the selected tiles. The state is the current folder and
 * the selected item; the visible list and the selected index are derived from these and latched.
 * File monitors bump a counter that the list reads, so it is built again when files come or go.
 * After init() the browser also follows the sample of the first selected tile. Imports from a
 * stick run as jobs in a shared list, which decides the import state of each line and is emptied
 * of ended jobs by a timer.
 */
#include "ui/controller/SourceBrowserController.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "core/SettingsFile.h"
#include "tools/Log.h"
#include "ui/controller/Controller.h"
#include "ui/controller/ImportJob.h"

#include <giomm/file.h>
#include <giomm/init.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <set>
#include <utility>

namespace Ui {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// True for the folder itself and anything below it, but not for a sibling whose name merely
// begins with the folder's name ("USB2" beside "USB").
bool isInside(const fs::path& path, const fs::path& folder) {
    // An unset folder (no debug directory) would otherwise contain every path.
    if (folder.empty())
        return false;
    // Both paths are compared as text, without normalising them or following links.
    if (path == folder)
        return true;
    // Appending an empty component ends the folder in a separator: "/r/USB" becomes "/r/USB/", and
    // "/r/USB2/a.wav" does not begin with that.
    const std::string prefix = (folder / "").string();
    return path.string().compare(0, prefix.size(), prefix) == 0;
}

// The USB folder's own entry that holds `path`: the stick it lies on, which the device may mount
// anywhere and link in. The USB folder itself for the folder itself; empty for a path outside it.
fs::path stickOf(const fs::path& path, const fs::path& usb) {
    // Works on the text alone, so a linked stick keeps its place below the USB folder. With
    // "/r/USB" as that folder, "/r/USB/stick/a/b.wav" gives "stick/a/b.wav" and so "/r/USB/stick";
    // "/r/Bounces" gives "../Bounces" and so nothing; the folder itself gives ".".
    const fs::path relative = path.lexically_normal().lexically_relative(usb.lexically_normal());
    if (relative.empty() || *relative.begin() == "..")
        return {};
    return *relative.begin() == "." ? usb : usb / *relative.begin();
}

// The stick's real place, every link resolved; empty when it cannot be resolved (unplugged).
fs::path realPlaceOf(const fs::path& stick) {
    // The error code keeps canonical() from throwing when the path no longer exists.
    std::error_code error;
    fs::path real = fs::canonical(stick, error);
    return error ? fs::path() : real;
}

// The test for an empty name comes first because front() on an empty string is undefined.
bool isHiddenName(const std::string& name) {
    return !name.empty() && name.front() == '.';
}

// File names on a stick may be in any encoding; the screen only takes UTF-8.
std::string displayText(const std::string& bytes) {
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
        return bytes;
    // GLib returns a new string that the caller must free, so it is copied first. Only the shown
    // name is repaired; the entry's item keeps the original bytes, without which the file could
    // not be opened.
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

// Changes only A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Takes any char, also a negative one, for which std::isdigit would be undefined.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Lower case and with the leading dot, because isAudioFile() looks up the lowered result of
// extension(), which includes the dot.
const std::set<std::string>& audioExtensions() {
    static const std::set<std::string> extensions{".wav", ".flac", ".aif",  ".aiff", ".aifc", ".mp3",
                                                  ".ogg", ".oga",  ".opus", ".m4a",  ".aac",  ".wma",
                                                  ".wv",  ".caf",  ".au",   ".snd",  ".mka"};
    return extensions;
}

// Judges by the name alone: "Kick.WAV" gives ".wav" and is listed. A name without an extension
// gives an empty string, which is not in the set.
bool isAudioFile(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), asciiLower);
    return audioExtensions().count(extension) > 0;
}

// Sorts the lines by the natural key of their names, each key computed once.
void sortNaturally(std::vector<SourceBrowserController::Entry>& entries) {
    std::vector<std::pair<std::string, SourceBrowserController::Entry>> keyed;
    keyed.reserve(entries.size());
    for (auto& entry : entries) {
        // The key is made in a statement of its own because the next one moves the entry, and its
        // name with it.
        std::string key = naturalSortKey(entry.name);
        keyed.emplace_back(std::move(key), std::move(entry));
    }
    // Only the keys are compared. Names with equal keys, such as "a1" and "a01", come out in no
    // fixed order, since std::sort is not stable.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i)
        entries[i] = std::move(keyed[i].second);
}

// The user library's folder for an import started now: the local time in whole seconds, with the
// unique-name counter appended when an earlier import of the same second took that name.
fs::path createImportFolder(const fs::path& userLib, std::error_code& error) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    // strftime returns 0 when the text does not fit and leaves the buffer undefined, so it is
    // turned into a valid empty string.
    if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local) == 0)
        stamp[0] = '\0';
    fs::create_directories(userLib, error);
    if (error)
        return {};
    // The first try is the bare stamp; the third import within one second finds that and " 001"
    // taken and gets the stamp followed by " 002".
    for (int counter = 0;; ++counter) {
        const fs::path candidate =
            userLib / (counter == 0 ? std::string(stamp) : Tools::format("%s %03d", stamp, counter));
        // create_directory is the test and the claim in one step, so two imports cannot both
        // believe they made the same folder.
        if (fs::create_directory(candidate, error))
            return candidate;
        std::error_code existsError;
        // A name that is already there sends the loop on to the next counter. If nothing is there,
        // the folder cannot be made at all, and without this exit the loop would never end.
        if (!fs::exists(candidate, existsError)) {
            // The caller tells failure by the error code, so an empty path must not leave here
            // with the code unset.
            if (!error)
                error = std::make_error_code(std::errc::io_error);
            return {};
        }
        error.clear();
    }
}

}  // namespace

// Builds a key whose plain byte order is the natural order: letters are lowered and each run of
// digits is padded with zeros to 20 places. "Take 2" ends in nineteen zeros and a 2, "Take 10" in
// eighteen zeros and 10, so 2 sorts before 10.
std::string naturalSortKey(const std::string& name) {
    constexpr size_t kDigits = 20;
    std::string key;
    key.reserve(name.size() + kDigits);
    for (size_t i = 0; i < name.size();) {
        if (!isDigit(name[i])) {
            key.push_back(asciiLower(name[i]));
            ++i;
            continue;
        }
        size_t end = i;
        while (end < name.size() && isDigit(name[end]))
            ++end;
        // Leading zeros are dropped before padding, so "7" and "007" give the same key. A run of
        // nothing but zeros leaves no digits and becomes twenty zeros.
        size_t first = i;
        while (first < end && name[first] == '0')
            ++first;
        const size_t digits = end - first;
        // The test also keeps the unsigned subtraction from wrapping: a run of more than 20
        // significant digits is taken over whole, without padding.
        if (digits < kDigits)
            key.append(kDigits - digits, '0');
        key.append(name, first, digits);
        i = end;
    }
    return key;
}

// Builds both keys on each call, which suits a single comparison; for whole lists sortNaturally()
// keeps the keys.
bool naturalLess(const std::string& a, const std::string& b) {
    return naturalSortKey(a) < naturalSortKey(b);
}

// Makes no folder and asks the other controllers for nothing; that waits for init(). The repeating
// timer calls reapJobs() every 100 ms, which is how ended imports leave the list.
SourceBrowserController::SourceBrowserController(const fs::path& rootDir, Dependencies& dependencies)
    : m_dependencies(dependencies),
      m_rootDir(rootDir),
      m_jobReaper(
          Tools::Expiration::AutoRepeat{}, [this] { reapJobs(); }, 100ms) {
    // The file monitors are giomm objects; initialising twice is harmless.
    Gio::init();
}

// The handlers connected to both monitors capture this object, so an event delivered after its end
// would use freed memory.
SourceBrowserController::~SourceBrowserController() {
    // A monitor may outlive its last reference inside GIO; cancelled, it emits nothing more.
    if (m_directoryMonitor)
        m_directoryMonitor->cancel();
    if (m_usbMonitor)
        m_usbMonitor->cancel();
}

void SourceBrowserController::init() {
    // The folders come first: creating them also creates a missing root directory, which the
    // monitor set up next has to find.
    ensureFolders();
    setupDirectoryMonitor(Root{});
    setupUsbMonitor();
    selectFirstEntry();
    // Runs again when the selected tile or its sample changes, and moves the browser to that
    // sample.
    m_computations.add([this] {
        const Core::Address tile = m_dependencies.getUiController()->getFirstSelectedTile();
        const Core::ParameterValue value =
            m_dependencies.getCoreApi()->getParameter(tile, Core::TileParameterId::Sample);
        const auto* path = std::get_if<fs::path>(&std::get<Core::SampleSource>(value));
        // A tile that plays a live input has no file to show, so the browser stays where it is.
        if (!path)
            return;
        fs::path target = *path;
        if (target.empty()) {
            // For a tile with an empty sample path the browser returns to the file or folder last
            // selected for that tile, if there was one.
            auto remembered = m_selectionByTile.find(tile);
            if (remembered == m_selectionByTile.end() || remembered->second.empty())
                return;
            target = remembered->second;
        }
        // Untracked: the browser's own values must not make this computation re-run.
        Reactive::untracked([&] { followTile(target); });
    });
}

// The order of the rows is the order on the screen and the order in which rootDefContaining()
// searches. A hidden row is missing from the root list only: its folder is still created if so
// marked, still gets its label, and up() still leads from it to the root.
std::vector<SourceBrowserController::RootDef> SourceBrowserController::rootTable() const {
    const fs::path recordings = getRecordingsPath();
    return {
        {.name = "Sample-Recordings",
         .item = Directory{getLineInRecordingsPath()},
         .createAtStart = true,
         .onlyWhenNotEmpty = false,
         .hidden = false},
        {.name = "Loop-Recordings",
         .item = Directory{recordings / "Loops"},
         .createAtStart = true,
         .onlyWhenNotEmpty = false,
         .hidden = false},
        {.name = "Session-Recordings",
         .item = Directory{recordings / "Sessions"},
         .createAtStart = true,
         .onlyWhenNotEmpty = false,
         .hidden = true},
        {.name = "Screen-Recordings",
         .item = Directory{recordings / "Screen"},
         .createAtStart = true,
         .onlyWhenNotEmpty = false,
         .hidden = true},
        {.name = "User-Beats",
         .item = Directory{getBouncesPath()},
         .createAtStart = true,
         .onlyWhenNotEmpty = false,
         .hidden = true},
        {.name = "User-Sample-Lib",
         .item = Directory{getUserLibPath()},
         .createAtStart = true,
         .onlyWhenNotEmpty = false,
         .hidden = false},
        {.name = "USB-Stick",
         .item = Directory{getUsbDrivesPath()},
         .createAtStart = false,
         .onlyWhenNotEmpty = true,
         .hidden = false},
        {.name = "Artists-Lib",
         .item = Directory{m_rootDir / "ArtistsLib"},
         .createAtStart = true,
         .onlyWhenNotEmpty = false,
         .hidden = false},
        {.name = "Factory-Lib",
         .item = Directory{m_rootDir / "FactoryLib"},
         .createAtStart = true,
         .onlyWhenNotEmpty = false,
         .hidden = false},
        {.name = "Live-Sources",
         .item = VirtualFolder{"Live-Sources"},
         .createAtStart = false,
         .onlyWhenNotEmpty = false,
         .hidden = false},
        {.name = "Debug",
         .item = Directory{m_dependencies.getDebugDir()},
         .createAtStart = false,
         .onlyWhenNotEmpty = false,
         .hidden = true},
    };
}

void SourceBrowserController::ensureFolders() {
    for (const RootDef& row : rootTable()) {
        const auto path = pathOf(row.item);
        // The live sources are a virtual row without a path, so there is nothing to create for
        // them.
        if (!row.createAtStart || !path)
            continue;
        // Caught for each row, so that one folder that cannot be made does not keep the following
        // ones from being made.
        try {
            fs::create_directories(*path);
        } catch (const std::exception& e) {
            Tools::Log::warning(__PRETTY_FUNCTION__, e.what());
        }
    }
}

std::vector<SourceBrowserController::Entry> SourceBrowserController::rootEntries() const {
    std::vector<Entry> entries;
    for (RootDef& row : rootTable()) {
        if (row.hidden)
            continue;
        if (row.onlyWhenNotEmpty) {
            bool visible = false;
            // A missing or unreadable folder sets the error, which ends the loop at once; the row
            // then stays away, as it does when the folder holds only hidden names.
            if (const auto path = pathOf(row.item)) {
                std::error_code error;
                // Only as far as the first visible entry: a stick may hold thousands.
                for (fs::directory_iterator it(*path, error), end; !error && it != end; it.increment(error)) {
                    if (!isHiddenName(it->path().filename().string())) {
                        visible = true;
                        break;
                    }
                }
            }
            if (!visible)
                continue;
        }
        // Moving out of the row is allowed because rootTable() returns a fresh table for this
        // call.
        entries.push_back(
            {.name = std::move(row.name), .item = std::move(row.item), .property = PathProperty::None});
    }
    return entries;
}

// These items have no path, so they are neither remembered for a tile nor imported; load() turns
// each into the matching live input.
std::vector<SourceBrowserController::Entry> SourceBrowserController::liveSourceEntries() {
    return {
        {.name = "Guitar", .item = Guitar{}, .property = PathProperty::None},
        {.name = "Microphone", .item = Microphone{}, .property = PathProperty::None},
        {.name = "Line-In", .item = LineIn{}, .property = PathProperty::None},
    };
}

// Lists the folders first and then the audio files, each group in natural order; hidden names and
// files of other kinds are left out.
std::vector<SourceBrowserController::Entry> SourceBrowserController::directoryEntries(
    const fs::path& folder) const {
    const PathProperty baseProperty = propertyFor(folder);
    // In the USB folder itself every entry is a stick, followed wherever it is mounted; on a stick
    // a link keeps its import button only while it stays on that stick.
    const fs::path stick = stickOf(folder, getUsbDrivesPath());
    // Resolved once for the whole list. It stays empty in the USB folder itself and outside it,
    // which switches off the link check below.
    const fs::path realStick = baseProperty == PathProperty::Importable && stick != getUsbDrivesPath()
                                   ? realPlaceOf(stick)
                                   : fs::path();
    std::vector<Entry> folders;
    std::vector<Entry> files;
    try {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const fs::path& path = entry.path();
            const std::string fileName = path.filename().string();
            if (isHiddenName(fileName))
                continue;
            // One entry that cannot be examined (a link loop, a broken link, no permission) is
            // skipped; it must not hide the rest of the folder.
            std::error_code error;
            std::error_code linkError;
            // Only links are put to refusal(): an ordinary entry lies where its folder lies, and
            // propertyFor() has already judged the folder.
            const bool leavesTheStick =
                !realStick.empty() && entry.is_symlink(linkError) && ImportJob::refusal(path, realStick);
            const PathProperty property =
                leavesTheStick ? PathProperty::None : jobAwareProperty(baseProperty, path);
            // Both type checks follow links, so a link to a folder is listed as a folder. A failed
            // check sets the error, and the entry is then in neither group.
            if (entry.is_directory(error)) {
                folders.push_back(
                    {.name = displayText(fileName), .item = Directory{path}, .property = property});
            } else if (!error && entry.is_regular_file(error) && isAudioFile(path)) {
                // The line shows the name without its extension, so "a.wav" and "a.flac" both read
                // "a"; the item keeps the full path and tells them apart.
                files.push_back(
                    {.name = displayText(path.stem().string()), .item = File{path}, .property = property});
            }
        }
    } catch (const std::exception& e) {
        // Opening or advancing the iterator can throw, for instance when a stick is pulled out
        // during the read; the folders gathered until then are still shown.
        Tools::Log::warning(__PRETTY_FUNCTION__, e.what());
        return folders;
    }
    sortNaturally(folders);
    sortNaturally(files);
    folders.insert(folders.end(), std::make_move_iterator(files.begin()),
                   std::make_move_iterator(files.end()));
    return folders;
}

// The latched list depends on the current folder, the change counter and, for lines on a stick,
// the import jobs. The reference points to the latched value, so keep a copy of what must outlast
// a change of these.
const std::vector<SourceBrowserController::Entry>& SourceBrowserController::getEntries() const {
    return m_entries.doLatch([this] {
        // The value is not used; reading it makes the list depend on the counter the file monitors
        // bump.
        m_structureChangeCount.get();
        return std::visit(
            [this](const auto& folder) -> std::vector<Entry> {
                using T = std::decay_t<decltype(folder)>;
                if constexpr (std::is_same_v<T, Directory>)
                    return directoryEntries(folder.path);
                else if constexpr (std::is_same_v<T, VirtualFolder>)
                    return liveSourceEntries();
                else
                    return rootEntries();
            },
            m_folder.get());
    });
}

// load() opens such an item instead of putting it on the tiles.
bool SourceBrowserController::isFolder(const Item& item) {
    return std::holds_alternative<Directory>(item) || std::holds_alternative<VirtualFolder>(item);
}

// Gives nothing for an item with no place in the file system, such as a live input; callers use
// that to pass over it.
std::optional<fs::path> SourceBrowserController::pathOf(const Item& item) {
    if (const auto* file = std::get_if<File>(&item))
        return file->path;
    if (const auto* directory = std::get_if<Directory>(&item))
        return directory->path;
    return std::nullopt;
}

SourceBrowserController::PathProperty SourceBrowserController::propertyFor(const fs::path& folder) const {
    const fs::path stick = stickOf(folder, getUsbDrivesPath());
    if (stick.empty())
        return PathProperty::None;
    // In the USB folder itself each line is a whole stick, and a stick may be imported as one.
    if (stick == getUsbDrivesPath())
        return PathProperty::Importable;
    // A folder reached through a link that leads off the stick lies elsewhere: what it holds is
    // browsed and played from there but not imported.
    const fs::path realStick = realPlaceOf(stick);
    // refusal() gives a reason or null, and null means the folder may be imported. A stick that
    // cannot be resolved has no real place to compare with, so its contents are not importable.
    return !realStick.empty() && !ImportJob::refusal(folder, realStick) ? PathProperty::Importable
                                                                        : PathProperty::None;
}

SourceBrowserController::PathProperty SourceBrowserController::jobAwareProperty(PathProperty property,
                                                                                const fs::path& path) const {
    if (property != PathProperty::Importable)
        return property;
    // The paths must be equal: importing a folder marks that folder's own line, not the lines
    // inside it.
    for (const auto& job : m_importJobs.get()) {
        if (job->getSource() == path)
            return PathProperty::Importing;
    }
    return PathProperty::Importable;
}

// Searches hidden rows too and returns the first match. The row can be moved out because the table
// was built for this call.
std::optional<SourceBrowserController::RootDef> SourceBrowserController::rootDefContaining(
    const fs::path& path) const {
    for (RootDef& row : rootTable()) {
        const auto folder = pathOf(row.item);
        if (folder && isInside(path, *folder))
            return std::move(row);
    }
    return std::nullopt;
}

std::string SourceBrowserController::getLocationLabel() const {
    const Folder folder = m_folder.get();
    if (const auto* virtualFolder = std::get_if<VirtualFolder>(&folder))
        return "/" + virtualFolder->name;
    const auto* directory = std::get_if<Directory>(&folder);
    if (!directory)
        return "/";
    const std::string path = directory->path.string();
    const auto row = rootDefContaining(directory->path);
    // A folder outside the table has no row name to stand for its beginning, so its full path is
    // shown.
    if (!row)
        return displayText(path);
    const std::string rowFolder = pathOf(row->item)->string();
    // The row's name replaces the row's folder: with the root at "/r", "/r/UserLib/Drums" becomes
    // "/User-Sample-Lib/Drums". The minimum keeps substr() from throwing, which it does for a
    // start beyond the end.
    return displayText("/" + row->name + path.substr(std::min(rowFolder.size(), path.size())));
}

// The USB folder has a monitor of its own, apart from the one on the open folder: the root list
// must show or drop the USB row when a stick comes or goes, and a monitor on the root directory
// does not report what happens inside its subfolders.
void SourceBrowserController::setupUsbMonitor() {
    std::error_code error;
    const fs::file_type type = fs::status(getUsbDrivesPath(), error).type();
    if (type == fs::file_type::none || type == fs::file_type::not_found)
        return;
    try {
        Glib::RefPtr<Gio::FileMonitor> monitor = Gio::File::create_for_path(getUsbDrivesPath().string())
                                                     ->monitor_directory(Gio::FILE_MONITOR_NONE);
        // The old monitor goes only after the new one was made, so a failure above leaves the old
        // one working.
        if (m_usbMonitor)
            m_usbMonitor->cancel();
        m_usbMonitor = monitor;
        bumpCountOnStructuralChange(m_usbMonitor);
    } catch (const Glib::Error& e) {
        Tools::Log::warning("Cannot watch the USB folder:", getUsbDrivesPath().string(), e.what());
    }
}

void SourceBrowserController::setupDirectoryMonitor(const Folder& folder) {
    // The former folder's monitor is dropped in any case, even if no new one follows; its events
    // would rebuild a list it has nothing to do with.
    if (m_directoryMonitor) {
        m_directoryMonitor->cancel();
        m_directoryMonitor.reset();
    }
    // The root list is watched through the root directory. A virtual folder has a fixed list and
    // needs no monitor.
    fs::path watched;
    if (const auto* directory = std::get_if<Directory>(&folder))
        watched = directory->path;
    else if (std::holds_alternative<Root>(folder))
        watched = m_rootDir;
    else
        return;
    try {
        m_directoryMonitor =
            Gio::File::create_for_path(watched.string())->monitor_directory(Gio::FILE_MONITOR_NONE);
        bumpCountOnStructuralChange(m_directoryMonitor);
    } catch (const Glib::Error& e) {
        // The list still shows; it only does not refresh by itself.
        Tools::Log::warning("Cannot watch the folder:", watched.string(), e.what());
    }
}

void SourceBrowserController::bumpCountOnStructuralChange(const Glib::RefPtr<Gio::FileMonitor>& monitor) {
    monitor->signal_changed().connect(
        [this](const Glib::RefPtr<Gio::File>&, const Glib::RefPtr<Gio::File>&, Gio::FileMonitorEvent event) {
            // Only a file that appears, vanishes or moves changes the list; contents do not.
            if (event != Gio::FILE_MONITOR_EVENT_DELETED && event != Gio::FILE_MONITOR_EVENT_CREATED &&
                event != Gio::FILE_MONITOR_EVENT_MOVED)
                return;
            // A GLib signal handler: nothing may pass back into GIO.
            try {
                Reactive::Deferrer scope;
                // The number itself has no meaning; any change of it makes getEntries() read the
                // folder again.
                m_structureChangeCount.modify([](int& count) { ++count; });
            } catch (const std::exception& e) {
                Tools::Log::error("Folder change handling failed:", e.what());
            } catch (...) {
                Tools::Log::error("Folder change handling failed");
            }
        });
}

fs::path SourceBrowserController::getUserLibPath() const {
    return m_rootDir / "UserLib";
}

fs::path SourceBrowserController::getBouncesPath() const {
    return m_rootDir / "Bounces";
}

// Decides what can be imported: stickOf() takes the first name below this folder as the stick.
fs::path SourceBrowserController::getUsbDrivesPath() const {
    return m_rootDir / "USB";
}

fs::path SourceBrowserController::getRecordingsPath() const {
    return m_rootDir / "Recordings";
}

fs::path SourceBrowserController::getLineInRecordingsPath() const {
    return getRecordingsPath() / "Line-In and Microphone";
}

// True in subfolders as well; false in the root list and in a virtual folder.
bool SourceBrowserController::isInLineInRecording() const {
    const Folder& folder = m_folder.get();
    const auto* directory = std::get_if<Directory>(&folder);
    return directory && isInside(directory->path, getLineInRecordingsPath());
}

SourceBrowserController::Folder SourceBrowserController::getFolder() const {
    return m_folder.get();
}

std::optional<SourceBrowserController::Item> SourceBrowserController::getSelection() const {
    return m_selection.get();
}

// The index is looked up from the item and not stored, so it follows the selected item when files
// appear above it. It is 0 both for the first line and when nothing is selected or the item is not
// in the list; getSelection() tells whether there is a selection.
unsigned long SourceBrowserController::getSelectedIndex() const {
    return m_selectedIndex.doLatch([this]() -> unsigned long {
        // Both values are read before the first return, so the latched index depends on both even
        // while nothing is selected.
        const auto& selection = m_selection.get();
        const auto& entries = getEntries();
        if (!selection)
            return 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].item == *selection)
                return i;
        }
        return 0;
    });
}

// Empty without a selection, and also when a live input or a virtual folder is selected.
fs::path SourceBrowserController::getCurrentSelection() const {
    const auto& selection = m_selection.get();
    if (!selection)
        return {};
    return pathOf(*selection).value_or(fs::path());
}

unsigned long SourceBrowserController::timesBrowsed() const {
    return m_timesBrowsed.get();
}

// followTile() raises the flag, so moves that only follow a tile do not count as browsing.
void SourceBrowserController::noteBrowsed() {
    if (!m_suppressBrowseCount)
        m_timesBrowsed.modify([](unsigned long& count) { ++count; });
}

// An index beyond the list is ignored and leaves the selection as it is. A selected file or folder
// is also remembered for the selected tiles; a live input is not.
void SourceBrowserController::select(unsigned long index) {
    const auto& entries = getEntries();
    if (index >= entries.size())
        return;
    const Item item = entries[index].item;
    m_selection.set(std::optional<Item>(item));
    noteBrowsed();
    if (const auto path = pathOf(item))
        rememberSelectionForTiles(*path);
}

void SourceBrowserController::inc() {
    const size_t size = getEntries().size();
    if (size == 0)
        return;
    // Without a selection the index reads as 0, so a plain step would skip the first line.
    if (!m_selection.get()) {
        select(0);
        return;
    }
    // Stops at the last line and does not wrap around.
    const unsigned long next = getSelectedIndex() + 1;
    if (next < size)
        select(next);
}

void SourceBrowserController::dec() {
    const unsigned long index = getSelectedIndex();
    if (index > 0)
        select(index - 1);
}

// The sign picks the loop: 3 runs inc() three times, -2 runs dec() twice, 0 runs neither. Steps
// beyond either end have no effect.
void SourceBrowserController::incSelection(int delta) {
    for (int i = 0; i < delta; ++i)
        inc();
    for (int i = 0; i > delta; --i)
        dec();
}

// In an empty folder the selection is cleared, so that no item of another folder stays selected.
void SourceBrowserController::selectFirstEntry() {
    if (!getEntries().empty())
        select(0);
    else
        m_selection.set(std::nullopt);
}

void SourceBrowserController::setFolder(const Folder& folder, const std::optional<Item>& selection) {
    // A word about an import is read where it appears; moving on leaves it behind.
    if (Reactive::untracked([&] { return !(m_folder.get() == folder); }))
        m_importMessage.set(std::string());
    // The selection is taken unchecked: the caller passes an item that the new folder lists, or
    // nothing and then selects the first line itself.
    m_folder.set(folder);
    m_selection.set(selection);
    setupDirectoryMonitor(folder);
    noteBrowsed();
}

void SourceBrowserController::openFolder(const fs::path& path) {
    // The folder has to be set first, because selectFirstEntry() works on the list of the current
    // folder.
    setFolder(Directory{path}, std::nullopt);
    selectFirstEntry();
}

void SourceBrowserController::up() {
    // A copy, because setFolder() overwrites the stored folder while the pointers below still
    // point into this one.
    const Folder folder = m_folder.get();
    if (const auto* directory = std::get_if<Directory>(&folder)) {
        // The folder just left becomes the selection one level up: from "/r/UserLib/Drums" to
        // "/r/UserLib" with Drums selected, and from there to the root list with that row
        // selected. A folder outside the table leads to the root with nothing selected, and at the
        // root nothing happens.
        const auto row = rootDefContaining(directory->path);
        if (!row)
            setFolder(Root{}, std::nullopt);
        else if (pathOf(row->item) == directory->path)
            setFolder(Root{}, Item(*directory));
        else
            setFolder(Directory{directory->path.parent_path()}, Item(*directory));
    } else if (const auto* virtualFolder = std::get_if<VirtualFolder>(&folder)) {
        setFolder(Root{}, Item(*virtualFolder));
    }
}

void SourceBrowserController::down() {
    // Held as a copy, since setFolder() replaces the stored selection while the item is still in
    // use. A selected live input matches none of the branches, so nothing happens.
    const auto selection = m_selection.get();
    if (!selection)
        return;
    if (std::holds_alternative<File>(*selection)) {
        m_dependencies.getUiController()->playbackCurrentFileSelection();
    } else if (const auto* directory = std::get_if<Directory>(&*selection)) {
        setFolder(*directory, std::nullopt);
        selectFirstEntry();
    } else if (const auto* virtualFolder = std::get_if<VirtualFolder>(&*selection)) {
        setFolder(*virtualFolder, std::nullopt);
        selectFirstEntry();
    }
}

// Shows the folder that holds the path and selects the path in it. Returns false, with the browser
// unmoved, when the path does not exist or lies in no row of the table.
bool SourceBrowserController::setSelection(const fs::path& path) {
    std::error_code error;
    const fs::file_type type = fs::status(path, error).type();
    if (type == fs::file_type::none || type == fs::file_type::not_found)
        return false;
    const auto row = rootDefContaining(path);
    if (!row)
        return false;
    // A row's own folder is shown as a line of the root list, not as an entry of its parent
    // directory.
    if (pathOf(row->item) == path) {
        setFolder(Root{}, Item(Directory{path}));
    } else {
        // The kind must match what directoryEntries() makes of the same path, because the selected
        // index is found by comparing items.
        const Item selection = type == fs::file_type::directory ? Item(Directory{path}) : Item(File{path});
        setFolder(Directory{path.parent_path()}, selection);
    }
    rememberSelectionForTiles(path);
    return true;
}

// The flag is lowered by a destructor, so it is also reset when setSelection() throws; otherwise
// later browsing would no longer be counted.
bool SourceBrowserController::followTile(const fs::path& path) {
    struct Suppress {
        bool& flag;
        ~Suppress() { flag = false; }
    } suppress{m_suppressBrowseCount};
    m_suppressBrowseCount = true;
    return setSelection(path);
}

// Replaces what each selected tile had; init()'s computation reads it back for a tile with an
// empty sample path.
void SourceBrowserController::rememberSelectionForTiles(const fs::path& path) {
    for (const Core::Address& tile : m_dependencies.getUiController()->getSelectedTiles())
        m_selectionByTile.insert_or_assign(tile, path);
}

void SourceBrowserController::load() {
    const auto selection = m_selection.get();
    if (!selection)
        return;
    // Loading a folder means entering it; the tiles are left alone.
    if (isFolder(*selection)) {
        down();
        return;
    }
    Core::SampleSource source;
    if (const auto* file = std::get_if<File>(&*selection))
        source = file->path;
    else if (std::holds_alternative<Guitar>(*selection))
        source = Core::GuitarLiveInput{};
    else if (std::holds_alternative<Microphone>(*selection))
        source = Core::MicrophoneLiveInput{};
    else if (std::holds_alternative<LineIn>(*selection))
        source = Core::LineInLiveInput{};
    Reactive::Deferrer scope;
    Core::Api::Interface* core = m_dependencies.getCoreApi();
    for (const Core::Address& tile : core->getSelectedTiles())
        core->setParameter(tile, Core::TileParameterId::Sample, Core::ParameterValue(source));
}

// An empty result has two meanings: with the error set, the destination folder could not be made;
// without it, the entry was not importable or was refused. Otherwise the path is the new folder
// the started job copies into.
fs::path SourceBrowserController::import(const Entry& entry, std::error_code& error) {
    error.clear();
    const auto source = pathOf(entry.item);
    if (entry.property != PathProperty::Importable || !source)
        return {};
    const fs::path stick = stickOf(*source, getUsbDrivesPath());
    // The USB folder itself is no stick, so it has no real place to resolve.
    const fs::path realStick = stick.empty() || stick == getUsbDrivesPath() ? fs::path() : realPlaceOf(stick);
    // Refused before any folder is made: nothing would arrive in it.
    if (const char* reason = ImportJob::refusal(*source, realStick)) {
        Tools::Log::warning("Not imported:", *source, reason);
        return {};
    }
    const fs::path destination = createImportFolder(getUserLibPath(), error);
    if (error)
        return {};
    // Measured now, as the documents stand when the copy begins.
    const std::uintmax_t reserve = ImportJob::destinationReserve(storedDocuments());
    auto job = std::make_unique<ImportJob>(*source, destination, realStick, reserve);
    // With the job in the list, jobAwareProperty() turns the entry's line from importable to
    // importing.
    m_importJobs.modify([&](auto& jobs) { jobs.push_back(std::move(job)); });
    m_importMessage.set(std::string());
    return destination;
}

// Throws only when the folder could not be made; a refused entry still comes back as an empty
// path.
fs::path SourceBrowserController::import(const Entry& entry) {
    std::error_code error;
    fs::path destination = import(entry, error);
    if (error)
        throw fs::filesystem_error("Cannot create the import folder", getUserLibPath(), error);
    return destination;
}

void SourceBrowserController::cancelJob(const Entry& entry) {
    const auto path = pathOf(entry.item);
    if (!path)
        return;
    for (const auto& job : m_importJobs.get()) {
        if (job->getSource() == *path) {
            // This only asks the job to stop. It stays in the list until reapJobs() finds it done,
            // so the line shows it as importing until then.
            job->cancel();
            break;
        }
    }
    // Leaves the list as it is; the call only tells whatever depends on the jobs that one of them
    // has changed.
    m_importJobs.modify([](auto&) {});
}

const std::string& SourceBrowserController::getImportMessage() const {
    return m_importMessage.get();
}

std::vector<StoredDocument> SourceBrowserController::storedDocuments() const {
    // With no settings folder the path stays empty; joining would give a bare file name, which
    // would be looked up in the working directory.
    const fs::path settingsDir = m_dependencies.getSettingsDirPath();
    return {{.path = m_dependencies.getStateFilePath(), .cap = Tools::kMaxDocumentBytes},
            {.path = settingsDir.empty() ? fs::path() : settingsDir / Core::SettingsFileName,
             .cap = Tools::kMaxDocumentBytes},
            {.path = m_dependencies.getBeatLibraryPath(), .cap = Tools::kBeatLibraryCaps.bytes}};
}

void SourceBrowserController::reapJobs() {
    const auto& jobs = m_importJobs.get();
    // Leaves before the list is modified, so the timer does not have the entries built again every
    // 100 ms while nothing has ended.
    if (std::none_of(jobs.begin(), jobs.end(), [](const auto& job) { return job->isDone(); }))
        return;
    // The messages are read before the erase below, which destroys the jobs that hold them. A job
    // that ended without an outcome leaves the previous message standing.
    Reactive::Deferrer scope;
    // The latest word of the jobs that ended, in the order they were started.
    for (const auto& job : jobs)
        if (job->isDone() && !job->outcome().empty())
            m_importMessage.set(job->outcome());
    // Destroying a done job joins its thread, which has already ended.
    m_importJobs.modify(
        [](auto& list) { std::erase_if(list, [](const auto& job) { return job->isDone(); }); });
}

}  // namespace Ui
