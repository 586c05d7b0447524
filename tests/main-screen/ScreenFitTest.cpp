// Every screen the musician meets, laid out on the shipped sheets at both sizes the program
// accepts, and checked the way a reader looks at it: each text whole inside its box (unless its
// label cuts it with an ellipsis), no box that scrolls or holds more than itself (lists and the
// manual aside), no text hidden under something drawn above it, every knob or button standing
// over the middle of its name, a message that speaks for a whole bar in the bar's middle and clear
// of the bar's other parts, and the texts that the envelope's and the filter's drawings paint
// themselves apart from one another, the ruler's readable on the waveform and the graph's each by
// its own line. Each screen leaves a picture at
// <build>/screens/fit-<size>-<screen>.png.
#include "support/screen/ScreenFixture.h"

#include "core/Api.h"
#include "core/BeatLibrary.h"
#include "samples/Interface.h"
#include "support/MainLoop.h"
#include "support/WavFile.h"
#include "support/compose/RecordingDrawContext.h"
#include "ui/controller/BeatsController.h"
#include "ui/controller/Controller.h"
#include "ui/controller/MidiController.h"
#include "ui/controller/StepController.h"
#include "ui/touch-ui/Resources.h"

#include <compose/style/FontStorage.h>
#include <compose/widgets/CustomDrawingElement.h>
#include <compose/widgets/Label.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <reactive/Reactive.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using TestSupport::classesOf;
using TestSupport::textOf;

