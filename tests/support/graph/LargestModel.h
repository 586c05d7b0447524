#pragma once

#include "core/DataModel.h"

#include <cstddef>
#include <filesystem>

// The model at its largest as the documents hold it, for the tests and benchmarks that bound the
// files: every stored value away from its default and at the longest text its range allows, every
// tile playing a file of the longest path the system opens, every step set, every snapshot and
// mute snapshot slot filled.
namespace TestSupport {
// PATH_MAX less its terminating zero: open() refuses a longer path, so no sample has one.
inline constexpr std::size_t kLongestPathBytes = 4095;

// A distinct absolute path of exactly kLongestPathBytes bytes for each tile.
std::filesystem::path longestSamplePath(std::size_t tile);

void fillLargest(Core::DataModel& model);
}  // namespace TestSupport
