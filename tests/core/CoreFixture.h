/*
 * Gives the core tests a fresh core per test and a way to count reactive notifications.
 * CoreFixture builds the dependencies and takes the core from them, with shortcuts to stored
 * records and typed reads. Watch wraps a read in a reactive computation, so a test writes through
 * the core and then compares the number of re-runs.
 */
#pragma once

#include "core/Tavrel.h"
#include "support/graph/TestDependencies.h"

#include <gtest/gtest.h>

#include <functional>

namespace CoreTest {
using Core::Address;
using Core::ParameterValue;
using Core::StepParameterId;
using Core::TileParameterId;

// Counts how often a reactive read re-runs after its first run.
class Watch {
public:
    explicit Watch(std::function<void()> read) : m_read(std::move(read)) {
        // The computation captures this, so a Watch must stay where it was constructed.
        m_computations.add([this] {
            m_read();
            ++m_runs;
        });
    }

    int reruns() const { return m_runs - 1; }

private:
    std::function<void()> m_read;
    int m_runs = 0;
    // Declared last so it is destroyed first, before the members its computation uses.
    Reactive::Computations m_computations;
};

class CoreFixture : public ::testing::Test {
protected:
    TestSupport::TestDependencies deps;
    Core::Tavrel& core = *deps.getCore();

    Core::DataModel::Tile& tileRecord(uint32_t tile) { return core.getDataModel().tiles.at(tile); }

    // Reaches the record itself, past the clamping that getParameter applies.
    template <TileParameterId Id>
    Core::DataModelValue<Id>& stored(uint32_t tile) {
        return Core::valueOf<Id>(tileRecord(tile));
    }

    template <StepParameterId Id>
    Core::DataModelValue<Id>& stored(uint32_t tile, unsigned step) {
        return Core::valueOf<Id>(tileRecord(tile).stepParameters.at(step));
    }

    float getFloat(uint32_t tile, TileParameterId id) {
        return std::get<float>(core.getParameter(Address(tile), id));
    }

    std::optional<long> getPoint(uint32_t tile, TileParameterId id) {
        return std::get<std::optional<long>>(core.getParameter(Address(tile), id));
    }
};
}  // namespace CoreTest
