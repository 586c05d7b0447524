// A headless screen for widget tests: a test display with the application's display hooks, ticks
// that run like the main loop's, synthetic fingers, fonts from the installed Inter and FontAwesome,
// PNG dumps and the flushed rectangles. Link compose_lvgl to use it.
#pragma once

#include <compose/style/FontStorage.h>
#include <compose/widgets/Application.h>
#include <compose/widgets/Widget.h>
#include <lv_test.h>
#include <lvgl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

// The file of a font as the installed system links it: Inter for "AlteHaas" in each weight,
// FontAwesome for "FontAwesome".
inline std::string installedFontFile(const Compose::Font& font) {
    if (font.baseName == "FontAwesome") {
        return "/usr/share/fonts/opentype/font-awesome/FontAwesome.otf";
    }
    static const char* const kWeights[] = {"Black",  "ExtraBold", "Bold", "SemiBold",
                                           "Medium", "Regular",   "Light"};
    int weight = int(font.weight);
    return std::string("/usr/share/fonts/opentype/inter/Inter-") +
           (weight >= 0 && weight < 7 ? kWeights[weight] : "Regular") + ".otf";
}

// A clickable fixed container at (x, y) of size w x h under a parent without layout, so presses
// land on it.
inline Compose::Fixed clickableBox(const Compose::Widget& parent, int32_t x, int32_t y, int32_t w,
                                   int32_t h) {
    Compose::Fixed box(parent);
    lv_obj_add_flag(box.get(), LV_OBJ_FLAG_CLICKABLE);
    box.setModifier(Compose::Position{x, y});
    box.setModifier(Compose::Width{w});
    box.setModifier(Compose::Height{h});
    return box;
}

class ComposeTest : public ::testing::Test {
protected:
    static constexpr int32_t W = 400, H = 300;

    void SetUp() override { start(W, H); }
    void TearDown() override {
        fingers.clear();
        lv_deinit();
    }

    void start(int32_t width, int32_t height) {
        lv_init();
        disp = LvTest::createDisplay(width, height);
        Compose::Application::attachDisplay(disp);
        screen = lv_display_get_screen_active(disp);
    }

    // The screen as the parent of the widgets under test.
    Compose::Widget root() const { return Compose::Widget(screen); }

    // Runs ticks as the main loop does: one deferral scope per pass, closed when the refresh starts.
    void tick(int count = 1, uint32_t ms = 16) {
        for (int i = 0; i < count; ++i) {
            Compose::Application::tick(ms);
        }
    }

    static void installFonts() {
        Compose::s_fontStorage = std::make_unique<Compose::FontStorage>(installedFontFile);
    }

    // A finger of the touch screen (tagged, sharing the finger count) or, untagged, a plain pointer.
    LvTest::Finger& finger(int32_t id, bool touch = true) {
        fingers.push_back(std::make_unique<LvTest::Finger>(disp, id, touch ? &fingersDown : nullptr, touch));
        return *fingers.back();
    }

    // Writes the frame next to the test executable under the build tree.
    bool writePng(const std::string& name) const { return LvTest::writePng(disp, name); }
    const std::vector<lv_area_t>& flushed() const { return LvTest::flushedAreas(disp); }

    static lv_area_t coords(const BaseWidget& widget) {
        lv_area_t area;
        lv_obj_get_coords(widget.get(), &area);
        return area;
    }

    lv_display_t* disp = nullptr;
    lv_obj_t* screen = nullptr;
    size_t fingersDown = 0;
    std::vector<std::unique_ptr<LvTest::Finger>> fingers;
};

}  // namespace TestSupport
