// Library cards: a stored beat's name, miniature and creation time. The miniature is expensive (36
// tiles of 64 step cells and a waveform each), so it is rendered once per size when the main loop
// is idle, over a template shared by every beat of that size, and kept with the stored beat.
#include "Dependencies.h"
#include "core/BeatLibrary.h"
#include "tools/Log.h"
#include "ui/controller/BeatsController.h"
#include "ui/controller/ColorTable.h"
#include "ui/controller/Controller.h"
#include "ui/touch-ui/pages/BeatCard.h"
#include "ui/touch-ui/widgets/BeatWaveforms.h"
#include "ui/touch-ui/widgets/Icons.h"
#include "ui/touch-ui/widgets/StyleColors.h"

#include <compose/widgets/Label.h>
#include <glibmm/main.h>
#include <reactive/Reactive.h>
#include <sigc++/connection.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace Ui {

namespace {

// Shows one stored beat of the library as a card and as the image under a drag. The canvas in
// BeatBody asks miniature for a bitmap of its size; miniature answers at once with what the beat's
// cache holds and, if that is missing or outdated, has scheduleRender queue a drawing for idle
// time. That drawing lays drawBeat's output over cardTemplate, files the bitmap and raises a
// counter which miniature reads, so the canvas can ask again. CardGeometry, forEachCardTile and
// drawIndicator carry the tile layout and are shared with the card of the current beat.
constexpr const char* kSamplesHeldKey = "WITH_STATE_samplesHeld_std::shared_ptr<SampleHold>";
// The bitmaps a beat keeps: the card's and the drag image's, and room for one resize.
constexpr size_t kMaxBitmapsPerBeat = 3;

// One rendered miniature and the waveform state it was drawn with.
struct RenderedBitmap {
    std::shared_ptr<const Compose::CachedBitmap> bitmap;
    bool readyAtRender = false;
};

// What the gallery keeps of a stored beat; owned by the beat, so it moves and goes with it.
class BeatUiCacheData : public Core::BeatLibrary::UiCacheData {
public:
    BeatUiCacheData(Dependencies& dependencies, const Core::BeatLibrary::Beat& beat, int waveformWidth)
        : m_waveforms(dependencies, beat, waveformWidth) {}
    // A render still waiting must never run for a cache that is gone.
    ~BeatUiCacheData() override { m_renderConnection.disconnect(); }

    BeatWaveforms m_waveforms;
    // One bitmap per size: a card and its drag image show the same beat at two sizes at once, and
    // with a single bitmap they would re-render each other's size for as long as the drag lasts.
    std::map<std::pair<int, int>, RenderedBitmap> m_bitmaps;
    // True from scheduling until the idle render ends, well or badly. It allows one waiting render
    // per beat, so m_renderConnection has just one handler to disconnect.
    bool m_renderPending = false;
    // Raised after each successful render. The number itself matters little: miniature reads it so
    // that a change brings the canvas back for the new bitmap.
    Reactive::Var<int> m_renderCount{0};
    sigc::connection m_renderConnection;
};

constexpr Compose::Color kTransparent{0, 0, 0, 0.0f};
constexpr Compose::Color kUnsetStep{128, 128, 128, 1.0f};
constexpr Compose::Color kOverlay{255, 255, 255, 1.0f};
// Mute has no indicator on a stored card. This veil marks it instead, with an alpha that lets the
// tile show through.
constexpr Compose::Color kMuteVeil{255, 0, 0, 0.55f};
// A send at this level or below is off.
constexpr float kSendOff = -72.0f;

// The parameter is a template argument, so each value comes back in its own type: a flag for
// Reverse, a level for DelaySend, a variant for Sample. The result is a reference, so the tile
// must outlive it.
template <auto Id>
const auto& tileValue(const Core::BeatLibrary::Tile& tile) {
    return Core::libraryValueOf<Id>(tile.tileParameters).value;
}

// Without a stored style this gives an empty one, and the drawing code then uses its fallback
// colours and the default members of CardGeometry.
Compose::Style styleOf(lv_obj_t* object) {
    const auto* style = Compose::Widget(object).getData<Compose::Style>("Style");
    return style ? *style : Compose::Style{};
}

// The eight indicator looks of a render: four names, active or not.
struct IndicatorStyles {
    static constexpr std::array<const char*, 4> kNames{"reverse", "delay", "reverb", "prelisten"};
    std::array<std::array<Compose::Style, 2>, 4> looks;

