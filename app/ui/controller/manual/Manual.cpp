// Walks the syntax tree of cmark-gfm (with only its table extension, so strikethrough, autolinks
// and task lists stay plain text) into display blocks. Nothing of the tree outlives the parse.
#include "ui/controller/manual/Manual.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <compose/style/FreeTypeFont.h>
#include <glib.h>
#include <glibmm/uriutils.h>
#include <glibmm/ustring.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string_view>

namespace Ui::Manual {

namespace {

// Turns Markdown text into one flat vector of blocks. A recursive pass sends each block node to a
// converter, which gathers the node's inline text and link URLs and appends finished blocks to a
// context shared by the whole pass. That context also holds the anchors given out so far, so
// blocks come out in document order and repeated headings get distinct anchors. Nesting survives
// only as the depth number on list items. Loading a file runs the same pass with the file's folder
// as the base for links and images.
constexpr std::string_view kPageScheme = "tavrel:page/";

struct InlineText {
    std::string text;
    std::vector<std::string> links;  // destination URLs in document order
};

// Lives for one parse. The converters only append to the blocks and anchors, so the order of calls
// is the order on the screen.
struct ParseContext {
    std::filesystem::path baseDir;
    std::set<std::string> usedAnchors;
    std::vector<Block> blocks;
};

// Declared ahead because lists and other containers call back into it for their children.
void convertBlock(ParseContext& context, cmark_node* node, int depth);

// Copies the node's string, which the tree owns and frees; a node without a literal gives an empty
// string instead of constructing from null.
std::string literalOf(cmark_node* node) {
    const char* literal = cmark_node_get_literal(node);
    return literal ? literal : "";
}

std::string urlOf(cmark_node* node) {
    const char* url = cmark_node_get_url(node);
    return url ? url : "";
}

// Only spaces and line feeds: a tab or a carriage return a writer put there stays.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \n");
    if (first == std::string::npos) {
        return {};
    }
    // Cannot fail here, since a character to keep was found above. For " ab\n" first is 1 and last
    // is 2, so two characters are kept.
    const auto last = text.find_last_not_of(" \n");
    return text.substr(first, last - first + 1);
}

void appendInline(cmark_node* node, InlineText& into);

void appendChildren(cmark_node* node, InlineText& into) {
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        appendInline(child, into);
    }
}

void appendInline(cmark_node* node, InlineText& into) {
    switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
            into.text += literalOf(node);
            break;
        case CMARK_NODE_SOFTBREAK:
            into.text += ' ';
            break;
        case CMARK_NODE_LINEBREAK:
            into.text += '\n';
            break;
        case CMARK_NODE_LINK:
            // The URL is stored before the children are visited, and the link's own text flows
            // into the surrounding text. The text keeps no trace of where the link stood.
            into.links.push_back(urlOf(node));
            appendChildren(node, into);
            break;
        default:
            // Emphasis and the like give their text, an image its alt text, raw HTML nothing.
            appendChildren(node, into);
            break;
    }
}

// For nodes whose whole content is one text. The links are kept even when the trimmed text is
// empty.
InlineText inlineText(cmark_node* node) {
    InlineText result;
    appendChildren(node, result);
    result.text = trim(result.text);
    return result;
}

// An escape that is no escape empties the whole part, as GLib decodes.
std::string percentDecoded(const std::string& part) {
    return Glib::uri_unescape_string(part, "");
}

// Gives a target or nothing; whether the document or the anchor exists is not checked here. For
// example "setup.md#first-steps" gives the document setup.md under the base folder and the anchor
// "first-steps".
std::optional<Link> resolveLink(const ParseContext& context, const std::string& url) {
    if (url.starts_with(kPageScheme)) {
        // The whole rest is the title, a "#" included.
        if (const auto page = pageByTitle(percentDecoded(url.substr(kPageScheme.size())))) {
            return PageTarget{.page = *page};
        }
        return std::nullopt;
    }
    // Split before decoding, so that an escaped "%23" stays part of the file name or anchor.
    // Without a "#", substr takes the whole URL as the path.
    const auto hash = url.find('#');
    const std::string path = percentDecoded(url.substr(0, hash));
    const std::string anchor =
        hash == std::string::npos ? std::string() : percentDecoded(url.substr(hash + 1));
    // A bare "#anchor" points into the document being shown, which an empty document path stands
    // for.
    if (path.empty()) {
        return LinkTarget{.document = {}, .anchor = anchor};
    }
    // No scheme of any kind, and only Markdown files of the manual (the extension's case counts).
    const std::filesystem::path file(path);
    // A web address ending in ".md" passes the extension test but is refused for its colon.
    if (file.extension() != ".md" || path.find(':') != std::string::npos) {
        return std::nullopt;
    }
    // Normalised by text alone, so "guide/../intro.md" and "intro.md" give equal targets without
    // touching the disk.
    return LinkTarget{.document = (context.baseDir / file).lexically_normal(), .anchor = anchor};
}

