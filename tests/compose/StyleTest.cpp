/*
 * Checks how a Style is built, resolved against style sheets and put on LVGL widgets, along with
 * the font cache and the colour text format. The widget tests build a Style or a small sheet tree
 * in code, hand it over with setStyle, applyStyleClass or a class name in a constructor, and read
 * the outcome back from LVGL. The tests of Style alone follow its lookupScope, the list of sheets
 * in which class names and variables are found.
 */
#include "support/LogCapture.h"
#include "support/compose/ComposeFixture.h"

#include <compose/style/FontStorage.h>

#include <gmock/gmock.h>

using namespace Compose;
using TestSupport::ComposeTest;

namespace {

// A top-level sheet as the loader makes them, with nested classes written in code.
struct Sheets {
    StyleSheet top{"theme"};

    StyleSheet& cls(const std::string& name) { return top.addNested(name); }
    // The style sets no property and only carries a pointer to top, so this object must stay in
    // place while the style, or a widget made from it, is in use.
    Style style() const {
        Style s;
        s.lookupScope.push_back(&top);
        return s;
    }
};

// Reads the num member of the value union, so it suits integer properties; colours go through
// their own getter.
int32_t prop(const BaseWidget& w, lv_style_prop_t p) {
    return lv_obj_get_style_prop(w.get(), LV_PART_MAIN, p).num;
}

}  // namespace

TEST_F(ComposeTest, LaterPropertiesOverrideEarlierOnesOnTheSameValue) {
    Row row(root());
    Style style;
    // The members run top, bottom, left, right: left is 3 until MarginLeft makes it 10.
    style.set(Margin{1, 2, 3, 4});
    style.set(MarginLeft{10});
    // Padding stores left, right, top, bottom, another order than Margin.
    style.set(Padding{5, 6, 7, 8});
    row.setStyle(style);
    EXPECT_EQ(prop(row, LV_STYLE_MARGIN_LEFT), 10);
    EXPECT_EQ(prop(row, LV_STYLE_MARGIN_TOP), 1);
    EXPECT_EQ(prop(row, LV_STYLE_MARGIN_RIGHT), 4);
    EXPECT_EQ(prop(row, LV_STYLE_MARGIN_BOTTOM), 2);
    EXPECT_EQ(prop(row, LV_STYLE_PAD_LEFT), 5);
    EXPECT_EQ(prop(row, LV_STYLE_PAD_RIGHT), 6);
    EXPECT_EQ(prop(row, LV_STYLE_PAD_TOP), 7);
    EXPECT_EQ(prop(row, LV_STYLE_PAD_BOTTOM), 8);

    Row parent(root());
    // Growth belongs to the parent's main axis, so under a Row the later Width takes back the
    // horizontal half of Expand and the vertical half stays as a FULL height.
    Column expanded(parent);
    Style expand;
    expand.set(Expand{true, true});
    expand.set(Width{50});
    expanded.setStyle(expand);
    EXPECT_EQ(prop(expanded, LV_STYLE_WIDTH), 50);
    EXPECT_EQ(prop(expanded, LV_STYLE_HEIGHT), FULL);
    EXPECT_EQ(prop(expanded, LV_STYLE_FLEX_GROW), 0) << "the width resets growth under a row";

    Style border;
    // The opacity becomes 0.5 * 255 = 127.5, cut to 127.
    border.set(Border{3, Color{255, 0, 0, 0.5f}});
    border.set(BorderWidth{2});
    border.set(BorderSides{{BorderSide::TOP, BorderSide::LEFT}});
    border.set(RoundedCorner{6});
    border.set(Scrollable::NO_SCROLL);
    border.set(FlexGap{4, 9});
    border.set(FlexAlign{LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_START});
    row.setStyle(border);
    EXPECT_EQ(prop(row, LV_STYLE_BORDER_WIDTH), 2);
    EXPECT_EQ(prop(row, LV_STYLE_BORDER_OPA), 127);
    EXPECT_EQ(prop(row, LV_STYLE_BORDER_SIDE), LV_BORDER_SIDE_TOP | LV_BORDER_SIDE_LEFT);
    EXPECT_EQ(prop(row, LV_STYLE_RADIUS), 6);
    EXPECT_EQ(prop(row, LV_STYLE_PAD_ROW), 4);
    EXPECT_EQ(prop(row, LV_STYLE_PAD_COLUMN), 9);
    EXPECT_EQ(prop(row, LV_STYLE_FLEX_MAIN_PLACE), LV_FLEX_ALIGN_CENTER);
    EXPECT_EQ(prop(row, LV_STYLE_FLEX_CROSS_PLACE), LV_FLEX_ALIGN_END);
    EXPECT_FALSE(lv_obj_has_flag(row.get(), LV_OBJ_FLAG_SCROLLABLE));
    Style noSides;
    // An empty side list is a value of its own that turns the border off on all sides, not a
    // property left unset.
    noSides.set(BorderSides{});
    noSides.set(Scrollable::SCROLL);
    row.setStyle(noSides);
    EXPECT_EQ(prop(row, LV_STYLE_BORDER_SIDE), LV_BORDER_SIDE_NONE);
    EXPECT_TRUE(lv_obj_has_flag(row.get(), LV_OBJ_FLAG_SCROLLABLE));
}