    // Resolved once per render instead of for each of the 36 tiles. The second index is the state,
    // 0 for inactive and 1 for active, so a bool selects the look directly.
    explicit IndicatorStyles(const Compose::Style& tileStyle) {
        const Compose::Style base = tileStyle.inherit("indicators").inherit("indicator");
        for (size_t k = 0; k < kNames.size(); ++k) {
            const Compose::Style named = base.inherit(kNames[k]);
            looks[k][0] = named.inherit("inactive");
            looks[k][1] = named.inherit("active");
        }
    }
};

// Draws only what belongs to this beat; tile backgrounds and unset steps must already be in the
// context from the template. It reads the beat copy but the live cache, so the waveforms are those
// available when the render runs.
void drawBeat(Compose::DrawContext& context, Compose::Style tileStyle, const Core::BeatLibrary::Beat& beat,
              const BeatUiCacheData& cache, const ColorTable& colorTable) {
    using T = Core::TileParameterId;
    const CardGeometry geometry = CardGeometry::of(tileStyle);
    const int u = geometry.unit;
    const int inner = geometry.inner();
    const IndicatorStyles indicators(tileStyle);
    const Compose::Color overlay = primaryOr(tileStyle.inherit("overlay"), kOverlay);
    forEachCardTile(context, tileStyle, [&](Core::Address address) {
        const Core::BeatLibrary::Tile& tile = beat.tiles.at(address.index());
        const Compose::Color color = displayColor(colorTable, tileValue<T::Color>(tile));
        const Compose::DrawContext::StrokeStyle stroke{1, color};
        // Set steps alone are stroked. Each uses the same rectangle as the template's outline for
        // that step and so covers it exactly.
        for (int step = 0; step < 64; ++step) {
            if (Core::libraryValueOf<Core::StepParameterId::IsSet>(tile.stepParameters[size_t(step)]).value) {
                const Compose::Point cell = geometry.stepCell(step);
                context.strokeRect(stroke, Compose::Rect{cell.x, cell.y, u, u});
            }
        }
        const Compose::DrawContext::ScopedOffset innerArea(context, Compose::Point{u, u});
        // The order must match IndicatorStyles::kNames, because both are indexed by the same k.
        const std::array<bool, 4> active{
            tileValue<T::Reverse>(tile), tileValue<T::DelaySend>(tile) > kSendOff,
            tileValue<T::ReverbSend>(tile) > kSendOff, tileValue<T::Prelisten>(tile)};
        // The first indicator's width spaces the whole row and its height sets the room left for
        // the sound. With a width of 4 the indicators start at x = 0, 4, 8 and 12.
        const auto [w, firstHeight] = drawIndicator(context, 0, inner, indicators.looks[0][active[0]]);
        for (size_t k = 1; k < active.size(); ++k) {
            drawIndicator(context, int(k) * w, inner, indicators.looks[k][active[k]]);
        }
        const Compose::DrawContext::ScopedOffset sound(context, Compose::Point{1, 1});
        // One pixel stays free above and below the sound. With inner 45 and indicators 3 high, h
        // is 40: the sound covers rows 1 to 40, row 41 is empty and the indicators begin at row
        // 42.
        const int h = inner - firstHeight - 2;
        const Core::SampleSource& source = tileValue<T::Sample>(tile);
        if (std::holds_alternative<std::filesystem::path>(source)) {
            const std::vector<std::uint8_t>& peaks = cache.m_waveforms.getWaveform(address.index());
            // The peaks may be fewer or more than the tile has room for; the smaller number wins,
            // and an empty waveform draws nothing.
            const int columns = std::min(inner - 2, int(peaks.size()));
            // Peaks swing around the middle row h / 2. With h = 20 the scale is 10, so a peak of
            // 128 gives e = 5 and a line from row 5 to row 15. Below a height of 4 the swing is at
            // most one pixel.
            const float scale = h >= 4 ? float(h / 2) : 1.0f;
            for (int j = 0; j < columns; ++j) {
                const float a = std::min(float(peaks[size_t(j)]) / 255.0f, 1.0f);
                const int e = int(std::lround(a * scale));
                context.drawLine(stroke, Compose::Point{j, h / 2 - e}, Compose::Point{j, h / 2 + e});
            }
        } else if (std::holds_alternative<Core::GuitarLiveInput>(source)) {
            drawLiveSourceIcon(context, LiveSourceIcon::Guitar, inner - 2, h, overlay);
        } else if (std::holds_alternative<Core::MicrophoneLiveInput>(source)) {
            drawLiveSourceIcon(context, LiveSourceIcon::Microphone, inner - 2, h, overlay);
        } else if (std::holds_alternative<Core::LineInLiveInput>(source)) {
            drawLiveSourceIcon(context, LiveSourceIcon::LineIn, inner - 2, h, overlay);
        }
        if (tileValue<T::Mute>(tile)) {
            context.fillRect(kMuteVeil, Compose::Rect{0, 0, inner, inner});
        }
    });
}

void scheduleRender(BeatUiCacheData& cache, const Core::BeatLibrary::Beat& beat, const ColorTable& colorTable,
                    Compose::Style tileStyle, int width, int height, bool ready) {
    cache.m_renderPending = true;
    // The render works on a copy: the library may change the beat before the main loop is idle.
    auto copy = std::make_shared<const Core::BeatLibrary::Beat>(beat);
    // The cache is captured by reference, which holds because its destructor disconnects this
    // handler. The colour table is a reference too and must outlive a waiting render; the style,
    // size and beat copy belong to the handler.
    cache.m_renderConnection = Glib::signal_idle().connect(
        [&cache, &colorTable, copy, tileStyle, width, height, ready]() {
            try {
                Reactive::Deferrer scope;
                const auto background = cardTemplate(tileStyle, width, height);
                auto bitmap =
                    Compose::renderBitmap(width, height, [&](Compose::DrawContext& context, int, int) {
                        // The template goes in first, since drawBeat paints over it.
                        if (background) {
                            const lv_draw_buf_t* buffer = background->buffer;
                            context.putBitmap(
                                Compose::DrawContext::Bitmap{background->width, background->height,
                                                             int32_t(buffer->header.stride), buffer->data},
                                Compose::Point{0, 0}, std::nullopt);
                        }
                        drawBeat(context, tileStyle, *copy, cache, colorTable);
                    });
                const std::pair<int, int> size{width, height};
                // A new size makes room by dropping the first map entry, which is the smallest
                // width and not the oldest bitmap. With 100, 200 and 300 wide bitmaps held, a 150
                // wide one replaces the 100. Rendering a held size again drops nothing.
                if (cache.m_bitmaps.size() >= kMaxBitmapsPerBeat && !cache.m_bitmaps.count(size)) {
                    cache.m_bitmaps.erase(cache.m_bitmaps.begin());
                }
                // The flag is the state at scheduling time. If the waveforms finish before the
                // render runs, the bitmap is still filed as not ready and miniature has it drawn
                // once more, which costs a render but keeps no early picture as current.
                cache.m_bitmaps[size] = RenderedBitmap{std::move(bitmap), ready};
                // Cleared before the counter changes, so that a canvas coming back because of the
                // counter finds the bitmap in place and can schedule its next render.
                cache.m_renderPending = false;
                cache.m_renderCount.modify([](int& count) { ++count; });
            } catch (const std::exception& e) {
                // A failure leaves the counter alone, so it does not itself prompt another try;
                // clearing the flag lets the next request for a bitmap schedule one.
                cache.m_renderPending = false;
                Tools::Log::error("Beat miniature render failed:", e.what());
            } catch (...) {
                cache.m_renderPending = false;
                Tools::Log::error("Beat miniature render failed.");
            }
            // Returning false removes the idle handler, so each scheduling runs once.
            return false;
        },
        Glib::PRIORITY_DEFAULT_IDLE);
}

// Creates the cache on first use, although the beat is const here. The width counts only on that
// first call: a later caller with other tiles gets the same waveforms, and drawBeat limits the
// columns. The cast requires that uiCacheData never holds another type.
BeatUiCacheData& cacheOf(Dependencies* dependencies, const Core::BeatLibrary::Beat& beat, int waveformWidth) {
    if (!beat.uiCacheData) {
        beat.uiCacheData = std::make_unique<BeatUiCacheData>(*dependencies, beat, waveformWidth);
    }
    return static_cast<BeatUiCacheData&>(*beat.uiCacheData);
}

// Never renders by itself and may return null, either for an index without a beat or before the
// beat's first render. The beat is looked up anew on each call, because an index can come to mean
// another beat.
std::shared_ptr<const Compose::CachedBitmap> miniature(Dependencies* dependencies, lv_obj_t* element,
                                                       unsigned long index, int width, int height) {
    const Core::BeatLibrary::Beat* beat = dependencies->getBeatLibrary()->entry(index);
    if (!beat) {
        return nullptr;
    }
    const Compose::Style tileStyle = styleOf(element).inherit("tile");
    const CardGeometry geometry = CardGeometry::of(tileStyle);
    BeatUiCacheData& cache = cacheOf(dependencies, *beat, geometry.waveformWidth);
    // The value is dropped on purpose; the read ties the caller to the counter and so to the end
    // of the next render.
    cache.m_renderCount.get();
    const bool ready = cache.m_waveforms.isReady();
    const auto found = cache.m_bitmaps.find({width, height});
    // Size and waveform readiness alone decide whether a bitmap is current. A picture drawn before
    // the waveforms were ready is therefore replaced once they are.
    const bool current = found != cache.m_bitmaps.end() && found->second.readyAtRender == ready;
    // While one size is waiting, a request for another is not queued. It gets its turn when the
    // finished render raises the counter and the canvas asks again.
    if (!cache.m_renderPending && !current) {
        scheduleRender(cache, *beat, dependencies->getUiController()->getColorTable(), tileStyle, width,
                       height, ready);
    }
    // An outdated bitmap of the right size is still shown until its replacement is done. The
    // iterator remains valid because scheduling leaves the map untouched until the idle handler
    // runs.
    if (found != cache.m_bitmaps.end()) {
        return found->second.bitmap;
    }
    // Until this size is rendered, another size's picture (clipped or with a margin) is better than
    // an empty card.
    return cache.m_bitmaps.empty() ? nullptr : cache.m_bitmaps.begin()->second.bitmap;
}

// The card and its drag image both take their content from here, so they keep the same parts in
// the same order. The flags are cleared last, when all the children exist.
void CardChildren(Compose::Widget& column, unsigned long index, Dependencies* dependencies) {
    BeatNameLabel(column, index, dependencies);
    BeatBody(column, index, dependencies);
    BeatCreatedAtLabel(column, index, dependencies);
    // A press anywhere on the card is the card's: it is the drag source.
    for (uint32_t i = 0; i < lv_obj_get_child_count(column.get()); ++i) {
        lv_obj_remove_flag(lv_obj_get_child(column.get(), int32_t(i)), LV_OBJ_FLAG_CLICKABLE);
    }
}

}  // namespace

