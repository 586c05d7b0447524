/*
 * Drives the slider and the dropdown with simulated fingers on a real widget tree and checks what
 * they write, show and draw. Both fixtures feed a widget from a reactive variable, and the
 * widget's callback records what it was given and then sets that variable, so a gesture travels
 * from finger to callback to variable and back into the drawing. Composition, input and layout
 * advance only through tick(), so a gesture or a change needs a tick before its effect can be
 * read. Positions come from the laid-out objects rather than from constants.
 */
#include "KitFixture.h"

#include <compose/widgets/Label.h>
#include <reactive/Reactive.h>
#include <ui/touch-ui/widgets/Dropdown.h>
#include <ui/touch-ui/widgets/Slider.h>

#include <gmock/gmock.h>

#include <cmath>

using namespace Compose;
using TestSupport::KitTest;
using TestSupport::Rgba;

// Holds one slider at a time: `value` is what the slider reads, `writes` the history of what it
// wrote, and `track` the object the drags aim at. build() must run before drag(), which reads the
// track's coordinates.
class SliderTest : public KitTest {
protected:
    // A slider in a 300 x 46 column at (20, 100) under the style, reading and recording `value`.
    void build(const Style& style, int width = 300) {
        Column holder = flexAt<Column>(page(), 20, 100, width, 46);
        holder.setStyle(style);
        // The write is logged before the variable is set, so `writes` also holds values equal to
        // the current one, such as the 0.5 written back by a finger that does not move.
        Ui::Slider(holder, Ui::SliderValue{[this] { return value.get(); },
                                           [this](float v) {
                                               writes.push_back(v);
                                               Reactive::Deferrer scope;
                                               value.set(v);
                                           }});
        tick(2);
        // The track is the column's first child and exists only after the ticks. The column itself
        // sits in a box made by flexAt, which is why tests that rebuild delete the track's
        // grandparent.
        track = lv_obj_get_child(holder.get(), 0);
    }
    // Presses at x (relative to the track) and holds, then moves by each step, one tick each.
    void drag(int x, const std::vector<int>& steps) {
        auto& f = finger(1);
        lv_area_t area;
        lv_obj_get_coords(track, &area);
        const int y = (area.y1 + area.y2) / 2;
        f.press(area.x1 + x, y);
        tick();
        // Steps are relative and add up: drag(100, {10, 5}) visits 110 and then 115. A step of 0
        // is a tick with the finger held still.
        for (int step : steps) {
            x += step;
            f.move(area.x1 + x, y);
            tick();
        }
        f.release();
        tick();
    }
    Style trackOf(const std::string& width) {
        return styleOf(".s:\n  .track:\n" + (width.empty() ? "" : "    width: " + width + "\n") +
                       "    height: 46\n");
    }

    Reactive::Var<float> value{0.5f};
    std::vector<float> writes;
    lv_obj_t* track = nullptr;
};

// The knob takes 46 pixels of the track, so 246 - 46 = 200 pixels of travel cover the range from 0
// to 1, and one pixel is worth 1/200.
TEST_F(SliderTest, OnePixelIsOneTwoHundredthOfA246PixelTrack) {
    build(trackOf("246"));
    drag(100, {0, 1});
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.front(), 0.5f) << "a held finger writes the value back";
    EXPECT_FLOAT_EQ(writes.back(), 0.5f + 1.0f / 200.0f);
}

TEST_F(SliderTest, PastTheEndIsOneAndOnePixelBackLeavesIt) {
    build(trackOf("246"));
    {
        Reactive::Deferrer scope;
        value.set(0.99f);
    }
    // Ten pixels from 0.99 would give 0.99 + 10/200 = 1.04, which is held at 1, and the next five
    // change nothing.
    drag(100, {10, 5});
    EXPECT_EQ(writes.back(), 1.0f);
    // Cleared so that back() below can only come from the second drag. That one starts at 150
    // although the first ended at 115, since only the distance moved counts.
    writes.clear();
    drag(150, {-1});
    EXPECT_FLOAT_EQ(writes.back(), 1.0f - 1.0f / 200.0f) << "the overshoot is not remembered";
}

