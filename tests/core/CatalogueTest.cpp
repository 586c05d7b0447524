// Walks every tile and step parameter through its catalogue row: value type, JSON key, initial and
// reset value, read range, step, coarse factor and free-run behaviour.
#include "CoreFixture.h"

#include <cmath>
#include <map>
#include <string>

namespace CoreTest {
namespace {
using Core::Color;
using Core::NoteLength;
using Core::TempoRatios;

// Bounds and step are kept as doubles whatever the parameter's type; checkRow converts them to int
// or float before comparing.
struct Ranged {
    double lo, hi, step;
    int coarse;  // 1: coarse has no effect
};

// One expected catalogue entry. The row's position in its vector must equal its id, and a row with
// a range also needs a reset value, because checkRow dereferences it. Initial and reset are
// separate fields because they can differ: filter-on-off starts true but resets to false.
struct Row {
    int id;
    const char* key;
    ParameterValue initial;
    std::optional<ParameterValue> reset;  // empty: a reset keeps the value
    ParameterValue other;                 // a value different from the reset value
    std::optional<Ranged> range;          // empty: reads are raw
    // Looked at only for rows without a range. When true, checkRow skips its check that an
    // increment changes nothing, as for the tempo ratio, the pattern rotation and the envelope
    // points.
    bool ownIncrementRule = false;        // tested by the rule tests
};

const ParameterValue F0{0.f};

// Rows must stay in id order without gaps, since the test compares each id with its index and the
// row count with NumTileParameters.
std::vector<Row> tileRows() {
    // One init value serves as both the initial and the reset value. The low bound doubles as the
    // other value, so rows that need something else are written out as plain Rows.
    auto rf = [](int id, const char* key, float init, double lo, double hi, double step, int coarse) {
        return Row{id,
                   key,
                   ParameterValue{init},
                   ParameterValue{init},
                   ParameterValue{static_cast<float>(lo)},
                   Ranged{lo, hi, step, coarse}};
    };
    auto ri = [](int id, const char* key, int init, double lo, double hi, double step, int coarse) {
        return Row{id,
                   key,
                   ParameterValue{init},
                   ParameterValue{init},
                   ParameterValue{static_cast<int>(lo)},
                   Ranged{lo, hi, step, coarse}};
    };
    // Takes separate initial and reset values for the two switches that start on but reset to off.
    // Without a range or an own increment rule, a flag is expected to ignore increments.
    auto rb = [](int id, const char* key, bool init, bool reset) {
        return Row{id,          key, ParameterValue{init}, ParameterValue{reset}, ParameterValue{!reset},
                   std::nullopt};
    };
    // The initial and reset values are an empty optional, meaning no position is set, which
    // differs from a position of 0. The value 7 just has to be non-empty.
    auto point = [](int id, const char* key) {
        return Row{id,
                   key,
                   ParameterValue{std::optional<long>()},
                   ParameterValue{std::optional<long>()},
                   ParameterValue{std::optional<long>(7)},
                   std::nullopt,
                   true};
    };
    // A coarse detent moves step times coarse: speed goes by 12 * 1/12 = 1, volume by 10 * 0.5 =
    // 5. The "selected" and "color" rows have no reset value, so a reset must leave what was
    // loaded.
    return {
        Row{0, "selected", ParameterValue{0UL}, std::nullopt, ParameterValue{5UL}, std::nullopt},
        Row{1, "sample", ParameterValue{Core::SampleSource{}}, ParameterValue{Core::SampleSource{}},
            ParameterValue{Core::SampleSource{Core::GuitarLiveInput{}}}, std::nullopt},
        rf(2, "shuffle", 0, -1, 1, 0.02, 5),
        rf(3, "balance", 0, -1, 1, 0.02, 5),
        rb(4, "mute", false, false),
        rb(5, "reverse", false, false),
        point(6, "envelopeFadeInPos"),
        point(7, "envelopeFadedInPos"),
        point(8, "envelopeFadeOutPos"),
        point(9, "envelopeFadedOutPos"),
        point(10, "hitPoint"),
        rf(11, "speed", 0, -6, 6, 1.0 / 12.0, 12),
        rf(12, "reverb-send", -72, -72, 0, 0.5, 10),
        rb(13, "reverb-send-pre-post-mute", false, false),
        rf(14, "delay-send", -72, -72, 0, 0.5, 10),
        rb(15, "delay-send-pre-post-mute", false, false),
        Row{16, "tempo-ratio", ParameterValue{TempoRatios::R1_1}, ParameterValue{TempoRatios::R1_1},
            ParameterValue{TempoRatios::R2_1}, std::nullopt, true},
        rb(17, "prelisten", false, false),
        rf(18, "gain", 0, 0, 24, 0.5, 5),
        rf(19, "volume", 0, -60, 18, 0.5, 10),
        rf(20, "filter-lowpass-cutoff", 1, 0, 1, 0.01, 5),
        rf(21, "filter-lowpass-resonance", 0, 0, 1, 0.01, 5),
        rf(22, "filter-peak-frequency", 1, 0, 1, 0.01, 5),
        rf(23, "filter-peak-bandwidth", 1, 0, 1, 0.01, 5),
        rf(24, "filter-peak-gain", 0, -80, 36, 1, 5),
        rf(25, "filter-highpass-cutoff", 0, 0, 1, 0.01, 5),
        rf(26, "filter-highpass-resonance", 0, 0, 1, 0.01, 5),
        rb(27, "filter-on-off", true, false),
        rb(28, "distortion-on-off", true, false),
        rf(29, "drive", 0, 0, 90, 0.5, 10),
        rf(30, "shaper-fold", 0.5, 0, 1, 0.01, 5),
        rf(31, "shaper-asym", 0, 0, 1, 0.01, 5),
        rf(32, "bit-reduction", 100, 0, 100, 1, 10),
        rf(33, "bit-reduction-offset", 0, -0.25, 0.25, 0.005, 5),
        ri(34, "downsample", 48000, 480, 48000, 237, 10),
        rf(35, "attenuate", 0, -48, 0, 0.5, 10),
        ri(36, "pattern-global", 0, 0, 70, 1, 1),
        ri(37, "pattern-bar-2", -1, -1, 70, 1, 1),
        ri(38, "pattern-bar-3", -1, -1, 70, 1, 1),
        ri(39, "pattern-bar-4", -1, -1, 70, 1, 1),
        Row{40, "pattern-rotation", ParameterValue{0}, ParameterValue{0}, ParameterValue{9}, std::nullopt,
            true},
        ri(41, "pattern-length", 64, 1, 64, 1, 1),
        Row{42, "color", ParameterValue{Color::Blue}, std::nullopt, ParameterValue{Color::Red}, std::nullopt,
            true},
        rf(43, "detune", 0, -100, 100, 1, 10),
    };
}

// Same layout as tileRows, but the factors are separate: pitch shares the 1/12 step of the tile
// speed with a coarse factor of 5, not 12. The num-hits row is written out because its low bound,
// 1, is also its reset value and could not show that a reset did anything.
std::vector<Row> stepRows() {
    auto rf = [](int id, const char* key, float init, double lo, double hi, double step, int coarse) {
        return Row{id,
                   key,
                   ParameterValue{init},
                   ParameterValue{init},
                   ParameterValue{static_cast<float>(lo)},
                   Ranged{lo, hi, step, coarse}};
    };
    return {
        Row{0, "note-length", ParameterValue{NoteLength::N1_16}, ParameterValue{NoteLength::N1_16},
            ParameterValue{NoteLength::N1_4}, std::nullopt, true},
        Row{1, "is-set", ParameterValue{false}, ParameterValue{false}, ParameterValue{true}, std::nullopt},
        Row{2, "num-hits", ParameterValue{1}, ParameterValue{1}, ParameterValue{5}, Ranged{1, 16, 1, 1}},
        rf(3, "pitch", 0, -2, 2, 1.0 / 12.0, 5),
        rf(4, "velocity", 1, 0, 1, 0.01, 5),
        rf(5, "balance", 0, -1, 1, 0.02, 5),
        rf(6, "envelope", 0, -1, 1, 0.02, 5),
        rf(7, "reverb-send", 0, -1, 1, 0.02, 5),
        rf(8, "delay-send", 0, -1, 1, 0.02, 5),
    };
}

template <typename Id>
std::map<int, std::string> jsonNames() {
    std::map<int, std::string> names;
    // The callback gets a tag object whose value is a compile-time constant, which lets it name
    // the descriptor specialisation. A name is stored under its numeric id, so the tests can look
    // it up by row.
    Core::forEachParameterId<Id>(
        [&](auto id) { names[static_cast<int>(id.value)] = Core::ParameterDescriptor<id.value>::name; });
    return names;
}

// Reads, sets and increments one parameter of tile 3 (step 5 for step ids) through the core API.
struct Access {
    std::function<ParameterValue()> get;
    std::function<void(const ParameterValue&)> load;
    std::function<void(bool)> reset;
    // Arguments are the signed number of detents, the coarse flag and the free-run flag, in that
    // order.
    std::function<void(int, bool, bool)> inc;
};

// Only the type held by kind matters, not its value. An int is truncated towards zero, so the
// middle of -1 to 70, 34.5, becomes 34; anything else becomes a float.
ParameterValue numberValue(const ParameterValue& kind, double v) {
    if (std::holds_alternative<int>(kind))
        return ParameterValue{static_cast<int>(v)};
    return ParameterValue{static_cast<float>(v)};
}

// What `detents` steps from `from` store: the single-precision rounding of one fused
// multiply-add for floats, the truncated double sum for ints.
ParameterValue stepped(const ParameterValue& from, double detents, double step) {
    // The step is narrowed to float before it is widened again, so 1/12 carries its
    // single-precision error into the expected value. Downsample from 24240 gives 24477 for one
    // detent and 21870 for ten detents down.
    if (auto* i = std::get_if<int>(&from))
        return ParameterValue{static_cast<int>(static_cast<double>(*i) +
                                               detents * static_cast<double>(static_cast<float>(step)))};
    // The fused form rounds once in double and once more to float. A separate multiply and add
    // could differ in the last bit and break the exact comparison.
    return ParameterValue{static_cast<float>(std::fma(detents, static_cast<double>(static_cast<float>(step)),
                                                      static_cast<double>(std::get<float>(from))))};
}

// Runs the row's checks in a fixed order on one parameter. The initial value has to be read first,
// because the later steps overwrite it. The last argument says whether a reset with restore goes
// back to the start of a free run or to the reset value.
void checkRow(const Row& row, const Access& a, bool restoresFreeRunStart) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(a.get(), row.initial);

