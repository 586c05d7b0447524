/*
 * Picks the screen size, loads the style sheets and runs the UI loop that shows the main layout.
 * The constructor fills the root style first, so a style is there when run opens the window and
 * buildWindow hands it on by reference. From then on a file monitor event leads to
 * reloadStyleSheet, which replaces the root style and so makes its readers build again. quit ends
 * the loop by deleting the displays.
 */
#include "ui/touch-ui/screen/ComposeUi.h"

#include "Dependencies.h"
#include "tools/Log.h"
#include "ui/controller/ColorTable.h"
#include "ui/controller/Controller.h"
#include "ui/touch-ui/Resources.h"
#include "ui/touch-ui/screen/MainLayout.h"
#include "ui/touch-ui/screen/ScreenCapture.h"

#include <compose/style/FontStorage.h>
#include <compose/widgets/Application.h>
#include <compose/widgets/Widget.h>
#include <reactive/Deferrer.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

namespace Ui {

namespace {

// An optional minus and at least one digit; the number ends at the first other character.
std::optional<int> parseDimension(std::string_view text) {
    std::size_t digits = !text.empty() && text.front() == '-' ? 1 : 0;
    if (digits >= text.size() || text[digits] < '0' || text[digits] > '9') {
        return std::nullopt;
    }
    int value = 0;
    // from_chars takes the minus itself and reports a number that does not fit 32 bits.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<ScreenSize> parseScreenResolution(const std::string& text) {
    // For "1280x800x32" the split is at the first x, so the height part is "800x32" and parses as
    // 800. A capital X does not separate.
    const auto separator = text.find_first_of("x,");
    if (separator == std::string::npos) {
        return std::nullopt;
    }
    const std::string_view whole(text);
    auto width = parseDimension(whole.substr(0, separator));
    auto height = parseDimension(whole.substr(separator + 1));
    // A display of no pixels cannot be laid out, so a zero or negative size is no size at all.
    if (!width || !height || *width <= 0 || *height <= 0) {
        return std::nullopt;
    }
    return ScreenSize{*width, *height};
}

ScreenSize resolveScreenSize(const std::string& device, const std::string& resolution) {
    if (auto parsed = parseScreenResolution(resolution)) {
        return *parsed;
    }
    // The framebuffer is asked only when the text gives no usable size, so a valid setting
    // overrides the hardware.
    if (auto size = Compose::framebufferSize(device); size && size->first > 0 && size->second > 0) {
        return ScreenSize{size->first, size->second};
    }
    Tools::Log::error("No screen resolution from ", device);
    return ScreenSize{1280, 800};
}

// Only loads the sheets; watching them for changes starts in run.
ComposeUi::ComposeUi(Dependencies& dependencies) : m_dependencies(dependencies) {
    reloadStyleSheet();
}

ComposeUi::~ComposeUi() = default;

int ComposeUi::run() {
    const ScreenSize size =
        resolveScreenSize(m_dependencies.getScreenDevice(), m_dependencies.getScreenResolution());
    Tools::Log::info("Laying out ", m_dependencies.getScreenDevice(), " for ", size.width, "x", size.height);
    setupStyleMonitor();
    ScreenCapture capture(m_dependencies);
    // Set before the application starts, so that widgets built in the window find their fonts
    // through findFontFile.
    Compose::s_fontStorage =
        std::make_unique<Compose::FontStorage>(std::function<std::string(const Compose::Font&)>(
            [](const Compose::Font& font) { return findFontFile(font); }));
    Compose::Application application(Compose::Rect{0, 0, size.width, size.height},
                                     Compose::Rotation::ROTATION_0, m_dependencies.getScreenDevice());
    // Blocks until the loop ends. On return the application is destroyed before the capture, as
    // locals go in reverse order.
    application.runBlocking(
        [this, size](Compose::Window& window) { buildWindow(window, size.width, size.height); });
    return 0;
}

void ComposeUi::quit() {
    // Never closed: the widgets torn down with the displays, and the rest of the shutdown, re-run
    // nothing.
    new Reactive::Deferrer();
    // Asking for the first display each time avoids stepping on from one that was just deleted;
    // null means none is left.
    while (lv_display_t* display = lv_display_get_next(nullptr)) {
        lv_display_delete(display);
    }
}

// Meant to run once: a second call would add another monitor per file and reload twice for each
// change.
void ComposeUi::setupStyleMonitor() {
    const ColorTable& colors = m_dependencies.getUiController()->getColorTable();
    for (const auto& file : shippedStyleSheets(colors)) {
        monitorStyleSheet(file);
    }
    monitorStyleSheet(colors.getOverrideFile());
}

void ComposeUi::monitorStyleSheet(const std::filesystem::path& file) {
    auto monitor = Gio::File::create_for_path(file.string())->monitor_file(Gio::FILE_MONITOR_NONE);
    monitor->signal_changed().connect(sigc::mem_fun(*this, &ComposeUi::onStyleSheetChanged));
    // Gio stops watching when the last reference to a monitor goes, so the list keeps them alive.
    m_styleMonitors.push_back(monitor);
}

void ComposeUi::onStyleSheetChanged(const Glib::RefPtr<Gio::File>&, const Glib::RefPtr<Gio::File>&,
                                    Gio::FileMonitorEvent event) {
    // One save can raise several of these events, such as CHANGED and then CHANGES_DONE_HINT, and
    // each one reloads. A deletion takes the default branch and reloads nothing.
    switch (event) {
        case Gio::FILE_MONITOR_EVENT_CHANGED:
        case Gio::FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
        case Gio::FILE_MONITOR_EVENT_CREATED:
        case Gio::FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
        case Gio::FILE_MONITOR_EVENT_MOVED:
        case Gio::FILE_MONITOR_EVENT_RENAMED:
            break;
        default:
            return;
    }
    // A sheet that went missing keeps the sheets in force until a later change loads a full set.
    try {
        reloadStyleSheet();
    } catch (...) {
    }
}

void ComposeUi::reloadStyleSheet() {
    const ColorTable& colors = m_dependencies.getUiController()->getColorTable();
    const std::vector<std::filesystem::path> files = styleSheets(colors);
    // If finding or loading the files throws, this assignment does not happen, and both the old
    // sheets and the old root style stay in place.
    m_styleSheets = Compose::loadStyleSheetsFromFiles(files);
    Compose::Style style;
    for (const auto& sheet : m_styleSheets) {
        // The scope holds plain pointers into m_styleSheets, so whoever replaces the sheets must
        // also replace the root style, as the end of this method does.
        style.lookupScope.push_back(sheet.get());
    }
    // The class is looked up in the scope, so the scope has to be filled first.
    Compose::Detail::applyStyleClasses(style, "root");
    // Every reader re-runs, even when the new sheets draw the same.
    m_rootStyle.modify([&style](Compose::Style& root) { root = std::move(style); });
}

void ComposeUi::buildWindow(Compose::Window& window, int width, int height) {
    // Holds back reactive re-runs until this function ends, so none starts on a half-built tree.
    Reactive::Deferrer scope;
    // LVGL creates a parentless object as a screen on the default display, so this must come
    // before lv_obj_create.
    lv_display_set_default(window.display());
    lv_obj_t* screen = lv_obj_create(nullptr);
    Compose::Row root(screen);
    root.applyDefaultStyle(screen);
    lv_obj_set_style_bg_color(screen, lv_color_black(), 0);
    // With a transparent background the black set above is not painted.
    lv_obj_set_style_bg_opa(screen, LV_OPA_TRANSP, 0);
    lv_obj_remove_flag(screen, LV_OBJ_FLAG_CLICKABLE);
    root.setStyle(Compose::Style{});
    root.setModifier(Compose::FlexFlow::HORIZONTAL);
    root.setModifier(Compose::SizePercentage{100, 100});
    lv_obj_set_style_flex_grow(screen, 0, 0);
    lv_screen_load(screen);
    // m_rootStyle is passed by reference and read inside the layout's builder, which is how a
    // later reload reaches the widgets.
    attachMainLayout(root, m_rootStyle, &m_dependencies, width, height);
}

}  // namespace Ui
