/*
 * Builds small LVGL object trees, changes their styles, states or parents, and reads the resolved
 * values back to pin down which source wins. Precedence, class defaults, inheritance, shared
 * styles and the theme callback each get a test. Reads of style values follow a change directly,
 * while tests of positions and laid-out sizes run a layout or a pass first. Objects hold added
 * styles by pointer, so a style has to outlive its users or be detached before it is reset. The
 * last test runs a table of changes, each against a fresh scene, and compares two reads before and
 * after.
 */
#include "Fixture.h"

#include <functional>

namespace {

// Resolves for the state the object is in at the moment of the call, so the same call gives
// another answer once a state is added or removed.
int32_t bgOpa(lv_obj_t* o) {
    return lv_obj_get_style_bg_opa(o, LV_PART_MAIN);
}

TEST_F(LvglTest, StylePrecedenceLocalThenLaterAddedThenDefault) {
    lv_style_t first, second, pressed;
    lv_style_init(&first);
    lv_style_init(&second);
    lv_style_init(&pressed);
    lv_style_set_bg_opa(&first, 10);
    lv_style_set_radius(&first, 3);
    lv_style_set_bg_opa(&second, 20);
    lv_style_set_bg_opa(&pressed, 30);

    lv_obj_t* o = lv_obj_create(screen);
    EXPECT_EQ(bgOpa(o), 0);  // LVGL's bare default: transparent
    EXPECT_EQ(lv_obj_get_style_border_side(o, LV_PART_MAIN), LV_BORDER_SIDE_FULL);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(o, LV_PART_MAIN)), 0xFF000000u);

    // The pressed style goes in first, so its win further down cannot come from the order of
    // adding: only the state match explains it.
    lv_obj_add_style(o, &pressed, LV_STATE_PRESSED);
    lv_obj_add_style(o, &first, 0);
    EXPECT_EQ(bgOpa(o), 10);
    lv_obj_add_style(o, &second, 0);
    EXPECT_EQ(bgOpa(o), 20);                                 // later added wins
    EXPECT_EQ(lv_obj_get_style_radius(o, LV_PART_MAIN), 3);  // still from the earlier one
    lv_obj_add_state(o, LV_STATE_PRESSED);
    EXPECT_EQ(bgOpa(o), 30);  // the state match beats the later default-state styles
    // This 40 stays hidden while the object is pressed and shows only after the state is removed,
    // when it beats the added 20.
    lv_obj_set_style_bg_opa(o, 40, 0);
    EXPECT_EQ(bgOpa(o), 30);  // a local default-state value does not beat a pressed style
    // Three sources now compete for the pressed object: added 30, local 40 for the default state
    // and local 50 for pressed. State is weighed first, which drops the 40, then local beats
    // added.
    lv_obj_set_style_bg_opa(o, 50, LV_STATE_PRESSED);
    EXPECT_EQ(bgOpa(o), 50);  // local beats added at the same state
    lv_obj_remove_state(o, LV_STATE_PRESSED);
    EXPECT_EQ(bgOpa(o), 40);

    // Parts are separate; LV_STATE_ANY matches every state.
    lv_obj_set_style_bg_opa(o, 60, LV_PART_ITEMS | LV_STATE_ANY);
    // The checked state has no style of its own. The items part still finds 60 through the
    // any-state selector, and the main part keeps 40, because a value for one part says nothing
    // about another.
    lv_obj_add_state(o, LV_STATE_CHECKED);
    EXPECT_EQ(lv_obj_get_style_bg_opa(o, LV_PART_ITEMS), 60);
    EXPECT_EQ(bgOpa(o), 40);

    // Drops added and local styles alike: the local 40, the added 20 and the radius 3 all go, and
    // the defaults show again.
    lv_obj_remove_style_all(o);
    EXPECT_EQ(bgOpa(o), 0);
    EXPECT_EQ(lv_obj_get_style_radius(o, LV_PART_MAIN), 0);
    EXPECT_EQ(lv_obj_get_style_prop(o, LV_PART_MAIN, LV_STYLE_WIDTH).num, 100);  // back to the class size
    // The object has let go of these stack variables above, so freeing their properties and
    // leaving the scope strands no pointer in it.
    lv_style_reset(&first);
    lv_style_reset(&second);
    lv_style_reset(&pressed);
}

