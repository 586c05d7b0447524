// The manual's reading state: normalised start, following links, going back, the document cache,
// and the UI controller building it from the manual file.
#include "ManualFiles.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/graph/TestDependencies.h"
#include "ui/controller/Controller.h"
#include "ui/controller/manual/ManualController.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ManualTest {
namespace {

using namespace Ui::Manual;
using Ui::ManualController;

// Gives each test two small documents, a controller that starts at readme.md, and a counter of how
// often a view of the navigation was run again.
class ManualNavigation : public ::testing::Test {
protected:
    ManualNavigation() {
        // Blocks by index: the heading Start is 0, the paragraph 1, the heading Setup 2.
        writeFile(dir / "readme.md", "# Start\n\nSee [setup](setup.md).\n\n## Setup\n");
        // Blocks by index: intro 0, Wiring 1, text 2, Setup 3. The tests below rely on these
        // numbers.
        writeFile(dir / "setup.md", "intro\n\n# Wiring\n\ntext\n\n## Setup\n");
        // A folder whose name ends like a document, for the test of targets that do not resolve.
        std::filesystem::create_directories(dir / "folder.md");
        // The optional lets the controller be built here, after the files are on disk, instead of
        // in the member initialisers.
        manual.emplace(dir / "readme.md");
        // Every re-run of a view that reads the navigation.
        views.add([this] {
            // Reading the navigation inside the computation is what ties the view to it; the
            // returned value is not needed.
            manual->getNavigation();
            ++runs;
        });
        // Drops any run made while the view was added, so the tests count only runs caused by
        // later changes.
        runs = 0;
    }

    Position at(const char* document, std::size_t block) const {
        return {.document = dir / document, .block = block};
    }
    const Position& position() const { return manual->getNavigation().getPosition(); }

    TestSupport::TempDir dir;
    std::optional<ManualController> manual;
    int runs = 0;
    // Declared last and so destroyed first: the view refers to manual and runs, which must outlive
    // it.
    Reactive::Computations views;
};

TEST_F(ManualNavigation, AStartPathIsNormalisedAndBeginsAtBlockZeroWithoutHistory) {
    // The folder sub is not created by the fixture, so normalising the path must not depend on it
    // being there.
    const ManualController dotted(dir / "." / "sub" / ".." / "readme.md");
    EXPECT_EQ(dotted.getNavigation().getPosition(), at("readme.md", 0));
    EXPECT_FALSE(dotted.getNavigation().canGoBack());
    EXPECT_EQ(dotted.getDocument(dir / "readme.md").blocks.size(), 3u);
}

TEST_F(ManualNavigation, LinksPushTheirPositionAndGoBackPopsIt) {
    manual->followLink({.document = dir / "setup.md", .anchor = ""});
    EXPECT_EQ(position(), at("setup.md", 0));
    // The document is already shown, yet following a link to another block of it adds an entry of
    // its own.
    manual->followLink({.document = dir / "setup.md", .anchor = "setup"});
    EXPECT_EQ(position(), at("setup.md", 3));
    // An empty document is the one shown.
    manual->followLink({.document = {}, .anchor = "wiring"});
    EXPECT_EQ(position(), at("setup.md", 1));
    // One run for each followed link, not one for each field that changes.
    EXPECT_EQ(runs, 3);
    // The history holds the positions reached, with the current one last. The start at readme.md
    // is not among them, so three links make three entries.
    EXPECT_EQ(manual->getNavigation().history,
              (std::vector<Position>{at("setup.md", 0), at("setup.md", 3), at("setup.md", 1)}));

    for (int i = 0; i < 3; ++i) {
        manual->goBack();
    }
    // Comparing with a fresh Navigation checks position and history at once.
    EXPECT_EQ(manual->getNavigation(), Navigation(dir / "readme.md"));
    EXPECT_FALSE(manual->getNavigation().canGoBack());
    // Three runs for the links and three for the steps back.
    EXPECT_EQ(runs, 6);
}

TEST_F(ManualNavigation, OneTargetTwiceGivesTwoEntriesAndTwoStepsBack) {
    // Empty document and empty anchor together mean the top of the document shown, so this target
    // resolves without naming a file.
    const LinkTarget top{.document = {}, .anchor = ""};
    manual->followLink(top);
    manual->followLink(top);
    EXPECT_EQ(manual->getNavigation().history,
              (std::vector<Position>{at("readme.md", 0), at("readme.md", 0)}));
    // The view runs again even though the position stays the same, because the history grew.
    EXPECT_EQ(runs, 2);
    manual->goBack();
    EXPECT_TRUE(manual->getNavigation().canGoBack());
    manual->goBack();
    EXPECT_FALSE(manual->getNavigation().canGoBack());
}

TEST_F(ManualNavigation, TargetsThatDoNotResolveChangeNothingAndRerunNoView) {
    // Longer than the 255 bytes that common file systems allow in a name, so looking the path up
    // ends in an error other than a missing file. Such a target must also give nullopt and not
    // throw.
    const std::string tooLong(300, 'x');
    // Each row fails in its own way: no such file, a folder, a path below a regular file, names
    // that are too long, and anchors that no heading has.
    const LinkTarget targets[] = {
        {.document = dir / "missing.md", .anchor = ""},
        {.document = dir / "folder.md", .anchor = ""},
        {.document = dir / "readme.md" / "below-a-file.md", .anchor = ""},
        {.document = dir / (tooLong + ".md"), .anchor = ""},
        {.document = dir / tooLong / "a.md", .anchor = ""},
        // Anchors compare byte for byte.
        {.document = dir / "readme.md", .anchor = "Setup"},
        {.document = {}, .anchor = "nowhere"},
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target.document.string() + "#" + target.anchor);
        EXPECT_EQ(manual->resolve(target), std::nullopt);
        manual->followLink(target);
        EXPECT_EQ(manual->getNavigation(), Navigation(dir / "readme.md"));
    }
    // Not even a notification with an unchanged value may happen, or views would be rebuilt for a
    // dead link.
    EXPECT_EQ(runs, 0);
}

