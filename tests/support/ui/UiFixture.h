// The screen as its root builds it, without the object graph: a 1280 x 800 headless display,
// fonts found by the screen's own lookup in the installed resources, the shipped style sheets in
// the screen's load order, the root style and a layout row carrying the themed style. Link
// tavrel_touch_ui to use it.
#pragma once

#include "support/TempDir.h"
#include "support/compose/ComposeFixture.h"

#include <compose/style/StyleSheetLoader.h>
#include <ui/touch-ui/Resources.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace TestSupport {

// The screen's install step (resources and font links) into a prefix. The running program is a
// test or benchmark two folders below the build tree, whose install script does the work.
inline void installScreenResources(const std::filesystem::path& prefix) {
    const auto build =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
    const std::string command = "cmake -DCMAKE_INSTALL_PREFIX='" + prefix.string() + "' -P '" +
                                build.string() + "/app/ui/touch-ui/cmake_install.cmake' > /dev/null";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("Could not install the screen's resources: " + command);
    }
}

// The installed resource folder, made once per process and removed at exit.
inline const std::vector<std::filesystem::path>& installedResourceFolders() {
    static TempDir prefix;
    static const std::vector<std::filesystem::path> folders = [] {
        installScreenResources(prefix.path());
        return std::vector<std::filesystem::path>{prefix / "share/tavrel"};
    }();
    return folders;
}

// The shipped sheets in load order, as installed.
inline std::vector<std::filesystem::path> shippedStyleSheetFiles() {
    std::vector<std::filesystem::path> files;
    for (const char* name : {"colors.json", "default.yaml", "resolution.yaml", "theme.yaml"}) {
        files.push_back(Ui::findResource(name, installedResourceFolders()));
    }
    return files;
}

class UiTest : public ComposeTest {
protected:
    static constexpr int32_t W = 1280, H = 800;

    void SetUp() override {
        start(W, H);
        const auto& folders = installedResourceFolders();
        Compose::s_fontStorage = std::make_unique<Compose::FontStorage>(
            [folders](const Compose::Font& font) { return Ui::findFontFile(font, folders); });
        styleSheets = Compose::loadStyleSheetsFromFiles(shippedStyleSheets());
        for (const auto& sheet : styleSheets) {
            rootStyle.lookupScope.push_back(sheet.get());
        }
        Compose::Detail::applyStyleClasses(rootStyle, "root");
        themedStyle = rootStyle;
        // One class at a time, in this order: each sees the classes nested in the ones before.
        Compose::Detail::applyStyleClasses(themedStyle, "theme-dark");
        Compose::Detail::applyStyleClasses(themedStyle, "screen-resolution-all");
        Compose::Detail::applyStyleClasses(themedStyle, fmt::format("screen-resolution-{}x{}", W, H));
        // Root row, layout frame, layout row: the themed style comes last and wins.
        Compose::Row rootRow(root(), Compose::FlexFlow::HORIZONTAL);
        rootRow.setModifier(Compose::Width{W});
        rootRow.setModifier(Compose::Height{H});
        Compose::Fixed frame(rootRow);
        frame.setModifier(Compose::Width{W});
        frame.setModifier(Compose::Height{H});
        Compose::Row row(frame, Compose::FlexFlow::HORIZONTAL);
        row.setModifier(Compose::Width{W});
        row.setModifier(Compose::Height{H});
        row.setModifier(Compose::BackgroundColor{Compose::Color{0, 0, 0, 1.0f}});
        row.setStyle(themedStyle);
        layoutRow = row.get();
    }
    void TearDown() override {
        lv_obj_clean(lv_layer_top());
        lv_obj_clean(screen);
        Compose::s_fontStorage.reset();
        ComposeTest::TearDown();
    }

    static std::vector<std::filesystem::path> shippedStyleSheets() { return shippedStyleSheetFiles(); }

    // The parent of screen widgets: the layout row with the themed style.
    Compose::Row layout() const { return Compose::Row(layoutRow); }

    Compose::StyleSheets styleSheets;
    Compose::Style rootStyle;
    Compose::Style themedStyle;
    lv_obj_t* layoutRow = nullptr;
};

}  // namespace TestSupport
