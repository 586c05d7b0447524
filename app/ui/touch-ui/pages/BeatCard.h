// The card of a beat: its name, a miniature of its 36 tiles and its creation time. Library cards
// keep their miniature as a bitmap cached with the stored beat and rendered when the main loop is
// idle; the card of the current beat draws the live model directly. Both place the tiles the same
// way: a ring of 64 step cells around an inner area with the indicators and the sound.
#pragma once

#include "core/Address.h"
#include "core/BeatLibrary.h"

#include <compose/draw/DrawContext.h>
#include <compose/style/Style.h>
#include <compose/widgets/BitmapCacheElement.h>
#include <compose/widgets/Widget.h>

#include <functional>
#include <memory>
#include <utility>

class Dependencies;

namespace Ui {

// Where the parts of one tile lie in a miniature, from the tile style ("width" and "height",
// 17 when unset). The unit u is the width of a step cell: W / 17, 1 without a width.
struct CardGeometry {
    int tileWidth = 17;
    int tileHeight = 17;
    int unit = 1;
    // The columns of a library card's waveform: 15u - 2 with a width set, 13 without.
    int waveformWidth = 13;

    static CardGeometry of(const Compose::Style& tileStyle);
    // The top-left corner of step cell `step` (0 to 63) from the tile's origin, clockwise from the
    // top-left corner.
    Compose::Point stepCell(int step) const;
    // The side of the inner area, 15u.
    int inner() const { return 15 * unit; }
};

// Visits the 36 tiles column by column, the drawing offset at each tile's origin.
void forEachCardTile(Compose::DrawContext& context, const Compose::Style& tileStyle,
                     const std::function<void(Core::Address)>& tile);

// One indicator on the bottom edge of an inner area of side `inner`, at `x`: its style's size
// (2 x 2 when unset), filled and outlined in its colours. Returns the size.
std::pair<int, int> drawIndicator(Compose::DrawContext& context, int x, int inner,
                                  const Compose::Style& style);

// The beat-independent picture of a size: tile backgrounds and every step cell outlined in the
// unset colour. Rendered once per size and kept for the life of the program; the style of the
// first request of a size is the one it keeps.
std::shared_ptr<const Compose::CachedBitmap> cardTemplate(Compose::Style tileStyle, int width, int height);
void drawTemplate(Compose::DrawContext& context, Compose::Style tileStyle);

// A library card for the beat at `index` (also when no beat has it: then it shows nothing but
// still drags its index), and its parts; the card is a "lib/beat" drag source.
void BeatGalleryItem(Compose::Widget& parent, unsigned long index, Dependencies* dependencies);
void BeatNameLabel(Compose::Widget& parent, unsigned long index, Dependencies* dependencies);
void BeatBody(Compose::Widget& parent, unsigned long index, Dependencies* dependencies);
void BeatCreatedAtLabel(Compose::Widget& parent, unsigned long index, Dependencies* dependencies);
void BeatDragProxy(Compose::Widget& host, unsigned long index, Dependencies* dependencies,
                   Compose::Style style);

// The grip of the current beat, a "beat" drag source, and its floating live card.
void CurrentBeatHandle(Compose::Widget& parent, Dependencies* dependencies);
void CurrentBeatCard(Compose::Widget& host, Dependencies* dependencies, Compose::Style handleStyle);

namespace Detail {
// What the render cache of a stored beat holds, for tests and benchmarks: finished renders, whether
// one is pending, and the bytes of its bitmaps and waveforms. Zeros for a beat without a cache.
struct BeatCacheInfo {
    int renders = 0;
    bool pending = false;
    size_t bitmaps = 0;
    size_t bytes = 0;
};
BeatCacheInfo beatCacheInfo(const Core::BeatLibrary::Beat& beat);
}  // namespace Detail

}  // namespace Ui