namespace {

struct ScreenSize {
    int32_t width;
    int32_t height;
};

std::ostream& operator<<(std::ostream& out, const ScreenSize& size) {
    return out << size.width << "x" << size.height;
}

std::string sizeName(const ScreenSize& size) {
    return fmt::format("{}x{}", size.width, size.height);
}

lv_area_t coordsOf(const lv_obj_t* object) {
    lv_area_t area;
    lv_obj_get_coords(object, &area);
    return area;
}

bool intersect(lv_area_t& out, const lv_area_t& a, const lv_area_t& b) {
    return lv_area_intersect(&out, &a, &b);
}

bool inside(const lv_area_t& inner, const lv_area_t& outer) {
    return inner.x1 >= outer.x1 && inner.y1 >= outer.y1 && inner.x2 <= outer.x2 && inner.y2 <= outer.y2;
}

bool hidden(const lv_obj_t* object) {
    return lv_obj_has_flag(object, LV_OBJ_FLAG_HIDDEN);
}

bool hasClass(lv_obj_t* object, const char* name) {
    const auto classes = classesOf(object);
    return std::find(classes.begin(), classes.end(), name) != classes.end();
}

const Compose::LabelData* composeLabel(lv_obj_t* object) {
    return BaseWidget(object).getData<Compose::LabelData>("LabelData");
}

bool isLvLabel(const lv_obj_t* object) {
    return lv_obj_check_type(object, &lv_label_class);
}

// Where an object is drawn: its box within every ancestor's box (children are clipped to them).
lv_area_t visibleArea(lv_obj_t* object) {
    lv_area_t area = coordsOf(object);
    for (lv_obj_t* p = lv_obj_get_parent(object); p; p = lv_obj_get_parent(p)) {
        if (!intersect(area, area, coordsOf(p))) {
            return lv_area_t{0, 0, -1, -1};
        }
    }
    return area;
}

// "tiles/row/tile-cell/... sample-name" from the classes of the object and its ancestors.
std::string pathOf(lv_obj_t* object) {
    std::string path;
    for (lv_obj_t* o = object; o; o = lv_obj_get_parent(o)) {
        const auto classes = classesOf(o);
        std::string name = classes.empty() ? std::string(lv_obj_class_get_name(lv_obj_get_class(o)))
                                           : fmt::format("{}", fmt::join(classes, "."));
        path = path.empty() ? name : name + "/" + path;
    }
    if (const auto* data = composeLabel(object)) {
        path += " \"" + data->text.get().value + "\"";
    } else if (isLvLabel(object)) {
        path += std::string(" \"") + lv_label_get_text(object) + "\"";
    }
    return path;
}

// The scroll views of the screens, whose content is larger than they are by design: the sample
// browser's file list, the beat gallery and the manual's document.
bool isScrollView(lv_obj_t* object) {
    if (hasClass(object, "files") || hasClass(object, "gallery")) {
        return true;
    }
    lv_obj_t* parent = lv_obj_get_parent(object);
    return hasClass(object, "content") && parent && hasClass(parent, "manual-page");
}

struct Canvas {
    const lv_draw_buf_t* buffer = nullptr;
    lv_area_t area{};
    uint8_t alphaAt(int32_t x, int32_t y) const {
        const int32_t bx = x - area.x1, by = y - area.y1;
        if (!buffer || bx < 0 || by < 0 || uint32_t(bx) >= buffer->header.w ||
            uint32_t(by) >= buffer->header.h) {
            return 0;
        }
        return buffer->data[size_t(by) * buffer->header.stride + size_t(bx) * 4 + 3];
    }
};

Canvas canvasOf(lv_obj_t* object) {
    if (!lv_obj_check_type(object, &lv_canvas_class)) {
        return {};
    }
    return Canvas{lv_canvas_get_draw_buf(object), coordsOf(object)};
}

constexpr lv_area_t kNoBox{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

void widen(lv_area_t& box, const lv_area_t& by) {
    box = {std::min(box.x1, by.x1), std::min(box.y1, by.y1), std::max(box.x2, by.x2),
           std::max(box.y2, by.y2)};
}

// The box of all the objects, on the screen.
lv_area_t boundsOf(const std::vector<lv_obj_t*>& objects) {
    lv_area_t box = kNoBox;
    for (lv_obj_t* object : objects) {
        widen(box, coordsOf(object));
    }
    return box;
}

// The box of a canvas's pixels that are not black, on the screen; empty when there are none.
lv_area_t paintedBounds(const Canvas& canvas) {
    lv_area_t box = kNoBox;
    if (!canvas.buffer) {
        return box;
    }
    for (uint32_t y = 0; y < canvas.buffer->header.h; ++y) {
        const uint8_t* px = canvas.buffer->data + size_t(y) * canvas.buffer->header.stride;
        for (uint32_t x = 0; x < canvas.buffer->header.w; ++x, px += 4) {
            if (px[3] > 0 && (px[0] | px[1] | px[2]) != 0) {
                const int32_t sx = canvas.area.x1 + int32_t(x), sy = canvas.area.y1 + int32_t(y);
                widen(box, {sx, sy, sx, sy});
            }
        }
    }
    return box;
}

// What an object paints at a point, as an opacity: its background, its border band, or its own
// canvas pixels.
uint8_t paintAt(lv_obj_t* object, const Canvas& canvas, int32_t x, int32_t y) {
    if (canvas.buffer) {
        return canvas.alphaAt(x, y);
    }
    const lv_area_t a = coordsOf(object);
    const auto opa = uint8_t(lv_obj_get_style_prop(object, LV_PART_MAIN, LV_STYLE_BG_OPA).num);
    if (opa > 0) {
        return opa;
    }
    const int32_t border = lv_obj_get_style_prop(object, LV_PART_MAIN, LV_STYLE_BORDER_WIDTH).num;
    const auto borderOpa = uint8_t(lv_obj_get_style_prop(object, LV_PART_MAIN, LV_STYLE_BORDER_OPA).num);
    if (border > 0 && borderOpa > 0 &&
        (x < a.x1 + border || x > a.x2 - border || y < a.y1 + border || y > a.y2 - border)) {
        return borderOpa;
    }
    return 0;
}

// A text of a canvas's drawing where it shows: the box of its glyphs and their coverage in it, in
// the canvas's pixels.
struct DrawnText {
    std::string text;
    int32_t size = 0;
    lv_area_t ink = kNoBox;
    std::vector<uint8_t> coverage;  // row by row over the box

    size_t indexOf(int32_t x, int32_t y) const {
        return size_t(y - ink.y1) * size_t(ink.x2 - ink.x1 + 1) + size_t(x - ink.x1);
    }
    uint8_t coverageAt(int32_t x, int32_t y) const { return coverage[indexOf(x, y)]; }
};

// How far a text's first column stands from its box's, as the drawing context aligns it: `spare`
// is the box's width less the text's.
int alignedOffset(int spare, Compose::TextAlign align) {
    switch (align) {
        case Compose::TextAlign::LEFT:
            return 0;
        case Compose::TextAlign::RIGHT:
            return spare;
        case Compose::TextAlign::TAIL:
            return std::min(spare, 0);
        case Compose::TextAlign::CENTER:
            break;
    }
    return spare / 2;
}

// Where the glyphs of a recorded text fall: placed in its rectangle by its alignments and clipped to
// the rectangle and the canvas, as the drawing context draws text.
DrawnText glyphsOf(const TestSupport::Text& t, int32_t width, int32_t height) {
    DrawnText drawn{.text = t.text, .size = t.font.size, .ink = kNoBox, .coverage = {}};
    const Compose::FreeTypeFont* face = Compose::loadedFont(t.font);
    if (!face) {
        return drawn;
    }
    const Glib::ustring utf8 = Compose::validUtf8(t.text);
    const int spare = t.rect.width - face->getStringWidth(utf8);
    const int dx = alignedOffset(spare, t.align);
    int dy = t.rect.height / 2 - face->getFontSize() + face->getCapHeightPx() / 2;
    if (t.verticalAlign == Compose::VerticalAlign::TOP) {
        dy = 0;
    } else if (t.verticalAlign == Compose::VerticalAlign::BOTTOM) {
        dy = t.rect.height - face->getMaxBottomOffset(utf8);
    }
    lv_area_t clip{0, 0, width - 1, height - 1};
    if (t.rect.width > 0) {
        clip.x1 = std::max(clip.x1, t.rect.x);
        clip.x2 = std::min(clip.x2, t.rect.x + t.rect.width - 1);
    }
    if (t.rect.height > 0) {
        clip.y1 = std::max(clip.y1, t.rect.y);
        clip.y2 = std::min(clip.y2, t.rect.y + t.rect.height - 1);
    }
    struct Pixel {
        int32_t x, y;
        uint8_t coverage;
    };
    std::vector<Pixel> pixels;
    face->draw(utf8, t.rect.x + dx, t.rect.y + dy, [&](int x, int y, unsigned char coverage) {
        if (coverage > 0 && x >= clip.x1 && x <= clip.x2 && y >= clip.y1 && y <= clip.y2) {
            pixels.push_back({x, y, coverage});
            widen(drawn.ink, {x, y, x, y});
        }
    });
    if (!pixels.empty()) {
        drawn.coverage.resize(size_t(drawn.ink.x2 - drawn.ink.x1 + 1) *
                              size_t(drawn.ink.y2 - drawn.ink.y1 + 1));
        for (const Pixel& p : pixels) {
            uint8_t& c = drawn.coverage[drawn.indexOf(p.x, p.y)];
            c = std::max(c, p.coverage);
        }
    }
    return drawn;
}

// A canvas's drawing made again into a recorder, as the canvas last showed it: its texts where
// their glyphs fall, and its lines.
struct Redrawing {
    std::vector<DrawnText> texts;
    std::vector<TestSupport::Line> lines;
};

std::optional<Redrawing> redraw(lv_obj_t* object) {
    const auto* data = BaseWidget(object).getData<Compose::CanvasData>("CanvasData");
    const lv_draw_buf_t* buffer = lv_canvas_get_draw_buf(object);
    if (!data || !data->drawCall || !buffer) {
        return std::nullopt;
    }
    const auto width = int32_t(buffer->header.w), height = int32_t(buffer->header.h);
    TestSupport::RecordingDrawContext recorder;
    {
        // What a draw function stores (its size) is what it stored when it drew: nothing re-runs.
        Reactive::Deferrer scope;
        Reactive::untracked([&] { data->drawCall(recorder, width, height); });
    }
    Redrawing redrawing{.texts = {}, .lines = recorder.lines};
    for (const TestSupport::Text& text : recorder.texts) {
        redrawing.texts.push_back(glyphsOf(text, width, height));
    }
    return redrawing;
}

// How light a canvas pixel shows over the black screen.
int lightnessAt(const Canvas& canvas, int32_t x, int32_t y) {
    const uint8_t* px = canvas.buffer->data + size_t(y) * canvas.buffer->header.stride + size_t(x) * 4;
    return std::max({px[0], px[1], px[2]}) * px[3] / 255;
}

// Horizontal pixels between two boxes, negative where they overlap.
int32_t gapBetween(const lv_area_t& a, const lv_area_t& b) {
    return std::max(a.x1, b.x1) - std::min(a.x2, b.x2) - 1;
}

bool sharesRows(const lv_area_t& a, const lv_area_t& b) {
    return a.y1 <= b.y2 && b.y1 <= a.y2;
}

// The frequency a graph label names ("50Hz", "3.2kHz"), or nothing for other texts.
std::optional<double> frequencyOf(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) {
        return std::nullopt;
    }
    const std::string unit(end);
    if (unit == "Hz") {
        return value;
    }
    if (unit == "kHz") {
        return value * 1000.0;
    }
    return std::nullopt;
}

// The columns a label's text runs over on the screen, first and last, as its drawing places it
// in its box by its alignment (see glyphsOf).
std::optional<std::pair<int32_t, int32_t>> textRun(lv_obj_t* object) {
    const Compose::LabelData* data = composeLabel(object);
    const Compose::FreeTypeFont* face = data ? Compose::loadedFont(data->font.get()) : nullptr;
    if (!face) {
        return std::nullopt;
    }
    const int textWidth = face->getStringWidth(Compose::validUtf8(data->text.get().value));
    const int spare = lv_obj_get_width(object) - textWidth;
    const int dx = alignedOffset(spare, data->textAlign.get());
    const int32_t x1 = coordsOf(object).x1 + dx;
    return std::make_pair(x1, x1 + textWidth - 1);
}

// The columns an object shows something over: a label's text, a canvas's painted pixels; none
// for an empty label or a canvas with nothing painted, and for other objects.
std::optional<std::pair<int32_t, int32_t>> shownRun(lv_obj_t* object) {
    if (const Compose::LabelData* data = composeLabel(object)) {
        return data->text.get().value.empty() ? std::nullopt : textRun(object);
    }
    const lv_area_t painted = paintedBounds(canvasOf(object));
    if (painted.x1 > painted.x2) {
        return std::nullopt;
    }
    return std::make_pair(painted.x1, painted.x2);
}

// Nearly opaque: a text under it cannot be read (dimming overlays such as a muted tile's let the
// name show through and do not count).
constexpr uint8_t kCovering = 224;

class Inspection {
public:
    explicit Inspection(lv_obj_t* root) : m_root(root) {}

