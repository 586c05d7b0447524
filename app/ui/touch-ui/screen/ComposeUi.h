// The root of the touch screen: style sheets and their live reload, the screen size, the font
// storage, the screen and the UI loop.
#pragma once

#include <compose/style/Style.h>
#include <compose/style/StyleSheetLoader.h>
#include <compose/widgets/Window.h>
#include <giomm/file.h>
#include <giomm/filemonitor.h>
#include <reactive/Var.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Dependencies;

namespace Ui {

struct ScreenSize {
    int width = 0;
    int height = 0;

    bool operator==(const ScreenSize&) const = default;
};

// "<width>x<height>" or "<width>,<height>" (the first lower-case x or comma separates), each part
// an optional minus and decimal digits that fit 32 bits, whatever follows the digits ignored.
// A width or height of 0 or below counts as no resolution.
std::optional<ScreenSize> parseScreenResolution(const std::string& text);

// The parsed text, else the framebuffer's own resolution, else 1280 x 800 with an Error line.
ScreenSize resolveScreenSize(const std::string& device, const std::string& resolution);

// Main thread only. Members go in reverse order: the monitors (no more reloads), the root style,
// then the sheets it refers to.
class ComposeUi {
public:
    // Loads the sheets once; a shipped sheet that cannot be found leaves the constructor.
    explicit ComposeUi(Dependencies& dependencies);
    ~ComposeUi();

    ComposeUi(const ComposeUi&) = delete;
    ComposeUi& operator=(const ComposeUi&) = delete;

    // Opens the screen and runs the UI loop until `quit`; always 0.
    int run();
    // Stops every reactive re-run for the rest of the process and deletes every display, so the loop
    // ends at its next tick. Called between ticks (from the termination signal).
    void quit();

    void setupStyleMonitor();
    void monitorStyleSheet(const std::filesystem::path& file);
    void onStyleSheetChanged(const Glib::RefPtr<Gio::File>& file, const Glib::RefPtr<Gio::File>& other,
                             Gio::FileMonitorEvent event);
    void reloadStyleSheet();

    // The window builder: the root row as the window's new active screen, with the main layout
    // below it. Runs as a reactive computation.
    void buildWindow(Compose::Window& window, int width, int height);

    const Reactive::Var<Compose::Style>& rootStyle() const { return m_rootStyle; }
    Dependencies& dependencies() const { return m_dependencies; }

private:
    Dependencies& m_dependencies;
    Compose::StyleSheets m_styleSheets;
    Reactive::Var<Compose::Style> m_rootStyle;
    std::vector<Glib::RefPtr<Gio::FileMonitor>> m_styleMonitors;
};

}  // namespace Ui