// A tile is 17 units wide: one step cell on each side and 15 between them. A width of 51 gives a
// unit of 3 and a waveform width of 43; the division drops any remainder. A width or height
// missing from the style leaves the member defaults.
CardGeometry CardGeometry::of(const Compose::Style& tileStyle) {
    CardGeometry geometry;
    const auto& width = tileStyle.get<Compose::Width>();
    const auto& height = tileStyle.get<Compose::Height>();
    if (width) {
        geometry.tileWidth = width->value;
        geometry.unit = width->value / 17;
        geometry.waveformWidth = 15 * geometry.unit - 2;
    }
    if (height) {
        geometry.tileHeight = height->value;
    }
    return geometry;
}

// Walks clockwise around the tile's edge, 16 steps to a side, so that each corner belongs to one
// side only. With u = 3, step 0 is at (0, 0), step 16 at (48, 0), step 32 at (48, 48), step 48 at
// (0, 48) and step 63 at (0, 3), just below the start.
Compose::Point CardGeometry::stepCell(int step) const {
    const int u = unit;
    if (step < 16) {
        return {step * u, 0};
    }
    if (step < 32) {
        return {16 * u, (step - 16) * u};
    }
    if (step < 48) {
        return {(48 - step) * u, 16 * u};
    }
    return {0, (64 - step) * u};
}