    std::vector<std::string> run() {
        walk(m_root, false);
        return m_problems;
    }

private:
    void walk(lv_obj_t* object, bool inScrollView) {
        if (hidden(object)) {
            return;
        }
        if (composeLabel(object)) {
            checkComposeLabel(object);
        } else if (isLvLabel(object)) {
            checkLvLabel(object);
        }
        if (hasClass(object, "labeled-knob") || hasClass(object, "labeled-button")) {
            checkCentred(object);
        }
        checkBarMessage(object);
        checkDrawing(object);
        const bool scrollView = inScrollView || isScrollView(object);
        // A section title's lines are as wide as the heading and clipped by it (see the sheets).
        if (!scrollView && lv_obj_get_child_count(object) > 0 && !hasClass(object, "section-title")) {
            checkContainer(object);
        }
        for (uint32_t i = 0; i < lv_obj_get_child_count(object); ++i) {
            walk(lv_obj_get_child(object, int32_t(i)), scrollView);
        }
    }

    void checkComposeLabel(lv_obj_t* object) {
        const Compose::LabelData& data = *composeLabel(object);
        const std::string& text = data.text.get().value;
        if (text.empty()) {
            return;
        }
        Compose::FreeTypeFont* face = Compose::loadedFont(data.font.get());
        if (!face) {
            m_problems.push_back("no font for " + pathOf(object));
            return;
        }
        const int32_t width = lv_obj_get_width(object), height = lv_obj_get_height(object);
        const int textWidth = face->getStringWidth(Compose::validUtf8(text));
        if (textWidth > width && !elided(object)) {
            m_problems.push_back(
                fmt::format("text {} px wide in a box of {}: {}", textWidth, width, pathOf(object)));
        }
        // The glyphs' rows as the label's drawing places them: centred capitals, or from the top.
        const int size = face->getFontSize();
        const int dy = data.verticalAlign.get() == Compose::VerticalAlign::TOP
                           ? 0
                           : height / 2 - size + face->getCapHeightPx() / 2;
        int top = height, bottom = 0;
        for (const gunichar c : Compose::validUtf8(text)) {
            const auto& glyph = face->glyphFor(c);
            if (glyph.rows == 0) {
                continue;
            }
            top = std::min(top, dy + size - glyph.top);
            bottom = std::max(bottom, dy + size - glyph.top + glyph.rows);
        }
        if (top < 0 || bottom > height) {
            m_problems.push_back(
                fmt::format("text rows {}..{} in a box {} high: {}", top, bottom, height, pathOf(object)));
        }
        checkCovered(object);
    }

