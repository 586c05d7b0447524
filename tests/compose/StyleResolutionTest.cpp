/*
 * Pins down how class names become style properties. applyStyleClasses looks the names up in the
 * sheets of lookupScope, merges what it finds into the style and adds the found sheets to the
 * scope, so that later calls can see what is nested in them. childStyle then hands a part of the
 * result to a child. Scopes hold plain pointers, so the sheets must outlive the styles that refer
 * to them.
 */
#include <compose/style/Style.h>
#include <compose/style/StyleSheet.h>

#include <gmock/gmock.h>

using namespace Compose;

namespace {

Color grey(uint8_t level) {
    return Color{level, level, level, 1.0f};
}

}  // namespace

TEST(StyleResolutionTest, ClassesMergeIntoTheStyleAndJoinItsScopeOnce) {
    StyleSheet top{"root"};
    StyleSheet& button = top.addNested("button");
    button.properties.get<BackgroundColor>() = BackgroundColor{grey(10)};
    button.addNested("label").properties.get<Width>() = Width{30};
    top.addNested("label").properties.get<Height>() = Height{5};
    Style style;
    style.lookupScope.push_back(&top);

    Detail::applyStyleClasses(style, "button");
    EXPECT_EQ(style.lookupScope, (std::vector<const StyleSheet*>{&top, &button}));
    style.set(BackgroundColor{grey(99)});
    Detail::applyStyleClasses(style, "button");
    EXPECT_EQ(style.get<BackgroundColor>()->color, grey(10)) << "applied again, merged again";
    EXPECT_EQ(style.lookupScope.size(), 2u) << "without a duplicate";
    Detail::applyStyleClasses(style, "nothing");
    EXPECT_EQ(style.lookupScope.size(), 2u);

    // The scope now holds top and button, and each has a label of its own: button's gives the
    // width and top's the height.
    Detail::applyStyleClasses(style, "label");
    EXPECT_EQ(style.get<Width>(), Width{30}) << "nested in a class applied before: visible";
    EXPECT_EQ(style.get<Height>(), Height{5});

    Style once;
    once.lookupScope.push_back(&top);
    Detail::applyStyleClasses(once, "button", "label");
    EXPECT_FALSE(once.get<Width>().has_value()) << "nested in a class of the same call: not yet visible";
    EXPECT_EQ(once.get<Height>(), Height{5});
}

TEST(StyleResolutionTest, TheLaterScopeSheetWinsAndAChildKeepsSizeFontAndScope) {
    StyleSheet first{"a"}, second{"b"};
    first.addNested("big").properties.get<BackgroundColor>() = BackgroundColor{grey(1)};
    first.addNested("big").properties.get<Height>() = Height{7};
    second.addNested("big").properties.get<BackgroundColor>() = BackgroundColor{grey(2)};
    Style parent;
    parent.lookupScope = {&first, &second};
    Detail::applyStyleClasses(parent, "big");
    EXPECT_EQ(parent.get<BackgroundColor>()->color, grey(2));
    EXPECT_EQ(parent.get<Height>(), Height{7}) << "merged from both";
    // The two sheets from the start plus three named big: the second addNested on first made a
    // sheet of its own instead of returning the earlier one.
    EXPECT_EQ(parent.lookupScope.size(), 5u);

    parent.set(Width{100});
    parent.set(Font{20});
    parent.set(Padding{1, 1, 1, 1});
    // The height came from a class and the width was set directly, yet both pass to the child
    // alike.
    const Style child = Style::childStyle(parent);
    EXPECT_EQ(child.get<Width>(), Width{100});
    EXPECT_EQ(child.get<Height>(), Height{7});
    EXPECT_EQ(child.get<Font>()->size, 20);
    EXPECT_FALSE(child.get<BackgroundColor>().has_value());
    EXPECT_FALSE(child.get<Padding>().has_value());
    EXPECT_EQ(child.lookupScope, parent.lookupScope);
}