// A block carries one link at most: the first that resolves. With a web address followed by
// "setup.md", the block links to setup.md.
std::optional<Link> resolveLinks(const ParseContext& context, const InlineText& text) {
    for (const auto& url : text.links) {
        if (auto link = resolveLink(context, url)) {
            return link;
        }
    }
    return std::nullopt;
}

// Trims again because the pieces of a split paragraph arrive untrimmed. A piece with only blanks,
// such as the space between two images, adds no block, and its links go with it.
void appendParagraph(ParseContext& context, const InlineText& text) {
    std::string trimmed = trim(text.text);
    if (trimmed.empty()) {
        return;
    }
    context.blocks.emplace_back(Paragraph{.text = std::move(trimmed), .link = resolveLinks(context, text)});
}

// Images directly in the paragraph split it; each piece keeps its own link.
void convertParagraph(ParseContext& context, cmark_node* node) {
    // Collects text and links since the last image. Text, image, text gives three blocks: a
    // paragraph, the image and another paragraph. An image nested in a link or emphasis is no
    // direct child and adds only its alt text.
    InlineText pending;
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        if (cmark_node_get_type(child) != CMARK_NODE_IMAGE) {
            appendInline(child, pending);
            continue;
        }
        appendParagraph(context, pending);
        // Clears the links as well as the text, otherwise the next piece would inherit a link from
        // before the image.
        pending = {};
        // The file name is used as written: no percent-decoding, no splitting at "#" or "?".
        if (auto image = loadImageFile(context.baseDir / urlOf(child))) {
            context.blocks.emplace_back(Image{.image = std::move(*image)});
        } else {
            // An image that cannot be sized is replaced by its alt text as a paragraph of its own.
            appendParagraph(context, inlineText(child));
        }
    }
    appendParagraph(context, pending);
}

// Letters and digits in lower case, "-" and "_" kept, a space becomes "-", the rest is dropped.
std::string slugOf(const std::string& text) {
    // Iterates by code point, so letters outside ASCII are classified and lowered whole. "A & B"
    // becomes "a--b": the "&" is dropped but both spaces count.
    const Glib::ustring characters(text);
    std::string slug;
    for (const gunichar c : characters) {
        if (g_unichar_isalnum(c) || c == '-' || c == '_') {
            char utf8[6];
            // The conversion writes no terminator; its returned length tells append how many bytes
            // to take.
            slug.append(utf8, g_unichar_to_utf8(g_unichar_tolower(c), utf8));
        } else if (c == ' ') {
            slug += '-';
        }
    }
    return slug;
}

// Three headings with the slug "setup" get "setup", "setup-1" and "setup-2". The loop tests each
// candidate, so a suffix already taken by another heading's own slug is skipped.
std::string uniqueAnchor(ParseContext& context, const std::string& slug) {
    std::string anchor = slug;
    for (int n = 1; context.usedAnchors.contains(anchor); ++n) {
        anchor = slug + "-" + std::to_string(n);
    }
    context.usedAnchors.insert(anchor);
    return anchor;
}

void convertHeading(ParseContext& context, cmark_node* node) {
    std::string text = inlineText(node).text;
    // Must come before the text is moved into the block.
    std::string anchor = uniqueAnchor(context, slugOf(text));
    context.blocks.emplace_back(Heading{
        .level = cmark_node_get_heading_level(node), .text = std::move(text), .anchor = std::move(anchor)});
}

void convertCode(ParseContext& context, cmark_node* node) {
    std::string text = literalOf(node);
    // Drops just the one line feed that ends the last line; blank lines before it stay.
    if (text.ends_with('\n')) {
        text.pop_back();
    }
    context.blocks.emplace_back(CodeBlock{.text = std::move(text)});
}

