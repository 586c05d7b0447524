// Markdown into display blocks: anchors, list markers and depths, images, code, tables, inline
// text and link resolution.
#include "ManualFiles.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "ui/controller/manual/Manual.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace ManualTest {
namespace {

using namespace Ui::Manual;
using Ui::Page;

// base is the folder that relative links start from: with the default, setup.md becomes
// /manual/setup.md.
std::vector<Block> parse(const std::string& markdown, const std::filesystem::path& base = "/manual") {
    return parseDocument(markdown, base).blocks;
}

// Collects the anchors in document order and skips blocks that are no headings.
std::vector<std::string> anchorsOf(const std::vector<Block>& blocks) {
    std::vector<std::string> anchors;
    for (const auto& block : blocks) {
        if (const auto* heading = std::get_if<Heading>(&block)) {
            anchors.push_back(heading->anchor);
        }
    }
    return anchors;
}

TEST(ManualDocument, HeadingAnchorsAreSlugsMadeUniqueInTheDocument) {
    struct Case {
        const char* markdown;
        std::vector<std::string> anchors;
    };
    // A slug is lower case beyond ASCII too, keeps letters, digits, hyphens and underscores, and
    // turns a space into a hyphen. In "Q&A / Tips" the signs drop out but both spaces stay, hence
    // two hyphens. A heading of punctuation alone has an empty slug, and repeats of it still get
    // numbers: "", "-1", "-2".
    const Case cases[] = {
        // The third slug is taken by the second heading's numbered anchor.
        {"# Setup\n## Setup\n### Setup-1\n", {"setup", "setup-1", "setup-1-1"}},
        {"# Über Uns!\n", {"über-uns"}},
        {"# Q&A / Tips\n", {"qa--tips"}},
        {"# ?!\n# ...\n# ()\n", {"", "-1", "-2"}},
        {"# snake_case and-dash 42\n", {"snake_case-and-dash-42"}},
        {"# *Loud* `code`\n", {"loud-code"}},
        {"Setext\n======\n\nSetext\n------\n", {"setext", "setext-1"}},
        {"# ΑΒΓ Straße\n", {"αβγ-straße"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        EXPECT_EQ(anchorsOf(parse(c.markdown)), c.anchors);
    }
}

TEST(ManualDocument, HeadingsKeepLevelAndTextWithoutTheirLinks) {
    // A heading keeps the words of a link but not its target, and the anchor is made from that
    // plain text. A bare # still gives a block, with empty text and anchor.
    EXPECT_EQ(parse("#\n### [Tips](tips.md) *here*\n###### Six\n"),
              (std::vector<Block>{Heading{.level = 1, .text = "", .anchor = ""},
                                  Heading{.level = 3, .text = "Tips here", .anchor = "tips-here"},
                                  Heading{.level = 6, .text = "Six", .anchor = "six"}}));
}

TEST(ManualDocument, FindAnchorGivesTheFirstHeadingWithExactlyThatAnchor) {
    // Blocks by index: intro 0, Setup 1, text 2, the second Setup 3, which is why setup-1 is found
    // at 3.
    const Document document = parseDocument("intro\n\n# Setup\n\ntext\n\n## Setup\n", "/m");
    EXPECT_EQ(document.findAnchor("setup"), 1u);
    EXPECT_EQ(document.findAnchor("setup-1"), 3u);
    EXPECT_EQ(document.findAnchor("Setup"), std::nullopt);
    // No heading here has an empty anchor, so none is found. That an empty anchor means the top of
    // a document is decided by ManualController::findBlock, not here.
    EXPECT_EQ(document.findAnchor(""), std::nullopt);
}

// Reduces the blocks to depth and marker, so the table below can state lists briefly.
std::vector<std::pair<int, std::string>> itemsOf(const std::vector<Block>& blocks) {
    std::vector<std::pair<int, std::string>> items;
    for (const auto& block : blocks) {
        if (const auto* item = std::get_if<ListItem>(&block)) {
            items.emplace_back(item->depth, item->marker);
        }
    }
    return items;
}

TEST(ManualDocument, ListMarkersCountFromTheSourceStartAndDepthFollowsEnclosingItems) {
    using Items = std::vector<std::pair<int, std::string>>;
    struct Case {
        const char* markdown;
        Items items;
    };
    // The first number sets the start and the rest is counted, so "007." followed by "1." gives 7
    // and 8. A closing parenthesis is shown as a full stop, and all bullet signs become the same
    // dot. Depth counts the list items around an entry, starting at 1.
    const Case cases[] = {
        {"1. a\n2. b\n", {{1, "1."}, {1, "2."}}},
        {"3) a\n4) b\n", {{1, "3."}, {1, "4."}}},
        {"0. a\n1. b\n", {{1, "0."}, {1, "1."}}},
        {"007. a\n1. b\n", {{1, "7."}, {1, "8."}}},
        {"- a\n* b\n* c\n", {{1, "\u2022"}, {1, "\u2022"}, {1, "\u2022"}}},
        {"- outer\n  1. inner\n  2. inner\n- next\n", {{1, "\u2022"}, {2, "1."}, {2, "2."}, {1, "\u2022"}}},
        {"- a\n  - b\n    - c\n      - d\n", {{1, "\u2022"}, {2, "\u2022"}, {3, "\u2022"}, {4, "\u2022"}}},
        // A block quote is no list item: its list stays at the top.
        {"> - quoted\n", {{1, "\u2022"}}},
        // A later paragraph of one item has no marker of its own.
        {"1. first\n\n   second\n2. next\n", {{1, "1."}, {1, ""}, {1, "2."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        EXPECT_EQ(itemsOf(parse(c.markdown)), c.items);
    }
}

TEST(ManualDocument, ListItemsHoldTheirTextAndOtherContentFollowsOneLevelDeeper) {
    // Blocks form a flat sequence: the fenced code inside the item becomes a block of its own
    // after the item's text.
    const auto blocks = parse("- see [setup](setup.md)\n\n  ```\n  code\n  ```\n-\n");
    EXPECT_EQ(blocks, (std::vector<Block>{
                          ListItem{.depth = 1,
                                   .marker = "\u2022",
                                   .text = "see setup",
                                   .link = LinkTarget{.document = "/manual/setup.md", .anchor = ""}},
                          CodeBlock{.text = "code"},
                          // An empty item gives no paragraph and so no block.
                      }));
}

TEST(ManualDocument, ParagraphsAreSplitByTheirImagesAndAFailedImageBecomesItsAltText) {
    TestSupport::TempDir dir;
    // A PNG header is enough, since only the width and height are compared here and no pixels are
    // needed.
    writeFile(dir / "grid.png", pngHeader(640, 480));
    const Ui::ImageFile grid{.width = 640, .height = 480, .path = dir / "grid.png"};
    TestSupport::LogCapture log;

    // The picture cuts the paragraph in two, and the spaces next to it are trimmed from both
    // pieces.
    EXPECT_EQ(parseDocument("Before ![The grid](grid.png) after", dir.path()).blocks,
              (std::vector<Block>{Paragraph{.text = "Before", .link = {}}, Image{.image = grid},
                                  Paragraph{.text = "after", .link = {}}}));
    EXPECT_EQ(log.out(), "");

    // The alt text takes the picture's place as a paragraph of its own, without its emphasis
    // signs, and is not joined to the text on either side.
    EXPECT_EQ(parseDocument("Before ![The *grid*](missing.png) after", dir.path()).blocks,
              (std::vector<Block>{Paragraph{.text = "Before", .link = {}},
                                  Paragraph{.text = "The grid", .link = {}},
                                  Paragraph{.text = "after", .link = {}}}));
    // The failure is reported on standard output with the full path, resolved against the base
    // folder.
    EXPECT_NE(log.out().find("could not load image " + (dir / "missing.png").string()), std::string::npos);

    // No empty paragraph around a lone picture; no block for a failed picture without alt text.
    EXPECT_EQ(parseDocument("![](grid.png)", dir.path()).blocks, (std::vector<Block>{Image{.image = grid}}));
    // Without alt text nothing remains of the failed picture, so the whole document has no block.
    EXPECT_EQ(parseDocument("![](gone.png)", dir.path()).blocks, (std::vector<Block>{}));
}

TEST(ManualDocument, EachPieceOfASplitParagraphKeepsItsOwnLink) {
    TestSupport::TempDir dir;
    writeFile(dir / "a.svg", svgOfSize("4", "2"));
    // A paragraph holds one link, so an unsplit one would keep only the first. The picture
    // separates the two, and the second piece can carry two.md with its own anchor.
    EXPECT_EQ(parseDocument("[one](one.md) ![pic](a.svg) [two](two.md#x)", dir.path()).blocks,
              (std::vector<Block>{
                  Paragraph{.text = "one", .link = LinkTarget{.document = dir / "one.md", .anchor = ""}},
                  Image{.image = {.width = 4, .height = 2, .path = dir / "a.svg"}},
                  Paragraph{.text = "two", .link = LinkTarget{.document = dir / "two.md", .anchor = "x"}}}));
}

TEST(ManualDocument, ImageNamesAreUsedAsWrittenAndImagesInsideLinksGiveTheirAltText) {
    TestSupport::TempDir dir;
    // The file name really contains %20. Image names are not decoded, unlike link targets, where
    // other%20file.md turns into a name with a space.
    writeFile(dir / "pic%20one.png", pngHeader(3, 4));
    writeFile(dir / "b.png", pngHeader(5, 6));
    TestSupport::LogCapture log;
    EXPECT_EQ(parseDocument("![x](pic%20one.png)", dir.path()).blocks,
              (std::vector<Block>{Image{.image = {.width = 3, .height = 4, .path = dir / "pic%20one.png"}}}));
    // The picture exists and could be loaded, but a link around it makes it text: the alt words
    // become the paragraph and carry the link.
    EXPECT_EQ(parseDocument("[![alt](b.png)](next.md)", dir.path()).blocks,
              (std::vector<Block>{
                  Paragraph{.text = "alt", .link = LinkTarget{.document = dir / "next.md", .anchor = ""}}}));
}

TEST(ManualDocument, CodeTablesRulesAndRawHtml) {
    // One final line feed is dropped from code and no more, so "keeps one" followed by a blank
    // line still ends in a line feed. The word after the fence is not kept, and an empty fence
    // still gives a block.
    EXPECT_EQ(parse("```sh\nline 1\nline 2\n```\n\n    indented\n\n```\nkeeps one\n\n```\n\n```\n```\n"),
              (std::vector<Block>{CodeBlock{.text = "line 1\nline 2"}, CodeBlock{.text = "indented"},
                                  CodeBlock{.text = "keeps one\n"}, CodeBlock{.text = ""}}));
    // The line of dashes gives no row and its alignment is not kept. Rows are cut to the header's
    // width, so the cell "extra" in a table of two columns is lost, and a link in a cell leaves
    // only its words.
    EXPECT_EQ(parse("| Knob | Does |\n|:--|--:|\n| 1 | [Pitch](p.md) |\n| 2 | Gain | extra |\n"),
              (std::vector<Block>{TableRow{.header = true, .cells = {"Knob", "Does"}},
                                  TableRow{.header = false, .cells = {"1", "Pitch"}},
                                  TableRow{.header = false, .cells = {"2", "Gain"}}}));
    // A block of raw HTML disappears with its content, while inline tags are dropped and the text
    // between them stays.
    EXPECT_EQ(parse("above\n\n---\n\n<div>\n<b>html</b>\n</div>\n\nx <span>y</span> z\n"),
              (std::vector<Block>{Paragraph{.text = "above", .link = {}}, Rule{},
                                  Paragraph{.text = "x y z", .link = {}}}));
}

TEST(ManualDocument, InlineTextIsPlainWithBreaksAsSpaceAndLineFeed) {
    struct Case {
        const char* markdown;
        std::string text;
    };
    // Both ways of writing a hard break give a line feed, a soft one gives a space. Entities and
    // backslash escapes are decoded. Strikethrough and bare web addresses get no special
    // treatment, so they stay as typed.
    const Case cases[] = {
        {"soft\nbreak", "soft break"},
        {"hard  \nbreak", "hard\nbreak"},
        {"hard\\\nbreak", "hard\nbreak"},
        {"*emph* **strong** `code span`", "emph strong code span"},
        {"~~not struck~~", "~~not struck~~"},
        {"&amp; \\* &#x263A;", "& * \u263A"},
        {"www.example.com stays text", "www.example.com stays text"},
        {"tab\tstays", "tab\tstays"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        EXPECT_EQ(parse(c.markdown), (std::vector<Block>{Paragraph{.text = c.text, .link = {}}}));
    }
}

TEST(ManualDocument, TextThatIsNoUtf8ArrivesAsValidUtf8) {
    // FF and FE cannot occur in UTF-8 at all; C3 starts a character of two bytes but is followed
    // by a space, so the sequence is cut short.
    const auto blocks = parse("# bad \xFF\xFE byte\n\nbad \xC3 byte\n");
    // Stops the test here if the count is wrong, because the lines below index into the blocks.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_TRUE(g_utf8_validate(std::get<Heading>(blocks[0]).text.c_str(), -1, nullptr));
    // The anchor is checked separately from the text, since lowering and filtering characters
    // could break it even when the text is valid.
    EXPECT_TRUE(g_utf8_validate(std::get<Heading>(blocks[0]).anchor.c_str(), -1, nullptr));
    EXPECT_TRUE(g_utf8_validate(std::get<Paragraph>(blocks[1]).text.c_str(), -1, nullptr));
}

// Link of a text that must parse to exactly one paragraph; another kind of block makes std::get
// throw.
std::optional<Link> linkOf(const std::string& markdown) {
    const auto blocks = parse(markdown, "/manual/app");
    if (blocks.size() != 1) {
        // ASSERT macros return without a value and cannot be used in a function that returns one,
        // so the failure is recorded by hand.
        ADD_FAILURE() << "not one block";
        return std::nullopt;
    }
    return std::get<Paragraph>(blocks[0]).link;
}

TEST(ManualDocument, LinksResolveToManualDocumentsAnchorsOrPages) {
    struct Case {
        const char* markdown;
        std::optional<Link> link;
    };
    // An empty document name stands for the document that holds the link.
    const auto doc = [](const char* document, const char* anchor) {
        return std::optional<Link>(LinkTarget{.document = document, .anchor = anchor});
    };
    // Page links carry no path or anchor, only the page.
    const auto page = [](Page p) { return std::optional<Link>(PageTarget{.page = p}); };
    // A document link needs a name ending in lower-case .md, with no scheme and no query. The
    // anchor is split off before escapes are decoded, so Q%26A gives Q&A. Dots in a path are
    // resolved: from /manual/app, ../shared/a.md is /manual/shared/a.md. A name emptied by a bad
    // escape or by %00 then means the current document. Page names must match exactly, and an
    // unknown one gives way to the next link.
    const Case cases[] = {
        // The web address does not resolve; the first one that does wins.
        {"[a](https://x) [b](setup.md#intro)", doc("/manual/app/setup.md", "intro")},
        {"[a](setup.md) [b](other.md)", doc("/manual/app/setup.md", "")},
        {"[a](Setup.MD)", std::nullopt},
        {"[a](setup.txt)", std::nullopt},
        {"[a](.md)", std::nullopt},
        {"[a](setup.md?x=1)", std::nullopt},
        {"[a](mailto:me.md)", std::nullopt},
        {"[a](other%20file.md)", doc("/manual/app/other file.md", "")},
        {"[a](sub/./x/../a.md#Q%26A)", doc("/manual/app/sub/a.md", "Q&A")},
        {"[a](../shared/a.md)", doc("/manual/shared/a.md", "")},
        {"[a](/abs/b.md)", doc("/abs/b.md", "")},
        {"[a](#tips)", doc("", "tips")},
        {"[a](#)", doc("", "")},
        {"[a]()", doc("", "")},
        // A malformed escape empties its part.
        {"[a](a%zz.md#intro)", doc("", "intro")},
        {"[a](a.md#b%zz)", doc("/manual/app/a.md", "")},
        {"[a](a%00.md)", doc("", "")},
        {"[a](tavrel:page/Beats)", page(Page::Beats)},
        {"[a](tavrel:page/Davuvuva)", page(Page::Davuvuva)},
        {"[a](tavrel:page/beats)", std::nullopt},
        {"[a](tavrel:page/Beats#x)", std::nullopt},
        {"[a](tavrel:page/Nope) [b](#x)", doc("", "x")},
        {"[a](Tavrel:page/Beats)", std::nullopt},
        {"plain", std::nullopt},
    };
    // Only names are resolved here. Whether the target exists is checked later by
    // ManualController::resolve.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        EXPECT_EQ(linkOf(c.markdown), c.link);
    }
}

TEST(ManualDocument, AMissingOrUnreadableFileIsAnEmptyDocument) {
    TestSupport::TempDir dir;
    EXPECT_TRUE(loadDocument(dir / "missing.md").blocks.empty());
    // A folder can be named but not read as text, and gives the same empty document as a missing
    // file, not an exception.
    EXPECT_TRUE(loadDocument(dir.path()).blocks.empty());
    writeFile(dir / "sub" / "page.md", "# Title\n\n[next](next.md)\n");
    EXPECT_EQ(loadDocument(dir / "sub" / "page.md").blocks,
              (std::vector<Block>{
                  Heading{.level = 1, .text = "Title", .anchor = "title"},
                  Paragraph{.text = "next",
                            .link = LinkTarget{.document = dir / "sub" / "next.md", .anchor = ""}}}));
}

}  // namespace
}  // namespace ManualTest
