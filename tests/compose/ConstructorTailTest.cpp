// How a widget constructor turns its parent's style and its class names into the widget's style,
// and how one application of class names walks the cascade of nested sheets.
#include "support/compose/ComposeFixture.h"

#include <compose/widgets/Label.h>

#include <gtest/gtest.h>

using namespace Compose;
using TestSupport::ComposeTest;

namespace {

Color rgb(uint8_t r, uint8_t g, uint8_t b) {
    return Color{r, g, b, 1.0f};
}

// Reads the value LVGL resolves for the object, which shows that a property was really applied and
// not just recorded in the Style. It takes the integer member of the value, so it suits numeric
// properties and not colours or pointers.
int32_t prop(const BaseWidget& w, lv_style_prop_t p) {
    return lv_obj_get_style_prop(w.get(), LV_PART_MAIN, p).num;
}

// The names keep the order of the scope, which the tests compare as well as the contents.
std::vector<std::string> scopeNames(const Style& style) {
    std::vector<std::string> names;
    for (const StyleSheet* sheet : style.lookupScope) {
        names.push_back(sheet->name);
    }
    return names;
}

// A style whose scope is the theme; the tests nest their classes in it.
struct Theme {
    // Styles point at this very sheet, so a Theme has to stay in place while classes are looked up
    // through it.
    StyleSheet top{"theme"};
    // Builds a new Style on each call, so classes applied to one do not show in another that
    // starts from the same theme.
    Style style() const {
        Style s;
        s.lookupScope.push_back(&top);
        return s;
    }
    void scopeOf(const Widget& widget) const { widget.setStyle(style()); }
};

}  // namespace

TEST_F(ComposeTest, AParentThatNeverHadAStyleGetsAnEmptyOneAndItsChildResolvesNothing) {
    lv_obj_t* bare = lv_obj_create(screen);  // no per-object data at all
    Theme theme;
    // The class exists, but the theme is put in no widget's scope, so the name can be found only
    // if lookup went beyond the parent's style.
    theme.top.addNested("tilebar").properties.get<Height>() = Height{48};
    Row child{Widget(bare), "tilebar"};
    // A second wrapper around the same object finds the style, so it is stored with the object and
    // not in the temporary passed to the constructor.
    const Style* parentStyle = Widget(bare).getData<Style>("Style");
    ASSERT_NE(parentStyle, nullptr) << "the parent keeps the style made for it";
    EXPECT_TRUE(parentStyle->lookupScope.empty());
    EXPECT_EQ(parentStyle->dump(true), "{}");
    const Style* childStyle = child.getData<Style>("Style");
    ASSERT_NE(childStyle, nullptr);
    EXPECT_TRUE(childStyle->lookupScope.empty());
    EXPECT_EQ(childStyle->dump(true), "{}") << "no class matched, so nothing is set";
    EXPECT_NE(prop(child, LV_STYLE_HEIGHT), 48);
}

TEST_F(ComposeTest, WidthHeightAndFontPassToChildrenAndNoOtherProperty) {
    installFonts();
    Theme theme;
    theme.top.addNested("short").properties.get<Height>() = Height{30};
    Column parent(root());
    // Seven properties are set directly, without a class. Three of them should reach the child;
    // the other four have values that differ from the defaults, so a leak would be seen.
    Style style = theme.style();
    style.set(Width{300});
    style.set(Height{200});
    style.set(Font{22});
    style.set(BackgroundColor{rgb(10, 20, 30)});
    style.set(Padding{7, 7, 7, 7});
    style.set(FlexGap{5, 5});
    style.set(PrimaryColor{rgb(200, 0, 0)});
    parent.setStyle(style);

    Fixed plain(parent);
    const Style* inherited = plain.getData<Style>("Style");
    EXPECT_EQ(inherited->get<Width>(), Width{300});
    EXPECT_EQ(inherited->get<Height>(), Height{200});
    EXPECT_EQ(inherited->get<Font>()->size, 22);
    EXPECT_FALSE(inherited->get<BackgroundColor>().has_value());
    EXPECT_FALSE(inherited->get<Padding>().has_value());
    EXPECT_FALSE(inherited->get<FlexGap>().has_value());
    EXPECT_FALSE(inherited->get<PrimaryColor>().has_value());
    // The same split seen from LVGL: width and height arrive as 300 and 200, while the parent's
    // padding of 7 and its background leave the child at 0.
    EXPECT_EQ(prop(plain, LV_STYLE_WIDTH), 300);
    EXPECT_EQ(prop(plain, LV_STYLE_HEIGHT), 200);
    EXPECT_EQ(prop(plain, LV_STYLE_PAD_LEFT), 0);
    EXPECT_EQ(prop(plain, LV_STYLE_BG_OPA), 0);

    // Inherited values are in place before the class is merged, so the class replaces the height
    // it names, 200 by 30, and leaves the width at 300.
    Fixed shortOne(parent, "short");
    EXPECT_EQ(prop(shortOne, LV_STYLE_HEIGHT), 30) << "the class wins over the inherited height";
    EXPECT_EQ(prop(shortOne, LV_STYLE_WIDTH), 300);

    Label label(parent, Text{"Tempo"});
    EXPECT_EQ(label.getData<Style>("Style")->get<Font>()->size, 22) << "a label draws in its parent's font";
    lv_obj_delete(label.get());
}