    void checkLvLabel(lv_obj_t* object) {
        const char* text = lv_label_get_text(object);
        if (!text || !*text) {
            return;
        }
        const auto* font = static_cast<const lv_font_t*>(
            lv_obj_get_style_prop(object, LV_PART_MAIN, LV_STYLE_TEXT_FONT).ptr);
        lv_point_t size;
        lv_text_get_size(&size, text, font ? font : lv_font_get_default(), 0, 0,
                         lv_obj_get_content_width(object), LV_TEXT_FLAG_NONE);
        if (size.x > lv_obj_get_content_width(object) || size.y > lv_obj_get_content_height(object)) {
            m_problems.push_back(fmt::format("text {} x {} in a box of {} x {}: {}", size.x, size.y,
                                             lv_obj_get_content_width(object),
                                             lv_obj_get_content_height(object), pathOf(object)));
        }
    }

    void checkContainer(lv_obj_t* object) {
        if (lv_obj_get_scroll_x(object) != 0 || lv_obj_get_scroll_y(object) != 0) {
            m_problems.push_back("scrolled: " + pathOf(object));
        }
        const lv_area_t box = coordsOf(object);
        for (uint32_t i = 0; i < lv_obj_get_child_count(object); ++i) {
            lv_obj_t* child = lv_obj_get_child(object, int32_t(i));
            if (hidden(child) || lv_obj_has_flag(child, LV_OBJ_FLAG_FLOATING)) {
                continue;
            }
            const lv_area_t c = coordsOf(child);
            if (c.x2 < c.x1 || c.y2 < c.y1) {
                continue;  // no area: nothing to cut
            }
            if (!inside(c, box)) {
                m_problems.push_back(fmt::format("({}, {})..({}, {}) sticks out of ({}, {})..({}, {}): {}",
                                                 c.x1, c.y1, c.x2, c.y2, box.x1, box.y1, box.x2, box.y2,
                                                 pathOf(child)));
            }
        }
    }

    // A knob or button stands over the middle of its value and name, which are centred in the cell.
    void checkCentred(lv_obj_t* cell) {
        const lv_area_t box = coordsOf(cell);
        const int32_t middle = box.x1 + box.x2;  // twice the centre, so halves count
        for (uint32_t i = 0; i < lv_obj_get_child_count(cell); ++i) {
            lv_obj_t* child = lv_obj_get_child(cell, int32_t(i));
            const lv_area_t c = coordsOf(child);
            if (hidden(child) || c.x2 < c.x1) {
                continue;
            }
            if (std::abs(c.x1 + c.x2 - middle) > 2) {
                m_problems.push_back(fmt::format("centred at {} in a cell centred at {}: {}",
                                                 (c.x1 + c.x2) / 2, middle / 2, pathOf(child)));
            }
        }
    }