TEST_F(SliderTest, OutOfRangeReadsDrawAtTheEndsAndDragFromThem) {
    for (float read : {1.5f, -0.2f}) {
        SCOPED_TRACE(read);
        writes.clear();
        {
            Reactive::Deferrer scope;
            value.set(read);
        }
        build(trackOf("246"), 246);
        lv_area_t area;
        lv_obj_get_coords(track, &area);
        const int cy = (area.y1 + area.y2 + 1) / 2;
        // The knob's centre lies half its 46 pixels inside the end: 223 pixels from the left edge
        // for 1.5, and 23 for -0.2.
        const int knob = read > 1.0f ? area.x1 + 246 - 23 : area.x1 + 23;
        EXPECT_EQ(pixel(knob, cy), (Rgba{255, 255, 255, 255})) << "the knob at its end";
        drag(100, {0});
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.front(), read > 1.0f ? 1.0f : 0.0f);
        // Deletes the box around the column, and the slider with it, so the next pass does not
        // build over the old one. `track` dangles until build() sets it again.
        lv_obj_delete(lv_obj_get_parent(lv_obj_get_parent(track)));
    }
}

TEST_F(SliderTest, WidthsTheDragCannotUseFallBackToTheBarOrIgnoreTheMove) {
    struct Case {
        const char* name;
        std::string width;
        int column;
        float perPixel;  // 0: no write at all
    };
    // The travel is the usable width less 46: 300 - 46 = 254 pixels for the bar's width. A width
    // of 46 leaves 0 and one of 20 leaves -26, neither of which can turn pixels into a value.
    const Case cases[] = {
        {"unset: the bar's 300 pixels", "", 300, 1.0f / 254.0f},
        {"FIT_CONTENT", "FIT_CONTENT", 300, 0.0f},
        {"a percentage: the bar's 300 pixels", "FULL", 300, 1.0f / 254.0f},
        {"exactly 46, bar 46", "46", 300, 0.0f},
        {"20, bar 20", "20", 300, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writes.clear();
        {
            Reactive::Deferrer scope;
            value.set(0.5f);
        }
        build(trackOf(c.width), c.column);
        const int bar = lv_obj_get_width(lv_obj_get_child(track, 0));
        drag(50, {0, 1, 1, -3, 40});
        // Checked for every case, including those where a write is tolerated: a division by zero
        // travel would show up here as an infinity or a NaN.
        for (float v : writes) {
            ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << v;
        }
        if (c.perPixel == 0.0f) {
            EXPECT_TRUE(writes.empty() || bar > 46) << "bar " << bar;
        } else {
            ASSERT_GE(writes.size(), 2u);
            // Index 1 is the first one-pixel step, because the press and the zero step together
            // account for a single write of 0.5.
            EXPECT_FLOAT_EQ(writes[1], 0.5f + c.perPixel) << "bar " << bar;
        }
        lv_obj_delete(lv_obj_get_parent(lv_obj_get_parent(track)));
    }
}

TEST_F(SliderTest, ASecondFingerOrAnEndedTouchLeavesNoDragToContinue) {
    build(trackOf("246"));
    lv_area_t area;
    lv_obj_get_coords(track, &area);
    const int y = (area.y1 + area.y2) / 2;
    auto& elsewhere = finger(2);
    auto& f = finger(1);
    f.press(area.x1 + 100, y);
    tick();
    f.move(area.x1 + 110, y);
    tick();
    f.release();
    tick();
    // Drops the first drag's writes. From here on a start position left over from it, 110, would
    // turn the later move to 150 into a jump of 40 pixels, or 0.2.
    writes.clear();
    elsewhere.press(10, 10);  // another finger down somewhere on the screen
    tick();
    f.press(area.x1 + 200, y);
    tick();
    elsewhere.release();
    tick();
    f.move(area.x1 + 150, y);
    tick();
    EXPECT_TRUE(writes.empty()) << "no jump from an old drag";
    f.release();
    tick();
}

TEST_F(SliderTest, SlidersAtZeroHalfAndOne) {
    Column column = flexAt<Column>(page(), 20, 20, 400, 200);
    std::vector<std::unique_ptr<Reactive::Var<float>>> values;
    for (float v : {0.0f, 0.5f, 1.0f}) {
        // Each variable has its own heap allocation because the slider's callback keeps a raw
        // pointer to it, which must survive the vector growing.
        values.push_back(std::make_unique<Reactive::Var<float>>(v));
        Row row(column);
        row.setModifier(Height{60});
        Ui::Slider(row, Ui::SliderValue{[p = values.back().get()] { return p->get(); }, [](float) {}});
    }
    tick(2);
    ASSERT_TRUE(writePng("slider.png"));
    const lv_area_t first = coords(Widget(lv_obj_get_child(lv_obj_get_child(column.get(), 0), 0)));
    EXPECT_EQ(first.x2 - first.x1 + 1, 400) << "the shipped track's width";
    lv_obj_clean(column.get());  // the sliders read the values: they go first
}

// Builds a dropdown inside a column whose composition reads `choice`, so setting the variable,
// from an item's action or from a test, rebuilds the column and the dropdown in it. `parentBuilds`
// counts those runs.
class DropdownTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        parent = std::make_unique<Column>(flexAt<Column>(page(), 100, 100, 400, 300));
        *parent << [this](Column& self) {
            ++parentBuilds;
            std::vector<Ui::DropdownItem> items;
            for (const char* name : {"Off", "Internal", "USB MIDI"}) {
                // Capturing the bare pointer is fine as the names are string literals. The action
                // records the pick first and then changes the choice, which brings on the rebuild.
                items.push_back({name, [this, name] {
                                     picked.push_back(name);
                                     Reactive::Deferrer scope;
                                     choice.set(name);
                                 }});
            }
            const Style style = self.ensureDataForKeyExistsOwning<Style>("Style").inherit("dropdown");
            Ui::Dropdown(self, style, choice.get(), items);
        };
        tick(2);
    }
    // Looked up afresh on each call, since a rebuild replaces the field and an older pointer would
    // dangle.
    lv_obj_t* fieldObject() const { return lv_obj_get_child(lv_obj_get_child(parent->get(), 0), 0); }
    bool open() const { return lv_obj_get_child_count(lv_layer_top()) > 0; }
    // Walks from the backdrop on the top layer down to the entry. The list must be open, so
    // callers assert open() first.
    lv_obj_t* item(int i) const {
        lv_obj_t* backdrop = lv_obj_get_child(lv_layer_top(), 0);
        return lv_obj_get_child(lv_obj_get_child(lv_obj_get_child(backdrop, 0), 0), i);
    }
    static lv_point_t centre(lv_obj_t* object) {
        lv_area_t a;
        lv_obj_get_coords(object, &a);
        return {(a.x1 + a.x2) / 2, (a.y1 + a.y2) / 2};
    }
    void tap(lv_point_t at) {
        finger(1).tap(at.x, at.y);
        tick();
    }

    Reactive::Var<std::string> choice{std::string("Off")};
    std::vector<std::string> picked;
    int parentBuilds = 0;
    // Declared after `choice`, and therefore destroyed before the variable its composition reads.
    std::unique_ptr<Column> parent;
};