TEST_F(ComposeTest, AKindsOwnLayoutWinsOverWhatItsClassesSet) {
    Theme theme;
    auto& vertical = theme.top.addNested("vertical").properties;
    vertical.get<FlexFlow>() = FlexFlow::VERTICAL;
    auto& horizontal = theme.top.addNested("horizontal").properties;
    horizontal.get<FlexFlow>() = FlexFlow::HORIZONTAL;
    auto& flex = theme.top.addNested("flex").properties;
    flex.get<FlexFlow>() = FlexFlow::VERTICAL;
    flex.get<FlexGap>() = FlexGap{4, 4};
    flex.get<FlexAlign>() = FlexAlign{LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER};
    Fixed page(root());
    theme.scopeOf(page);

    // Each container gets a class that asks for the opposite direction. If the class were applied
    // after the container's own layout, the row would become a column and the column a row.
    Row row(page, "vertical");
    Column column(page, "horizontal");
    EXPECT_EQ(lv_obj_get_style_flex_flow(row.get(), LV_PART_MAIN), LV_FLEX_FLOW_ROW);
    EXPECT_EQ(lv_obj_get_style_flex_flow(column.get(), LV_PART_MAIN), LV_FLEX_FLOW_COLUMN);
    EXPECT_EQ(lv_obj_get_style_layout(row.get(), LV_PART_MAIN), LV_LAYOUT_FLEX);

    // This class would turn on flex layout and centre the children, so the check needs both the
    // layout value and a child that stays where it was put.
    Fixed fixed(page, "flex");
    EXPECT_EQ(lv_obj_get_style_layout(fixed.get(), LV_PART_MAIN), LV_LAYOUT_NONE);
    Fixed child(fixed);
    child.setModifier(Position{40, 30});
    child.setModifier(Width{10});
    child.setModifier(Height{10});
    // Coordinates are computed by the layout pass, so without this call the getters below could
    // return old values.
    lv_obj_update_layout(fixed.get());
    EXPECT_EQ(lv_obj_get_x(child.get()), 40) << "nothing arranges the children of a fixed container";
    EXPECT_EQ(lv_obj_get_y(child.get()), 30);
}

TEST_F(ComposeTest, TheNamesOfOneConstructorAreLookedUpTogetherAgainstTheParentsScope) {
    Theme theme;
    // One border class is nested inside indicator and the other lies beside it in the theme, so
    // the two rows below differ only in where their second name is found.
    StyleSheet& indicator = theme.top.addNested("indicator");
    indicator.properties.get<Height>() = Height{12};
    indicator.addNested("border-color-red").properties.get<BorderColor>() = BorderColor{rgb(255, 0, 0)};
    theme.top.addNested("border-color-blue").properties.get<BorderColor>() = BorderColor{rgb(0, 0, 255)};
    Row page(root());
    theme.scopeOf(page);

    // Both names are looked up in the page's scope, {theme}. That finds indicator and its height
    // of 12, but the red class lies one level deeper and is passed over without an error.
    Row red(page, std::string("indicator"), std::string("border-color-red"));
    EXPECT_EQ(prop(red, LV_STYLE_HEIGHT), 12);
    EXPECT_FALSE(red.getData<Style>("Style")->get<BorderColor>().has_value())
        << "a sheet nested in a class of the same constructor is not visible yet";
    // This row starts from the scope its parent ended with, {theme, indicator}, so the nested
    // class is now within reach.
    Row inner(red, std::string("border-color-red"));
    EXPECT_EQ(inner.getData<Style>("Style")->get<BorderColor>(), BorderColor{rgb(255, 0, 0)})
        << "a child sees it";

    Row blue(page, std::string("indicator"), std::string("border-color-blue"));
    EXPECT_EQ(blue.getData<Style>("Style")->get<BorderColor>(), BorderColor{rgb(0, 0, 255)})
        << "a sheet already in scope is found in the same call";
    // The inherited scope comes first, followed by the matched sheets in the order they were
    // found.
    EXPECT_EQ(scopeNames(*blue.getData<Style>("Style")),
              (std::vector<std::string>{"theme", "indicator", "border-color-blue"}));
}