// The class is looked up through the style kept under the key "Style", but the result goes to the
// LVGL object alone. A child built afterwards therefore inherits as if the class had not been
// applied.
TEST_F(ComposeTest, ApplyStyleClassChangesTheLookButNotTheStoredStyle) {
    Sheets sheets;
    sheets.cls("selected").properties.get<BackgroundColor>() = BackgroundColor{Color{0, 0, 255, 1.0f}};
    Row row(root());
    row.setStyle(sheets.style());
    row.applyStyleClass("selected");
    EXPECT_EQ(prop(row, LV_STYLE_BG_OPA), 255);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(row.get(), LV_PART_MAIN)), 0xFF0000FFu);
    const Style* stored = row.getData<Style>("Style");
    EXPECT_FALSE(stored->get<BackgroundColor>().has_value());
    EXPECT_EQ(stored->lookupScope.size(), 1u);
    Row child(row);
    EXPECT_EQ(child.getData<Style>("Style")->lookupScope.size(), 1u)
        << "the child starts from the stored style";
}

TEST_F(ComposeTest, ConstructorsResolveClassesAgainstTheParentsScopeThenApplyTheirOwnModifiers) {
    Sheets sheets;
    StyleSheet& tilebar = sheets.cls("tilebar");
    tilebar.properties.get<FlexFlow>() = FlexFlow::VERTICAL;
    tilebar.properties.get<Height>() = Height{48};
    tilebar.properties.get<BackgroundColor>() = BackgroundColor{Color{1, 2, 3, 1.0f}};
    // A width of 20 can reach the cell only through the scope of the bar, since "cell" is nested
    // in tilebar and not in the top sheet.
    tilebar.addNested("cell").properties.get<Width>() = Width{20};
    Row page(root());
    page.setStyle(sheets.style());

    Row bar(page, "tilebar");
    EXPECT_EQ(lv_obj_get_style_flex_flow(bar.get(), LV_PART_MAIN), LV_FLEX_FLOW_ROW)
        << "the row's own flow wins";
    EXPECT_EQ(prop(bar, LV_STYLE_HEIGHT), 48);
    const Style* barStyle = bar.getData<Style>("Style");
    EXPECT_EQ(barStyle->lookupScope.size(), 2u) << "the matched sheet joins the scope";
    Row cell(bar, std::string("cell"));
    EXPECT_EQ(prop(cell, LV_STYLE_WIDTH), 20) << "classes nested in a matched class are visible to children";
    EXPECT_EQ(cell.getData<Style>("Style")->get<Height>(), Height{48})
        << "width, height and font are inherited";
    EXPECT_FALSE(cell.getData<Style>("Style")->get<BackgroundColor>().has_value());

    Fixed fixed(page, "tilebar");
    EXPECT_EQ(lv_obj_get_style_layout(fixed.get(), LV_PART_MAIN), LV_LAYOUT_NONE);

    // A class name that matches nothing is no error.
    Row orphan(root(), "tilebar");
    EXPECT_TRUE(orphan.getData<Style>("Style")->lookupScope.empty()) << "the screen never had a style";
}