// Calls back with the origin moved to each tile's corner, so callers draw in tile coordinates. The
// walk goes column by column but addresses count along rows: column 2 of row 1 is tile 8.
void forEachCardTile(Compose::DrawContext& context, const Compose::Style& tileStyle,
                     const std::function<void(Core::Address)>& tile) {
    const CardGeometry geometry = CardGeometry::of(tileStyle);
    for (int c = 0; c < 6; ++c) {
        for (int r = 0; r < 6; ++r) {
            const Compose::DrawContext::ScopedOffset offset(
                context, Compose::Point{c * geometry.tileWidth, r * geometry.tileHeight});
            tile(Core::Address(unsigned(r * 6 + c)));
        }
    }
}

// Stands on the bottom edge of the inner area, 2 by 2 pixels unless the style says otherwise. The
// size is returned so that callers can place the neighbours and the sound above.
std::pair<int, int> drawIndicator(Compose::DrawContext& context, int x, int inner,
                                  const Compose::Style& style) {
    const auto& width = style.get<Compose::Width>();
    const auto& height = style.get<Compose::Height>();
    const int w = width ? width->value : 2;
    const int h = height ? height->value : 2;
    const Compose::Rect rect{x, inner - h, w, h};
    context.fillRect(backgroundOr(style, kTransparent), rect);
    const auto& border = style.get<Compose::BorderColor>();
    context.strokeRect(Compose::DrawContext::StrokeStyle{1, border ? border->color : kTransparent}, rect);
    return {w, h};
}

