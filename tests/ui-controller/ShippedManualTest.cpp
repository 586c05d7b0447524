// The manual that ships with the instrument: every document is reachable from the start page,
// every link leads somewhere and every picture loads.
#include "support/LogCapture.h"
#include "support/SourceDir.h"
#include "ui/controller/manual/ManualController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>

namespace ManualTest {
namespace {

using namespace Ui::Manual;

std::filesystem::path manualDir() {
    return TestSupport::sourceDir() / "app/ui/touch-ui/resources/manual/app";
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Two levels of absence: null for a block kind without a link field, a pointer to an empty
// optional for a paragraph or item that has none. The pointer goes into the block, so it is valid
// only as long as the block is.
const std::optional<Link>* linkOf(const Block& block) {
    if (const auto* paragraph = std::get_if<Paragraph>(&block)) {
        return &paragraph->link;
    }
    if (const auto* item = std::get_if<ListItem>(&block)) {
        return &item->link;
    }
    return nullptr;
}

TEST(ShippedManual, EveryDocumentIsReachableEveryLinkResolvesAndEveryPictureLoads) {
    // Normalised like the paths collected from the folder below, because the two sets are compared
    // path by path.
    const auto start = (manualDir() / "readme.md").lexically_normal();
    ASSERT_TRUE(std::filesystem::is_regular_file(start)) << start;
    // Set up before the controller, so that what it logs from its construction on is captured too.
    TestSupport::LogCapture log;
    const Ui::ManualController manual(start);

    // A breadth-first walk: a document enters the queue only when it is new to this set, so
    // manuals that link in circles still come to an end.
    std::set<std::filesystem::path> seen{start};
    std::deque<std::filesystem::path> pending{start};
    std::set<Ui::Page> pages;
    std::set<std::string> extensions;
    bool anchorLink = false, nestedList = false, code = false, headerRow = false, bodyRow = false;
    while (!pending.empty()) {
        const auto document = pending.front();
        pending.pop_front();
        SCOPED_TRACE(document.string());
        std::ifstream in(document);
        const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto& blocks = manual.getDocument(document).blocks;

        // One link per paragraph or item in these files, so every written link must have resolved.
        std::size_t links = 0, images = 0;
        for (const auto& block : blocks) {
            if (const auto* image = std::get_if<Image>(&block)) {
                ++images;
                extensions.insert(image->image.path.extension().string());
            }
            nestedList |= std::holds_alternative<ListItem>(block) && std::get<ListItem>(block).depth > 1;
            code |= std::holds_alternative<CodeBlock>(block);
            if (const auto* row = std::get_if<TableRow>(&block)) {
                (row->header ? headerRow : bodyRow) = true;
            }
            const auto* link = linkOf(block);
            if (!link || !*link) {
                continue;
            }
            ++links;
            // A link to a page of the instrument counts as resolved but gives the walk no document
            // to follow.
            if (const auto* page = std::get_if<PageTarget>(&**link)) {
                pages.insert(page->page);
                continue;
            }
            // A copy, so that filling in the document below leaves the parsed block as it was.
            LinkTarget target = std::get<LinkTarget>(**link);
            anchorLink |= !target.anchor.empty();
            // A link with only an anchor points into the document that holds it.
            if (target.document.empty()) {
                target.document = document;
            }
            EXPECT_TRUE(manual.resolve(target)) << target.document << "#" << target.anchor;
            if (seen.insert(target.document).second) {
                pending.push_back(target.document);
            }
        }
        // Images also contain "](", so they are taken off: five "](" and two "![" leave three
        // links. A link the parser dropped makes the counts differ.
        EXPECT_EQ(links, occurrences(source, "](") - occurrences(source, "!["));
        EXPECT_EQ(images, occurrences(source, "!["));
    }
    EXPECT_EQ(log.out().find("could not load image"), std::string::npos) << log.out();

    std::set<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(manualDir())) {
        if (entry.path().extension() == ".md") {
            files.insert(entry.path().lexically_normal());
        }
    }
    // Fails both ways: for a file that no chain of links reaches, and for a link that leads to a
    // document outside the folder.
    EXPECT_EQ(seen, files);
    // From here on the checks make sure the manual really contains each kind of content, so the
    // loop above cannot pass for want of material.
    EXPECT_TRUE(pages.contains(Ui::Page::Davuvuva));
    EXPECT_TRUE(pages.contains(Ui::Page::Beats));
    EXPECT_EQ(extensions, (std::set<std::string>{".png", ".svg"}));
    EXPECT_TRUE(anchorLink);
    EXPECT_TRUE(nestedList);
    EXPECT_TRUE(code);
    EXPECT_TRUE(headerRow && bodyRow);
}

}  // namespace
}  // namespace ManualTest
