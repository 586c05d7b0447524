// The whole screen as the program shows it, over the test object graph: the real core, UI
// controller, sample library and engine (advanced by the test through its realtime interface), the
// screen root with the shipped sheets from the source tree, its own window builder on a 1280 x 800
// headless display, and ticks with the program's own 16 ms tick function. Board events go through
// the UI controller's entry points; widgets are found by their style classes. Link
// tavrel_test_screen to use it.
#pragma once

#include "support/graph/TestDependencies.h"
#include "ui/controller/ControlTable.h"
#include "ui/touch-ui/screen/ComposeUi.h"

#include <compose/widgets/Window.h>
#include <lv_test.h>
#include <lvgl.h>
#include <reactive/Computations.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

// The classes a widget was constructed with, in order (empty for objects made otherwise).
std::vector<std::string> classesOf(lv_obj_t* object);
// The text of a Compose label, empty for anything else.
std::string textOf(lv_obj_t* object);
// The texts of every label below the object (itself included), in tree order.
std::vector<std::string> textsBelow(lv_obj_t* object);

class ScreenTest : public ::testing::Test {
protected:
    static constexpr int32_t W = 1280, H = 800;

    void SetUp() override;
    void TearDown() override;
    // Called in SetUp between making the graph and building its UI controller: for files the
    // controller reads once, such as the manual.
    virtual void prepareGraph() {}

    // Builds the screen (SetUp does it at W x H); a later call replaces the display by one of
    // the given size first.
    void buildScreen(int32_t width, int32_t height);

    // The program's tick: the clock, one deferral scope, the LVGL timers and the refresh.
    void tick(int count = 1, uint32_t ms = 16);
    // Runs the GLib main context without blocking as well as ticking, for file monitors.
    void pumpMainContext();

    // Board events.
    void pressButton(unsigned softButton);
    void releaseButton(unsigned softButton);
    void pushButton(unsigned softButton);  // press, tick, release, tick
    void turnKnob(unsigned knob, int delta);
    void stepButton(unsigned char step, Ui::ButtonEvent event);

    // A finger of the touch screen.
    LvTest::Finger& finger(int32_t id);

    // The first object (depth first, screen before top layer) that ends the class path: each name
    // is a class of an object below the one before (not necessarily a child). Null when none.
    lv_obj_t* find(const std::vector<std::string>& path) const;
    std::vector<lv_obj_t*> findAll(const std::vector<std::string>& path) const;
    // Centre of an object in screen coordinates.
    static lv_point_t centreOf(lv_obj_t* object);

    // The frame at (x, y) as 0xRRGGBB.
    uint32_t pixel(int32_t x, int32_t y) const;
    const std::vector<lv_area_t>& flushed() const { return LvTest::flushedAreas(disp); }
    void clearFlushed() const { LvTest::clearFlushedAreas(disp); }
    // Pixels of all flushed areas, overlaps counted twice: what the display was sent.
    double flushedPixels() const {
        double pixels = 0;
        for (const lv_area_t& a : flushed())
            pixels += double(a.x2 - a.x1 + 1) * double(a.y2 - a.y1 + 1);
        return pixels;
    }
    // Writes the frame to <build>/screens/<name>.png; false on failure.
    bool png(const std::string& name) const;

    Ui::Controller& controller() { return *graph->getUiController(); }

    // Sets the folders the screen finds its resources and fonts in, before anything is loaded:
    // the source tree's sheets and the build tree's fonts. A test that compares with the program
    // keeps the program's own folders instead.
    virtual void chooseFolders();

    std::unique_ptr<TestDependencies> graph;
    std::unique_ptr<Ui::ComposeUi> ui;
    std::unique_ptr<Compose::Window> window;
    std::unique_ptr<Reactive::Computations> builder;
    lv_display_t* disp = nullptr;
    size_t fingersDown = 0;
    std::vector<std::unique_ptr<LvTest::Finger>> fingers;

private:
    void closeScreen();

    std::vector<std::filesystem::path> m_resourceFolders;
    std::vector<std::filesystem::path> m_fontFolders;
};

}  // namespace TestSupport