// Holds nothing that depends on a beat, which is what lets beats share it. The fill comes before
// the outlines because it would cover them.
void drawTemplate(Compose::DrawContext& context, Compose::Style tileStyle) {
    const CardGeometry geometry = CardGeometry::of(tileStyle);
    const Compose::Color background = backgroundOr(tileStyle, kTransparent);
    const Compose::DrawContext::StrokeStyle unset{1, primaryOr(tileStyle.inherit("unset-step"), kUnsetStep)};
    const int u = geometry.unit;
    forEachCardTile(context, tileStyle, [&](Core::Address) {
        context.fillRect(background, Compose::Rect{0, 0, geometry.tileWidth, geometry.tileHeight});
        for (int step = 0; step < 64; ++step) {
            const Compose::Point cell = geometry.stepCell(step);
            context.strokeRect(unset, Compose::Rect{cell.x, cell.y, u, u});
        }
    });
}

std::shared_ptr<const Compose::CachedBitmap> cardTemplate(Compose::Style tileStyle, int width, int height) {
    // Main thread only, like everything that draws; the entries live as long as the program.
    static auto* templates =
        new std::map<std::pair<int, int>, std::shared_ptr<const Compose::CachedBitmap>>();
    // The key is the size alone, so the first style to ask for a size draws the template that
    // later callers of that size get. If rendering throws, the entry stays null and the next call
    // tries again.
    auto& entry = (*templates)[{width, height}];
    if (!entry) {
        entry = Compose::renderBitmap(width, height, [&tileStyle](Compose::DrawContext& context, int, int) {
            drawTemplate(context, tileStyle);
        });
    }
    return entry;
}

// An index without a beat adds no label, here and in BeatCreatedAtLabel.
void BeatNameLabel(Compose::Widget& parent, unsigned long index, Dependencies* dependencies) {
    if (const Core::BeatLibrary::Beat* beat = dependencies->getBeatLibrary()->entry(index)) {
        Compose::Label(parent, "name", Compose::Text{beat->name});
    }
}