    // A message that speaks for a whole bar reads in the bar's middle, whatever else the bar holds
    // beside it, and stands at least its font size clear of all that the bar's other parts show.
    void checkBarMessage(lv_obj_t* object) {
        struct BarMessage {
            const char* bar;
            const char* message;
        };
        static constexpr BarMessage kBarMessages[] = {{.bar = "trash-panel", .message = "store-refusal"}};
        const Compose::LabelData* data = composeLabel(object);
        if (!data || data->text.get().value.empty()) {
            return;
        }
        for (const BarMessage& m : kBarMessages) {
            if (!hasClass(object, m.message)) {
                continue;
            }
            lv_obj_t* bar = lv_obj_get_parent(object);
            while (bar && !hasClass(bar, m.bar)) {
                bar = lv_obj_get_parent(bar);
            }
            if (!bar) {
                m_problems.push_back(fmt::format("not inside a {}: {}", m.bar, pathOf(object)));
                continue;
            }
            const std::optional<std::pair<int32_t, int32_t>> run = textRun(object);
            if (!run) {
                m_problems.push_back("no font for " + pathOf(object));
                continue;
            }
            const lv_area_t box = coordsOf(bar);
            // Twice the centres, so halves count.
            const int32_t off = (run->first + run->second) - (box.x1 + box.x2);
            if (std::abs(off) > 2) {
                m_problems.push_back(fmt::format("text centred at {} in a {} centred at {}: {}",
                                                 (run->first + run->second) / 2.0, m.bar,
                                                 (box.x1 + box.x2) / 2.0, pathOf(object)));
            }
            for (uint32_t i = 0; i < lv_obj_get_child_count(bar); ++i) {
                lv_obj_t* other = lv_obj_get_child(bar, int32_t(i));
                if (other == object || hidden(other)) {
                    continue;
                }
                const std::optional<std::pair<int32_t, int32_t>> shown = shownRun(other);
                if (!shown) {
                    continue;
                }
                const int32_t gap =
                    std::max(run->first, shown->first) - std::min(run->second, shown->second) - 1;
                if (gap < data->font.get().size) {
                    m_problems.push_back(
                        fmt::format("text {} px from {}: {}", gap, pathOf(other), pathOf(object)));
                }
            }
        }
    }

    // Every object drawn after the label that paints over its text: the later siblings of the
    // label and of each of its ancestors, with all that is inside them.
    void checkCovered(lv_obj_t* label) {
        const Canvas ink = canvasOf(label);
        lv_area_t inkArea = visibleArea(label);
        if (!ink.buffer || inkArea.x2 < inkArea.x1) {
            return;
        }
        // Not across the layer's own children: each is a modal overlay above the ones before.
        for (lv_obj_t* a = label; lv_obj_get_parent(a) && lv_obj_get_parent(a) != m_root;
             a = lv_obj_get_parent(a)) {
            lv_obj_t* parent = lv_obj_get_parent(a);
            for (uint32_t i = uint32_t(lv_obj_get_index(a)) + 1; i < lv_obj_get_child_count(parent); ++i) {
                coveredBy(label, ink, inkArea, lv_obj_get_child(parent, int32_t(i)));
            }
        }
    }

    void coveredBy(lv_obj_t* label, const Canvas& ink, const lv_area_t& inkArea, lv_obj_t* object) {
        if (hidden(object)) {
            return;
        }
        lv_area_t overlap;
        if (!intersect(overlap, inkArea, visibleArea(object))) {
            return;
        }
        const Canvas canvas = canvasOf(object);
        int covered = 0;
        for (int32_t y = overlap.y1; y <= overlap.y2; ++y) {
            for (int32_t x = overlap.x1; x <= overlap.x2; ++x) {
                covered += ink.alphaAt(x, y) > 0 && paintAt(object, canvas, x, y) >= kCovering;
            }
        }
        if (covered > 0) {
            m_problems.push_back(
                fmt::format("{} text pixels covered by {}: {}", covered, pathOf(object), pathOf(label)));
            return;
        }
        for (uint32_t i = 0; i < lv_obj_get_child_count(object); ++i) {
            coveredBy(label, ink, inkArea, lv_obj_get_child(object, int32_t(i)));
        }
    }

    // The texts that drawings paint themselves, where the walk cannot see them as labels: the
    // envelope's rulers and the filter graph's axes.
    void checkDrawing(lv_obj_t* object) {
        struct Check {
            const char* canvasClass;
            void (Inspection::*check)(lv_obj_t*, const Redrawing&);
        };
        static constexpr Check kChecks[] = {
            {.canvasClass = "waveform", .check = &Inspection::checkRulerLabels},
            {.canvasClass = "response-canvas", .check = &Inspection::checkFrequencyLabels},
        };
        for (const Check& c : kChecks) {
            if (!hasClass(object, c.canvasClass)) {
                continue;
            }
            const std::optional<Redrawing> redrawing = redraw(object);
            if (!redrawing) {
                m_problems.push_back("no drawing to look at: " + pathOf(object));
                return;
            }
            checkTextsApart(object, *redrawing);
            (this->*c.check)(object, *redrawing);
        }
    }