TEST_F(LvglTest, ResolvedLayoutPropertiesAndClassDefaults) {
    lv_obj_t* o = lv_obj_create(screen);
    // A flow has a default even though no layout is active, so reading ROW here does not mean that
    // the object arranges its children.
    EXPECT_EQ(lv_obj_get_style_prop(o, LV_PART_MAIN, LV_STYLE_FLEX_FLOW).num, LV_FLEX_FLOW_ROW);
    EXPECT_EQ(lv_obj_get_style_layout(o, LV_PART_MAIN), LV_LAYOUT_NONE);
    // One call sets two properties: the flow itself and the flex layout, without which the flow
    // would have no effect.
    lv_obj_set_flex_flow(o, LV_FLEX_FLOW_COLUMN);
    EXPECT_EQ(lv_obj_get_style_prop(o, LV_PART_MAIN, LV_STYLE_FLEX_FLOW).num, LV_FLEX_FLOW_COLUMN);
    EXPECT_EQ(lv_obj_get_style_prop(o, LV_PART_MAIN, LV_STYLE_LAYOUT).num, LV_LAYOUT_FLEX);
    // The property read gives back the stored marker for content size, not a width in pixels. The
    // height is left alone and keeps the class default of 100.
    lv_obj_set_width(o, LV_SIZE_CONTENT);
    EXPECT_EQ(lv_obj_get_style_prop(o, LV_PART_MAIN, LV_STYLE_WIDTH).num, LV_SIZE_CONTENT);
    EXPECT_EQ(lv_obj_get_style_height(o, LV_PART_MAIN), 100);
    // A button brings class defaults of its own, content width and no scrolling, on top of the
    // base object's.
    lv_obj_t* b = lv_button_create(screen);
    EXPECT_EQ(lv_obj_get_style_width(b, LV_PART_MAIN), LV_SIZE_CONTENT);
    EXPECT_FALSE(lv_obj_has_flag(b, LV_OBJ_FLAG_SCROLLABLE));
    // The class check follows the chain of base classes, so a button also counts as a plain
    // object.
    EXPECT_TRUE(lv_obj_has_class(b, &lv_obj_class));
    // Plain objects start clickable, scrollable, press-locked and click-focusable.
    for (auto f : {LV_OBJ_FLAG_CLICKABLE, LV_OBJ_FLAG_SCROLLABLE, LV_OBJ_FLAG_PRESS_LOCK,
                   LV_OBJ_FLAG_CLICK_FOCUSABLE}) {
        EXPECT_TRUE(lv_obj_has_flag(o, f));
    }
    EXPECT_FALSE(lv_obj_has_flag(o, LV_OBJ_FLAG_EVENT_BUBBLE));
}

TEST_F(LvglTest, TextPropertiesInheritFromTheParent) {
    lv_obj_t* parent = lv_obj_create(screen);
    lv_obj_t* child = lv_obj_create(parent);
    // Both colours are set on the parent alone. The text colour reaches the child by inheritance;
    // the background colour does not, and the child reads the white default.
    lv_obj_set_style_text_color(parent, lv_color_hex(0xB9B9B9), 0);
    lv_obj_set_style_bg_color(parent, lv_color_hex(0x123456), 0);
    // The conversion puts full alpha in the top byte, so 0xB9B9B9 comes back as 0xFFB9B9B9.
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(child, LV_PART_MAIN)), 0xFFB9B9B9u);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(child, LV_PART_MAIN)), 0xFFFFFFFFu);  // not inherited
    // The child's own value counts only while it is pressed; from then on it beats the one
    // inherited from the parent.
    lv_obj_set_style_text_color(child, lv_color_hex(0xFFFFFF), LV_STATE_PRESSED);
    lv_obj_add_state(child, LV_STATE_PRESSED);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(child, LV_PART_MAIN)), 0xFFFFFFFFu);
}

TEST_F(LvglTest, SharedStyleChangesReachEveryUser) {
    static lv_style_t shared;
    lv_style_init(&shared);
    lv_style_set_pad_left(&shared, 0);
    // A flex row places its first child at the left padding, which makes the child's x1 a direct
    // reading of the shared value: 0 now, 7 after the change.
    lv_obj_t* row = box(screen, 100, 20);
    lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
    lv_obj_add_style(row, &shared, 0);
    lv_obj_t* k = box(row, 10, 10);
    lv_obj_update_layout(screen);
    EXPECT_EQ(coords(k).x1, 0);
    lv_style_set_pad_left(&shared, 7);
    // Writing to a style does not tell the objects using it. The report marks them as changed, so
    // that the next layout run moves the child.
    lv_obj_report_style_change(&shared);
    lv_obj_update_layout(screen);
    EXPECT_EQ(coords(k).x1, 7);
    // The row still points to the style, so it is deleted before the style's properties are freed.
    lv_obj_delete(row);
    lv_style_reset(&shared);
}

// What the theme callback needs on each call: a counter to prove that it ran, and the style it
// hands to every object.
struct ThemeCtx {
    int applied = 0;
    lv_style_t scrollbar;
};

