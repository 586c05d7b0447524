/*
 * Loads one or more font files at a single pixel size, then measures text and draws it through a
 * per-pixel callback. Text is first made valid UTF-8, then each code point goes through glyphFor,
 * which renders it once and serves both measuring and drawing from the cached copy. All instances
 * share one FreeType library handle, created by the first constructor that needs it. FreeType
 * failures pass through check, which logs each distinct message once and throws.
 */
#include "compose/style/FreeTypeFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <glib.h>
#include <tools/Log.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

namespace Compose {

namespace {

FT_Library s_library = nullptr;

// FreeType's own texts; FT_Error_String has them only in builds configured for it.
const char* errorText(FT_Error error) {
    if (const char* text = FT_Error_String(error)) {
        return text;
    }
#undef FTERRORS_H_
#define FT_ERROR_START_LIST switch (error) {
#define FT_ERRORDEF(e, v, s) \
    case v:                  \
        return s;
#define FT_ERROR_END_LIST }
#include FT_ERRORS_H
    return nullptr;
}

// A failing font must not take the screen down: the request fails, the screen goes on.
void check(FT_Error error, const std::string& file) {
    if (!error) {
        return;
    }
    const char* text = errorText(error);
    const std::string message = std::string("FreeType error: ") + (text ? text : std::to_string(int(error)));
    Detail::logFontErrorOnce(file.empty() ? message : message + " (" + file + ")");
    // The exception carries the message without the file name. The logged text includes it, so the
    // same error in two files is logged twice.
    throw FreeTypeError(message);
}

// Measuring and drawing walk code points; invalid bytes would be read as garbage.
const Glib::ustring& validText(const Glib::ustring& text, Glib::ustring& storage) {
    if (text.validate()) {
        return text;
    }
    storage = validUtf8(text.raw());
    return storage;
}

}  // namespace

FreeTypeFont::FreeTypeFont(std::vector<std::string> files, int pixelSize)
    : m_fontSize(pixelSize), m_fontPaths(std::move(files)) {
    if (m_fontPaths.empty()) {
        // Later code calls front() on the faces without checking, so at least one file is required
        // here.
        throw std::invalid_argument("A font needs at least one font file");
    }
    if (!s_library) {
        check(FT_Init_FreeType(&s_library), "");
    }
    try {
        for (const auto& path : m_fontPaths) {
            FT_Face face = nullptr;
            check(FT_New_Face(s_library, path.c_str(), 0, &face), path);
            // The face is recorded before its size is set, so the handler below also releases it
            // if sizing fails.
            m_faces.push_back(face);
            // A size of zero or less is turned into a FreeType error before the unsigned cast
            // could make -1 a huge value. Width 0 means the same as the height.
            check(pixelSize > 0 ? FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)) : FT_Err_Invalid_Pixel_Size,
                  path);
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the faces opened
        // so far are released here.
        for (FT_Face face : m_faces) {
            FT_Done_Face(face);
        }
        throw;
    }
}

FreeTypeFont::FreeTypeFont(const std::string& file, int pixelSize)
    : FreeTypeFont(std::vector<std::string>{file}, pixelSize) {}

FreeTypeFont::~FreeTypeFont() {
    for (FT_Face face : m_faces) {
        FT_Done_Face(face);
    }
}

FT_Face FreeTypeFont::findFaceForChar(char32_t ch) const {
    for (FT_Face face : m_faces) {
        // Index 0 means the face has no glyph for this character. If no file has one, the first
        // face supplies its missing-glyph shape.
        if (FT_Get_Char_Index(face, FT_ULong(ch)) != 0) {
            return face;
        }
    }
    return m_faces.front();
}