    // Two texts on the same rows stand at least a font size apart, or they read as one.
    void checkTextsApart(lv_obj_t* object, const Redrawing& drawing) {
        const auto& texts = drawing.texts;
        for (size_t i = 0; i < texts.size(); ++i) {
            for (size_t j = i + 1; j < texts.size(); ++j) {
                const DrawnText &a = texts[i], &b = texts[j];
                if (a.coverage.empty() || b.coverage.empty() || !sharesRows(a.ink, b.ink)) {
                    continue;
                }
                const int32_t gap = gapBetween(a.ink, b.ink), least = std::min(a.size, b.size);
                if (gap < least) {
                    m_problems.push_back(fmt::format("\"{}\" and \"{}\" {} px apart, less than {}: {}",
                                                     a.text, b.text, gap, least, pathOf(object)));
                }
            }
        }
    }

    // A ruler label reads on whatever the waveform shows under it: the pixels between its glyphs
    // are all of one shade (its plate's, or the empty canvas's), and its glyphs stand out of it.
    void checkRulerLabels(lv_obj_t* object, const Redrawing& drawing) {
        const Canvas canvas = canvasOf(object);
        for (const DrawnText& label : drawing.texts) {
            if (label.coverage.empty()) {
                continue;
            }
            int lowest = 255, highest = 0, glyph = 255;
            for (int32_t y = label.ink.y1; y <= label.ink.y2; ++y) {
                for (int32_t x = label.ink.x1; x <= label.ink.x2; ++x) {
                    const uint8_t coverage = label.coverageAt(x, y);
                    const int lightness = lightnessAt(canvas, x, y);
                    if (coverage == 0) {
                        lowest = std::min(lowest, lightness);
                        highest = std::max(highest, lightness);
                    } else if (coverage == 255) {
                        glyph = std::min(glyph, lightness);
                    }
                }
            }
            constexpr int kOneShade = 24, kStandsOut = 96;
            if (highest - lowest > kOneShade) {
                m_problems.push_back(fmt::format("ruler label \"{}\" on a ground from {} to {} light: {}",
                                                 label.text, lowest, highest, pathOf(object)));
            } else if (glyph - highest < kStandsOut) {
                m_problems.push_back(fmt::format("ruler label \"{}\" of {} on a ground of {}: {}", label.text,
                                                 glyph, highest, pathOf(object)));
            }
        }
    }

    // Each frequency label stands nearer the grid line of its frequency than any other line: the
    // lines run left to right in the order of the frequencies.
    void checkFrequencyLabels(lv_obj_t* object, const Redrawing& drawing) {
        std::vector<std::pair<double, const DrawnText*>> labels;
        for (const DrawnText& text : drawing.texts) {
            if (const auto frequency = frequencyOf(text.text); frequency && !text.coverage.empty()) {
                labels.emplace_back(*frequency, &text);
            }
        }
        std::vector<int32_t> lines;
        for (const TestSupport::Line& line : drawing.lines) {
            if (line.from.x == line.to.x) {
                lines.push_back(line.from.x);
            }
        }
        std::sort(labels.begin(), labels.end());
        std::sort(lines.begin(), lines.end());
        if (labels.empty() || labels.size() != lines.size()) {
            m_problems.push_back(fmt::format("{} frequency labels for {} lines: {}", labels.size(),
                                             lines.size(), pathOf(object)));
            return;
        }
        auto distance = [](const lv_area_t& box, int32_t x) {
            return x < box.x1 ? box.x1 - x : x > box.x2 ? x - box.x2 : 0;
        };
        for (size_t i = 0; i < labels.size(); ++i) {
            const lv_area_t& ink = labels[i].second->ink;
            for (size_t j = 0; j < lines.size(); ++j) {
                if (j != i && distance(ink, lines[j]) <= distance(ink, lines[i])) {
                    m_problems.push_back(fmt::format("\"{}\" nearer the line at {} than its own at {}: {}",
                                                     labels[i].second->text, lines[j], lines[i],
                                                     pathOf(object)));
                }
            }
        }
    }

    static bool elided(lv_obj_t* object) {
        return composeLabel(object)->overflow.get() != Compose::TextOverflow::CLIP;
    }

    lv_obj_t* m_root;
    std::vector<std::string> m_problems;
};

}  // namespace

class ScreenFit : public TestSupport::ScreenTest, public ::testing::WithParamInterface<ScreenSize> {
protected:
    // The shipped manual where the graph reads it.
    void prepareGraph() override {
        const std::filesystem::path shipped = Ui::findResource("manual/app/readme.md").parent_path();
        std::filesystem::copy(shipped, graph->dir(), std::filesystem::copy_options::recursive);
        std::filesystem::rename(graph->dir() / "readme.md", graph->getManualFile());
    }