void BeatCreatedAtLabel(Compose::Widget& parent, unsigned long index, Dependencies* dependencies) {
    if (dependencies->getBeatLibrary()->entry(index)) {
        Compose::Label(
            parent, "created-at",
            Compose::Text{dependencies->getUiController()->getBeatsController().createdAtText(index)});
    }
}

void BeatBody(Compose::Widget& parent, unsigned long index, Dependencies* dependencies) {
    Compose::BitmapCacheElement canvas(parent, "canvas");
    canvas << [index, dependencies](Compose::BitmapCacheElement& self) {
        // Keeps the index and not a pointer to the beat, which might be gone by the time a bitmap
        // is requested.
        self.setBitmapCall([object = self.get(), index, dependencies](int width, int height) {
            return miniature(dependencies, object, index, width, height);
        });
    };
}

// Works on its own copy of the card's style and adds the drag class to that, so the card itself is
// unchanged. A different tile size in that class makes miniature keep a second bitmap.
void BeatDragProxy(Compose::Widget& host, unsigned long index, Dependencies* dependencies,
                   Compose::Style style) {
    Compose::Detail::applyStyleClasses(style, "drag-proxy");
    Compose::Column column(host, Compose::FlexFlow::VERTICAL);
    column.setStyle(style);
    column << [index, dependencies](Compose::Column& self) { CardChildren(self, index, dependencies); };
}

void BeatGalleryItem(Compose::Widget& parent, unsigned long index, Dependencies* dependencies) {
    Compose::Column card(parent, Compose::FlexFlow::VERTICAL, "beat");
    card << [index, dependencies](Compose::Column& self) {
        // Holds the beat's samples while the card shows it; the clear above let go of the beat
        // that had this index before.
        self.ensureDataForKeyExistsOwning<Reactive::Var<std::shared_ptr<SampleHold>>>(kSamplesHeldKey, [&] {
            const Core::BeatLibrary::Beat* beat = dependencies->getBeatLibrary()->entry(index);
            return new Reactive::Var<std::shared_ptr<SampleHold>>(
                beat ? std::make_shared<SampleHold>(*dependencies, *beat) : nullptr);
        });
        // Read while the card is built and copied into the drag callbacks, so the drag image does
        // not need the card's widget for it.
        const Compose::Style style = styleOf(self.get());
        CardChildren(self, index, dependencies);
        // A vertical pull starts the drag, which leaves sideways movement to the scrolling list.
        // The payload is the library index, and the trash checks it against the library size
        // before deleting.
        self.dragDrop("lib/beat", Compose::StartAxis{Compose::StartAxis::Direction::VERTICAL})
            << [index, dependencies, style](Compose::DragDrop::DragDropForContent* content) {
                   content->build << [index, dependencies, style](Compose::Widget& host) {
                       BeatDragProxy(host, index, dependencies, style);
                   };
                   *content->source <<
                       [index]() -> std::optional<nlohmann::json> { return nlohmann::json(index); };
               };
    };
}

namespace Detail {

// Only reports: a beat that has never been shown gets the default values, and no cache is created
// for it.
BeatCacheInfo beatCacheInfo(const Core::BeatLibrary::Beat& beat) {
    BeatCacheInfo info;
    const auto* cache = static_cast<const BeatUiCacheData*>(beat.uiCacheData.get());
    if (!cache) {
        return info;
    }
    info.renders = cache->m_renderCount.get();
    info.pending = cache->m_renderPending;
    info.bitmaps = cache->m_bitmaps.size();
    info.bytes = sizeof(BeatUiCacheData);
    for (const auto& [size, rendered] : cache->m_bitmaps) {
        if (rendered.bitmap) {
            info.bytes += sizeof(Compose::CachedBitmap) + rendered.bitmap->buffer->data_size;
        }
    }
    // Counts capacity and not size, since that is the memory the vectors really take.
    for (unsigned long tile = 0; tile < BeatWaveforms::kNumTiles; ++tile) {
        info.bytes += cache->m_waveforms.getWaveform(tile).capacity();
    }
    return info;
}

}  // namespace Detail

}  // namespace Ui