    // Loading a value first gives the reset something to undo, or to keep when the row has no
    // reset value.
    a.load(row.other);
    a.reset(false);
    EXPECT_EQ(a.get(), row.reset ? *row.reset : row.other);

    if (!row.range) {
        // Raw reads: whatever is stored comes back.
        a.load(row.other);
        EXPECT_EQ(a.get(), row.other);
        if (!row.ownIncrementRule) {
            // Both the coarse and the free-run flag are set, so neither can make a parameter
            // without a step move.
            a.inc(1, true, true);
            EXPECT_EQ(a.get(), row.other) << "an increment without a step changes nothing";
        }
        return;
    }

    const auto& r = *row.range;
    const auto lo = numberValue(row.initial, r.lo);
    const auto hi = numberValue(row.initial, r.hi);
    // Going 1000 past either bound must read back as the bound itself. For downsample, -520 reads
    // as 480.
    a.load(numberValue(row.initial, r.lo - 1000));
    EXPECT_EQ(a.get(), lo);
    a.load(numberValue(row.initial, r.hi + 1000));
    EXPECT_EQ(a.get(), hi);

    // The middle leaves room for a fine step up and a coarse step down, so clamping cannot hide a
    // wrong step size.
    const auto mid = numberValue(row.initial, r.lo + (r.hi - r.lo) / 2);
    a.load(mid);
    a.inc(1, false, false);
    EXPECT_EQ(a.get(), stepped(mid, 1, r.step));
    // Starting from the middle again keeps the coarse check independent of the fine step before
    // it.
    a.load(mid);
    a.inc(-1, true, false);
    // A single coarse detent must equal that many fine ones. With a factor of 1 the expected move
    // is the same as without the flag.
    EXPECT_EQ(a.get(), stepped(mid, -r.coarse, r.step)) << "coarse factor";

