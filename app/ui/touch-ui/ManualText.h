// The manual page's text layout: texts broken into lines that fit a pixel width, measured with
// the FreeType font that will draw them. UI thread.
#pragma once

#include <compose/style/Style.h>
#include <compose/widgets/Modifiers.h>
#include <glibmm/ustring.h>

#include <string>
#include <vector>

namespace Ui {

// The pieces between line feeds, the one after the last included: "a\n" gives "a" and "".
std::vector<Glib::ustring> splitLines(const Glib::ustring& text);

// The style's pixel Width less its horizontal padding; no Width is 0. A Width that is no pixel
// count (FULL, FIT_CONTENT, a percentage) sets no limit.
int innerWidth(const Compose::Style& style);

// The wrap width of a table cell of `width` pixels with the cell style's horizontal padding.
int cellWrapWidth(const Compose::Style& style, int width);

// Lines of at most `width` pixels, broken at spaces and tabs (which vanish, save the one space
// joining two words) and at line feeds; a word wider than `width` is broken by code point, and a
// code point wider than it still gets its line. Never empty; a text without words is one empty
// line. Invalid UTF-8 is measured and returned as replacement characters.
std::vector<Glib::ustring> wrapLines(const std::string& text, const Compose::Font& font, int width);

}  // namespace Ui
