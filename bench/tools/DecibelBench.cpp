/*
 * Times Tools::dBToFactor against a std::pow baseline over the same 1024 levels, summing the
 * factors so that the conversions cannot be optimised away.
 */
#include "tools/Decibel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// The audio thread converts every level of every frame; compare with computing the power directly.
std::vector<float> levels() {
    std::vector<float> values;
    for (int i = 0; i < 1024; ++i) {
        // Runs from -70 dB in steps of 0.17 to about 103.9 dB at i = 1023.
        values.push_back(-70.0f + 0.17f * static_cast<float>(i));
    }
    return values;
}

void BM_dBToFactor(benchmark::State& state) {
    const auto values = levels();
    for (auto _ : state) {
        float sum = 0;
        for (float dB : values) {
            sum += Tools::dBToFactor(dB);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_dBToFactor);

void BM_powf(benchmark::State& state) {
    const auto values = levels();
    for (auto _ : state) {
        float sum = 0;
        for (float dB : values) {
            // trunc cuts toward zero, so -69.83 dB is computed as -69 dB.
            sum += std::pow(10.0f, std::trunc(dB) / 20.0f);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_powf);

}  // namespace