const FreeTypeFont::CachedGlyph& FreeTypeFont::glyphFor(unsigned int codePoint) const {
    auto it = m_glyphs.find(codePoint);
    if (it != m_glyphs.end()) {
        return it->second;
    }
    FT_Face face = findFaceForChar(char32_t(codePoint));
    CachedGlyph glyph;
    try {
        check(FT_Load_Char(face, FT_ULong(codePoint), FT_LOAD_RENDER), m_fontPaths.front());
    } catch (const FreeTypeError&) {
        // The unfilled glyph is cached too, so a character that fails to load is not tried again
        // on every measure or draw.
        return m_glyphs.emplace(codePoint, std::move(glyph)).first->second;
    }
    FT_GlyphSlot slot = face->glyph;
    glyph.advance = slot->advance.x;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = int32_t(slot->bitmap.width);
    glyph.rows = int32_t(slot->bitmap.rows);
    glyph.bearingY = slot->metrics.horiBearingY;
    if (glyph.width > 0 && glyph.rows > 0 && slot->bitmap.buffer) {
        // The slot belongs to the face and is overwritten by the next load, so the pixels are
        // copied out. Rows are copied one by one because the pitch can differ from the width; the
        // copy has no padding.
        glyph.pixels.resize(size_t(glyph.width) * size_t(glyph.rows));
        for (int32_t row = 0; row < glyph.rows; ++row) {
            std::memcpy(&glyph.pixels[size_t(row) * size_t(glyph.width)],
                        slot->bitmap.buffer + ptrdiff_t(row) * slot->bitmap.pitch, size_t(glyph.width));
        }
    }
    return m_glyphs.emplace(codePoint, std::move(glyph)).first->second;
}

int FreeTypeFont::getStringWidth(const Glib::ustring& text) const {
    Glib::ustring storage;
    int32_t width = 0;
    for (gunichar ch : validText(text, storage)) {
        width += int32_t(glyphFor(ch).advance);
    }
    // Advances are in 1/64 pixel and are rounded down only once, after summing. Two advances of
    // 480 (7.5 pixels) give 960 >> 6 = 15, where rounding each first would give 14.
    return width >> 6;
}

int FreeTypeFont::getFontHeight() const {
    // Line metrics come from the first file alone, so fallback glyphs do not change the line
    // height.
    return int(m_faces.front()->size->metrics.height >> 6);
}

int FreeTypeFont::getAscenderPx() const {
    return int(m_faces.front()->size->metrics.ascender >> 6);
}

int FreeTypeFont::getCapHeightPx() const {
    return int(glyphFor('H').bearingY >> 6);
}

int FreeTypeFont::getMaxBottomOffset(const Glib::ustring& text) const {
    Glib::ustring storage;
    int bottom = 0;
    for (gunichar ch : validText(text, storage)) {
        const CachedGlyph& glyph = glyphFor(ch);
        // Measured from the y passed to draw, which puts the baseline m_fontSize below it. With
        // size 20, 14 rows and top 10, the glyph ends at 20 + 14 - 10 = 24.
        bottom = std::max(bottom, m_fontSize + glyph.rows - glyph.top);
    }
    return bottom;
}

void FreeTypeFont::draw(const Glib::ustring& text, int x, int y,
                        const std::function<void(int, int, unsigned char)>& pixel) const {
    // The pen keeps its 1/64 fractions between letters. From x = 10 it starts at 640; an advance
    // of 480 makes it 1120, so the next letter starts at pixel 17.
    int64_t pen = int64_t(x) * 64;
    const int baseline = y + m_fontSize;
    Glib::ustring storage;
    for (gunichar ch : validText(text, storage)) {
        pen += drawLetterFromCache(glyphFor(ch), pen, baseline, pixel);
    }
}

int64_t FreeTypeFont::drawLetterFromCache(const CachedGlyph& glyph, int64_t penX, int baselineY,
                                          const std::function<void(int, int, unsigned char)>& pixel) const {
    const int left = int(penX >> 6) + glyph.left;
    const int top = baselineY - glyph.top;
    // A glyph without pixels, such as a space, skips the loop but still returns its advance. The
    // callback also receives zero coverage and coordinates that are not clipped.
    for (int32_t row = 0; row < glyph.rows && !glyph.pixels.empty(); ++row) {
        const unsigned char* coverage = &glyph.pixels[size_t(row) * size_t(glyph.width)];
        for (int32_t column = 0; column < glyph.width; ++column) {
            pixel(left + column, top + row, coverage[column]);
        }
    }
    return glyph.advance;
}

Glib::ustring validUtf8(const std::string& text) {
    if (g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
        return Glib::ustring(text);
    }
    // Invalid bytes become replacement characters. The returned buffer is newly allocated and must
    // be released with g_free.
    gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
    Glib::ustring result(valid);
    g_free(valid);
    return result;
}

namespace Detail {

void logFontErrorOnce(const std::string& text) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    // The lock covers both the lookup and the logging, so two threads reporting the same text
    // produce one entry.
    std::lock_guard lock(mutex);
    if (logged.insert(text).second) {
        Tools::Log::error(text);
    }
}

}  // namespace Detail

}  // namespace Compose
