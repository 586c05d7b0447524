// A headless 1280 x 800 screen with the shipped sheets and the test object graph, for building one
// page under a root of the screen's style and ticking it as the program does.
#pragma once

#include "support/graph/TestDependencies.h"
#include "support/ui/UiFixture.h"

#include <compose/widgets/Application.h>
#include <lv_test.h>
#include <ui/controller/Controller.h>

#include <memory>

namespace BenchSupport {

class PageRig {
public:
    PageRig() {
        lv_init();
        m_display = LvTest::createDisplay(1280, 800);
        Compose::Application::attachDisplay(m_display);
        const auto& folders = TestSupport::installedResourceFolders();
        Compose::s_fontStorage = std::make_unique<Compose::FontStorage>(
            [folders](const Compose::Font& font) { return Ui::findFontFile(font, folders); });
        std::vector<std::filesystem::path> files;
        for (const char* name : {"colors.json", "default.yaml", "resolution.yaml", "theme.yaml"}) {
            files.push_back(Ui::findResource(name, folders));
        }
        m_sheets = Compose::loadStyleSheetsFromFiles(files);
        for (const auto& sheet : m_sheets) {
            m_style.lookupScope.push_back(sheet.get());
        }
        Compose::Detail::applyStyleClasses(m_style, "root");
        m_graph = std::make_unique<TestSupport::TestDependencies>();
        m_graph->getUiController();
        // The page area's size: the left column's width and what the tab bar leaves.
        m_root = std::make_unique<Compose::Column>(Compose::Widget(lv_display_get_screen_active(m_display)));
        m_root->setModifier(Compose::Width{544});
        m_root->setModifier(Compose::Height{528});
        m_root->setStyle(m_style);
    }
    ~PageRig() {
        {
            // Nothing of the deleted tree may re-run while it goes.
            Reactive::Deferrer scope;
            lv_obj_clean(m_root->get());
            m_root.reset();
            m_graph.reset();
        }
        Compose::s_fontStorage.reset();
        lv_deinit();
    }

    TestSupport::TestDependencies& graph() { return *m_graph; }
    Compose::Column& root() { return *m_root; }
    static void tick() { Compose::Application::tick(16); }
    void clear() {
        Reactive::Deferrer scope;
        lv_obj_clean(m_root->get());
    }

private:
    lv_display_t* m_display = nullptr;
    Compose::StyleSheets m_sheets;
    Compose::Style m_style;
    std::unique_ptr<TestSupport::TestDependencies> m_graph;
    std::unique_ptr<Compose::Column> m_root;
};

}  // namespace BenchSupport
