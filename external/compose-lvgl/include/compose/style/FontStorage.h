// Loads each distinct font once; labels and text drawing resolve their fonts through it.
#pragma once

#include "compose/style/FreeTypeFont.h"
#include "compose/widgets/Modifiers.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Compose {

class FontStorage {
public:
    // `resolve` maps a font to one file; fallbacks are resolved as fonts of their own base name.
    explicit FontStorage(std::function<std::string(const Font&)> resolve);

    // The cached font, loaded on first request. The storage owns it.
    FreeTypeFont* get(const Font& font);

    size_t size() const { return m_cache.size(); }

private:
    std::function<std::vector<std::string>(const Font&)> m_resolveFiles;
    std::unordered_map<Font, std::unique_ptr<FreeTypeFont>> m_cache;
};

// The process-wide storage; the main screen installs it before the first widget is drawn.
inline std::unique_ptr<FontStorage> s_fontStorage;

// The font from the process-wide storage, or null without a storage or when the font cannot be
// found or loaded (logged once): text that asks for it measures 0 and shows nothing.
FreeTypeFont* loadedFont(const Font& font) noexcept;

}  // namespace Compose
