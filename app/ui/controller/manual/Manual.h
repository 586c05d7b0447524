// The built-in manual as the screen shows it: a Markdown file turned into a flat list of display
// blocks with plain UTF-8 text, unique heading anchors, sized images, and links already resolved
// into a place in the manual or a page of the instrument.
#pragma once

#include "ui/controller/ControlTable.h"
#include "ui/controller/manual/ImageFile.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Ui::Manual {

// A place in the manual: a document (lexically normalised; empty for the document being shown)
// and a heading anchor in it (empty for its top).
struct LinkTarget {
    std::filesystem::path document;
    std::string anchor;

    bool operator==(const LinkTarget&) const = default;
};

// A link from the manual to a page of the instrument.
struct PageTarget {
    Ui::Page page = Ui::Page::Global;

    bool operator==(const PageTarget&) const = default;
};

using Link = std::variant<LinkTarget, PageTarget>;

struct Heading {
    int level = 1;  // 1 to 6
    std::string text;
    std::string anchor;  // unique within the document

    bool operator==(const Heading&) const = default;
};

struct Paragraph {
    std::string text;  // never empty
    std::optional<Link> link;

    bool operator==(const Paragraph&) const = default;
};

struct ListItem {
    int depth = 1;       // 1 for a top-level list
    std::string marker;  // "•" or "<n>."; empty for an item's later paragraphs
    std::string text;    // may be empty
    std::optional<Link> link;

    bool operator==(const ListItem&) const = default;
};

struct CodeBlock {
    std::string text;  // lines separated by line feeds

    bool operator==(const CodeBlock&) const = default;
};

struct Image {
    ImageFile image;

    bool operator==(const Image&) const = default;
};

struct TableRow {
    bool header = false;
    std::vector<std::string> cells;

    bool operator==(const TableRow&) const = default;
};

struct Rule {
    bool operator==(const Rule&) const = default;
};

// The views dispatch on the alternative's index: keep the order.
using Block = std::variant<Heading, Paragraph, ListItem, CodeBlock, Image, TableRow, Rule>;

struct Document {
    std::vector<Block> blocks;

    // The index of the first heading whose anchor is exactly `anchor`.
    std::optional<std::size_t> findAnchor(const std::string& anchor) const;
};

// The file read whole and parsed with its folder as base; a file that cannot be read gives a
// document without blocks.
Document loadDocument(const std::filesystem::path& file);

// Relative links and images are taken from `baseDir`. Main thread (it resolves page titles).
Document parseDocument(const std::string& markdown, const std::filesystem::path& baseDir);

}  // namespace Ui::Manual