    // A free run leaves the range and comes back to where it started.
    a.load(hi);
    // Three detents above the top still read as the top, because the read is clamped.
    a.inc(3, false, true);
    EXPECT_EQ(a.get(), hi);
    a.reset(true);
    // For pattern-global the run starts at 70 and the expected result is 0, as integer tile
    // parameters go to their reset value. A float such as volume returns to 18, where its run
    // began.
    EXPECT_EQ(a.get(), restoresFreeRunStart ? hi : *row.reset);
}
}  // namespace

using Catalogue = CoreFixture;

TEST_F(Catalogue, EveryTileParameterFollowsItsRow) {
    const auto names = jsonNames<TileParameterId>();
    const auto rows = tileRows();
    // A parameter added to the core without a row stops the test here, before the loop.
    ASSERT_EQ(rows.size(), Core::NumTileParameters);
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        ASSERT_EQ(row.id, static_cast<int>(i));
        // The lookup throws when no descriptor was found for the id, which also fails the test.
        EXPECT_EQ(names.at(row.id), row.key);
        const auto id = static_cast<TileParameterId>(row.id);
        const Address tile(3);
        // The lambdas capture the loop's locals by reference, so this object must not outlive the
        // iteration.
        Access a{[&] { return core.getParameter(tile, id); },
                 [&](const ParameterValue& v) { core.loadParameter(tile, id, v); },
                 [&](bool restore) { core.resetParameter(tile, id, restore); },
                 [&](int d, bool coarse, bool free) { core.incParameter(tile, id, d, coarse, free); }};
        // Float parameters are expected to return to the start of a free run, integer ones to
        // their reset value.
        checkRow(row, a, std::holds_alternative<float>(row.initial));
    }
}