    // Tiles as a set shows them: recordings of one minute (their names differ only at the end),
    // long names from a library, the live inputs, a muted tile and a few lit steps; two MIDI ports
    // and seven stored beats.
    void dress() {
        Core::Api::Interface& core = *graph->getCoreApi();
        std::vector<Core::SampleSource> sources;
        for (int i = 0; i < 4; ++i) {
            std::vector<Samples::StereoFrame> frames(size_t(4800 * (i + 1)));
            for (size_t f = 0; f < frames.size(); ++f) {
                const float v = std::exp(-float(f) / 4000.0f) * std::sin(float(f) * 0.05f * float(i + 1));
                frames[f] = {v, v};
            }
            sources.emplace_back(
                graph->getSampleLibrary()->store(std::move(frames), graph->dir() / "Recordings"));
        }
        for (const char* name : {"tone3k_44k_mono", "Snare Acoustic Tight 01", "kick"}) {
            const auto path = graph->dir() / "library" / (std::string(name) + ".wav");
            std::filesystem::create_directories(path.parent_path());
            TestSupport::writeWav(path, 48000, 1, 4800, [](std::size_t f, unsigned) {
                return std::int16_t(8000.0 * std::sin(double(f) * 0.3));
            });
            sources.emplace_back(path);
        }
        sources.emplace_back(Core::GuitarLiveInput{});
        sources.emplace_back(Core::MicrophoneLiveInput{});
        sources.emplace_back(Core::LineInLiveInput{});
        {
            Reactive::Deferrer scope;
            for (uint32_t t = 0; t < sources.size(); ++t) {
                core.setParameter(Core::Address(t), Core::TileParameterId::Sample, sources[t]);
                core.setParameter(Core::Address(t), Core::TileParameterId::Color, Core::Color(t % 8));
                for (unsigned char s = 0; s < 64; s += 1 + t % 5) {
                    core.setParameter(Core::Address(t), s, Core::StepParameterId::IsSet, true);
                }
            }
            core.setParameter(Core::Address(2), Core::TileParameterId::Mute, true);
        }
        controller().getMidiController().onDeviceFound(
            Midi::Monitor::Entry{"Keystep", "id-1", 0, 0, "card-1"});
        controller().getMidiController().onDeviceFound(
            Midi::Monitor::Entry{"Drum Machine", "id-2", 0, 1, "card-2"});
        for (int i = 0; i < 7; ++i) {
            Reactive::Deferrer scope;
            controller().getBeatsController().saveCurrentBeat();
        }
        TestSupport::runMainLoopFor(std::chrono::milliseconds(300));
        tick(3);
    }

    // Checks the screen as it stands and writes its picture.
    void look(const std::string& screen) {
        tick(3);
        pumpMainContext();  // the beat miniatures render when the main loop is idle
        const std::string name = fmt::format("fit-{}-{}", sizeName(GetParam()), screen);
        EXPECT_TRUE(png(name));
        std::vector<std::string> problems = Inspection(lv_display_get_screen_active(disp)).run();
        const std::vector<std::string> onTop = Inspection(lv_display_get_layer_top(disp)).run();
        problems.insert(problems.end(), onTop.begin(), onTop.end());
        EXPECT_TRUE(problems.empty()) << name << ":\n  " << fmt::format("{}", fmt::join(problems, "\n  "));
    }

    void tap(lv_obj_t* object) {
        ASSERT_NE(object, nullptr);
        const lv_point_t c = centreOf(object);
        finger(7).tap(c.x, c.y);
        tick(3);
    }

    lv_obj_t* labelWithText(const std::vector<std::string>& path, const std::string& text) const {
        for (lv_obj_t* object : findAll(path)) {
            for (const std::string& t : TestSupport::textsBelow(object)) {
                if (t == text) {
                    return object;
                }
            }
        }
        return nullptr;
    }

    // The message box on the top layer, null when none is open.
    static lv_obj_t* messageBox() {
        lv_obj_t* top = lv_layer_top();
        for (uint32_t i = 0; i < lv_obj_get_child_count(top); ++i) {
            lv_obj_t* backdrop = lv_obj_get_child(top, int32_t(i));
            if (lv_obj_get_child_count(backdrop) > 0 &&
                lv_obj_check_type(lv_obj_get_child(backdrop, 0), &lv_msgbox_class)) {
                return lv_obj_get_child(backdrop, 0);
            }
        }
        return nullptr;
    }
};

TEST_P(ScreenFit, EveryPageFitsItsBoxes) {
    buildScreen(GetParam().width, GetParam().height);
    dress();
    const char* names[] = {"global",  "beats", "reverb",     "delay",  "channel",  "envelope",
                           "pattern", "steps", "distortion", "filter", "davuvuva", "recorder"};
    for (int page = 0; page < Ui::c_numPages; ++page) {
        SCOPED_TRACE(names[page]);
        controller().selectPage(Ui::Page(page));
        look(std::string("page-") + names[page]);
    }
}

// The step square takes the tile grid's place: its ring (cells and bars) stands over the middle of
// the grid it replaced. The ring is centred as if it were 17 units wide while it is 16 units and a
// cell, so it stands up to two and a half pixels up and left of its area's middle at these sizes.
TEST_P(ScreenFit, TheDynamicsOverlayFitsTheTileArea) {
    buildScreen(GetParam().width, GetParam().height);
    dress();
    controller().selectPage(Ui::Page::Steps);
    tick(2);
    const lv_area_t grid = boundsOf(findAll({"tiles", "tile-cell"}));
    tap(find({"footer", "square-button"}));
    ASSERT_TRUE(controller().getStepController().isOverlayVisible());
    look("dynamics-overlay");
    lv_obj_t* square = find({"tiles", "dynamics-overlay", "dynamics-square"});
    ASSERT_NE(square, nullptr);
    const lv_area_t ring = paintedBounds(canvasOf(square));
    ASSERT_LE(ring.x1, ring.x2) << "nothing painted";
    // Twice the centres, so halves count.
    const int32_t dx = (ring.x1 + ring.x2) - (grid.x1 + grid.x2);
    const int32_t dy = (ring.y1 + ring.y2) - (grid.y1 + grid.y2);
    EXPECT_LE(std::abs(dx), 5) << "the ring's middle " << dx / 2.0 << " px right of the grid's";
    EXPECT_LE(std::abs(dy), 5) << "the ring's middle " << dy / 2.0 << " px below the grid's";
}