TEST_F(ManualNavigation, GoBackWithoutHistoryNotifiesNobody) {
    manual->goBack();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(manual->getNavigation(), Navigation(dir / "readme.md"));
}

TEST_F(ManualNavigation, FindBlockOfAnEmptyAnchorIsZeroWithoutOpeningAnything) {
    // An empty anchor means the top and is answered without looking at the file, so 0 does not
    // prove that the document exists. resolve checks that itself: it refuses missing.md with an
    // empty anchor.
    EXPECT_EQ(manual->findBlock(dir / "does-not-exist.md", ""), 0u);
    EXPECT_EQ(manual->findBlock(dir / "readme.md", "setup"), 2u);
    EXPECT_EQ(manual->findBlock(dir / "readme.md", "gone"), std::nullopt);
}

TEST_F(ManualNavigation, ADocumentIsParsedOnceAndKeptAlsoWhenItsAnchorWasMissing) {
    EXPECT_EQ(manual->resolve({.document = dir / "setup.md", .anchor = "nowhere"}), std::nullopt);
    const Document* cached = &manual->getDocument(dir / "setup.md");
    // The new text has the very heading that was missing. If the file were read again, the next
    // resolve would find it at block 0.
    writeFile(dir / "setup.md", "# Nowhere\n");
    EXPECT_EQ(manual->resolve({.document = dir / "setup.md", .anchor = "nowhere"}), std::nullopt);
    // The same address shows that the cached document is neither replaced nor moved by the second
    // lookup.
    EXPECT_EQ(&manual->getDocument(dir / "setup.md"), cached);
    EXPECT_EQ(cached->blocks.size(), 4u);
}

// The program's graph with its manual file removed from the resources.
class NoManualDependencies : public TestSupport::TestDependencies {
public:
    // Throws when the controller asks for the path, which is how a missing resource reaches it.
    std::filesystem::path getManualFile() const override {
        throw std::invalid_argument("Could not find resource manual/app/readme.md");
    }
};

TEST(ManualOfTheController, IsBuiltFromTheManualFile) {
    TestSupport::TestDependencies graph;
    // Written before the first getUiController call, so the file is in place when the controller
    // is built.
    writeFile(graph.getManualFile(), "# Hello\n\n[next](next.md)\n");
    auto& manual = graph.getUiController()->getManualController();
    EXPECT_EQ(manual.getNavigation().getPosition(),
              (Position{.document = graph.getManualFile(), .block = 0}));
    EXPECT_EQ(manual.getDocument(graph.getManualFile()).blocks.size(), 2u);
}

TEST(ManualOfTheController, AMissingManualGivesOneErrorLineAndAnEmptyManual) {
    TestSupport::LogCapture log;
    NoManualDependencies graph;
    auto& manual = graph.getUiController()->getManualController();
    // Taken after the manual was fetched, so it covers everything logged while the controller was
    // built.
    const std::string errors = log.err();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("Error: "), std::string::npos);
    EXPECT_NE(errors.find("Could not find resource manual/app/readme.md"), std::string::npos);
    const auto& position = manual.getNavigation().getPosition();
    EXPECT_TRUE(manual.getDocument(position.document).blocks.empty());
    // With no document to resolve against, even a link to the top is refused and leaves no
    // history.
    manual.followLink({.document = {}, .anchor = ""});
    EXPECT_FALSE(manual.getNavigation().canGoBack());
}

TEST(ManualOfTheController, DocumentLinksMoveTheManualAndPageLinksLeaveIt) {
    TestSupport::TestDependencies graph;
    writeFile(graph.getManualFile(), "# Hello\n");
    auto* controller = graph.getUiController();
    // Opened first so that the page link below has something to close.
    controller->getSettingsOpen().set(true);
    controller->followManualLink(LinkTarget{.document = {}, .anchor = "hello"});
    EXPECT_EQ(controller->getManualController().getNavigation().history.size(), 1u);
    // A page link leaves the history at the one entry from before, closes the settings and selects
    // the page.
    controller->followManualLink(PageTarget{.page = Ui::Page::Beats});
    EXPECT_EQ(controller->getManualController().getNavigation().history.size(), 1u);
    EXPECT_FALSE(controller->getSettingsOpen().get());
    EXPECT_EQ(controller->getSelectedPage(), Ui::Page::Beats);
}

}  // namespace
}  // namespace ManualTest
