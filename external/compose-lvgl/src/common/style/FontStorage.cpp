/*
 * Turns a font description into a loaded font and keeps it for later requests, so callers borrow
 * pointers that the cache owns. Load failures end in loadedFont, which answers with null.
 */
#include "compose/style/FontStorage.h"

namespace Compose {

FontStorage::FontStorage(std::function<std::string(const Font&)> resolve)
    : m_resolveFiles([resolve = std::move(resolve)](const Font& font) {
          std::vector<std::string> files{resolve(font)};
          for (const auto& fallback : font.fallbackBaseNames) {
              Font alone = font;
              // Everything but the base name carries over to the fallback. The order of the list
              // matters, because FreeTypeFont searches its files front to back.
              alone.baseName = fallback;
              alone.fallbackBaseNames.clear();
              files.push_back(resolve(alone));
          }
          return files;
      }) {}

FreeTypeFont* FontStorage::get(const Font& font) {
    auto it = m_cache.find(font);
    if (it != m_cache.end()) {
        return it->second.get();
    }
    // Loading comes before the insert, so a throwing constructor leaves no entry and the next
    // request tries again.
    auto loaded = std::make_unique<FreeTypeFont>(m_resolveFiles(font), font.size);
    return m_cache.emplace(font, std::move(loaded)).first->second.get();
}

FreeTypeFont* loadedFont(const Font& font) noexcept {
    if (!s_fontStorage) {
        return nullptr;
    }
    try {
        return s_fontStorage->get(font);
    } catch (const FreeTypeError&) {
        // Logged where FreeType failed.
    } catch (const std::exception& error) {
        Detail::logFontErrorOnce(error.what());
    } catch (...) {
        Detail::logFontErrorOnce("Font could not be loaded");
    }
    return nullptr;
}

}  // namespace Compose
