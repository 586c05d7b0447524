/*
 * Checks the way from style files to StyleSheet objects: reading JSON or YAML, converting scalars,
 * merging files, resolving @ assignments and setting derived classes beside their class. Each case
 * writes small files into a temporary directory, loads them and looks at the resulting sheets, the
 * captured error output or both. Two kinds of failure are told apart: an empty name costs one line
 * and that entry alone, while a fatal one gives a single line and no sheets. The last test damages
 * shipped sheets at random and asks only that loading and using them survives.
 */
#include "support/BadFiles.h"
#include "support/LogCapture.h"
#include "support/SourceDir.h"
#include "support/TempDir.h"

#include <compose/style/StyleSheetLoader.h>
#include <compose/style/StyleValues.h>
#include <tools/DocumentFile.h>

#include <gmock/gmock.h>

#include <fstream>
#include <random>

using namespace Compose;
using nlohmann::ordered_json;
using TestSupport::LogCapture;
using TestSupport::TempDir;

namespace {

class StyleSheetLoaderTest : public ::testing::Test {
protected:
    // The temporary stream closes with its statement, so the file is complete when the path is
    // returned. A file of the same name is overwritten, as happens in each round of the mutation
    // test.
    std::filesystem::path write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    }
    StyleSheets load(const std::vector<std::filesystem::path>& files) {
        return loadStyleSheetsFromFiles(files);
    }

    // Lists the top level alone, in load order. Nested sheets are reached through
    // StyleSheet::nested.
    static std::vector<std::string> names(const StyleSheets& sheets) {
        std::vector<std::string> result;
        for (const auto& sheet : sheets) {
            result.push_back(sheet->name);
        }
        return result;
    }

    TempDir dir;
    // Output gathers over several loads, so a check of the exact text after an earlier failure
    // needs clear() first.
    LogCapture log;
};

// Goes round the loader and its error report, so an exception from the conversion reaches the
// test.
ordered_json yaml(const std::string& text) {
    return yamlToJson(YAML::Load(text));
}

}  // namespace

TEST_F(StyleSheetLoaderTest, YamlScalarsConvertByTheirTextAlone) {
    struct Case {
        const char* scalar;
        ordered_json expected;
    };
    // Quotes make no difference: '42' becomes a number just like a bare 42. A leading plus or a
    // hexadecimal prefix leaves the scalar as text. So does a number out of range: 1e400 does not
    // become infinity, and 9223372036854775808, one more than a signed 64-bit integer holds, does
    // not wrap.
    const Case cases[] = {
        {"Yes", true},
        {"ON", true},
        {"TRUE", true},
        {"off", false},
        {"~", nullptr},
        {"Null", nullptr},
        {"-12", -12},
        {"007", 7},
        {"1e3", 1000.0},
        {"2.5", 2.5},
        {"+5", "+5"},
        {"0x10", "0x10"},
        {"1.2.3", "1.2.3"},
        {"inf", "inf"},
        {"y", "y"},
        {"1e400", "1e400"},
        {"9223372036854775808", "9223372036854775808"},
        {"'42'", 42},
        {"\"yes\"", true},
        {"nan(e)", "nan(e)"},
    };
    for (const auto& c : cases) {
        ordered_json value = yaml(std::string("v: ") + c.scalar)["v"];
        EXPECT_EQ(value, c.expected) << c.scalar;
        // The JSON library compares numbers by value across types, so 1000 would equal 1000.0. The
        // type check keeps integers and floating-point numbers apart.
        EXPECT_EQ(value.type(), c.expected.type()) << c.scalar;
    }
    // A list as a mapping key has no counterpart in JSON, whose keys are strings.
    EXPECT_THROW(yaml("? [a]\n: 1"), std::runtime_error);
}

TEST_F(StyleSheetLoaderTest, FilesMergeInListOrder) {
    auto first = write("a.json", R"({"a": {"p": 1, "q": 2, "list": [1, 2]}, "n": null, "b": {}})");
    // The upper-case extension must still select the YAML reader, as this text is not JSON.
    auto second = write("b.YML", "a: {q: 3, z: 4, list: [3]}\nn: {k: 1}\nc: {}\n");
    auto sheets = load({first, second});
    EXPECT_EQ(log.err(), "");
    // Objects merge key by key, but a list is replaced whole: q goes from 2 to 3, z is added and
    // [1, 2] becomes [3]. A null gives way to an object. A key keeps the place where it first
    // appeared, so n stays second and the new c comes last.
    ASSERT_EQ(names(sheets), (std::vector<std::string>{"a", "n", "b", "c"}));
    EXPECT_EQ(nlohmann::json(sheets[0]->variables).dump(), R"({"list":[3],"p":1,"q":3,"z":4})");
    EXPECT_EQ(sheets[1]->variables.at("k"), 1);

    // A number and an object under one key do not merge, unlike the null above, and the whole load
    // fails.
    auto number = write("num.json", R"({"a": 5})");
    EXPECT_TRUE(load({number, first}).empty());
    EXPECT_THAT(log.err(), testing::StartsWith(
                               "StyleSheetJson error in 'root' for key '': Error loading style sheets: "));

    log.clear();
    EXPECT_TRUE(load({}).empty());
    EXPECT_EQ(log.err(), "");
    // Only the last extension counts, and the text does not parse as JSON.
    auto bak = write("c.yaml.bak", "a: {}");
    EXPECT_TRUE(load({bak}).empty()) << "read as JSON";
    auto empty = write("empty.yaml", "");
    EXPECT_TRUE(load({empty}).empty());
}

