/*
 * Builds the middle of a tile: the sample's name, a waveform thumbnail with playback progress, a
 * level meter, four status marks and the trimmed length. Labels and marks follow the core's
 * parameters through reactive reads. The thumbnail is driven by a timer instead: each tick gathers
 * the playback state, turns it into a WaveformPlayback and stores it in a reactive variable that
 * the draw call reads. A tile's source may be a file or a live input, and the parts that need a
 * file check for a path first.
 */
#include "ui/touch-ui/tiles/TileContent.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "core/Envelope.h"
#include "dsp/api/DisplayInterface.h"
#include "samples/Interface.h"
#include "samples/SampleFile.h"
#include "ui/controller/Controller.h"
#include "ui/controller/MeterLevels.h"
#include "ui/touch-ui/tiles/WaveformThumb.h"
#include "ui/touch-ui/widgets/SampleFlash.h"

#include <compose/widgets/CustomDrawingElement.h>
#include <compose/widgets/Label.h>
#include <reactive/Var.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <variant>

namespace Ui {

namespace {

using TileParameter = Core::TileParameterId;

// Used when the thumbnail's style sets no width.
constexpr int64_t c_defaultThumbWidth = 100;
// Every column in the played colour: what a thumbnail shows before its first tick, and always in
// a drag image.
constexpr WaveformPlayback c_allPlayed{std::numeric_limits<int64_t>::max(), 1.0f};
constexpr Compose::Color c_meterBackground{0, 0, 0, 0.0f};
constexpr Compose::Color c_meterBar{0, 255, 0, 1.0f};

// The result holds either a file path or one of the live inputs, so callers test which alternative
// it is before using it.
Core::SampleSource sampleOf(Dependencies* dependencies, Core::Address address) {
    return std::get<Core::SampleSource>(
        dependencies->getCoreApi()->getParameter(address, TileParameter::Sample));
}

// Null when the widget carries no style; callers then use their built-in values.
const Compose::Style* styleOf(const Compose::Widget& widget) {
    return widget.getData<Compose::Style>("Style");
}

int64_t thumbWidth(lv_obj_t* element) {
    const auto* style = styleOf(Compose::Widget(element));
    if (style && style->get<Compose::Width>()) {
        return style->get<Compose::Width>()->value;
    }
    return c_defaultThumbWidth;
}

// Runs on each timer tick of a thumbnail that is not part of a drag image. It reads the sample
// afresh, so a tile that gets another sample is followed from the next tick on, and hands the
// result to the draw call through `playback`. `flash` keeps its state from one tick to the next.
void tickPlayback(Dependencies* dependencies, Core::Address address, lv_obj_t* element,
                  Reactive::Var<WaveformPlayback>& playback, SampleFlash& flash) {
    const Core::SampleSource source = sampleOf(dependencies, address);
    const auto* path = std::get_if<std::filesystem::path>(&source);
    // A live input has no file whose playback could be shown, so the position goes to 0 and the
    // sample library is not asked.
    if (!path) {
        playback.set(WaveformPlayback{0, 1.0f});
        return;
    }
    Samples::SampleFile& file = dependencies->getSampleLibrary()->get(*path);
    Dsp::Api::Display::Interface& display = *dependencies->getDspDisplayApi();
    // A snapshot of this tick. The length is the trimmed one, the same that the duration label
    // shows, cut to whole milliseconds; the loaded frames may still grow while the file is being
    // decoded.
    const WaveformState state{
        .playedLengthMs = int64_t(Detail::trimmedDurationMs(dependencies, address, *path)),
        .playbackPosition = display.getPosition(address),
        .loadedFrames = int64_t(file.getNumLoadedSamples()),
        .endFrame = int64_t(std::get<3>(Core::getSanitized(*dependencies, address))),
        .width = thumbWidth(element),
        .triggered = display.wasTriggered(address),
    };
    playback.set(flashOrSweep(flash, state, std::chrono::steady_clock::now()));
}

void WaveformThumb(Compose::Widget& parent, Dependencies* dependencies, Core::Address address,
                   bool isDragImage) {
    Compose::Fixed thumb(parent, "waveform-thumb");
    thumb << [dependencies, address, isDragImage](Compose::Fixed& self) {
        Compose::CustomDrawingElement element(self, Compose::Position{0, 0});
        // The element is the thumbnail: its size and colours are those of the class.
        if (const auto* style = styleOf(self)) {
            element.setStyle(*style);
        }
        element << [dependencies, address, isDragImage](Compose::CustomDrawingElement& canvas) {
            // Shared pointers, because the tick and the draw call outlive this builder and both
            // need the same playback value. The flash state is used by the tick alone.
            auto playback = std::make_shared<Reactive::Var<WaveformPlayback>>(c_allPlayed);
            auto flash = std::make_shared<SampleFlash>();
            lv_obj_t* object = canvas.get();
            // Without a tick nothing replaces c_allPlayed, so a drag image keeps that look for as
            // long as it exists.
            if (!isDragImage) {
                canvas.timerTick << [dependencies, address, object, playback, flash] {
                    tickPlayback(dependencies, address, object, *playback, *flash);
                };
            }
            canvas.setDrawCall(
                [dependencies, address, object, playback](Compose::DrawContext& context, int w, int h) {
                    // The style is looked up at each paint instead of being captured; without one
                    // the thumbnail is drawn with an empty style.
                    const auto* style = styleOf(Compose::Widget(object));
                    drawWaveformThumb(dependencies, address, style ? *style : Compose::Style{}, context, w, h,
                                      playback->get());
                });
        };
    };
}

// Draws a bar that grows upward from the bottom edge. With a height of 40 and a fill of 0.5 the
// length is 20 and the rectangle starts at y = 20. The length is not clamped here, so the bar
// stays inside the area as long as fillOf gives 0 to 1.
void drawBar(Compose::DrawContext& context, Compose::Color color, int x, int width, int height,
             float amplitude) {
    const int length = int(std::round(float(height) * MeterLevels::fillOf(amplitude)));
    context.fillRect(color, Compose::Rect{x, height - length, width, length});
}

void LevelMeter(Compose::Widget& parent, Dependencies* dependencies, Core::Address address) {
    // The variable belongs to the controller's meter levels and is held by plain pointer, so it
    // must outlive the meter.
    const Reactive::Var<Samples::StereoFrame>* level =
        &dependencies->getUiController()->getMeterLevels().tile(address);
    Compose::CustomDrawingElement meter(parent, "level-meter");
    meter << [dependencies, address, level](Compose::CustomDrawingElement& self) {
        lv_obj_t* object = self.get();
        self.setDrawCall([dependencies, address, level, object](Compose::DrawContext& context, int w, int h) {
            const auto* style = styleOf(Compose::Widget(object));
            // Colours from the meter's class come first; the built-in ones stand in for those it
            // does not set.
            const auto& background = style ? style->get<Compose::BackgroundColor>() : std::nullopt;
            const auto& primary = style ? style->get<Compose::PrimaryColor>() : std::nullopt;
            context.fillRect(background ? background->color : c_meterBackground, Compose::Rect{0, 0, w, h});
            const Compose::Color bar = primary ? primary->color : c_meterBar;
            // Level and source are both read while drawing, so a switch between a file and a live
            // input also changes the number of bars.
            const Samples::StereoFrame value = level->get();
            const Core::SampleSource source = sampleOf(dependencies, address);
            // A guitar and a microphone are one channel each: one bar of the louder side.
            if (std::holds_alternative<Core::GuitarLiveInput>(source) ||
                std::holds_alternative<Core::MicrophoneLiveInput>(source)) {
                drawBar(context, bar, 0, w, h, std::max(value.left, value.right));
                return;
            }
            // Leaves a gap between the two bars: a width of 11 gives bars of 5 at x = 0 and x = 6
            // with one pixel between them, a width of 12 gives bars of 5 at 0 and 7 with two.
            const int width = (w - 1) / 2;
            drawBar(context, bar, 0, width, h, value.left);
            drawBar(context, bar, w - width, width, h, value.right);
        });
    };
}

// An unlit mark is still built, with the base class alone, so that the row always has four marks
// and the others keep their places.
void StatusIndicator(Compose::Widget& parent, bool lit, const char* name) {
    if (lit) {
        Compose::Row indicator(parent, "base", name);
        indicator << [](Compose::Row&) {};
    } else {
        Compose::Row indicator(parent, "base");
        indicator << [](Compose::Row&) {};
    }
}

void StatusIndicators(Compose::Widget& parent, Dependencies* dependencies, Core::Address address) {
    Compose::Row indicators(parent, "indicators");
    // Which marks are lit, apart from the row: turning a send rebuilds the marks only when it
    // crosses the floor, not on every step.
    auto lit = std::make_shared<Reactive::Var<std::array<bool, 4>>>();
    indicators.attachComputation([dependencies, address, lit] {
        Core::Api::Interface& core = *dependencies->getCoreApi();
        const bool reverse = std::get<bool>(core.getParameter(address, TileParameter::Reverse));
        // The sends are compared strictly with the floor: a delay of exactly -72 leaves the mark
        // dark, -71.5 lights it, and going on to -60 yields the same four flags.
        const float delay = std::get<float>(core.getParameter(address, TileParameter::DelaySend));
        const float reverb = std::get<float>(core.getParameter(address, TileParameter::ReverbSend));
        const bool prelisten = std::get<bool>(core.getParameter(address, TileParameter::Prelisten));
        // −72 dB is the sends' floor: silent.
        lit->set({reverse, delay > -72.0f, reverb > -72.0f, prelisten});
    });
    indicators << [lit](Compose::Row& self) {
        // The positions follow the order in which the computation above stores the flags; a change
        // there has to be made here too.
        const std::array<bool, 4> on = lit->get();
        StatusIndicator(self, on[0], "reverse");
        StatusIndicator(self, on[1], "delay");
        StatusIndicator(self, on[2], "reverb");
        StatusIndicator(self, on[3], "prelisten");
    };
}

void SampleDurationLabel(Compose::Widget& parent, Dependencies* dependencies, Core::Address address) {
    Compose::Label label(parent, "sample-duration", Compose::Text{""});
    label << [dependencies, address](Compose::Label& self) {
        self << [dependencies, address](Compose::Label& text) {
            const Core::SampleSource source = sampleOf(dependencies, address);
            const auto* path = std::get_if<std::filesystem::path>(&source);
            // A trimmed length of 1234 ms shows as "1.23s". A live input has no length, so its
            // label is emptied, which also clears the text of a file that was there before.
            text.setModifier(Compose::Text{
                path ? fmt::format("{:.2f}s",
                                   Detail::trimmedDurationMs(dependencies, address, *path) / 1000.0f)
                     : std::string()});
        };
    };
}

}  // namespace

namespace Detail {

// Starts from the file's full length and takes off what lies before the fade-in and after the
// faded-out end, counted in frames at 48000 per second. For a fully loaded file of 2000 ms (96000
// frames), a fade-in at 4800 takes off 100 ms and an end at 72000 takes off 500 ms, which leaves
// 1400. A position that is not set trims nothing.
float trimmedDurationMs(Dependencies* dependencies, Core::Address address,
                        const std::filesystem::path& sample) {
    Samples::SampleFile& file = dependencies->getSampleLibrary()->get(sample);
    Core::Api::Interface& core = *dependencies->getCoreApi();
    float duration = float(file.getDuration());
    const auto fadeIn =
        std::get<std::optional<long>>(core.getParameter(address, TileParameter::EnvelopeFadeInPos));
    const auto fadedOut =
        std::get<std::optional<long>>(core.getParameter(address, TileParameter::EnvelopeFadedOutPos));
    if (fadeIn) {
        duration -= float(*fadeIn) * 1000.0f / 48000.0f;
    }
    if (fadedOut) {
        // An end beyond the frames decoded so far (while loading, or after a shorter sample came
        // in) trims nothing instead of wrapping round to a huge length.
        const int64_t beyondEnd =
            std::max<int64_t>(int64_t(file.getNumLoadedSamples()) - int64_t(*fadedOut), 0);
        duration -= float(beyondEnd) * 1000.0f / 48000.0f;
    }
    // A fade-in position beyond the end of a short sample would otherwise give a negative length.
    return duration > 0.0f ? duration : 0.0f;
}

Compose::TextOverflow sampleNameOverflow(const std::string& name) {
    // The program names its recordings and bounces after the local time: all of one day share
    // their date, and only the end tells them apart. Any other name keeps its start as well.
    static constexpr char kPattern[] = "0000-00-00";
    // The array's size includes the closing zero, hence the minus 1: the pattern has 10
    // characters. A shorter name is ruled out here, which also keeps the index below inside the
    // name.
    bool dated = name.size() >= sizeof kPattern - 1;
    for (std::size_t i = 0; dated && i + 1 < sizeof kPattern; ++i) {
        // std::isdigit is undefined for negative values, which a plain char can have for bytes
        // outside ASCII, as in UTF-8 names.
        const auto c = static_cast<unsigned char>(name[i]);
        // A dash must match itself and a 0 stands for any digit. The form alone is tested, not the
        // calendar, so "9999-99-99" passes too.
        dated = kPattern[i] == '-' ? c == '-' : std::isdigit(c) != 0;
    }
    return dated ? Compose::TextOverflow::ELLIPSIS_START : Compose::TextOverflow::ELLIPSIS_MIDDLE;
}

}  // namespace Detail

void SampleNameLabel(Compose::Widget& parent, Dependencies* dependencies, Core::Address address) {
    Compose::Label label(parent, "sample-name");
    label << [dependencies, address](Compose::Label& self) {
        self << [dependencies, address](Compose::Label& text) {
            const std::string name = dependencies->getUiController()->getSampleName(address);
            // Set in the same run as the text, from the same name, so a renamed or exchanged
            // sample gets the shortening that suits it.
            text.setOverflow(Detail::sampleNameOverflow(name));
            text.setModifier(Compose::Text{name});
        };
    };
}

// The drag image flag matters to the thumbnail alone; the level meter of a drag image keeps
// following the tile's level.
void WaveformAndLevel(Compose::Widget& parent, Dependencies* dependencies, Core::Address address,
                      bool isDragImage) {
    Compose::Row row(parent, "waveform-and-level");
    row << [dependencies, address, isDragImage](Compose::Row& self) {
        WaveformThumb(self, dependencies, address, isDragImage);
        LevelMeter(self, dependencies, address);
    };
}

void BottomInfoRow(Compose::Widget& parent, Dependencies* dependencies, Core::Address address) {
    Compose::Row row(parent, "bottom-info-row");
    row << [dependencies, address](Compose::Row& self) {
        StatusIndicators(self, dependencies, address);
        SampleDurationLabel(self, dependencies, address);
    };
}

}  // namespace Ui