TEST_F(LvglTest, ThemeApplyRunsForEveryNewObject) {
    // The theme callback is a plain function pointer and cannot capture, so it reaches the context
    // through static storage. That storage outlives the test, hence the counter set back to 0.
    static ThemeCtx ctx;
    ctx.applied = 0;
    lv_style_init(&ctx.scrollbar);
    lv_style_set_width(&ctx.scrollbar, 5);
    lv_style_set_bg_color(&ctx.scrollbar, lv_palette_darken(LV_PALETTE_GREY, 2));
    static lv_theme_t theme{};
    // Called while an object is being created, so the style is already in place when the create
    // function returns.
    theme.apply_cb = [](lv_theme_t*, lv_obj_t* obj) {
        ++ctx.applied;
        lv_obj_add_style(obj, &ctx.scrollbar, LV_PART_SCROLLBAR);
    };
    // Set before the three objects are made: the theme acts on new objects, and those that exist
    // already do not add to the count.
    lv_display_set_theme(disp, &theme);
    lv_obj_t* o = lv_obj_create(screen);
    lv_obj_t* b = lv_button_create(o);
    lv_obj_t* top = lv_obj_create(lv_layer_top());
    // One call per object, not per class in its chain: the button counts once although it derives
    // from the plain object. An object on the top layer counts too, as it belongs to the same
    // display.
    EXPECT_EQ(ctx.applied, 3);
    for (lv_obj_t* x : {o, b, top}) {
        EXPECT_EQ(lv_obj_get_style_width(x, LV_PART_SCROLLBAR), 5);
        EXPECT_EQ(lv_obj_get_style_bg_opa(x, LV_PART_MAIN), 0);  // nothing else changed
    }
    lv_style_reset(&ctx.scrollbar);
}

}  // namespace

namespace {

TEST_F(LvglTest, StateStylesThatChangeSizesRelayout) {
    lv_obj_t* o = box(screen, 40, 40);
    // Stored for the pressed state alone, so the first pass still lays the object out 40 wide.
    lv_obj_set_style_width(o, 60, LV_STATE_PRESSED);
    LvTest::pump();
    EXPECT_EQ(lv_obj_get_width(o), 40);
    // The width getter returns the laid-out size, not the style value, so a pass has to run after
    // each state change before 60, and later 40, can be read.
    lv_obj_add_state(o, LV_STATE_PRESSED);
    LvTest::pump();
    EXPECT_EQ(lv_obj_get_width(o), 60);
    lv_obj_remove_state(o, LV_STATE_PRESSED);
    LvTest::pump();
    EXPECT_EQ(lv_obj_get_width(o), 40);
}

// Values are resolved once per object and kept: every change that can alter them must show at the
// next read, on the object itself and on descendants that inherit from it. Each case reads first,
// so a stale kept value would be returned.
struct StaleScene {
    lv_style_t sheet;    // shared by both parents, like a style sheet rule
    lv_style_t pressed;  // shared, pressed state only
    lv_obj_t* left;
    lv_obj_t* right;
    lv_obj_t* child;  // under left
    lv_obj_t* leaf;   // under child; inherits the text colour

