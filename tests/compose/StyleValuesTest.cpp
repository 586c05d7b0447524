/*
 * Checks the JSON conversions of the style property types in both directions and the texts of the
 * errors for refused values. Single values go through three helpers: read parses into a fresh
 * property, written serialises one, and readError turns an exception into its text. Reading and
 * writing are not exact mirrors, since short inputs may be written back in a longer normal form.
 * The last test covers Style::dump, which puts the properties of a whole style into one object.
 */
#include <compose/style/StyleValues.h>

#include <gmock/gmock.h>

#include <string>

using namespace Compose;
using nlohmann::json;

namespace {

template <typename P>
P read(const json& value) {
    // Starts from the defaults of P, so a member that the reader does not write still has a
    // defined value.
    P property{};
    from_json(value, property);
    return property;
}

template <typename P>
json written(const P& value) {
    json out;
    to_json(out, value);
    return out;
}

// The text of the error a reader throws, or "" when it reads.
template <typename P>
std::string readError(const json& value) {
    // Catches the readers' own errors as well as those of nlohmann::json, which also derive from
    // std::exception.
    try {
        read<P>(value);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

}  // namespace

TEST(StyleValuesTest, ReadersAcceptTheDocumentedForms) {
    EXPECT_EQ(read<Font>(14), Font{}) << "a font that is no object is the default font";
    // An unknown weight such as "Thin" silently reads as Regular, while an unknown TextAlign or
    // FlexFlow name throws. The keys left out keep their defaults.
    Font sized = read<Font>(json{{"size", 20}, {"weight", "Thin"}});
    EXPECT_EQ(sized.size, 20);
    EXPECT_EQ(sized.weight, FontWeight::Regular);
    EXPECT_EQ(sized.baseName, "AlteHaas");
    EXPECT_EQ(sized.fallbackBaseNames, std::vector<std::string>{"FontAwesome"});
    EXPECT_EQ(read<Font>(json{{"weight", "SemiBold"}}).weight, FontWeight::SemiBold);

    EXPECT_EQ(read<FlexAlign>("START_END"),
              (FlexAlign{LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_END}));
    EXPECT_EQ(read<TextAlign>("TAIL"), TextAlign(255));
    EXPECT_EQ(read<Margin>(4), (Margin{4, 4, 4, 4}));
    EXPECT_EQ(read<Margin>(json::array({1, 2, 3, 4})), (Margin{1, 2, 3, 4}));
    // The JSON order is top, bottom, left, right for both types, so 1, 2, 3, 4 lands in Padding as
    // 3, 4, 1, 2.
    EXPECT_EQ(read<Padding>(json::array({1, 2, 3, 4})), (Padding{3, 4, 1, 2}))
        << "stored left, right, top, bottom";
    // A missing column reads as 0, while a bare number fills both gaps.
    EXPECT_EQ(read<FlexGap>(json{{"row", 6}}), (FlexGap{6, 0}));
    EXPECT_EQ(read<FlexGap>(7), (FlexGap{7, 7}));
    EXPECT_EQ(read<Width>("FULL").value, FULL);
    EXPECT_EQ(read<Height>("FIT_CONTENT").value, FIT_CONTENT);
    EXPECT_EQ(read<Width>(120).value, 120);
    EXPECT_EQ(read<MarginTop>(2.9).value, 2) << "floats truncate toward zero";
    // The clamp matters because converting a float beyond the range to an integer is undefined in
    // C++.
    EXPECT_EQ(read<MarginTop>(1e30).value, INT32_MAX) << "floats beyond the range clamp";
    EXPECT_EQ(read<PositionX>(true).value, 1);
    EXPECT_EQ(read<Scrollable>(true), Scrollable::SCROLL);
    EXPECT_EQ(read<Scrollable>("NO_SCROLL"), Scrollable::NO_SCROLL);
    // A single name makes a list of one, null makes an empty list, and duplicates are kept.
    EXPECT_EQ(read<BorderSides>("TOP").sides, std::vector<BorderSide>{BorderSide::TOP});
    EXPECT_TRUE(read<BorderSides>(nullptr).sides.empty());
    EXPECT_EQ(read<BorderSides>(json::array({"TOP", "TOP"})).sides.size(), 2u);
    // The members are vertical, then horizontal.
    EXPECT_EQ(read<Expand>("HORIZONTAL"), (Expand{false, true}));
    Color green = read<Color>("#00FF0080");
    EXPECT_EQ(green.green, 255);
    EXPECT_FLOAT_EQ(green.opacity, 128 / 255.0f);
}

TEST(StyleValuesTest, WritersGiveTheDocumentedForms) {
    EXPECT_EQ(written(read<BackgroundColor>("00FF0080")), "#00FF0080");
    // Six digits mean full opacity, which the writer spells out as FF.
    EXPECT_EQ(written(read<PrimaryColor>("00FF00")), "#00FF00FF");
    EXPECT_EQ(written(read<Padding>(json::array({1, 2, 3, 4}))).dump(), "[1,2,3,4]");
    EXPECT_EQ(written(read<Margin>(json::array({1, 2, 3, 4}))).dump(), "[1,2,3,4]");
    // This combination has no short name, so it is written as an object of LVGL's numbers, START
    // being 0 and END 1.
    EXPECT_EQ(written(FlexAlign{LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_END}).dump(),
              R"({"cross":1,"main":0,"track_cross":1})");
    EXPECT_EQ(written(read<FlexAlign>("CENTER_END")), "CENTER_END");
    // TAIL is written as its number, although the reader takes the name.
    EXPECT_EQ(written(TextAlign::TAIL), 255);
    EXPECT_EQ(written(TextAlign::RIGHT), "RIGHT");
    EXPECT_EQ(written(Width{FULL}), "FULL");
    EXPECT_EQ(written(Height{FIT_CONTENT}), "FIT_CONTENT");
    EXPECT_EQ(written(Scrollable::SCROLL), "SCROLL");
    // BorderSide(9) is no known side and drops out without an error.
    EXPECT_EQ(written(BorderSides{{BorderSide::LEFT, BorderSide(9)}}).dump(), R"(["LEFT"])");
    EXPECT_EQ(written(Font{}).dump(),
              R"({"baseName":"AlteHaas","fallbackBaseNames":["FontAwesome"],"size":12,"weight":"Regular"})");
    EXPECT_EQ(written(Border{2, Color{1, 2, 3, 1.0f}}).dump(), R"({"color":"#010203FF","width":2})");
    EXPECT_EQ(written(FlexFlow::VERTICAL_WRAP), "VERTICAL_WRAP");

    json object = json::object();
    // The last argument decides about an unset property: true skips it, false writes null.
    addProperty(object, "width", std::optional<Width>{}, true);
    EXPECT_EQ(object.dump(), "{}");
    addProperty(object, "width", std::optional<Width>{}, false);
    EXPECT_EQ(object.dump(), R"({"width":null})");
}

TEST(StyleValuesTest, ReadersRejectBadValuesWithTheirTexts) {
    EXPECT_EQ(readError<Width>("50%"), "invalid Width string: 50%");
    EXPECT_EQ(readError<Height>("big"), "invalid Height string: big");
    // Margin refuses a float, although the single side MarginTop takes 2.9.
    EXPECT_EQ(readError<Margin>(4.5), "Margin must be int or [top, bottom, left, right]");
    EXPECT_EQ(readError<Margin>(json::array({1, 2, 3})), "Margin must be int or [top, bottom, left, right]");
    EXPECT_EQ(readError<Padding>("4"), "Padding must be int or [top, bottom, left, right]");
    EXPECT_EQ(readError<Color>("#FFF"), "Invalid hex string length");
    // Border has no text of its own: a missing key or a wrong type surfaces as an error of
    // nlohmann::json, so only the telling part is matched.
    EXPECT_THAT(readError<Border>(json{{"width", 1}}), testing::HasSubstr("'color'"));
    EXPECT_THAT(readError<Border>(3), testing::HasSubstr("cannot use at() with number"));
    EXPECT_THAT(readError<Scrollable>(1), testing::HasSubstr("type must be string, but is number"));
    EXPECT_EQ(readError<FlexGap>("4"), "FlexGap must be int or { row, column }");
    EXPECT_EQ(readError<TextAlign>("MIDDLE"), "invalid TextAlign: MIDDLE");
    EXPECT_EQ(readError<VerticalAlign>("MIDDLE"), "invalid VerticalAlign: MIDDLE");
    EXPECT_EQ(readError<FlexAlign>("SPACE_AROUND"), "invalid FlexAlign: SPACE_AROUND");
    EXPECT_EQ(readError<FlexFlow>("ROW"), "invalid FlexFlow: ROW");
    EXPECT_EQ(readError<Expand>("ALL"), "invalid Expand: ALL");
    // One bad name rejects the whole list.
    EXPECT_EQ(readError<BorderSides>(json::array({"TOP", "MIDDLE"})), "invalid BorderSide: MIDDLE");
    EXPECT_EQ(readError<Scrollable>("YES"), "invalid Scrollable value: YES");
}

TEST(StyleValuesTest, DumpListsThePropertiesInNameOrder) {
    Style empty;
    EXPECT_EQ(empty.dump(true), "{}");
    // With false the unset properties appear as null, so a property added to the dump changes this
    // text.
    EXPECT_EQ(empty.dump(false),
              R"({"background-color":null,"border":null,"border-color":null,"border-sides":null,)"
              R"("border-width":null,"expand":null,"flex-align":null,"flex-flow":null,"flex-gap":null,)"
              R"("font":null,"height":null,"margin":null,"margin-bottom":null,"margin-left":null,)"
              R"("margin-right":null,"margin-top":null,"padding":null,"primary-color":null,)"
              R"("rounded-corner":null,"scrollable":null,"text-align":null,"vertical-align":null,)"
              R"("width":null,"x":null,"y":null})");
    Style style;
    style.set(Width{FULL});
    style.set(TextAlign::TAIL);
    EXPECT_EQ(style.dump(true), R"({"text-align":255,"width":"FULL"})");
}