TEST_F(Catalogue, EveryStepParameterFollowsItsRow) {
    const auto names = jsonNames<StepParameterId>();
    const auto rows = stepRows();
    ASSERT_EQ(rows.size(), Core::NumStepParameters);
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        ASSERT_EQ(row.id, static_cast<int>(i));
        EXPECT_EQ(names.at(row.id), row.key);
        const auto id = static_cast<StepParameterId>(row.id);
        const Address tile(3);
        Access a{[&] { return core.getParameter(tile, 5, id); },
                 [&](const ParameterValue& v) { core.loadParameter(tile, 5, id, v); },
                 [&](bool restore) { core.resetParameter(tile, 5, id, restore); },
                 [&](int d, bool coarse, bool free) { core.incParameter(tile, 5, id, d, coarse, free); }};
        // Every step parameter with a range returns to the start of its free run, including the
        // integer num-hits. This differs from the integer tile parameters.
        checkRow(row, a, row.range.has_value());
    }
}

TEST_F(Catalogue, EnvelopePointsHaveAnEmptyDescriptorDefault) {
    EXPECT_FALSE(Core::ParameterDescriptor<TileParameterId::EnvelopeFadeInPos>::defaultValue.has_value());
    EXPECT_FALSE(Core::ParameterDescriptor<TileParameterId::HitPoint>::defaultValue.has_value());
    const auto& prelisten =
        Core::ParameterDescriptor<Core::GlobalParameterId::PrelistenRequest>::defaultValue;
    // The default request carries the earliest representable time and no source at all, neither a
    // tile nor a path.
    EXPECT_EQ(prelisten.first, Core::TimePoint::min());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(prelisten.second));
}
}  // namespace CoreTest
