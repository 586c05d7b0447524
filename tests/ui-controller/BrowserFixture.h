/*
 * Builds a source browser over a real folder tree and gives tests the means to change that tree
 * and the tiles. The graph comes up first, then the stick's folder is made below its root, and
 * only then is the controller fetched. The helpers reach the browser through that controller and
 * the tiles through the graph's core API, so a test can act on one side and check the other.
 */
#pragma once

#include "Selection.h"
#include "core/Api.h"
#include "support/graph/TestDependencies.h"
#include "ui/controller/Controller.h"
#include "ui/controller/SourceBrowserController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace BrowserTest {
namespace fs = std::filesystem;
using Browser = Ui::SourceBrowserController;
using Entry = Browser::Entry;
using Item = Browser::Item;
using Folder = Browser::Folder;
using Property = Browser::PathProperty;

inline void writeFile(const fs::path& path, const std::string& content = "data") {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed when this statement ends and a
    // listing made next sees it complete.
    std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, not as an error.
inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> namesOf(const std::vector<Entry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.name);
    return names;
}

// The browser as the UI controller of the test graph owns and starts it. The USB folder exists
// before the start, so the browser watches it.
class BrowserFixture : public ::testing::Test {
protected:
    BrowserFixture() {
        fs::create_directories(root() / "USB");
        controller = graph.getUiController();
    }

    fs::path root() const { return graph.getRootDir(); }
    fs::path userLib() const { return root() / "UserLib"; }
    fs::path usb() const { return root() / "USB"; }
    Browser& browser() { return controller->getSourceBrowserController(); }
    Core::Api::Interface& core() { return *graph.getCoreApi(); }

    // Exactly these tiles selected, the first one most recently.
    void selectTiles(std::initializer_list<uint32_t> tiles) { UiControllerTest::selectOnly(core(), tiles); }

    void setSample(uint32_t tile, const Core::SampleSource& source) {
        Reactive::Deferrer scope;
        core().setParameter(Core::Address(tile), Core::TileParameterId::Sample, Core::ParameterValue{source});
    }

    Core::SampleSource sampleOf(uint32_t tile) {
        // Throws std::bad_variant_access if the parameter holds another type, which fails the
        // test.
        return std::get<Core::SampleSource>(
            core().getParameter(Core::Address(tile), Core::TileParameterId::Sample));
    }

    TestSupport::TestDependencies graph;
    // Borrowed from the graph, so it must not be used once the graph is gone.
    Ui::Controller* controller = nullptr;
};
}  // namespace BrowserTest
