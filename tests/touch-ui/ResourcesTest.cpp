/*
 * Checks how the touch UI finds resource and font files, loads its style sheets and turns an image
 * file into a drawable source. Lookup tests use empty files in temporary folders, since only the
 * returned path matters there. Tests of the installed fonts and shipped sheets read real contents.
 * One test sets the resource search path, which outlives the calls that use it, so it empties the
 * path again before it ends.
 */
#include "support/BadFiles.h"
#include "support/LogCapture.h"
#include "support/SourceDir.h"
#include "support/TempDir.h"
#include "support/ui/UiFixture.h"

#include <compose/style/FreeTypeFont.h>
#include <compose/style/StyleSheetLoader.h>
#include <compose/style/StyleValues.h>
#include <tools/DocumentFile.h>
#include <ui/controller/ColorTable.h>
#include <ui/touch-ui/Resources.h>

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>

using namespace Compose;
using TestSupport::LogCapture;
using TestSupport::TempDir;
namespace fs = std::filesystem;

namespace {

using TestSupport::sourceDir;

// Leaves an empty file, creating its parent folders first because an ofstream does not create
// them. An existing file is truncated.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream{path};
}

// Returns the message of what the call throws, or an empty string if it returns normally.
// Comparing the result with a message therefore also fails when nothing was thrown.
std::string failure(const auto& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

}  // namespace

TEST(ResourcesTest, LookupsTakeTheFirstFolderAndTheFirstName) {
    TempDir dir;
    const std::vector<fs::path> folders = {dir / "a", dir / "b"};
    touch(dir / "a/x.txt");
    touch(dir / "b/x.txt");
    touch(dir / "b/manual/app/readme.md");
    fs::create_directories(dir / "b/icons");
    EXPECT_EQ(Ui::findResource("x.txt", folders), dir / "a/x.txt");
    EXPECT_EQ(Ui::findResource("manual/app/readme.md", folders), dir / "b/manual/app/readme.md");
    EXPECT_EQ(Ui::findResource("icons", folders), dir / "b/icons") << "a folder counts as found";
    EXPECT_EQ(failure([&] { Ui::findResource("nothing.svg", folders); }),
              "Could not find resource nothing.svg");

    // Folder a holds only FontAwesome.ttf at first, so the default font has to come from b, where
    // the name with the weight beats the plain one.
    touch(dir / "b/AlteHaas-Regular.otf");
    touch(dir / "b/AlteHaas.ttf");
    touch(dir / "a/FontAwesome.ttf");
    EXPECT_EQ(Ui::findFontFile(Font{}, folders), (dir / "b/AlteHaas-Regular.otf").string());
    // Folder order counts before name order: the plain name in a now beats the weighted name in b.
    touch(dir / "a/AlteHaas.otf");
    EXPECT_EQ(Ui::findFontFile(Font{}, folders), (dir / "a/AlteHaas.otf").string()) << "earlier folder wins";
    // No file carries the Bold weight, so the search falls back to the base name alone.
    Font bold{12, FontWeight::Bold, "FontAwesome", {}};
    EXPECT_EQ(Ui::findFontFile(bold, folders), (dir / "a/FontAwesome.ttf").string());
    Font odd{12, FontWeight(42), "Nope", {}};
    EXPECT_EQ(failure([&] { Ui::findFontFile(odd, folders); }),
              "Could not find font with weight Regular and basename Nope");
}

