// The beats page: opening, a save and a deletion must cost the same for ten stored beats as for
// ten thousand; the miniature render, the first template of a size, the live card's full redraw
// and what a viewed beat keeps are reported.
#include "PageRig.h"

#include <core/Api.h>
#include <core/BeatLibrary.h>
#include <reactive/Reactive.h>
#include <ui/controller/BeatsController.h>
#include <ui/touch-ui/pages/BeatCard.h>
#include <ui/touch-ui/pages/Pages.h>

#include <compose/widgets/BitmapCacheElement.h>
#include <compose/widgets/CustomDrawingElement.h>
#include <glibmm/main.h>

#include <benchmark/benchmark.h>

namespace {

void fillLibrary(BenchSupport::PageRig& rig, long beats) {
    Ui::BeatsController& controller = rig.graph().getUiController()->getBeatsController();
    Reactive::Deferrer scope;
    for (long i = 0; i < beats; ++i) {
        controller.saveCurrentBeat();
    }
}

void idle() {
    auto context = Glib::MainContext::get_default();
    while (context->iteration(false)) {
    }
}

void BM_BeatsPageOpens(benchmark::State& state) {
    BenchSupport::PageRig rig;
    fillLibrary(rig, state.range(0));
    for (auto _ : state) {
        {
            Reactive::Deferrer scope;
            Ui::BeatsPage(rig.root(), &rig.graph());
        }
        rig.tick();
        state.PauseTiming();
        idle();
        rig.clear();
        rig.tick();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BeatsPageOpens)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// What the saver's thread does for one store after a save: the new beat's text is made, the
// others' kept texts are put together. Reported: it runs beside the main loop, never in it.
void BM_BeatLibraryFileTextAfterASave(benchmark::State& state) {
    BenchSupport::PageRig rig;
    fillLibrary(rig, 1);
    const Core::BeatLibrary::Beat& beat = *rig.graph().getBeatLibrary()->entry(0);
    Core::StoredBeats beats;
    for (long i = 0; i < state.range(0); ++i) {
        beats.push_back(std::make_shared<Core::StoredBeat>(beat));
    }
    size_t bytes = Core::beatListText(beats).size();
    for (auto _ : state) {
        state.PauseTiming();
        beats.back() = std::make_shared<Core::StoredBeat>(beat);
        state.ResumeTiming();
        bytes = Core::beatListText(beats).size();
    }
    state.counters["file bytes"] = double(bytes);
}
BENCHMARK(BM_BeatLibraryFileTextAfterASave)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BeatsPageSaveThenDelete(benchmark::State& state) {
    BenchSupport::PageRig rig;
    fillLibrary(rig, state.range(0));
    {
        Reactive::Deferrer scope;
        Ui::BeatsPage(rig.root(), &rig.graph());
    }
    rig.tick();
    idle();
    Ui::BeatsController& controller = rig.graph().getUiController()->getBeatsController();
    for (auto _ : state) {
        {
            Reactive::Deferrer scope;
            controller.saveCurrentBeat();
        }
        rig.tick();
        {
            Reactive::Deferrer scope;
            controller.removeBeat(rig.graph().getBeatLibrary()->size() - 1);
        }
        rig.tick();
    }
}
BENCHMARK(BM_BeatsPageSaveThenDelete)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The first render of a beat at the card's size, template included the first time; the tile
// width comes from the sheets (17 on the card, 34 on the drag image).
void BM_MiniatureRender(benchmark::State& state) {
    BenchSupport::PageRig rig;
    fillLibrary(rig, 1);
    const bool large = state.range(0) == 34;
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.graph().getBeatLibrary()->entry(0)->uiCacheData.reset();
        {
            Reactive::Deferrer scope;
            Compose::Column host(rig.root());
            if (large) {
                Ui::BeatDragProxy(
                    host, 0, &rig.graph(),
                    rig.root().getExistingData<Compose::Style>("Style").inherit("beats-page").add("beat"));
            } else {
                Compose::Column page(rig.root(), "beats-page");
                Ui::BeatGalleryItem(page, 0, &rig.graph());
            }
        }
        rig.tick();
        state.ResumeTiming();
        idle();
        state.PauseTiming();
        bytes = Ui::Detail::beatCacheInfo(*rig.graph().getBeatLibrary()->entry(0)).bytes;
        rig.clear();
        rig.tick();
        state.ResumeTiming();
    }
    state.counters["bytes/viewed beat"] = double(bytes);
}
BENCHMARK(BM_MiniatureRender)->Arg(17)->Arg(34)->Unit(benchmark::kMicrosecond);

// What the template cache does once per new size: the card's background drawn into a bitmap.
// Drawn here without the cache, which keeps every size it was asked for.
// What the template cache does once per new size: the card's background drawn into a bitmap of six
// tiles a side. Drawn here without the cache, which keeps every size it was asked for.
void BM_FirstTemplateOfASize(benchmark::State& state) {
    BenchSupport::PageRig rig;
    const int width = int(state.range(0));
    Compose::Style tile;
    tile.set(Compose::Width{width});
    tile.set(Compose::Height{width});
    for (auto _ : state) {
        benchmark::DoNotOptimize(Compose::renderBitmap(
            6 * width, 6 * width,
            [&tile](Compose::DrawContext& context, int, int) { Ui::drawTemplate(context, tile); }));
    }
}
BENCHMARK(BM_FirstTemplateOfASize)->Arg(17)->Arg(34)->Unit(benchmark::kMicrosecond);

void BM_CurrentBeatCardFullRedraw(benchmark::State& state) {
    BenchSupport::PageRig rig;
    {
        Reactive::Deferrer scope;
        Compose::Column page(rig.root(), "beats-page");
        Ui::CurrentBeatCard(page, &rig.graph(),
                            rig.root().getExistingData<Compose::Style>("Style").inherit("beats-page"));
    }
    rig.tick();
    bool on = true;
    for (auto _ : state) {
        {
            Reactive::Deferrer scope;
            rig.graph().getCoreApi()->setParameter(Core::Address(0), 0, Core::StepParameterId::IsSet,
                                                   Core::ParameterValue{on});
        }
        rig.tick();
        on = !on;
    }
}
BENCHMARK(BM_CurrentBeatCardFullRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
