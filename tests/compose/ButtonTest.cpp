/*
 * Checks that a button keeps its caption as child 0, made when a text or a text colour first
 * arrives and updated in place afterwards, and that size and checked state follow the button's
 * modifiers. The modifiers act on the caption's stored label data at once, while widths and
 * heights are measured only after tick() has run the layout. Class names resolve through a style
 * sheet that the fixture puts in the screen's lookup scope.
 */
#include "support/compose/ComposeFixture.h"

#include <compose/widgets/Button.h>
#include <compose/widgets/Label.h>

#include <gmock/gmock.h>

using namespace Compose;
using TestSupport::ComposeTest;

namespace {

class ButtonTest : public ComposeTest {
protected:
    void SetUp() override {
        ComposeTest::SetUp();
        installFonts();
        Style scope;
        scope.lookupScope.push_back(&top);
        Widget(screen).setStyle(scope);
        auto& lit = top.addNested("lit").properties;
        lit.get<PrimaryColor>() = PrimaryColor{Color{255, 200, 0, 1.0f}};
        lit.get<Width>() = Width{120};
        lit.get<Height>() = Height{40};
    }
    void TearDown() override {
        lv_obj_clean(screen);
        ComposeTest::TearDown();
    }

    // Works only once the caption exists: a button without text or text colour has no child 0 to
    // read from.
    static LabelData& captionOf(const Button& button) {
        return BaseWidget(lv_obj_get_child(button.get(), 0)).getExistingData<LabelData>("LabelData");
    }

    // The screen's style holds a plain pointer to this sheet. As a member it outlives TearDown,
    // which deletes the widgets that were styled through it.
    StyleSheet top{"theme"};
};

using ButtonDeathTest = ButtonTest;

}  // namespace

TEST_F(ButtonTest, TheCaptionIsMadeOnceAndReusedByFontColourAndAlignment) {
    Fixed parent(root());
    Button button(parent);
    button.setModifier(Width{100});
    button.setModifier(Height{40});
    EXPECT_EQ(lv_obj_get_child_count(button.get()), 0u);
    button.setModifier(Text{"Play"});
    ASSERT_EQ(lv_obj_get_child_count(button.get()), 1u);
    lv_obj_t* caption = lv_obj_get_child(button.get(), 0);
    EXPECT_TRUE(lv_obj_check_type(caption, &lv_canvas_class));
    // LVGL gives a press to a clickable object under the finger, so a clickable caption would take
    // the taps meant for the button.
    EXPECT_FALSE(lv_obj_has_flag(caption, LV_OBJ_FLAG_CLICKABLE));
    Font bold;
    bold.weight = FontWeight::Bold;
    button.setModifier(bold);
    button.setModifier(PrimaryColor{Color{10, 20, 30, 1.0f}});
    button.setModifier(TextAlign::LEFT);
    button.setModifier(VerticalAlign::TOP);
    EXPECT_EQ(lv_obj_get_child_count(button.get()), 1u);
    EXPECT_EQ(lv_obj_get_child(button.get(), 0), caption);
    EXPECT_EQ(captionOf(button).text.get().value, "Play");
    EXPECT_EQ(captionOf(button).font.get(), bold);
    EXPECT_EQ(captionOf(button).primaryColor.get().color, (Color{10, 20, 30, 1.0f}));
    EXPECT_EQ(captionOf(button).textAlign.get(), TextAlign::LEFT);
    EXPECT_EQ(captionOf(button).verticalAlign.get(), VerticalAlign::CENTER) << "a button cannot change it";
    tick();
    // The caption fills the whole button, 100 by 40, so text alignment happens inside the caption
    // and not by moving it.
    EXPECT_EQ(lv_obj_get_width(caption), 100);
    EXPECT_EQ(lv_obj_get_height(caption), 40);
}

TEST_F(ButtonTest, AClassGivingATextColourMakesTheCaptionAtConstruction) {
    Fixed parent(root());
    // The class sets a colour but no text, so the caption starts with an empty string just to hold
    // the colour.
    Button button(parent, "lit");
    ASSERT_EQ(lv_obj_get_child_count(button.get()), 1u);
    EXPECT_EQ(captionOf(button).text.get().value, "");
    EXPECT_EQ(captionOf(button).primaryColor.get().color, (Color{255, 200, 0, 1.0f}));
    tick();
    EXPECT_EQ(lv_obj_get_width(button.get()), 120);
    EXPECT_EQ(lv_obj_get_width(lv_obj_get_child(button.get(), 0)), 120);
}

TEST_F(ButtonTest, AFitContentButtonFollowsItsTextAndAFixedOneKeepsItsWidth) {
    Row parent(root());
    parent.setModifier(Height{60});
    Button fit(parent);
    fit.setModifier(Width{FIT_CONTENT});
    fit.setModifier(Height{40});
    Button fixed(parent);
    fixed.setModifier(Width{140});
    fixed.setModifier(Height{40});
    // Both buttons get the same texts, so the width modifier is all that can make their widths
    // differ.
    fit.setModifier(Text{"Cancel"});
    fixed.setModifier(Text{"Cancel"});
    tick();
    const int32_t cancelWidth = lv_obj_get_width(fit.get());
    // Equality with the bare string width in the default font means that fitting adds no padding.
    EXPECT_EQ(cancelWidth, s_fontStorage->get(Font{})->getStringWidth("Cancel"));
    fit.setModifier(Text{"Yes"});
    fixed.setModifier(Text{"Yes"});
    tick();
    EXPECT_LT(lv_obj_get_width(fit.get()), cancelWidth);
    EXPECT_EQ(lv_obj_get_width(fixed.get()), 140);
}

TEST_F(ButtonTest, AToggleButtonFlipsCheckedOnEveryClickAndAPushButtonNever) {
    Fixed parent(root());
    parent.setModifier(Width{W});
    parent.setModifier(Height{H});
    Button button(parent, Text{"Loop"});
    button.setModifier(Position{20, 20});
    button.setModifier(Width{100});
    button.setModifier(Height{40});
    tick();
    auto& f = finger(0);
    button.setModifier(ButtonType::TOGGLE);
    // The button covers x 20 to 119 and y 20 to 59, so (60, 40) lies inside it.
    f.tap(60, 40);
    EXPECT_TRUE(lv_obj_has_state(button.get(), LV_STATE_CHECKED));
    f.tap(60, 40);
    EXPECT_FALSE(lv_obj_has_state(button.get(), LV_STATE_CHECKED));
    // The second tap left the button unchecked, so a push button that still toggled would show up
    // as checked after the next one.
    button.setModifier(ButtonType::PUSH);
    f.tap(60, 40);
    EXPECT_FALSE(lv_obj_has_state(button.get(), LV_STATE_CHECKED));
}

TEST_F(ButtonDeathTest, ATextChangeWithTwoChildrenStopsTheProgram) {
    // This style starts the test program anew for the dying statement instead of running on in a
    // forked copy, which matters when threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Button button(root(), Text{"A"});
            lv_obj_create(button.get());
            button.setModifier(Text{"B"});
        },
        "childCount == 1");
}
