// FreeType fonts with a per-font glyph cache, line breaking and straight-alpha text blending.
#include "lv_draw_private.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <unordered_map>

namespace {

// Turns UTF-8 text into pixels: bytes are decoded to codepoints, codepoints become cached FreeType
// coverage bitmaps, and those are blended into a straight-alpha target. Measuring and drawing both
// go through breakLines and glyphOf, so the measured line widths come from the same advances that
// move the pen. An lv_font_t carries its private FontImpl in dsc, holding the face and the glyph
// cache, which grows as codepoints are first requested. The FreeType library and the default font
// are function-local statics, created on first use and shared afterwards.
constexpr const char* kDefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr uint32_t kDefaultFontSize = 14;

struct FontImpl {
    FT_Face face = nullptr;
    int32_t ascender = 0;
    std::unordered_map<uint32_t, Draw::Glyph> cache;
};

FT_Library library() {
    // The static runs its initialiser once, so a failed FT_Init_FreeType is remembered as null and
    // not retried; lv_freetype_init then reports invalid and font creation returns null.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) {
            l = nullptr;
        }
        return l;
    }();
    return lib;
}

// The const_cast is needed because looking up a glyph through a const font still adds to its
// cache. A null font and a font with a null dsc both give null, which callers treat as "no face".
FontImpl* implOf(const lv_font_t* font) {
    return font ? static_cast<FontImpl*>(const_cast<void*>(font->dsc)) : nullptr;
}

}  // namespace

namespace Draw {

uint32_t nextCodepoint(const std::string& s, size_t& i) {
    // Reading past the end yields 0, which is not a continuation byte, so a sequence cut off by
    // the end of the string fails the check below instead of overrunning.
    auto byte = [&](size_t k) { return k < s.size() ? uint8_t(s[k]) : uint8_t(0); };
    uint8_t c = byte(i);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) {
        ++i;
        return 0xFFFD;
    }
    // The lead byte keeps only its payload bits and each continuation byte adds six. For E2 82 AC,
    // extra is 2 and cp goes 0x02, 0x82, 0x20AC, with i advancing by 3.
    uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= extra; ++k) {
        uint8_t n = byte(i + size_t(k));
        if ((n & 0xC0) != 0x80) {
            // Stops on the offending byte without consuming it, so decoding resumes there. As k is
            // at least 1, i still moves forward and callers' loops cannot stall.
            i += size_t(k);
            return 0xFFFD;
        }
        cp = (cp << 6) | (n & 0x3F);
    }
    i += size_t(extra) + 1;
    return cp;
}

// Walks the fallback chain and stores the glyph in the font that supplied it. The returned pointer
// stays valid while the cache grows, because unordered_map does not move its elements on rehash,
// but it dies with that font.
const Glyph* glyphOf(const lv_font_t* font, uint32_t cp) {
    for (const lv_font_t* f = font; f; f = f->fallback) {
        FontImpl* impl = implOf(f);
        if (!impl || !impl->face) {
            continue;
        }
        auto it = impl->cache.find(cp);
        if (it != impl->cache.end()) {
            return &it->second;
        }
        FT_UInt index = FT_Get_Char_Index(impl->face, cp);
        // Index 0 is FreeType's missing-glyph slot. It is skipped while a fallback remains, so the
        // last font in the chain is the one that renders the placeholder.
        if (index == 0 && f->fallback) {
            continue;
        }
        Glyph g;
        if (FT_Load_Glyph(impl->face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
            FT_GlyphSlot slot = impl->face->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = int32_t(bm.width);
            g.rows = int32_t(bm.rows);
            g.pitch = g.width;
            // Advances are in 1/64 pixel, and adding 32 rounds to the nearest pixel: 500 becomes
            // 532 >> 6 = 8.
            g.advance = int32_t((slot->advance.x + 32) >> 6);
            if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer) {
                g.coverage.resize(size_t(g.width) * size_t(g.rows));
                for (int32_t y = 0; y < g.rows; ++y) {
                    // The source steps by FreeType's pitch, which may include padding, while the
                    // copy is packed to g.width bytes per row, matching g.pitch.
                    const uint8_t* src = bm.buffer + y * bm.pitch;
                    std::copy(src, src + g.width, g.coverage.begin() + ptrdiff_t(y) * g.width);
                }
            } else {
                // Without 8-bit coverage the bitmap size is zeroed, so drawText reads nothing from
                // the empty vector, yet the advance is kept and still moves the pen. Blank glyphs
                // such as a space take this path.
                g.width = g.rows = 0;
            }
        }
        // A glyph that failed to load is cached too, with no size and no advance, so the load is
        // not repeated.
        return &impl->cache.emplace(cp, std::move(g)).first->second;
    }
    return nullptr;
}