// The screen's install step, into a folder of its own: resources and font links.
TEST(ResourcesTest, InstalledFontsOpenAndTheFallbackHasTheIcons) {
    TempDir prefix;
    // The screen's own install script: the rest of the tree need not be built for it.
    ASSERT_NO_THROW(TestSupport::installScreenResources(prefix.path()));
    const std::vector<fs::path> folders = {prefix / "share/tavrel"};
    for (const char* name : {"colors.json", "default.yaml", "resolution.yaml", "theme.yaml"}) {
        EXPECT_NO_THROW(Ui::findResource(name, folders)) << name;
    }
    const std::string regular = Ui::findFontFile(Font{}, folders);
    EXPECT_EQ(fs::path(regular).filename(), "AlteHaas-Regular.otf");
    Font fallback{};
    fallback.baseName = "FontAwesome";
    // The regular face comes first and the icon face second, so a glyph the first lacks can come
    // from the second. U+F0D7 lies in Unicode's private use area, where text fonts seldom have
    // glyphs.
    FreeTypeFont font({regular, Ui::findFontFile(fallback, folders)}, 20);
    EXPECT_GT(font.getStringWidth("Tavrel"), 0);
    const auto& caret = font.glyphFor(0xF0D7);
    EXPECT_FALSE(caret.pixels.empty());
    EXPECT_GT(caret.advance, 0);
}

TEST(ResourcesTest, ShippedSheetsLoadAndTheOverrideWins) {
    const fs::path resources = sourceDir() / "app/ui/touch-ui/resources";
    std::vector<fs::path> files = {resources / "colors.json", resources / "default.yaml",
                                   resources / "resolution.yaml", resources / "theme.yaml"};
    // Resolves a class as a themed widget would and returns its background colour. The scope is
    // filled with pointers from the sheets, so they must outlive the call. Without a background it
    // returns a default Color instead of dereferencing nothing.
    auto colorOf = [](const StyleSheets& sheets, const char* cls) {
        Style style;
        for (const auto& sheet : sheets) {
            style.lookupScope.push_back(sheet.get());
        }
        Detail::applyStyleClasses(style, "root");
        Style themed = style;
        Detail::applyStyleClasses(themed, "theme-dark");
        Detail::applyStyleClasses(themed, "screen-resolution-all");
        Detail::applyStyleClasses(themed, "screen-resolution-1280x800");
        // One merged sheet plus root and the three classes applied after it make five. A class
        // that added no scope would leave fewer.
        EXPECT_EQ(themed.lookupScope.size(), 5u);
        Style red = themed.inherit(cls);
        return red.get<BackgroundColor>() ? red.get<BackgroundColor>()->color : Color{};
    };
    LogCapture log;
    auto sheets = loadStyleSheetsFromFiles(files);
    EXPECT_EQ(log.err(), "");
    ASSERT_EQ(sheets.size(), 1u);
    // The expected red is read from the shipped file itself, so a change of palette does not break
    // the test.
    std::ifstream colors(resources / "colors.json");
    auto table = nlohmann::json::parse(colors);
    EXPECT_EQ(colorOf(sheets, "background-color-red"), Color::fromHexString(table[".root"]["@red"]));

    TempDir dir;
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // sheets load. The file goes last in the list because a later definition of @red replaces an
    // earlier one.
    std::ofstream(dir / "colors.json") << R"({".root": {"@red": "#123456"}})";
    files.push_back(dir / "colors.json");
    auto overridden = loadStyleSheetsFromFiles(files);
    EXPECT_EQ(colorOf(overridden, "background-color-red"), (Color{0x12, 0x34, 0x56, 1.0f}));
    EXPECT_EQ(log.err(), "");
}

TEST(ResourcesTest, FontNamesAreTriedWeightedFirstAndTrueTypeFirst) {
    TempDir dir;
    const std::vector<fs::path> folders = {dir / "a", dir / "b"};
    // The strongest name sits in the second folder, so the first row, with the weakest name in a,
    // already shows that folder order wins.
    touch(dir / "b/AlteHaas-Regular.ttf");
    // Each row adds a file that an earlier candidate in the first folder names.
    const std::vector<std::string> rows = {"AlteHaas.otf", "AlteHaas.ttf", "AlteHaas-Regular.otf",
                                           "AlteHaas-Regular.ttf"};
    for (const auto& name : rows) {
        SCOPED_TRACE(name);
        touch(dir / "a" / name);
        EXPECT_EQ(Ui::findFontFile(Font{}, folders), (dir / "a" / name).string());
    }
    Font odd{12, FontWeight(99), "AlteHaas", {}};
    EXPECT_EQ(Ui::findFontFile(odd, folders), (dir / "a/AlteHaas-Regular.ttf").string())
        << "weight 99 reads Regular";
}

