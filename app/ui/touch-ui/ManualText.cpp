/*
 * Breaks text into lines by greedy filling: text is split at line feeds, each paragraph into
 * words, and words are joined while the measured line still fits. The width helpers derive the
 * limit from a style, and `wrapLines` takes that limit together with the font that measures.
 */
#include "ui/touch-ui/ManualText.h"

#include <compose/style/FontStorage.h>
#include <compose/style/FreeTypeFont.h>

#include <climits>

namespace Ui {

namespace {

std::vector<Glib::ustring> wordsOf(const Glib::ustring& paragraph) {
    std::vector<Glib::ustring> words;
    Glib::ustring word;
    for (const gunichar c : paragraph) {
        // Only these two break: a no-break space or a carriage return stays inside its word.
        if (c == ' ' || c == '\t') {
            if (!word.empty()) {
                words.push_back(std::move(word));
                // A moved-from string has no specified content, so it is cleared before reuse.
                word.clear();
            }
            continue;
        }
        word += c;
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace

std::vector<Glib::ustring> splitLines(const Glib::ustring& text) {
    std::vector<Glib::ustring> lines;
    // Searching the raw bytes is enough: in UTF-8 a line feed byte never occurs inside a longer
    // character.
    const std::string& bytes = text.raw();
    std::string::size_type begin = 0;
    for (auto end = bytes.find('\n'); end != std::string::npos; end = bytes.find('\n', begin)) {
        lines.emplace_back(bytes.substr(begin, end - begin));
        begin = end + 1;
    }
    lines.emplace_back(bytes.substr(begin));
    return lines;
}

int innerWidth(const Compose::Style& style) {
    const auto& width = style.get<Compose::Width>();
    const int32_t value = width ? width->value : 0;
    // Such values are encoded, not pixels, so padding must not be subtracted from them. INT_MAX
    // makes every line fit.
    if (LV_COORD_IS_SPEC(value)) {
        return INT_MAX;
    }
    return cellWrapWidth(style, value);
}

// A width of 200 with 8 pixels of padding on either side leaves 184.
int cellWrapWidth(const Compose::Style& style, int width) {
    if (const auto& padding = style.get<Compose::Padding>()) {
        return width - padding->left - padding->right;
    }
    return width;
}

std::vector<Glib::ustring> wrapLines(const std::string& text, const Compose::Font& font, int width) {
    // Without a loaded face everything measures 0, so at any width from 0 up each paragraph stays
    // on one line.
    const Compose::FreeTypeFont* face = Compose::loadedFont(font);
    // Every candidate is measured whole, as the label will draw it.
    const auto widthOf = [face](const Glib::ustring& s) { return face ? face->getStringWidth(s) : 0; };

    std::vector<Glib::ustring> lines;
    // The repair comes first because walking a Glib::ustring by code point needs valid UTF-8.
    for (const auto& paragraph : splitLines(Compose::validUtf8(text))) {
        const auto words = wordsOf(paragraph);
        // A blank paragraph keeps its place as an empty line.
        if (words.empty()) {
            lines.emplace_back();
            continue;
        }
        Glib::ustring line;
        for (const auto& word : words) {
            Glib::ustring candidate = line.empty() ? word : line + " " + word;
            if (widthOf(candidate) <= width) {
                line = std::move(candidate);
                continue;
            }
            // The word did not fit behind the line, so the line is finished and the word is tried
            // alone.
            if (!line.empty()) {
                lines.push_back(std::move(line));
                line.clear();
            }
            if (widthOf(word) <= width) {
                line = word;
                continue;
            }
            Glib::ustring piece;
            for (const gunichar c : word) {
                Glib::ustring longer = piece;
                longer += c;
                // The first code point is taken unmeasured, so no empty piece is stored and the
                // loop always advances. With room for four equal letters, "abcdef" gives "abcd"
                // and leaves "ef" in `line`.
                if (!piece.empty() && widthOf(longer) > width) {
                    lines.push_back(std::move(piece));
                    piece.clear();
                    piece += c;
                } else {
                    piece = std::move(longer);
                }
            }
            // Later words may still join the last piece.
            line = std::move(piece);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace Ui