int32_t ascender(const lv_font_t* font) {
    FontImpl* impl = implOf(font);
    return impl ? impl->ascender : 0;
}

static int32_t advanceOf(const lv_font_t* font, uint32_t cp, int32_t letterSpace) {
    const Glyph* g = glyphOf(font, cp);
    // No glyph means no letter spacing either, the same as drawText, which leaves the pen where it
    // is in that case.
    return g ? g->advance + letterSpace : 0;
}

// Greedy wrapping into byte ranges of text; a maxWidth of 0 or less breaks at newlines only. With
// 10-pixel advances, no letter spacing and maxWidth 35, "ab cd" overflows at c (30 + 10), so it
// splits at the space into [0,2) and [3,5), each 20 wide.
std::vector<TextLine> breakLines(const std::string& text, const lv_font_t* font, int32_t letterSpace,
                                 int32_t maxWidth) {
    std::vector<TextLine> lines;
    size_t lineBegin = 0;
    int32_t width = 0;
    size_t lastSpace = std::string::npos;  // index of the last space on this line
    int32_t widthAtSpace = 0;
    size_t i = 0;
    auto finish = [&](size_t end, int32_t w, size_t next) {
        // Each advance includes letterSpace, so the gap after the last glyph is taken off: three
        // 10-pixel glyphs with spacing 2 add up to 36 and report 34.
        lines.push_back({lineBegin, end, std::max(0, w - (w > 0 ? letterSpace : 0))});
        lineBegin = next;
        width = 0;
        lastSpace = std::string::npos;
    };
    while (i < text.size()) {
        size_t at = i;
        uint32_t cp = nextCodepoint(text, i);
        if (cp == '\n') {
            finish(at, width, i);
            continue;
        }
        if (cp == '\r') {
            continue;
        }
        int32_t adv = advanceOf(font, cp, letterSpace);
        // The at > lineBegin condition lets the first character of a line through even when it is
        // too wide; otherwise the loop would emit empty lines forever.
        if (maxWidth > 0 && width + adv - letterSpace > maxWidth && at > lineBegin) {
            if (lastSpace != std::string::npos) {
                finish(lastSpace, widthAtSpace, lastSpace + 1);
                // Rewinds to just after the space, so the characters already measured beyond it
                // are counted again on the new line.
                i = lineBegin;
            } else {
                finish(at, width, at);
                i = at;
            }
            continue;
        }
        if (cp == ' ') {
            lastSpace = at;
            widthAtSpace = width;
        }
        width += adv;
    }
    // Runs unconditionally, so empty text still gives one empty line and a trailing newline gives
    // an extra one.
    finish(text.size(), width, text.size());
    return lines;
}

void drawText(const Target& t, const LabelTask& task, const lv_area_t& clip, uint8_t layerOpa) {
    const lv_font_t* font = task.dsc.font ? task.dsc.font : lv_font_get_default();
    // The default font may be a blank one without a face, in which case nothing is drawn.
    if (!implOf(font) || !t.data) {
        return;
    }
    lv_area_t c;
    if (!intersect(c, clip, t.area)) {
        return;
    }
    const lv_area_t& a = task.area;
    int32_t areaW = a.x2 - a.x1 + 1;
    bool expand = task.dsc.flag & LV_TEXT_FLAG_EXPAND;
    auto lines = breakLines(task.text, font, task.dsc.letter_space, expand ? 0 : areaW);
    uint8_t opa = mulOpa(task.dsc.opa, layerOpa);
    lv_color_t col = task.dsc.color;
    int32_t lineH = font->line_height + task.dsc.line_space;
    int32_t asc = ascender(font);
    int32_t y = a.y1;
    for (const TextLine& line : lines) {
        if (y > c.y2) {
            break;
        }
        if (y + font->line_height > c.y1) {
            int32_t x = a.x1;
            if (task.dsc.align == LV_TEXT_ALIGN_CENTER) {
                x += (areaW - line.width) / 2;
            } else if (task.dsc.align == LV_TEXT_ALIGN_RIGHT) {
                // Areas are inclusive, hence the + 1: with x2 = 99 and a 30-pixel line, the pen
                // starts at 70 and the line ends on 99.
                x = a.x2 + 1 - line.width;
            }
            int32_t baseline = y + asc;
            for (size_t i = line.begin; i < line.end;) {
                uint32_t cp = nextCodepoint(task.text, i);
                const Glyph* g = glyphOf(font, cp);
                if (!g) {
                    continue;
                }
                int32_t gx = x + g->left, gy = baseline - g->top;
                // The pen moves before the clip test, so glyphs outside the clip still push the
                // following ones along.
                x += g->advance + task.dsc.letter_space;
                if (gx > c.x2 || gx + g->width <= c.x1 || gy > c.y2 || gy + g->rows <= c.y1) {
                    continue;  // outside the clip area
                }
                for (int32_t row = 0; row < g->rows; ++row) {
                    int32_t py = gy + row;
                    if (py < c.y1 || py > c.y2) {
                        continue;
                    }
                    const uint8_t* cov = g->coverage.data() + size_t(row) * size_t(g->pitch);
                    // c lies inside t.area, so after the row and column checks these offsets from
                    // the target's top left cannot be negative.
                    uint8_t* dst = t.data + size_t(py - t.area.y1) * t.stride;
                    for (int32_t col2 = 0; col2 < g->width; ++col2) {
                        int32_t px = gx + col2;
                        if (px < c.x1 || px > c.x2 || cov[col2] == 0) {
                            continue;
                        }
                        blendPixel(dst + size_t(px - t.area.x1) * 4, col.red, col.green, col.blue,
                                   opa == 255 ? cov[col2] : mulOpa(cov[col2], opa));
                    }
                }
            }
        }
        y += lineH;
    }
}

}  // namespace Draw