TEST(ResourcesTest, TheOverrideSheetJoinsOnlyWhenTheWholeSetLoads) {
    const fs::path resources = sourceDir() / "app/ui/touch-ui/resources";
    TempDir debug;
    Ui::setResourceSearchPath({resources});
    Ui::ColorTable colors(resources / "colors.json", debug.path());
    const std::vector<fs::path> shipped = {resources / "colors.json", resources / "default.yaml",
                                           resources / "resolution.yaml", resources / "theme.yaml"};
    EXPECT_EQ(Ui::shippedStyleSheets(colors), shipped);
    EXPECT_EQ(Ui::styleSheets(colors), shipped) << "no override file";

    std::ofstream(debug / "colors.json") << R"({".root": {"@red": "#123456"}})";
    auto withOverride = shipped;
    withOverride.push_back(debug / "colors.json");
    EXPECT_EQ(Ui::styleSheets(colors), withOverride);

    // Reopening truncates the valid override, leaving JSON that stops after the key.
    std::ofstream(debug / "colors.json") << R"({".root": {"@red": )";
    LogCapture log;
    EXPECT_EQ(Ui::styleSheets(colors), shipped) << "a broken override is left out";
    EXPECT_THAT(log.err(), testing::HasSubstr("StyleSheetJson error"));

    // So is one that is no file at all, with its reason.
    for (const TestSupport::BadFile kind : TestSupport::c_badFiles) {
        SCOPED_TRACE(TestSupport::nameOf(kind));
        // The previous pass may have left something other than a plain file, which remove_all also
        // clears. It accepts a missing path too.
        fs::remove_all(debug / "colors.json");
        TestSupport::makeBadFile(debug / "colors.json", kind, Tools::kMaxStyleSheetBytes + 1);
        // Cleared on each pass, so the reason found below belongs to this kind and not to an
        // earlier one.
        log.clear();
        EXPECT_EQ(Ui::styleSheets(colors), shipped);
        EXPECT_THAT(log.err(), testing::HasSubstr(TestSupport::reasonOf(kind)));
    }
    fs::remove_all(debug / "colors.json");
    Ui::setResourceSearchPath({});
    EXPECT_EQ(failure([&] { Ui::shippedStyleSheets(colors); }), "Could not find resource default.yaml");
}

TEST(ResourcesTest, APngIsWrappedInSvgTextAndAnythingElseGoesByPath) {
    TempDir dir;
    // The SVG takes the requested 30 x 40, not the image's own 3 x 4, and the path's & and quote
    // must be escaped to stay inside the attribute.
    const auto source =
        Ui::imageSource(Ui::ImageFile{.width = 3, .height = 4, .path = dir / "a&\"b.png"}, 30, 40);
    ASSERT_TRUE(std::holds_alternative<SVGFileContent>(source));
    EXPECT_EQ(
        std::get<SVGFileContent>(source).content,
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"30\" "
        "height=\"40\"><image width=\"30\" height=\"40\" preserveAspectRatio=\"none\" xlink:href=\"" +
            dir.path().string() + "/a&amp;&quot;b.png\"/></svg>");

    // A relative path is made absolute against the current folder before it is escaped.
    const auto relative = Ui::imageSource(Ui::ImageFile{.path = "shot<1>.png"}, 1, 2);
    EXPECT_THAT(
        std::get<SVGFileContent>(relative).content,
        testing::HasSubstr("xlink:href=\"" + (fs::current_path() / "shot&lt;1&gt;.png").string() + "\""));

    // The match is case-sensitive, and std::filesystem reads ".png" as a name without an
    // extension. None of these files exist, so the name alone decides.
    for (const char* name : {"scan.PNG", "page.svg", ".png"}) {
        SCOPED_TRACE(name);
        const auto byPath = Ui::imageSource(Ui::ImageFile{.path = dir / name}, 10, 10);
        ASSERT_TRUE(std::holds_alternative<SVGPath>(byPath));
        EXPECT_EQ(std::get<SVGPath>(byPath).path, dir / name);
    }
}