void convertList(ParseContext& context, cmark_node* node, int depth) {
    const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
    // Counts from the list's own start number, so a list beginning at 3 shows "3." and "4.";
    // bullets ignore it.
    int counter = cmark_node_get_list_start(node);
    for (cmark_node* item = cmark_node_first_child(node); item; item = cmark_node_next(item), ++counter) {
        const std::string marker = ordered ? std::to_string(counter) + "." : "\u2022";
        bool first = true;
        for (cmark_node* child = cmark_node_first_child(item); child; child = cmark_node_next(child)) {
            if (cmark_node_get_type(child) != CMARK_NODE_PARAGRAPH) {
                // A nested list gets the next depth; a code block or heading in an item becomes an
                // ordinary block. Neither uses up the marker, which waits for the item's first
                // paragraph.
                convertBlock(context, child, depth + 1);
                continue;
            }
            InlineText text = inlineText(child);
            // The text is moved out before the links are resolved, which works because resolving
            // reads only the link list.
            context.blocks.emplace_back(ListItem{.depth = depth,
                                                 .marker = first ? marker : std::string(),
                                                 .text = std::move(text.text),
                                                 .link = resolveLinks(context, text)});
            first = false;
        }
    }
}

// The table extension's own node; any other container gives its content as ordinary blocks.
void convertTable(ParseContext& context, cmark_node* node, int depth) {
    // The extension's node type gets its number at run time, so it cannot be a case label and is
    // recognised by name. Containers such as quotes keep the current depth, and a raw HTML block
    // has no children and so adds nothing.
    const char* type = cmark_node_get_type_string(node);
    if (!type || std::string_view(type) != "table") {
        for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
            convertBlock(context, child, depth);
        }
        return;
    }
    for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
        TableRow converted{.header = cmark_gfm_extensions_get_table_row_is_header(row) != 0, .cells = {}};
        for (cmark_node* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell)) {
            // Cells keep only their text; links in them are not resolved.
            converted.cells.push_back(inlineText(cell).text);
        }
        context.blocks.emplace_back(std::move(converted));
    }
}

void convertBlock(ParseContext& context, cmark_node* node, int depth) {
    switch (cmark_node_get_type(node)) {
        case CMARK_NODE_LIST:
            convertList(context, node, depth);
            break;
        case CMARK_NODE_CODE_BLOCK:
            convertCode(context, node);
            break;
        case CMARK_NODE_PARAGRAPH:
            convertParagraph(context, node);
            break;
        case CMARK_NODE_HEADING:
            convertHeading(context, node);
            break;
        case CMARK_NODE_THEMATIC_BREAK:
            context.blocks.emplace_back(Rule{});
            break;
        default:
            convertTable(context, node, depth);
            break;
    }
}

struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
// Freeing the root frees the whole tree, so child nodes are never freed singly.
struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};

}  // namespace

// Returns an index into all blocks, not among headings: a heading after one paragraph gives 1. The
// comparison is case-sensitive, and the anchors built here are in lower case.
std::optional<std::size_t> Document::findAnchor(const std::string& anchor) const {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto* heading = std::get_if<Heading>(&blocks[i]);
        if (heading && heading->anchor == anchor) {
            return i;
        }
    }
    return std::nullopt;
}

Document loadDocument(const std::filesystem::path& file) {
    std::string text;
    try {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // Text read before an error is discarded, so no half document is shown.
        if (in.bad()) {
            text.clear();
        }
    } catch (const std::ios_base::failure&) {
        // A folder opens but cannot be read.
        text.clear();
    }
    return parseDocument(text, file.parent_path());
}

Document parseDocument(const std::string& markdown, const std::filesystem::path& baseDir) {
    // Must run before the lookup below, which finds the table extension only once it is
    // registered.
    cmark_gfm_core_extensions_ensure_registered();
    std::unique_ptr<cmark_node, NodeDeleter> root;
    {
        std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
        if (cmark_syntax_extension* table = cmark_find_syntax_extension("table")) {
            cmark_parser_attach_syntax_extension(parser.get(), table);
        }
        // The screen walks its texts by code point: invalid bytes become replacement characters.
        const std::string valid = Compose::validUtf8(markdown).raw();
        cmark_parser_feed(parser.get(), valid.data(), valid.size());
        // The finished tree belongs to the caller, so it outlives the parser, which is freed at
        // the end of this scope.
        root.reset(cmark_parser_finish(parser.get()));
    }
    ParseContext context{.baseDir = baseDir, .usedAnchors = {}, .blocks = {}};
    for (cmark_node* child = cmark_node_first_child(root.get()); child; child = cmark_node_next(child)) {
        convertBlock(context, child, 1);
    }
    return Document{.blocks = std::move(context.blocks)};
}

}  // namespace Ui::Manual
