#include "core/BeatLibrary.h"
#include "core/Json.h"
#include "core/Tavrel.h"
#include "reactive/Reactive.h"
#include "support/ProcessMemory.h"
#include "support/graph/LargestModel.h"
#include "support/graph/TestDependencies.h"
#include "tools/DocumentFile.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Heap bytes in use by the whole process, as the allocator counts them.
double heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// A library of a thousand beats captured from the initial model, each with one step set: the
// memory a beat takes in the list and in the saver's document, and the time to store the list.
void BM_BeatLibraryOfThousandBeats(benchmark::State& state) {
    constexpr int kBeats = 1000;
    TestSupport::resetPeakResident();
    for (auto _ : state) {
        TestSupport::TestDependencies graph;
        graph.getCore();
        malloc_trim(0);
        const double before = heapInUse();
        auto* library = graph.getBeatLibrary();
        {
            Reactive::Deferrer scope;
            for (int i = 0; i < kBeats; ++i)
                library->append();
        }
        const double after = heapInUse();
        state.counters["bytes_per_beat"] = (after - before) / kBeats;
        state.counters["sizeof_beat"] = static_cast<double>(sizeof(Core::BeatLibrary::Beat));
        const auto start = std::chrono::steady_clock::now();
        graph.dropBeatLibrary();
        state.counters["store_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["peak_resident_MB"] = static_cast<double>(TestSupport::peakResidentBytes()) / 1e6;
}
BENCHMARK(BM_BeatLibraryOfThousandBeats)->Unit(benchmark::kMillisecond)->Iterations(1);

// The largest beat the screen can make (every value of every tile and step away from its default at
// its longest text, every tile playing a file of a 4095-byte path, the longest name): its size in
// the beat-library file in either form and its values, how many such beats the file's caps take,
// and the time and peak memory of loading a library of `beats` of them, written in `form`, and of
// storing it again.
enum class FileForm { Indented, Compact };
void libraryOfLargestBeats(benchmark::State& state, std::size_t beats, FileForm form) {
    TestSupport::resetPeakResident();
    for (auto _ : state) {
        TestSupport::TestDependencies graph;
        graph.getCore();
        {
            TestSupport::TestDependencies maker;
            TestSupport::fillLargest(maker.getCore()->getDataModel());
            const char* longestName = *std::max_element(
                Core::beatNames.begin(), Core::beatNames.end(),
                [](const char* a, const char* b) { return std::strlen(a) < std::strlen(b); });
            const Core::StoredBeat largest(Core::BeatLibrary::Beat(maker, longestName));
            const auto bytes = static_cast<double>(largest.fileText().size());
            const auto compactBytes = static_cast<double>(largest.compactFileBytes());
            const auto values = static_cast<double>(largest.fileValues());
            state.counters["beat_bytes"] = bytes;
            state.counters["beat_compact_bytes"] = compactBytes;
            state.counters["beat_values"] = values;
            const auto caps = Tools::kBeatLibraryCaps;
            state.counters["beats_within_caps"] =
                std::floor(std::min((static_cast<double>(caps.bytes) - 2) / (bytes + 2),
                                    (static_cast<double>(caps.values) - 1) / values));
            state.counters["compact_beats_within_caps"] =
                std::floor(std::min((static_cast<double>(caps.bytes) - 1) / (compactBytes + 1),
                                    (static_cast<double>(caps.values) - 1) / values));
            const std::vector<const Core::StoredBeat*> list(beats, &largest);
            std::ofstream(graph.getBeatLibraryPath(), std::ios::binary)
                << (form == FileForm::Compact ? Core::beatListText(list, 0) : Core::beatListText(list));
        }
        state.counters["file_MB"] =
            static_cast<double>(std::filesystem::file_size(graph.getBeatLibraryPath())) / 1e6;
        malloc_trim(0);
        TestSupport::resetPeakResident();
        const double before = static_cast<double>(TestSupport::peakResidentBytes());
        auto start = std::chrono::steady_clock::now();
        const std::size_t loaded = graph.getBeatLibrary()->size();
        state.counters["load_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["load_peak_MB"] =
            (static_cast<double>(TestSupport::peakResidentBytes()) - before) / 1e6;
        if (loaded != beats)
            state.SkipWithError("the library did not load");
        start = std::chrono::steady_clock::now();
        graph.dropBeatLibrary();
        state.counters["store_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["load_and_store_peak_MB"] =
            (static_cast<double>(TestSupport::peakResidentBytes()) - before) / 1e6;
        state.counters["stored_MB"] =
            static_cast<double>(std::filesystem::file_size(graph.getBeatLibraryPath())) / 1e6;
    }
}

void BM_LibraryOfHundredLargestBeats(benchmark::State& state) {
    libraryOfLargestBeats(state, 100, FileForm::Indented);
}
BENCHMARK(BM_LibraryOfHundredLargestBeats)->Unit(benchmark::kMillisecond)->Iterations(1);

// 160 of them, near the 168 that the reader's value cap takes: only the compact form holds them
// within its byte cap, and they are stored back so.
void BM_CompactLibraryOfMostLargestBeats(benchmark::State& state) {
    libraryOfLargestBeats(state, 160, FileForm::Compact);
}
BENCHMARK(BM_CompactLibraryOfMostLargestBeats)->Unit(benchmark::kMillisecond)->Iterations(1);

// The largest state file and settings file the program writes, from the same largest model, the
// snapshot and mute-snapshot slots filled, and a clock port named with 80 bytes, the most an ALSA
// card name has.
void BM_LargestStateAndSettings(benchmark::State& state) {
    TestSupport::TestDependencies graph;
    auto& model = graph.getCore()->getDataModel();
    TestSupport::fillLargest(model);
    Core::valueOf<Core::SettingParameterId::ClockSyncDevice>(model.settings)
        .value.set(Core::MidiClockPort(std::make_tuple(std::string(80, 'n'), 1000, 1000)));
    for (auto _ : state) {
        const auto document = Core::Json::stateToJson(model);
        state.counters["state_bytes"] = static_cast<double>(Core::Json::compactText(document).size());
        state.counters["state_values"] = static_cast<double>(Tools::countValues(document));
        const auto settings = Core::Json::settingsToJson(model.settings);
        state.counters["settings_bytes"] = static_cast<double>(settings.dump(4).size());
        state.counters["settings_values"] = static_cast<double>(Tools::countValues(settings));
    }
}
BENCHMARK(BM_LargestStateAndSettings)->Unit(benchmark::kMillisecond);

// A state file whose first snapshot slot lists a million tile records: the time to load it and
// to write it back, the heap the model holds afterwards and the size of the written file.
void BM_StateFileWithMillionSnapshotRecords(benchmark::State& state) {
    constexpr size_t kRecords = 1'000'000;
    Fixture f;
    nlohmann::json document = Core::Json::stateToJson(f.model);
    nlohmann::json records = nlohmann::json::array();
    for (size_t i = 0; i < kRecords; ++i)
        records.push_back({{"parameters", nullptr}});
    document["snapshots"][0] = {{"tiles", std::move(records)}};
    const auto path = f.graph.dir() / "state.json";
    {
        std::ofstream out(path);
        out << Core::Json::compactText(document);
    }
    document = nullptr;
    TestSupport::resetPeakResident();
    for (auto _ : state) {
        TestSupport::TestDependencies target;
        auto* core = target.getCore();
        malloc_trim(0);
        const double before = heapInUse();
        const auto start = std::chrono::steady_clock::now();
        core->load(path);
        state.counters["load_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["model_heap_MB"] = (heapInUse() - before) / 1e6;
        const auto written = target.dir() / "written.json";
        core->save(written);
        state.counters["written_MB"] = static_cast<double>(std::filesystem::file_size(written)) / 1e6;
    }
    state.counters["peak_resident_MB"] = static_cast<double>(TestSupport::peakResidentBytes()) / 1e6;
}
BENCHMARK(BM_StateFileWithMillionSnapshotRecords)->Unit(benchmark::kMillisecond)->Iterations(1);
}  // namespace