    // Child takes opacity 10 and text 0x111111 from the sheet, and the leaf has no style, so it
    // inherits the text from child. Right carries 0x222222, which tells a leaf moved there from
    // one still under left.
    explicit StaleScene(lv_obj_t* screen) {
        lv_style_init(&sheet);
        lv_style_set_bg_opa(&sheet, 10);
        lv_style_set_text_color(&sheet, lv_color_hex(0x111111));
        lv_style_init(&pressed);
        lv_style_set_bg_opa(&pressed, 30);
        lv_style_set_text_color(&pressed, lv_color_hex(0x333333));
        left = lv_obj_create(screen);
        right = lv_obj_create(screen);
        lv_obj_set_style_text_color(right, lv_color_hex(0x222222), 0);
        child = lv_obj_create(left);
        leaf = lv_obj_create(child);
        // Left gets the same styles as child. When child loses its sheet, the leaf therefore still
        // finds 0x111111 one level further up, while child's opacity, which is not inherited,
        // falls to 0.
        for (lv_obj_t* o : {left, child}) {
            lv_obj_add_style(o, &sheet, 0);
            lv_obj_add_style(o, &pressed, LV_STATE_PRESSED);
        }
    }
    ~StaleScene() {
        // The objects point to styles stored in this struct, so they go first. Cleaning the whole
        // screen also removes objects that a case created itself.
        lv_obj_clean(lv_screen_active());
        lv_style_reset(&sheet);
        lv_style_reset(&pressed);
    }
    int32_t childOpa() const { return lv_obj_get_style_bg_opa(child, LV_PART_MAIN); }
    uint32_t leafText() const {
        // The alpha byte is masked off, so that the cases can state plain 0xRRGGBB values.
        return lv_color_to_u32(lv_obj_get_style_text_color(leaf, LV_PART_MAIN)) & 0xFFFFFF;
    }
};

TEST_F(LvglTest, KeptStyleValuesFollowEveryChange) {
    // The two numbers are the values expected after the change; the ones before it are the same
    // for every case.
    struct Case {
        const char* what;
        std::function<void(StaleScene&)> change;
        int32_t childOpa;
        uint32_t leafText;
    };
    const Case cases[] = {
        {"nothing", [](StaleScene&) {}, 10, 0x111111},
        {"shared style value changed, unreported",
         [](StaleScene& s) {
             // No report follows, so the next read itself has to notice that the style's content
             // differs.
             lv_style_set_bg_opa(&s.sheet, 11);
             lv_style_set_text_color(&s.sheet, lv_color_hex(0x444444));
         },
         11, 0x444444},
        {"shared style value changed, reported",
         [](StaleScene& s) {
             lv_style_set_bg_opa(&s.sheet, 12);
             lv_obj_report_style_change(&s.sheet);
         },
         12, 0x111111},
        {"shared style property removed",
         [](StaleScene& s) {
             // Left uses the same sheet, so the leaf finds no text colour on the way up either and
             // ends at the default black.
             lv_style_remove_prop(&s.sheet, LV_STYLE_BG_OPA);
             lv_style_remove_prop(&s.sheet, LV_STYLE_TEXT_COLOR);
         },
         0, 0x000000},
        {"shared style reset", [](StaleScene& s) { lv_style_reset(&s.sheet); }, 0, 0x000000},
        {"style removed from the child", [](StaleScene& s) { lv_obj_remove_style(s.child, &s.sheet, 0); }, 0,
         0x111111},
        {"style added to the child",
         [](StaleScene& s) {
             // Static, because child keeps a pointer to it until the scene is destroyed, long
             // after this lambda has returned.
             static lv_style_t extra;
             lv_style_init(&extra);
             lv_style_set_bg_opa(&extra, 13);
             lv_style_set_text_color(&extra, lv_color_hex(0x555555));
             lv_obj_add_style(s.child, &extra, 0);
         },
         13, 0x555555},
        {"all styles removed from the child", [](StaleScene& s) { lv_obj_remove_style_all(s.child); }, 0,
         0x111111},
        {"local values set",
         [](StaleScene& s) {
             // The colour goes to left, but child's own sheet lies between left and the leaf: the
             // leaf must keep 0x111111.
             lv_obj_set_style_bg_opa(s.child, 14, 0);
             lv_obj_set_style_text_color(s.left, lv_color_hex(0x666666), 0);
         },
         14, 0x111111},
        {"local value on the leaf's parent",
         [](StaleScene& s) { lv_obj_set_style_text_color(s.child, lv_color_hex(0x777777), 0); }, 10,
         0x777777},
        {"local value removed",
         [](StaleScene& s) {
             lv_obj_set_style_text_color(s.child, lv_color_hex(0x777777), 0);
             // Reading here makes the leaf take up 0x777777, so the removal below has a kept value
             // to replace. Without it the final read could pass by luck.
             lv_obj_get_style_text_color(s.leaf, LV_PART_MAIN);
             lv_obj_remove_local_style_prop(s.child, LV_STYLE_TEXT_COLOR, 0);
         },
         10, 0x111111},
        {"state added to the child", [](StaleScene& s) { lv_obj_add_state(s.child, LV_STATE_PRESSED); }, 30,
         0x333333},
        {"state added and removed",
         [](StaleScene& s) {
             lv_obj_add_state(s.child, LV_STATE_PRESSED);
             // Lets the leaf take up the pressed 0x333333 before the state goes away again.
             lv_obj_get_style_text_color(s.leaf, LV_PART_MAIN);
             lv_obj_remove_state(s.child, LV_STATE_PRESSED);
         },
         10, 0x111111},
        {"leaf moved to the other parent", [](StaleScene& s) { lv_obj_set_parent(s.leaf, s.right); }, 10,
         0x222222},
        {"leaf swapped with the other parent's child",
         [](StaleScene& s) { lv_obj_swap(s.leaf, lv_obj_create(s.right)); }, 10, 0x222222},
        {"styled child deleted, a bare one in its place",
         [](StaleScene& s) {
             // Deleting child takes the leaf with it, so both pointers are replaced before the
             // scene is read again. The new pair has no styles: opacity 0, and text from right.
             lv_obj_delete(s.child);
             s.child = lv_obj_create(s.right);
             s.leaf = lv_obj_create(s.child);
         },
         0, 0x222222},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built and torn down once per case, so no change reaches the next one.
        StaleScene s(screen);
        EXPECT_EQ(s.childOpa(), 10);
        EXPECT_EQ(s.leafText(), 0x111111u);
        c.change(s);
        EXPECT_EQ(s.childOpa(), c.childOpa);
        EXPECT_EQ(s.leafText(), c.leafText);
    }
}

}  // namespace
