// One font at one pixel size, loaded with FreeType from a main file and fallback files.
#pragma once

#include <glibmm/ustring.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct FT_FaceRec_* FT_Face;

namespace Compose {

// A failed FreeType call: "FreeType error: " and FreeType's text (the code when it has none). It has
// been logged as an Error line when it is thrown, once per distinct failure.
class FreeTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FreeTypeFont {
public:
    struct CachedGlyph {
        int64_t advance = 0;  // 26.6
        int32_t left = 0;
        int32_t top = 0;
        int32_t width = 0;
        int32_t rows = 0;
        int64_t bearingY = 0;  // 26.6
        std::vector<unsigned char> pixels;
    };

    // A file that FreeType cannot open or size throws FreeTypeError; no file at all is
    // std::invalid_argument.
    FreeTypeFont(std::vector<std::string> files, int pixelSize);
    FreeTypeFont(const std::string& file, int pixelSize);
    virtual ~FreeTypeFont();
    FreeTypeFont(const FreeTypeFont&) = delete;
    FreeTypeFont& operator=(const FreeTypeFont&) = delete;

    int getStringWidth(const Glib::ustring& text) const;
    int getFontHeight() const;
    int getFontSize() const { return m_fontSize; }
    int getAscenderPx() const;
    int getCapHeightPx() const;
    // The first pixel row below the text's lowest glyph, counted from the top of the em box.
    int getMaxBottomOffset(const Glib::ustring& text) const;
    const std::string& getFontPath() const { return m_fontPaths.front(); }

    // Rasterises the text with the top of its em box at y: pixel(x, y, coverage) for every pixel of
    // every glyph bitmap, zero coverage included.
    void draw(const Glib::ustring& text, int x, int y,
              const std::function<void(int, int, unsigned char)>& pixel) const;
    // One glyph at a 26.6 pen position; returns its advance.
    int64_t drawLetterFromCache(const CachedGlyph& glyph, int64_t penX, int baselineY,
                                const std::function<void(int, int, unsigned char)>& pixel) const;

    // A glyph that FreeType cannot load is cached empty, without advance: text skips it.
    const CachedGlyph& glyphFor(unsigned int codePoint) const;
    FT_Face findFaceForChar(char32_t ch) const;

private:
    std::vector<FT_Face> m_faces;
    int m_fontSize;
    std::vector<std::string> m_fontPaths;
    mutable std::unordered_map<unsigned int, CachedGlyph> m_glyphs;
};

// The text as valid UTF-8: invalid bytes become replacement characters.
Glib::ustring validUtf8(const std::string& text);

namespace Detail {
// An Error line with the text, the first time this text comes up in the process: a font that
// fails fails again on every redraw.
void logFontErrorOnce(const std::string& text);
}  // namespace Detail

}  // namespace Compose
