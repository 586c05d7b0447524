// A style's colours where a drawing needs one: the sheet may leave a class without the colour, and
// then the drawing keeps its own.
#pragma once

#include <compose/style/Style.h>

namespace Ui {

inline Compose::Color primaryOr(const Compose::Style& style, Compose::Color fallback) {
    const auto& color = style.get<Compose::PrimaryColor>();
    return color ? color->color : fallback;
}

inline Compose::Color backgroundOr(const Compose::Style& style, Compose::Color fallback) {
    const auto& color = style.get<Compose::BackgroundColor>();
    return color ? color->color : fallback;
}

}  // namespace Ui