TEST_F(DropdownTest, AFieldTapOpensAPickRunsItsActionOnceAndCloses) {
    ASSERT_TRUE(writePng("dropdown-closed.png"));
    EXPECT_FALSE(open());
    tap(centre(fieldObject()));
    ASSERT_TRUE(open());
    tick(2);
    ASSERT_TRUE(writePng("dropdown-open.png"));
    tap(centre(item(1)));
    EXPECT_EQ(picked, (std::vector<std::string>{"Internal"}));
    EXPECT_FALSE(open());
    EXPECT_EQ(Widget(lv_obj_get_child(fieldObject(), 0)).getData<LabelData>("LabelData")->text.get().value,
              "Internal")
        << "the rebuilt dropdown shows the new value";
}

TEST_F(DropdownTest, TapsOnTheBackdropOrBetweenItemsCloseWithoutAction) {
    tap(centre(fieldObject()));
    ASSERT_TRUE(open());
    tap({5, 5});
    EXPECT_FALSE(open()) << "the backdrop";
    tap(centre(fieldObject()));
    ASSERT_TRUE(open());
    lv_area_t first, second;
    lv_obj_get_coords(item(0), &first);
    lv_obj_get_coords(item(1), &second);
    // Halfway between the bottom of the first entry and the top of the second: inside the list,
    // but on neither of them.
    tap({(first.x1 + first.x2) / 2, (first.y2 + second.y1) / 2});
    EXPECT_FALSE(open()) << "the gap between two entries";
    EXPECT_TRUE(picked.empty());
}

