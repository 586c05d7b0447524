/*
 * Brings up the whole screen for one test, takes it apart again, and finds widgets in it by style
 * class. An observer installed first in SetUp notes the classes of each widget as it is
 * constructed, and searches walk the LVGL tree against that table. Board events go straight to the
 * controller inside a deferral scope, and a tick afterwards lets the screen catch up. On the way
 * down the widgets and display go before the fonts, the screen root and the graph they were built
 * from.
 */
#include "support/screen/ScreenFixture.h"

#include "ui/controller/Controller.h"
#include "ui/touch-ui/Resources.h"

#include <compose/style/FontStorage.h>
#include <compose/widgets/Application.h>
#include <compose/widgets/Label.h>
#include <glibmm/main.h>
#include <reactive/Deferrer.h>

#include <unordered_map>

namespace TestSupport {

namespace {

// Objects are only ever looked up from the live tree, so an entry left behind by a deleted object
// is harmless; a new object at the same address overwrites it when it is constructed.
std::unordered_map<lv_obj_t*, std::vector<std::string>>& classTable() {
    static std::unordered_map<lv_obj_t*, std::vector<std::string>> table;
    return table;
}

void forgetClasses(lv_event_t* event) {
    classTable().erase(static_cast<lv_obj_t*>(lv_event_get_target(event)));
}

// The delete callback is registered only when the key is new, so recording the same object again
// replaces its classes without stacking up a second callback.
void recordClasses(lv_obj_t* object, const std::vector<std::string_view>& classes) {
    auto [entry, added] =
        classTable().insert_or_assign(object, std::vector<std::string>(classes.begin(), classes.end()));
    if (added) {
        lv_obj_add_event_cb(object, forgetClasses, LV_EVENT_DELETE, nullptr);
    }
}

// Depth-first match of the class path; `matched` is how many names the ancestors have used up. One
// object uses up at most one name, even if it carries several. With {"row", "label"}, a "row"
// raises it to 1, an unnamed child passes 1 on, and a "label" further down reaches 2 and is
// reported. Nothing below a reported object is searched, so nested matches are left out.
void collect(lv_obj_t* object, const std::vector<std::string>& path, std::size_t matched,
             std::vector<lv_obj_t*>& found) {
    const auto classes = classesOf(object);
    const bool hit =
        matched < path.size() && std::find(classes.begin(), classes.end(), path[matched]) != classes.end();
    const std::size_t next = hit ? matched + 1 : matched;
    if (next == path.size()) {
        found.push_back(object);
        return;
    }
    for (uint32_t i = 0; i < lv_obj_get_child_count(object); ++i) {
        collect(lv_obj_get_child(object, int32_t(i)), path, next, found);
    }
}

void collectTexts(lv_obj_t* object, std::vector<std::string>& texts) {
    if (BaseWidget(object).getData<Compose::LabelData>("LabelData")) {
        texts.push_back(textOf(object));
    }
    for (uint32_t i = 0; i < lv_obj_get_child_count(object); ++i) {
        collectTexts(lv_obj_get_child(object, int32_t(i)), texts);
    }
}

}  // namespace

// Returns a copy, so the result stays valid after the object is deleted.
std::vector<std::string> classesOf(lv_obj_t* object) {
    auto it = classTable().find(object);
    return it == classTable().end() ? std::vector<std::string>{} : it->second;
}

std::string textOf(lv_obj_t* object) {
    auto* data = BaseWidget(object).getData<Compose::LabelData>("LabelData");
    return data ? data->text.get().value : std::string();
}

std::vector<std::string> textsBelow(lv_obj_t* object) {
    std::vector<std::string> texts;
    collectTexts(object, texts);
    return texts;
}

void ScreenTest::SetUp() {
    // Has to come before any widget is constructed: a widget made earlier would have no entry and
    // could not be found by class.
    Compose::Detail::s_classObserver = recordClasses;
    // Kept before chooseFolders() replaces them, so that TearDown can put the process-wide search
    // paths back for the next test.
    m_resourceFolders = Ui::resourceSearchPath();
    m_fontFolders = Ui::fontSearchPath();
    chooseFolders();
    graph = std::make_unique<TestDependencies>();
    prepareGraph();
    graph->getUiController();
    ui = std::make_unique<Ui::ComposeUi>(*graph);
    Compose::s_fontStorage =
        std::make_unique<Compose::FontStorage>(std::function<std::string(const Compose::Font&)>(
            [](const Compose::Font& font) { return Ui::findFontFile(font); }));
    buildScreen(W, H);
}

void ScreenTest::chooseFolders() {
    Ui::setResourceSearchPath({TAVREL_SCREEN_RESOURCES});
    Ui::setFontSearchPath({TAVREL_SCREEN_FONTS});
}

void ScreenTest::buildScreen(int32_t width, int32_t height) {
    closeScreen();
    lv_init();
    disp = LvTest::createDisplay(width, height);
    Compose::Application::attachDisplay(disp);
    // No touch device: the fingers of the test are the only pointers.
    window =
        std::make_unique<Compose::Window>(disp, Compose::TouchInput{.source = Compose::TouchInput::Source{}});
    builder = std::make_unique<Reactive::Computations>();
    // The sizes are captured by value because the computation is held in `builder` and outlives
    // this call.
    builder->add([this, width, height] { ui->buildWindow(*window, width, height); });
    tick(2);
}

// Does nothing without a display, which makes it fine to call before the first build and again in
// TearDown. The fingers go first because they refer to the display, and lv_deinit() comes last,
// once no builder or window needs LVGL.
void ScreenTest::closeScreen() {
    if (!disp) {
        return;
    }
    fingers.clear();
    {
        // Nothing of the deleted tree may re-run.
        Reactive::Deferrer scope;
        builder.reset();
        window.reset();
        lv_deinit();
    }
    disp = nullptr;
}

void ScreenTest::TearDown() {
    closeScreen();
    Compose::s_fontStorage.reset();
    ui.reset();
    graph.reset();
    Ui::setResourceSearchPath(m_resourceFolders);
    Ui::setFontSearchPath(m_fontFolders);
    Compose::Detail::s_classObserver = nullptr;
    // After the observer is gone and the tree deleted, this drops leftover entries, so no address
    // carries classes into the next test.
    classTable().clear();
}

void ScreenTest::tick(int count, uint32_t ms) {
    for (int i = 0; i < count; ++i) {
        Compose::Application::tick(ms);
    }
}

void ScreenTest::pumpMainContext() {
    auto context = Glib::MainContext::get_default();
    // A non-blocking iteration returns false once no source was ready, so this handles everything
    // due now and then stops.
    while (context->iteration(false)) {
    }
    tick();
}

void ScreenTest::pressButton(unsigned softButton) {
    Reactive::Deferrer scope;
    controller().onSoftButtonEvent(Ui::button(softButton), Ui::ButtonEvent::Press);
}

void ScreenTest::releaseButton(unsigned softButton) {
    Reactive::Deferrer scope;
    controller().onSoftButtonEvent(Ui::button(softButton), Ui::ButtonEvent::Release);
}

// The tick in between lets the screen take in the press before the release arrives.
void ScreenTest::pushButton(unsigned softButton) {
    pressButton(softButton);
    tick();
    releaseButton(softButton);
    tick();
}

void ScreenTest::turnKnob(unsigned knob, int delta) {
    Reactive::Deferrer scope;
    controller().onErpInc(Ui::knob(knob), delta);
}

void ScreenTest::stepButton(unsigned char step, Ui::ButtonEvent event) {
    Reactive::Deferrer scope;
    controller().onStepButtonEvent(step, event);
}

// Each finger lives on the heap, so the reference stays valid when the vector grows; it ends with
// closeScreen(), and so with another buildScreen(). All fingers share the one `fingersDown`
// counter.
LvTest::Finger& ScreenTest::finger(int32_t id) {
    fingers.push_back(std::make_unique<LvTest::Finger>(disp, id, &fingersDown, true));
    return *fingers.back();
}

std::vector<lv_obj_t*> ScreenTest::findAll(const std::vector<std::string>& path) const {
    std::vector<lv_obj_t*> found;
    collect(lv_display_get_screen_active(disp), path, 0, found);
    collect(lv_display_get_layer_top(disp), path, 0, found);
    return found;
}

lv_obj_t* ScreenTest::find(const std::vector<std::string>& path) const {
    auto found = findAll(path);
    return found.empty() ? nullptr : found.front();
}

// LVGL areas include both edges, and the division drops the half: x1 = 10 and x2 = 19 give 14.
lv_point_t ScreenTest::centreOf(lv_obj_t* object) {
    lv_area_t area;
    lv_obj_get_coords(object, &area);
    return lv_point_t{(area.x1 + area.x2) / 2, (area.y1 + area.y2) / 2};
}

// Expects a point inside the frame. Each pixel takes four bytes, stored blue, green, red, so the
// bytes 10 20 30 (hex) come back as 0x302010; the fourth is ignored. Rows are `stride` bytes
// apart, which may be more than width times four.
uint32_t ScreenTest::pixel(int32_t x, int32_t y) const {
    uint32_t stride = 0;
    const uint8_t* frame = LvTest::framebuffer(disp, &stride);
    const uint8_t* p = frame + size_t(y) * stride + size_t(x) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

bool ScreenTest::png(const std::string& name) const {
    std::filesystem::create_directories(TAVREL_SCREEN_PNGS);
    return LvTest::writePng(disp, std::string(TAVREL_SCREEN_PNGS) + "/" + name + ".png");
}

}  // namespace TestSupport
