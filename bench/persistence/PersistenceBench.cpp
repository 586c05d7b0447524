#include "core/BeatLibrary.h"
#include "core/Json.h"
#include "core/Tavrel.h"
#include "support/graph/TestDependencies.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <random>

namespace {
// A model where every value differs from its default, so the documents are as large as they get.
void fillModel(Core::DataModel& model) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> number(-1.f, 1.f);
    for (auto& tile : model.tiles) {
        Core::forEachParameterId<Core::TileParameterId>([&](auto c) {
            if constexpr (std::is_same_v<Core::ParameterType<c.value>, float>)
                Core::valueOf<c.value>(tile).value.set(number(random));
        });
        Core::valueOf<Core::TileParameterId::Sample>(tile).value.set(
            std::filesystem::path("/media/usb/drums/kick-042.wav"));
        for (auto& step : tile.stepParameters)
            Core::forEachParameterId<Core::StepParameterId>([&](auto c) {
                if constexpr (std::is_same_v<Core::ParameterType<c.value>, float>)
                    std::get<static_cast<size_t>(c.value)>(step).value.set(number(random));
            });
        tile.selectedSteps.set(std::bitset<64>(random()));
    }
}

struct Fixture {
    TestSupport::TestDependencies graph;
    Core::DataModel& model = graph.getCore()->getDataModel();
    Fixture() { fillModel(model); }
};

void BM_StateBuild(benchmark::State& state) {
    Fixture f;
    for (auto _ : state)
        benchmark::DoNotOptimize(Core::Json::stateToJson(f.model));
}
BENCHMARK(BM_StateBuild)->Unit(benchmark::kMillisecond);

void BM_StateDump(benchmark::State& state) {
    Fixture f;
    const auto document = Core::Json::stateToJson(f.model);
    size_t bytes = 0;
    for (auto _ : state) {
        auto text = Core::Json::compactText(document);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StateDump)->Unit(benchmark::kMillisecond);

void BM_StateParse(benchmark::State& state) {
    Fixture f;
    const auto text = Core::Json::compactText(Core::Json::stateToJson(f.model));
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
}
BENCHMARK(BM_StateParse)->Unit(benchmark::kMillisecond);

void BM_StateLoad(benchmark::State& state) {
    Fixture f;
    const auto document = Core::Json::stateToJson(f.model);
    TestSupport::TestDependencies other;
    auto& target = other.getCore()->getDataModel();
    for (auto _ : state)
        Core::Json::stateFromJson(document, target);
}
BENCHMARK(BM_StateLoad)->Unit(benchmark::kMillisecond);

std::vector<Core::BeatLibrary::Beat> hundredBeats(Fixture& f) {
    std::vector<Core::BeatLibrary::Beat> beats;
    beats.reserve(100);
    for (int i = 0; i < 100; ++i)
        beats.emplace_back(f.graph, Core::beatNames[static_cast<size_t>(i)]);
    return beats;
}

void BM_BeatListToText(benchmark::State& state) {
    Fixture f;
    const auto beats = hundredBeats(f);
    size_t bytes = 0;
    for (auto _ : state) {
        auto text = Core::beatsToJson(beats).dump(4);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BeatListToText)->Unit(benchmark::kMillisecond);

void BM_BeatListFromText(benchmark::State& state) {
    Fixture f;
    const auto text = Core::beatsToJson(hundredBeats(f)).dump(4);
    std::vector<Core::BeatLibrary::Beat> beats;
    for (auto _ : state) {
        Core::beatsFromJson(nlohmann::json::parse(text), beats);
        benchmark::DoNotOptimize(beats.data());
    }
}
BENCHMARK(BM_BeatListFromText)->Unit(benchmark::kMillisecond);
}  // namespace