// FULL under FIT_CONTENT makes parent and child wait for each other's width. Coming from a sheet,
// such a width is left out and construction goes on.
TEST_F(ComposeTest, ASheetSizeThatWouldLoopIsReportedAndSkippedNotFatal) {
    Sheets sheets;
    sheets.cls("wide").properties.get<Width>() = Width{FULL};
    Row fit(root());
    Style scope = sheets.style();
    scope.set(Width{FIT_CONTENT});
    fit.setStyle(scope);
    // Starts after the parent is styled, so the text and the single newline below belong to the
    // child's construction.
    TestSupport::LogCapture log;
    Row child(fit, "wide");
    EXPECT_EQ(prop(child, LV_STYLE_WIDTH), 0) << "the width stays as construction left it";
    const std::string err = log.err();
    EXPECT_THAT(err,
                testing::HasSubstr(
                    "Error:  Percent/FULL child width under FIT_CONTENT parent width creates a layout loop"));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(StyleTest, InheritAddAndVariablesFollowTheScope) {
    Sheets first;
    first.top.variables["v"] = 1;
    first.cls("big").properties.get<Font>() = Font{30};
    StyleSheet second{"override"};
    second.variables["v"] = "two";
    Style style = first.style();
    style.lookupScope.push_back(&second);
    style.set(Height{10});
    style.set(BackgroundColor{});
    EXPECT_EQ(style.getVariable("v"), "two") << "the sheet that joined later wins";
    try {
        style.getVariable("w");
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "style variable not found: w");
    }
    // inherit begins a new style with the size, the font and the scope of this one and then
    // applies the class, while add also keeps properties such as the background.
    Style child = style.inherit("big");
    EXPECT_EQ(child.get<Font>()->size, 30);
    EXPECT_EQ(child.get<Height>(), Height{10});
    EXPECT_FALSE(child.get<BackgroundColor>().has_value());
    // Two sheets from the style plus the matched "big".
    EXPECT_EQ(child.lookupScope.size(), 3u);
    Style added = style.add("big");
    EXPECT_TRUE(added.get<BackgroundColor>().has_value());
    EXPECT_EQ(added.add("big").lookupScope.size(), 3u) << "no duplicate in the scope";
}

TEST(StyleTest, FontStorageLoadsEachDistinctFontOnce) {
    FontStorage storage(TestSupport::installedFontFile);
    Font font;
    font.size = 20;
    FreeTypeFont* a = storage.get(font);
    EXPECT_EQ(storage.get(font), a);
    // Only the fallback list differs, and that is enough for an entry of its own.
    Font otherFallbacks = font;
    otherFallbacks.fallbackBaseNames = {};
    FreeTypeFont* b = storage.get(otherFallbacks);
    EXPECT_NE(b, a);
    EXPECT_EQ(storage.size(), 2u);
    EXPECT_EQ(a->getFontSize(), 20);
    EXPECT_EQ(a->getStringWidth(""), 0);
    EXPECT_EQ(a->getMaxBottomOffset(""), 0);
    EXPECT_GT(a->getStringWidth("Tile"), 20);
    EXPECT_GE(a->getFontHeight(), 20);
    EXPECT_GT(a->getCapHeightPx(), 10);
    EXPECT_LT(a->getCapHeightPx(), 20);
    EXPECT_GT(a->getMaxBottomOffset("gy"), 20) << "descenders reach below the baseline";
    // A FontAwesome glyph is missing in Inter and measured with the fallback face.
    EXPECT_GT(a->getStringWidth("\uf001"), 0);
    EXPECT_NE(a->findFaceForChar(U'\uf001'), a->findFaceForChar(U'A'));
    // The empty resolver does no harm until a font is asked for, when calling it throws.
    FontStorage empty(nullptr);
    EXPECT_THROW(empty.get(font), std::bad_function_call);
}

TEST(StyleTest, ColoursWriteAsEightUpperCaseHexDigits) {
    EXPECT_EQ(colorToJsonText(Color{255, 0, 16, 1.0f}), "FF0010FF");
    // The JSON form adds the "#", and an opacity of 128 / 255 comes back as 80.
    nlohmann::json json = Color{0, 255, 0, 128.0f / 255.0f};
    EXPECT_EQ(json, "#00FF0080");
}