extern "C" {

lv_result_t lv_freetype_init(uint32_t) {
    return library() ? LV_RESULT_OK : LV_RESULT_INVALID;
}
// Does nothing: the library stays alive, so existing faces, including the cached default font's,
// remain usable after this call.
void lv_freetype_uninit(void) {}

lv_font_t* lv_freetype_font_create(const char* pathname, lv_freetype_font_render_mode_t, uint32_t size,
                                   lv_freetype_font_style_t) {
    if (!pathname || size == 0 || size > 1000 || !library()) {
        return nullptr;
    }
    auto* impl = new FontImpl;
    if (FT_New_Face(library(), pathname, 0, &impl->face) != 0 ||
        FT_Set_Pixel_Sizes(impl->face, 0, size) != 0) {
        // The face is null if opening failed but is already open if only setting the size failed,
        // so it must be closed in that second case.
        if (impl->face) {
            FT_Done_Face(impl->face);
        }
        delete impl;
        return nullptr;
    }
    const FT_Size_Metrics& m = impl->face->size->metrics;
    auto* font = new lv_font_t{};
    // Metrics are in 1/64 pixel and rounded up so that tall glyphs fit; an ascender of 840 gives
    // 14. FreeType's descender is negative below the baseline, hence the sign change.
    impl->ascender = int32_t((m.ascender + 63) >> 6);
    int32_t descender = int32_t((-m.descender + 63) >> 6);
    font->line_height = impl->ascender + descender;
    font->base_line = descender;
    font->dsc = impl;
    return font;
}

// Frees the face and the glyph cache, so pointers from glyphOf into this font become invalid. The
// fallback font is left alone, and a font that names this one as its fallback must not be used
// afterwards.
void lv_freetype_font_delete(lv_font_t* font) {
    if (!font) {
        return;
    }
    FontImpl* impl = implOf(font);
    if (impl) {
        FT_Done_Face(impl->face);
        delete impl;
    }
    delete font;
}

const lv_font_t* lv_font_get_default(void) {
    static const lv_font_t* font = [] {
        lv_font_t* f = lv_freetype_font_create(kDefaultFontPath, LV_FREETYPE_FONT_RENDER_MODE_BITMAP,
                                               kDefaultFontSize, LV_FREETYPE_FONT_STYLE_NORMAL);
        // A blank font replaces a failed load, so callers need no null check; its line height is 0
        // and it has no glyphs.
        return f ? f : new lv_font_t{};
    }();
    return font;
}

int32_t lv_font_get_line_height(const lv_font_t* font) {
    return font ? font->line_height : 0;
}

void lv_text_get_size(lv_point_t* size_res, const char* text, const lv_font_t* font, int32_t letter_space,
                      int32_t line_space, int32_t max_width, lv_text_flag_t flag) {
    if (!size_res) {
        return;
    }
    *size_res = {0, 0};
    if (!font) {
        font = lv_font_get_default();
    }
    std::string s = text ? text : "";
    auto lines = Draw::breakLines(s, font, letter_space, (flag & LV_TEXT_FLAG_EXPAND) ? 0 : max_width);
    for (const auto& l : lines) {
        size_res->x = std::max(size_res->x, l.width);
    }
    int32_t n = int32_t(lines.size());
    // Line spacing goes between lines only: three lines of height 17 with spacing 2 give 55. Null
    // or empty text still counts as one line.
    size_res->y = n * font->line_height + std::max(0, n - 1) * line_space;
}

}  // extern "C"