// Plain TEST without the fixture: styles and sheets are used here without any widget.
TEST(StyleClassTest, SheetsFoundByOneCallBecomeVisibleOnlyToTheNextCall) {
    Theme theme;
    StyleSheet& a = theme.top.addNested("a");
    a.properties.get<Height>() = Height{10};
    a.addNested("b").properties.get<Width>() = Width{20};
    theme.top.addNested("c").properties.get<RoundedCorner>() = RoundedCorner{3};

    Style together = theme.style();
    // The scope is fixed at {theme} for the whole call: a matches, b is not directly in theme, c
    // matches. The matches join afterwards, which gives {theme, a, c}.
    Detail::applyStyleClasses(together, "a", "b", "c");
    EXPECT_EQ(together.get<Height>(), Height{10});
    EXPECT_FALSE(together.get<Width>().has_value()) << "b nested in a is not found in the call that finds a";
    EXPECT_EQ(together.get<RoundedCorner>(), RoundedCorner{3}) << "c was in scope on entry";
    EXPECT_EQ(scopeNames(together), (std::vector<std::string>{"theme", "a", "c"}));

    Style apart = theme.style();
    Detail::applyStyleClasses(apart, "a");
    // The second call starts from {theme, a} and so finds b. Passing a std::string here and a
    // literal above also shows that both kinds of name are accepted.
    Detail::applyStyleClasses(apart, std::string("b"));
    EXPECT_EQ(apart.get<Width>(), Width{20});
    EXPECT_EQ(scopeNames(apart), (std::vector<std::string>{"theme", "a", "b"}));
}

TEST(StyleClassTest, MatchesMergeInDiscoveryOrderAndJoinTheScopeOnce) {
    StyleSheet first{"first"}, second{"second"};
    first.addNested("tone").properties.get<BackgroundColor>() = BackgroundColor{rgb(1, 1, 1)};
    first.addNested("other").properties.get<BackgroundColor>() = BackgroundColor{rgb(2, 2, 2)};
    second.addNested("tone").properties.get<BackgroundColor>() = BackgroundColor{rgb(3, 3, 3)};
    // The two tone sheets share a colour but differ in their second property: a height here, a
    // width in the other. The colour tells which merged last, and having both sizes tells that
    // neither was skipped.
    second.nested.back()->properties.get<Height>() = Height{44};
    first.nested.front()->properties.get<Width>() = Width{55};
    Style style;
    style.lookupScope = {&first, &second};

    // A name matching in two scope sheets: both merge, the later scope sheet last, and both join.
    const char* tone = "tone";
    // The colour goes from (1, 1, 1) to (3, 3, 3) as the sheets merge in scope order, while the
    // width of 55 survives because the second sheet does not set it.
    Detail::applyStyleClasses(style, tone);
    EXPECT_EQ(style.get<BackgroundColor>(), BackgroundColor{rgb(3, 3, 3)});
    EXPECT_EQ(style.get<Width>(), Width{55});
    EXPECT_EQ(style.get<Height>(), Height{44});
    ASSERT_EQ(style.lookupScope.size(), 4u);
    // Compared by address, since both sheets are named tone and a list of names could not tell
    // them apart.
    EXPECT_EQ(style.lookupScope[2], first.nested.front().get());
    EXPECT_EQ(style.lookupScope[3], second.nested.front().get());

    // One name twice in a call merges twice (so it wins over the name between) and joins once.
    Style twice;
    twice.lookupScope = {&first};
    // The colour runs through (2, 2, 2), (1, 1, 1) and (2, 2, 2) again, so the repeated name has
    // the last word. Its place in the scope stays that of its first match, ahead of tone.
    Detail::applyStyleClasses(twice, "other", "tone", std::string("other"));
    EXPECT_EQ(twice.get<BackgroundColor>(), BackgroundColor{rgb(2, 2, 2)});
    EXPECT_EQ(scopeNames(twice), (std::vector<std::string>{"first", "other", "tone"}));

    // Re-applying a class already in scope merges it again over later classes; the scope stays.
    Detail::applyStyleClasses(twice, "tone");
    EXPECT_EQ(twice.get<BackgroundColor>(), BackgroundColor{rgb(1, 1, 1)});
    EXPECT_EQ(twice.lookupScope.size(), 3u);

    // Names are compared whole: no prefix and no case folding; an empty scope matches nothing.
    Style none;
    none.lookupScope = {&first};
    // One name is shorter than tone, one differs in case and one is longer, so matching by prefix
    // in either direction would be noticed.
    Detail::applyStyleClasses(none, "ton", "Tone", "tones");
    EXPECT_EQ(none.dump(true), "{}");
    Style empty;
    // With no sheet to search, the call leaves the style as it was and raises no error.
    Detail::applyStyleClasses(empty, "tone");
    EXPECT_TRUE(empty.lookupScope.empty());
    EXPECT_EQ(empty.dump(true), "{}");
}