TEST_F(StyleSheetLoaderTest, FatalFailuresGiveOneLineAndNoSheets) {
    const std::string prefix = "StyleSheetJson error in 'root' for key '': Error loading style sheets: ";
    // Loaded together with each faulty file. The result must still be empty, so one bad file also
    // discards the sheets of a good one.
    auto good = write("good.json", R"({".root": {"width": 4}})");
    struct Case {
        std::filesystem::path file;
        std::string message;
    };
    // The messages are compared as beginnings, which leaves open the details that the JSON library
    // or the number conversion adds at the end.
    const Case cases[] = {
        {write("seq.yaml", "- a\n- b\n"), "Style sheet root must be an object"},
        {write("cycle.json", R"({"x": {"@a": "@b", "@b": "@a"}})"),
         "cyclic value assignment detected for @a"},
        {write("self.json", R"({"x": {"@a": "@a"}})"), "cyclic value assignment detected for @a"},
        {write("empty.json", ""), "[json.exception.parse_error"},
        {dir / "missing.json", "Could not open style sheet file: " + (dir / "missing.json").string()},
        {write("body.json", R"({"x": 3})"), "Style definition for 'x' must be an object"},
        {write("bad.json", R"({"x": {"width": "50%"}})"), "invalid Width string: 50%"},
        {write("sign.json", R"({"x": {"primary-color": "#-1-1-1"}})"), "stoul"},
    };
    for (const auto& c : cases) {
        log.clear();
        EXPECT_TRUE(load({good, c.file}).empty()) << c.message;
        EXPECT_THAT(log.err(), testing::StartsWith(prefix + c.message)) << c.message;
        // Holds the report to one line even where its text comes from the JSON parser.
        const std::string lines = log.err();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    }
}

// Documents that are no file, nest without end or repeat values without end: each fails the load
// with its reason, and none may overflow the stack, hang or take the memory.
TEST_F(StyleSheetLoaderTest, WhatNestsOrRepeatsWithoutEndFailsTheLoadWithItsReason) {
    // Ten copies of the previous assignment, nine times over: a billion values from a few lines.
    std::string repeated = R"({"x": {"@a0": [1, 1, 1, 1, 1, 1, 1, 1, 1, 1])";
    // Each level adds only ten names to the text but multiplies the expansion by ten: 10 values
    // for @a0, 100 for @a1, 1000 for @a2. The limit has to act during the expansion, since the
    // finished result would not fit in memory.
    for (int level = 1; level <= 9; ++level) {
        repeated += ", \"@a" + std::to_string(level) + "\": [";
        for (int i = 0; i < 10; ++i)
            repeated += std::string(i ? ", " : "") + "\"@a" + std::to_string(level - 1) + "\"";
        repeated += "]";
    }
    repeated += "}}";
    // Each assignment names the one before: 70 references deep from a flat class.
    std::string chain = R"({"x": {"@a0": 1)";
    // The JSON itself is only two objects deep. It is following the references that passes the
    // limit of 64.
    for (int level = 1; level <= 70; ++level)
        chain += ", \"@a" + std::to_string(level) + "\": \"@a" + std::to_string(level - 1) + "\"";
    chain += "}}";
    struct Case {
        std::string name;
        std::string text;
        std::string reason;
    };
    const std::string deep = "nested deeper than 64 levels";
    // Depths of 70 and 100 lie a little above the limit, while 40000 and 100000 would threaten the
    // stack if the depth were checked only after the recursion. In the self-alias cases *x names
    // the node that contains it, so a walk without a depth limit would never end. The repeated
    // aliases are shared nodes in YAML but copies in JSON, where a7 alone would hold 10^8 ones.
    const Case cases[] = {
        {"deep.json", TestSupport::nestedJson(40'000), deep},
        {"deep-class.json", TestSupport::nestedJson(70), deep},
        {"deep.yaml", "a: " + std::string(100'000, '[') + std::string(100'000, ']'), deep},
        {"deep-within-the-reader.yaml", "a: " + std::string(100, '[') + std::string(100, ']'), deep},
        {"self-alias.yaml", "a: &x [*x]", deep},
        {"self-alias-class.yaml", ".a: &x\n  .b: *x", deep},
        {"repeated-aliases.yaml",
         "a0: &a0 [1, 1, 1, 1, 1, 1, 1, 1, 1, 1]\n"
         "a1: &a1 [*a0, *a0, *a0, *a0, *a0, *a0, *a0, *a0, *a0, *a0]\n"
         "a2: &a2 [*a1, *a1, *a1, *a1, *a1, *a1, *a1, *a1, *a1, *a1]\n"
         "a3: &a3 [*a2, *a2, *a2, *a2, *a2, *a2, *a2, *a2, *a2, *a2]\n"
         "a4: &a4 [*a3, *a3, *a3, *a3, *a3, *a3, *a3, *a3, *a3, *a3]\n"
         "a5: &a5 [*a4, *a4, *a4, *a4, *a4, *a4, *a4, *a4, *a4, *a4]\n"
         "a6: &a6 [*a5, *a5, *a5, *a5, *a5, *a5, *a5, *a5, *a5, *a5]\n"
         "a7: &a7 [*a6, *a6, *a6, *a6, *a6, *a6, *a6, *a6, *a6, *a6]\n",
         "style sheets hold more than"},
        {"repeated-references.json", repeated, "style sheets hold more than"},
        {"reference-chain.json", chain, deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_TRUE(load({write(c.name, c.text)}).empty());
        const std::string err = log.err();
        EXPECT_THAT(err, testing::HasSubstr(c.reason));
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }

    for (const TestSupport::BadFile kind : TestSupport::c_badFiles) {
        SCOPED_TRACE(TestSupport::nameOf(kind));
        const auto path = dir / (std::string("bad-") + TestSupport::nameOf(kind) + ".json");
        // One byte above the loader's limit is the smallest size that exceeds it.
        TestSupport::makeBadFile(path, kind, Tools::kMaxStyleSheetBytes + 1);
        log.clear();
        EXPECT_TRUE(load({path}).empty());
        EXPECT_THAT(log.err(), testing::HasSubstr(TestSupport::reasonOf(kind)));
    }
}

TEST_F(StyleSheetLoaderTest, EmptyNamesAreReportedAndTheRestLoads) {
    // Empty names stand at the top level, in button and in the nested label. Each report names the
    // class that holds the entry, with 'root' for the top level. Only the nameless entries are
    // dropped: both widths survive, and .page becomes a sheet although it is empty.
    auto file = write("s.yaml", R"(
".": {width: 1}
button:
  "@": 3
  width: 2
  .label: {width: 4, ".": {}}
.page: {}
)");
    auto sheets = load({file});
    EXPECT_EQ(log.err(),
              "StyleSheetJson error in 'root' for key '.': class name cannot be empty\n"
              "StyleSheetJson error in 'button' for key '@': value assignment name cannot be empty\n"
              "StyleSheetJson error in 'label' for key '.': class name cannot be empty\n");
    ASSERT_EQ(names(sheets), (std::vector<std::string>{"button", "page"}));
    EXPECT_EQ(sheets[0]->properties.get<Width>()->value, 2);
    EXPECT_EQ(sheets[0]->nested.at(0)->properties.get<Width>()->value, 4);
}

TEST_F(StyleSheetLoaderTest, AssignmentsResolveLazilyAndStayInTheirClass) {
    // @b is written before the @a it refers to, so primary-color resolves only because the lookup
    // waits until the value is used: @b leads to @a and that to #FF0000.
    auto file = write("s.yaml", R"(
button:
  "@w": 10
  "@b": "@a"
  "@a": "#FF0000"
  primary-color: "@b"
  width: "@w"
  "&.big": {height: "@w", "&.x": {}}
  .label: {width: "@w", "@a": "#00FF00", border-color: "@b"}
  "&.": 1
  "&x": 2
  text: "border @x"
  obj: {"@w": "@w", list: ["@w"]}
  missing: "@nothing"
other:
  margin-left: 3
  var: "@w"
)");
    auto sheets = load({file});
    EXPECT_EQ(log.err(), "");
    // A derived class joins its name to that of the class around it and is listed ahead of it, the
    // deepest first.
    ASSERT_EQ(names(sheets), (std::vector<std::string>{"button-big-x", "button-big", "button", "other"}));
    const StyleSheet& button = *sheets[2];
    EXPECT_EQ(button.variables.at("b"), "@a") << "an assignment's variable sees only earlier ones";
    EXPECT_EQ(button.properties.get<PrimaryColor>()->color, (Color{255, 0, 0, 1.0f}));
    EXPECT_EQ(button.properties.get<Width>()->value, 10);
    EXPECT_EQ(sheets[1]->properties.get<Height>()->value, 10);
    // "&." has no name and "&x" has no dot, so neither is a derived class. Both are kept as
    // ordinary variables, which is why plain numbers are allowed there.
    EXPECT_EQ(button.variables.at("&."), 1);
    EXPECT_EQ(button.variables.at("&x"), 2);
    EXPECT_EQ(button.variables.at("text"), "border @x");
    // Values are resolved inside objects and lists, but keys stay as written: the key @w remains
    // while its value becomes 10.
    EXPECT_EQ(button.variables.at("obj").dump(), R"({"@w":10,"list":[10]})");
    // A reference to an unknown name is no error and stays as text.
    EXPECT_EQ(button.variables.at("missing"), "@nothing");
    EXPECT_EQ(sheets[3]->variables.at("var"), "@w") << "assignments never cross top-level classes";

    ASSERT_EQ(button.nested.size(), 1u);
    const StyleSheet& label = *button.nested[0];
    EXPECT_EQ(label.name, "label");
    EXPECT_EQ(label.properties.get<BorderColor>()->color, (Color{0, 255, 0, 1.0f}))
        << "@b resolves against the nested class's own @a";

    Style style;
    for (const auto& sheet : sheets) {
        style.lookupScope.push_back(sheet.get());
    }
    Style big = style;
    // label is nested in button, which is in the scope, so it is found without applying button
    // first. Its width of 10 comes from button's @w, which a nested class can see.
    Detail::applyStyleClasses(big, "label");
    EXPECT_EQ(big.dump(true), R"({"border-color":"#00FF00FF","width":10})");
}

TEST_F(StyleSheetLoaderTest, DerivedClassesStandBesideTheirClass) {
    auto file = write("s.json", R"({".theme": {".button": {"width": 5, "&.big": {"height": 7}}}})");
    auto sheets = load({file});
    ASSERT_EQ(sheets.size(), 1u);
    Style style;
    style.lookupScope.push_back(sheets[0].get());
    // Inside .theme the derived class becomes a sibling of button, so both names are found through
    // the one sheet in the scope. Nested in button, button-big would stay out of sight until
    // button had been applied.
    auto found = style.processClasses("button-big", "button");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->name, "button-big");
    EXPECT_EQ(found[1]->name, "button");
    EXPECT_EQ(style.dump(true), R"({"height":7,"width":5})");
}

// Shipped sheets with random bytes changed, dropped or repeated: every outcome is a load or a
// report, never a crash (run under the sanitizers too).
TEST_F(StyleSheetLoaderTest, MutatedShippedSheetsNeverCrash) {
    const std::filesystem::path resources = TestSupport::sourceDir() / "app/ui/touch-ui/resources";
    std::vector<std::pair<std::string, std::string>> originals;
    for (const char* name : {"colors.json", "default.yaml", "resolution.yaml", "theme.yaml"}) {
        std::ifstream in(resources / name);
        ASSERT_TRUE(in) << name;
        originals.emplace_back(name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // The fixed seed repeats the same edits on each run, so a failing round can be reproduced as
    // long as the shipped sheets stay the same.
    std::mt19937 random(20261215);
    // Rich in characters that carry meaning in JSON, YAML or the style syntax, so that edits
    // damage the structure and not just names and values.
    const std::string alphabet = "{}[]:,.@&#\"' -\n\t0123456789abcdefFULLTOP~";
    for (int round = 0; round < 300; ++round) {
        std::vector<std::filesystem::path> files;
        // Takes copies, so the edits of one round do not carry over into the next.
        for (auto [name, text] : originals) {
            const int edits = 1 + int(random() % 4);
            // An erase can leave the text empty, and the modulo below would then divide by zero,
            // hence the check before each edit.
            for (int e = 0; e < edits && !text.empty(); ++e) {
                const size_t at = random() % text.size();
                // The position is below the text's size, so erase and substr cannot throw, and
                // both cut off a length that runs past the end.
                switch (random() % 3) {
                    case 0:
                        text[at] = alphabet[random() % alphabet.size()];
                        break;
                    case 1:
                        text.erase(at, 1 + random() % 8);
                        break;
                    default:
                        text.insert(at, text.substr(at, random() % 16));
                        break;
                }
            }
            files.push_back(write(name, text));
        }
        // Whatever still loads is also applied and dumped, to reach damage that shows only when a
        // sheet is used.
        auto sheets = load(files);
        for (const auto& sheet : sheets) {
            Style style;
            style.lookupScope.push_back(sheet.get());
            Detail::applyStyleClasses(style, "root");
            (void)style.dump(false);
        }
    }
    SUCCEED();
}