TEST_F(DropdownTest, AParentRecompositionClosesIt) {
    tap(centre(fieldObject()));
    ASSERT_TRUE(open());
    {
        Reactive::Deferrer scope;
        choice.set("USB MIDI");
    }
    tick();
    EXPECT_FALSE(open());
    // One build from SetUp and one from the new choice; opening the list did not rebuild the
    // column.
    EXPECT_EQ(parentBuilds, 2);
    tap(centre(fieldObject()));
    EXPECT_TRUE(open()) << "the new dropdown opens again";
}

TEST_F(DropdownTest, TheCaretDrawsItsGlyph) {
    lv_obj_t* caret = lv_obj_get_child(fieldObject(), 1);
    int lit = 0;
    lv_area_t a;
    lv_obj_get_coords(caret, &a);
    for (int y = a.y1; y <= a.y2; ++y) {
        for (int x = a.x1; x <= a.x2; ++x) {
            // Adds one for each pixel whose red is in the upper half, so the count tells a drawn
            // glyph from an empty or dark box.
            lit += pixel(x, y).r > 128;
        }
    }
    EXPECT_GT(lit, 10);
    ASSERT_TRUE(writePng("field-released.png"));
    auto& f = finger(1);
    const lv_point_t at = centre(fieldObject());
    f.press(at.x, at.y);
    tick(2);
    EXPECT_GT(lv_obj_get_style_bg_opa(fieldObject(), 0), 0) << "the field lights up under the finger";
    ASSERT_TRUE(writePng("field-pressed.png"));
    f.release();
    tick();
}

TEST_F(DropdownTest, TheListMarksTheChoiceTheFieldShows) {
    {
        Reactive::Deferrer scope;
        choice.set("Internal");
    }
    tick();
    tap(centre(fieldObject()));
    ASSERT_TRUE(open());
    tick(2);
    auto borderWidth = [](lv_obj_t* object) {
        return lv_obj_get_style_prop(object, LV_PART_MAIN, LV_STYLE_BORDER_WIDTH).num;
    };
    EXPECT_EQ(borderWidth(item(0)), 0);
    EXPECT_GT(borderWidth(item(1)), 0) << "Internal, the current choice, is framed";
    EXPECT_EQ(borderWidth(item(2)), 0);
    // On the screen: the frame's colour at the left edge of that entry only.
    auto leftEdge = [this](lv_obj_t* object) {
        lv_area_t a;
        lv_obj_get_coords(object, &a);
        return pixel(a.x1, (a.y1 + a.y2) / 2);
    };
    // Entries 0 and 2 act as the unframed reference: they must match each other while entry 1
    // differs from them.
    EXPECT_NE(leftEdge(item(1)), leftEdge(item(0)));
    EXPECT_EQ(leftEdge(item(0)), leftEdge(item(2)));
    ASSERT_TRUE(writePng("dropdown-open-current.png"));
}