TEST_P(ScreenFit, TheSettingsPagesFitTheOverlay) {
    buildScreen(GetParam().width, GetParam().height);
    dress();
    controller().getSettingsOpen().set(true);
    tick(3);
    for (const char* tab : {"MAIN", "COLORS", "MANUAL"}) {
        SCOPED_TRACE(tab);
        tap(labelWithText({"settings-overlay", "tabs", "tab"}, tab));
        look(std::string("settings-") + tab);
    }
    tap(labelWithText({"settings-overlay", "tabs", "tab"}, "MAIN"));
    tap(find({"midi-clock", "field"}));
    ASSERT_NE(find({"items", "item"}), nullptr);
    look("settings-dropdown");
}

TEST_P(ScreenFit, TheConfirmationsFitTheirBoxes) {
    buildScreen(GetParam().width, GetParam().height);
    dress();
    controller().getSettingsOpen().set(true);
    tick(3);
    struct Confirmation {
        const char* name;
        std::vector<std::string> button;
        const char* text;
    };
    for (const Confirmation& c :
         {Confirmation{"shutdown", {"hardware", "box"}, ""}, Confirmation{"update", {"software", "box"}, ""},
          Confirmation{"service-access", {"service-access", "cell"}, "ON"}}) {
        SCOPED_TRACE(c.name);
        tap(*c.text ? labelWithText(c.button, c.text) : find(c.button));
        lv_obj_t* box = messageBox();
        ASSERT_NE(box, nullptr);
        look(std::string("confirm-") + c.name);
        lv_msgbox_close(box);
        tick(2);
    }
}

// A library that takes three beats of the initial model and not four, so that seven saves fill it
// and the trash bar says why the later ones were not stored.
class FullLibraryScreenFit : public ScreenFit {
protected:
    void prepareGraph() override {
        ScreenFit::prepareGraph();
        const Core::StoredBeat one{Core::BeatLibrary::Beat(*graph, "Ada")};
        graph->setBeatLibraryCaps({.values = 1 + one.fileValues() * 7 / 2});
    }

    lv_obj_t* refusal() const { return find({"trash-panel", "store-refusal"}); }
};

// The refusal reads in the middle of the trash bar, clear of its icon (the walk checks both), and
// while a drag arms the trash the bar's caption does not run into it.
TEST_P(FullLibraryScreenFit, TheLibraryFullMessageStandsInTheTrashBar) {
    buildScreen(GetParam().width, GetParam().height);
    controller().selectPage(Ui::Page::Beats);
    for (int i = 0; i < 7; ++i) {
        Reactive::Deferrer scope;
        controller().getBeatsController().saveCurrentBeat();
    }
    TestSupport::runMainLoopFor(std::chrono::milliseconds(300));
    tick(3);
    ASSERT_EQ(graph->getBeatLibrary()->size(), 3u);
    ASSERT_NE(refusal(), nullptr);
    ASSERT_EQ(textOf(refusal()), Ui::BeatsController::kLibraryFullText);
    look("page-beats-library-full");

    lv_obj_t* handle = find({"current-beat-handle"});
    ASSERT_NE(handle, nullptr);
    const lv_point_t from = centreOf(handle);
    LvTest::Finger& f = finger(7);
    f.press(from.x, from.y);
    tick();
    for (int i = 1; i <= 6; ++i) {
        f.move(from.x - 10 * i, from.y + 4 * i);
        tick();
    }
    tick(3);
    const std::string name = fmt::format("fit-{}-page-beats-library-full-drag", sizeName(GetParam()));
    EXPECT_TRUE(png(name));
    lv_obj_t* caption = find({"trash-panel", "caption"});
    ASSERT_NE(caption, nullptr);
    ASSERT_EQ(textOf(caption), "Clear Beat") << "the drag has not started";
    const std::vector<std::string> problems = Inspection(find({"trash-panel"})).run();
    EXPECT_TRUE(problems.empty()) << name << ":\n  " << fmt::format("{}", fmt::join(problems, "\n  "));
    f.release();
    tick(3);
    EXPECT_EQ(textOf(refusal()), Ui::BeatsController::kLibraryFullText)
        << "the beat released over the gallery is refused again";
}

INSTANTIATE_TEST_SUITE_P(BothSizes, FullLibraryScreenFit,
                         ::testing::Values(ScreenSize{1280, 800}, ScreenSize{1280, 720}),
                         [](const testing::TestParamInfo<ScreenSize>& info) { return sizeName(info.param); });

INSTANTIATE_TEST_SUITE_P(BothSizes, ScreenFit,
                         ::testing::Values(ScreenSize{1280, 800}, ScreenSize{1280, 720}),
                         [](const testing::TestParamInfo<ScreenSize>& info) { return sizeName(info.param); });
