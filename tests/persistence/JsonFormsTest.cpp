/*
 * Pins down the JSON form of the data model: the text the writers produce, what the readers make
 * of short, odd or broken input, and what is left in the model after a refusal. Many cases build a
 * Model, write it to a document, change that document, read it back and compare stored values. A
 * missing key, a null and a value of the wrong type are three different inputs, and their handling
 * differs between the keyed parameters, the step parameters and the positional snapshot records.
 * The random round trip rests on two helpers that must cover the same parameters: randomise fills
 * them and expectSameModel compares them.
 */
#include "core/Json.h"
#include "core/Tavrel.h"
#include "support/LogCapture.h"
#include "support/graph/TestDependencies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

using nlohmann::json;
using namespace Core;

namespace {
// One independent core per instance, so a source and a target can exist side by side. The members
// are initialised in the order they are declared: graph has to stay first, because model refers
// into its core, and tile in turn refers into model.
struct Model {
    TestSupport::TestDependencies graph;
    DataModel& model = graph.getCore()->getDataModel();
    DataModel::Tile& tile = model.tiles[0];
};

// The plain auto return type yields a copy, so a value fetched here does not change when the tile
// is written again.
template <auto Id>
auto tileValue(const DataModel::Tile& tile) {
    return valueOf<Id>(tile).value.get();
}

template <auto Id>
auto globalValue(const DataModel& model) {
    return valueOf<Id>(model.globals).value.get();
}

// Turns the outcome of a call into text, so that one string check covers both success and failure.
// An exception not derived from std::exception passes through and fails the test.
std::string what(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

// A model whose every stored value is random, ranges ignored, with all snapshot slots used.
void randomise(DataModel& model, unsigned seed) {
    std::mt19937 random(seed);
    // Both ends are included, so pick(0, 4) can give five different numbers.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // The pointer argument is just a tag that lets T be deduced; callers pass a typed null pointer
    // and it is not dereferenced. A type without a branch of its own ends at T{}, so a new
    // parameter type needs a branch here or the round trip will test just its default.
    auto randomValue = [&]<typename T>(T*) -> T {
        if constexpr (std::is_same_v<T, float>)
            return std::uniform_real_distribution<float>(-1000.f, 1000.f)(random);
        else if constexpr (std::is_same_v<T, bool>)
            return pick(0, 1) == 1;
        else if constexpr (std::is_same_v<T, int>)
            return pick(-100000, 100000);
        else if constexpr (std::is_same_v<T, unsigned long>)
            return static_cast<unsigned long>(pick(0, 50));
        else if constexpr (std::is_same_v<T, std::optional<long>>)
            return pick(0, 1) ? std::optional<long>(pick(0, 1 << 30)) : std::nullopt;
        else if constexpr (std::is_same_v<T, SampleSource>) {
            // Each draw picks one of five kinds of source: none, a file path or one of the three
            // live inputs.
            switch (pick(0, 4)) {
                case 0:
                    return std::monostate{};
                case 1:
                    // The two escaped bytes are one valid UTF-8 letter, which takes the path
                    // beyond ASCII, as does the blank beyond simple names. Invalid bytes would be
                    // replaced on writing, and the round trip could then not compare equal.
                    return std::filesystem::path("/media/usb/s\xC3\xA4mple " + std::to_string(pick(0, 99)) +
                                                 ".wav");
                case 2:
                    return GuitarLiveInput{};
                case 3:
                    return MicrophoneLiveInput{};
                default:
                    return LineInLiveInput{};
            }
        } else if constexpr (std::is_same_v<T, NoteLength>)
            return static_cast<T>(pick(0, 21));
        else if constexpr (std::is_same_v<T, DelayNoteLength>)
            return static_cast<T>(pick(0, 20));
        else if constexpr (std::is_same_v<T, TempoRatios>)
            return static_cast<T>(pick(0, 18));
        else if constexpr (std::is_same_v<T, RecordingSource>)
            return static_cast<T>(pick(0, 5));
        else if constexpr (std::is_same_v<T, Color>)
            return static_cast<T>(pick(0, 7));
        else
            return T{};
    };
    // Globals whose key is null are passed over here and in expectSameModel alike. Both conditions
    // have to change together.
    forEachParameterId<GlobalParameterId>([&](auto c) {
        if constexpr (ParameterInfo<c.value>::key != nullptr)
            valueOf<c.value>(model.globals)
                .value.set(randomValue(static_cast<ParameterType<c.value>*>(nullptr)));
    });
    for (auto& tile : model.tiles) {
        forEachParameterId<TileParameterId>([&](auto c) {
            valueOf<c.value>(tile).value.set(randomValue(static_cast<ParameterType<c.value>*>(nullptr)));
        });
        for (auto& step : tile.stepParameters)
            forEachParameterId<StepParameterId>([&](auto c) {
                // Step values sit in a tuple whose positions are the numeric parameter ids, so the
                // id cast to size_t is the index.
                std::get<static_cast<size_t>(c.value)>(step).value.set(
                    randomValue(static_cast<ParameterType<c.value>*>(nullptr)));
            });
        // Two 32-bit draws fill the 64 bits. The cast comes before the shift, since shifting a
        // 32-bit value by 32 would be undefined.
        tile.selectedSteps.set(std::bitset<64>((static_cast<unsigned long long>(random()) << 32) | random()));
    }
    // Each slot gets its own combination. Slot 0 has a snapshot with globals and no mute snapshot,
    // slot 1 a snapshot without globals and random mute flags, slot 2 no snapshot and an empty
    // mute list.
    for (size_t slot = 0; slot < 3; ++slot) {
        DataModel::Snapshot snapshot(model.tiles.size());
        for (auto& values : snapshot.tiles)
            forEachParameterId<TileParameterId>([&](auto c) {
                std::get<static_cast<size_t>(c.value)>(values) =
                    randomValue(static_cast<ParameterType<c.value>*>(nullptr));
            });
        if (slot != 1) {
            // Value initialisation matters: the ids outside 6 to 19 are not filled below, so they
            // stay at zero or false, and the reader has to produce the same there for the
            // snapshots to compare equal.
            DataModel::Snapshot::GlobalValues globals{};
            forEachParameterId<GlobalParameterId>([&](auto c) {
                if constexpr (static_cast<int>(c.value) >= 6 && static_cast<int>(c.value) <= 19)
                    std::get<static_cast<size_t>(c.value)>(globals) =
                        randomValue(static_cast<ParameterType<c.value>*>(nullptr));
            });
            snapshot.globals = globals;
        }
        model.snapshots[slot].set(slot == 2 ? std::nullopt : std::optional(snapshot));
        std::vector<bool> mutes(model.tiles.size());
        for (size_t i = 0; i < mutes.size(); ++i)
            mutes[i] = pick(0, 1);
        // Slot 2 is filled without a flag, which must stay filled.
        if (slot == 2)
            mutes.clear();
        model.muteSnapshots[slot].set(slot == 0 ? std::nullopt : std::optional(mutes));
    }
}

// Every stored value, compared one by one rather than through the writer under test.
void expectSameModel(const DataModel& a, const DataModel& b) {
    forEachParameterId<GlobalParameterId>([&](auto c) {
        if constexpr (ParameterInfo<c.value>::key != nullptr) {
            // Comparing inside EXPECT_TRUE asks no more of the type than operator==. The message
            // names the key, as the values themselves are not printed.
            EXPECT_TRUE(valueOf<c.value>(a.globals).value.get() == valueOf<c.value>(b.globals).value.get())
                << ParameterInfo<c.value>::key;
        }
    });
    // The loop indexes both models by the tile count of the first, so a mismatch has to leave the
    // function here. ASSERT_EQ returns from this helper only, not from the calling test.
    ASSERT_EQ(a.tiles.size(), b.tiles.size());
    for (size_t t = 0; t < a.tiles.size(); ++t) {
        forEachParameterId<TileParameterId>([&](auto c) {
            EXPECT_TRUE(valueOf<c.value>(a.tiles[t]).value.get() == valueOf<c.value>(b.tiles[t]).value.get())
                << "tile " << t << " " << ParameterInfo<c.value>::key;
        });
        for (size_t s = 0; s < NumSteps; ++s)
            forEachParameterId<StepParameterId>([&](auto c) {
                constexpr size_t i = static_cast<size_t>(c.value);
                EXPECT_TRUE(std::get<i>(a.tiles[t].stepParameters[s]).value.get() ==
                            std::get<i>(b.tiles[t].stepParameters[s]).value.get())
                    << "tile " << t << " step " << s << " " << ParameterInfo<c.value>::key;
            });
        EXPECT_EQ(a.tiles[t].selectedSteps.get(), b.tiles[t].selectedSteps.get());
    }
    for (size_t slot = 0; slot < 3; ++slot) {
        // Compares the optional as a whole, so an empty slot and a filled slot without content
        // count as different.
        EXPECT_TRUE(a.snapshots[slot].get() == b.snapshots[slot].get()) << "snapshot " << slot;
        EXPECT_TRUE(a.muteSnapshots[slot].get() == b.muteSnapshots[slot].get()) << "mute snapshot " << slot;
    }
}
}  // namespace

// Fixed seeds make a failing run repeatable, and the trip goes through real text, so number
// formatting and string escaping are tested along with the structure.
TEST(StateDocument, RandomisedModelRoundTripsCompactly) {
    for (unsigned seed : {1u, 2u, 3u}) {
        Model source, target;
        randomise(source.model, seed);
        const std::string text = Json::compactText(stateToJson(source.model));
        // Pins the start of the text: no blanks, globals first, and delay-cross-feedback as the
        // first key among them.
        EXPECT_TRUE(text.starts_with(R"({"globals":{"delay-cross-feedback":)")) << text.substr(0, 60);
        stateFromJson(json::parse(text), target.model);
        expectSameModel(source.model, target.model);
    }
}

// Searching the whole text works because a fresh model holds no string with a blank in it. A tile
// coloured "Light Blue" would make this check fail although the layout is compact.
TEST(StateDocument, CompactTextHasNoWhitespaceOutsideStrings) {
    Model m;
    const std::string text = Json::compactText(stateToJson(m.model));
    EXPECT_EQ(text.find_first_of(" \n\t"), std::string::npos);
    // Empty slots are written as null, so each list has three entries even when nothing is stored.
    EXPECT_THAT(text, testing::HasSubstr(
                          R"("mute-snapshots":[null,null,null],"snapshots":[null,null,null],"tiles":[{)"));
}

// A float is widened to double before it is written. 0.1f has no exact binary form and shows its
// double digits, while 110.f is exact and keeps a ".0", which marks it as a floating-point number
// when parsed.
TEST(ParameterForms, FloatsAreWrittenAsTheirDouble) {
    Model m;
    valueOf<TileParameterId::Speed>(m.tile).value.set(0.1f);
    valueOf<GlobalParameterId::Tempo>(m.model.globals).value.set(110.f);
    EXPECT_THAT(tileToJson(m.tile).dump(), testing::HasSubstr(R"("speed":0.10000000149011612)"));
    EXPECT_THAT(Json::globalsToJson(m.model.globals).dump(), testing::HasSubstr(R"("tempo":110.0)"));
}

TEST(ParameterForms, KeyedReadingRules) {
    struct Case {
        json globals;
        // Left empty in rows that expect an error. Calling an empty std::function throws, so a row
        // needs either this or an error text.
        std::function<void(const DataModel&)> check;
        const char* error;  // substring of the exception text, or nullptr
    };
    // Null reads as zero or false, and true counts as 1 for a float but is refused for an
    // enumeration. Fractions are cut off, so 3.7 gives member 3. A whole number too large for int,
    // such as 99999999999, is an error rather than a wrapped value. The largest float is about
    // 3.403e38, which is why 3.4e38 is accepted and -3.5e38 is not.
    const std::vector<Case> cases = {
        {{{"tempo", nullptr}},
         [](auto& m) { EXPECT_EQ(globalValue<GlobalParameterId::Tempo>(m), 0.f); },
         nullptr},
        {{{"tempo", true}},
         [](auto& m) { EXPECT_EQ(globalValue<GlobalParameterId::Tempo>(m), 1.f); },
         nullptr},
        {{{"tempo", "x"}}, nullptr, "[json.exception.type_error.302] type must be number, but is string"},
        {json::object(),
         [](auto& m) {
             // A missing key is not the same as null: here tempo becomes 110 and both switches
             // turn on, whereas null gives 0 and off.
             EXPECT_EQ(globalValue<GlobalParameterId::Tempo>(m), 110.f);
             EXPECT_TRUE(globalValue<GlobalParameterId::ReverbOnOff>(m));
             EXPECT_TRUE(globalValue<GlobalParameterId::DelayOnOff>(m));
         },
         nullptr},
        {{{"reverb-on-off", nullptr}},
         [](auto& m) { EXPECT_FALSE(globalValue<GlobalParameterId::ReverbOnOff>(m)); },
         nullptr},
        {{{"reverb-on-off", 1}}, nullptr, "type must be boolean, but is number"},
        {{{"delay-note-length", true}}, nullptr, "type must be number, but is boolean"},
        {{{"delay-note-length", 3.7}},
         [](auto& m) { EXPECT_EQ(globalValue<GlobalParameterId::DelayNoteLength>(m), DelayNoteLength{3}); },
         nullptr},
        // An enumeration number past its last member reads as the initial value.
        {{{"delay-note-length", 21}},
         [](auto& m) {
             // randomise draws members 0 to 20 for this type, so 21 is the first number past the
             // end.
             EXPECT_EQ(globalValue<GlobalParameterId::DelayNoteLength>(m), DelayNoteLength::T1_8);
         },
         nullptr},
        {{{"recording-source", -1}},
         [](auto& m) {
             // A number below the first member falls back in the same way as one past the last.
             EXPECT_EQ(globalValue<GlobalParameterId::RecordingSource>(m), RecordingSource::Line);
         },
         nullptr},
        {{{"recording-source", 99999999999LL}}, nullptr, "type_error.302"},
        // Beyond float range: stored, it would be an infinity that no file can hold.
        {{{"tempo", 1e39}}, nullptr, "type must be number in range, but is number"},
        {{{"tempo", -3.5e38}}, nullptr, "type must be number in range, but is number"},
        {{{"tempo", 3.4e38}},
         [](auto& m) { EXPECT_EQ(globalValue<GlobalParameterId::Tempo>(m), 3.4e38f); },
         nullptr},
    };
    for (const auto& c : cases) {
        // A new model for each row keeps values read by one row from showing up in the next.
        Model m;
        SCOPED_TRACE(c.globals.dump());
        const std::string text = what([&] { Json::globalsFromJson(c.globals, m.model.globals); });
        if (c.error)
            EXPECT_THAT(text, testing::HasSubstr(c.error));
        else {
            // Checked before the value, so an unexpected exception shows its own text in the
            // failure.
            EXPECT_EQ(text, "no exception");
            c.check(m.model);
        }
    }
}

TEST(ParameterForms, TileAndStepReadingRules) {
    struct Case {
        json parameters;
        std::function<void(const DataModel::Tile&)> check;
        const char* error;
    };
    using T = TileParameterId;
    // Colour names are matched exactly: "Light Blue" is found, while "blue" in lower case and null
    // both give White. A live input is recognised by its key alone, whatever the value, so even
    // false selects the guitar. Numbers are not held to a parameter's range, as pattern-length
    // 1000 shows, but they must fit the type: -1 is refused for the unsigned selected, and
    // 5000000000 for the int downsample.
    const std::vector<Case> cases = {
        {{{"color", "Light Blue"}},
         [](auto& t) { EXPECT_EQ(tileValue<T::Color>(t), Color::LightBlue); },
         nullptr},
        {{{"color", "blue"}}, [](auto& t) { EXPECT_EQ(tileValue<T::Color>(t), Color::White); }, nullptr},
        {{{"color", nullptr}}, [](auto& t) { EXPECT_EQ(tileValue<T::Color>(t), Color::White); }, nullptr},
        {json::object(),
         [](auto& t) {
             // With no key at all the colour is Blue, not the White that null or an unknown name
             // gives.
             EXPECT_EQ(tileValue<T::Color>(t), Color::Blue);
             EXPECT_TRUE(tileValue<T::FilterOnOff>(t));
             EXPECT_EQ(tileValue<T::ReverbSend>(t), -72.f);
             EXPECT_EQ(tileValue<T::Downsample>(t), 48000);
             EXPECT_EQ(tileValue<T::TempoRatio>(t), TempoRatios::R1_1);
         },
         nullptr},
        {{{"color", 5}}, nullptr, "type must be string, but is number"},
        {{{"sample", "/a.wav"}},
         [](auto& t) { EXPECT_EQ(tileValue<T::Sample>(t), SampleSource(std::filesystem::path("/a.wav"))); },
         nullptr},
        {{{"sample", {{"path", "/b.wav"}}}},
         [](auto& t) { EXPECT_EQ(tileValue<T::Sample>(t), SampleSource(std::filesystem::path("/b.wav"))); },
         nullptr},
        {{{"sample", {{"guitar-input", false}}}},
         [](auto& t) { EXPECT_EQ(tileValue<T::Sample>(t), SampleSource(GuitarLiveInput{})); },
         nullptr},
        {{{"sample", {{"microphone-input", 1}}}},
         [](auto& t) { EXPECT_EQ(tileValue<T::Sample>(t), SampleSource(MicrophoneLiveInput{})); },
         nullptr},
        {{{"sample", {{"line-input", nullptr}}}},
         [](auto& t) { EXPECT_EQ(tileValue<T::Sample>(t), SampleSource(LineInLiveInput{})); },
         nullptr},
        {{{"sample", json::object()}},
         [](auto& t) { EXPECT_EQ(tileValue<T::Sample>(t).index(), 0u); },
         nullptr},
        {{{"sample", {{"path", 5}}}}, nullptr, "type must be string, but is number"},
        {{{"hitPoint", 30.5}},
         [](auto& t) { EXPECT_EQ(tileValue<T::HitPoint>(t), std::optional<long>(30)); },
         nullptr},
        {{{"hitPoint", true}}, nullptr, "type must be number, but is boolean"},
        {{{"mute", 1}}, nullptr, "type must be boolean, but is number"},
        {{{"pattern-length", 1000}},
         [](auto& t) { EXPECT_EQ(tileValue<T::PatternLength>(t), 1000); },
         nullptr},
        {{{"downsample", 5000000000LL}}, nullptr, "type_error.302"},
        {{{"selected", -1}}, nullptr, "type_error.302"},
        {{{"selected", 5}}, [](auto& t) { EXPECT_EQ(tileValue<T::Selected>(t), 5ul); }, nullptr},
        {{{"tempo-ratio", 19}},
         [](auto& t) { EXPECT_EQ(tileValue<T::TempoRatio>(t), TempoRatios::R1_1); },
         nullptr},
    };
    for (const auto& c : cases) {
        Model m;
        SCOPED_TRACE(c.parameters.dump());
        // Starting from a complete tile document keeps the step data valid, so an error can come
        // from the replaced parameters alone.
        json document = tileToJson(m.tile);
        document["parameters"] = c.parameters;
        const std::string text = what([&] { tileFromJson(document, m.tile); });
        if (c.error)
            EXPECT_THAT(text, testing::HasSubstr(c.error));
        else {
            EXPECT_EQ(text, "no exception");
            c.check(m.tile);
        }
    }

    Model m;
    json document = tileToJson(m.tile);
    // Steps are read more loosely than tile parameters. -2.9 is cut towards zero to -2, and true
    // counts as member 1 of the note length, although the global delay-note-length refuses a
    // boolean.
    document["step-parameters"][0] = {{"num-hits", -2.9}, {"note-length", true}, {"is-set", nullptr}};
    // Null in place of a step object is accepted and gives the default step values.
    document["step-parameters"][1] = nullptr;
    tileFromJson(document, m.tile);
    EXPECT_EQ(std::get<2>(m.tile.stepParameters[0]).value.get(), -2);
    EXPECT_EQ(std::get<0>(m.tile.stepParameters[0]).value.get(), NoteLength{1});
    EXPECT_EQ(std::get<4>(m.tile.stepParameters[1]).value.get(), 1.f);
}

// The text follows std::bitset: the last character is bit 0.
TEST(ParameterForms, SelectedSteps) {
    Model m;
    json document = tileToJson(m.tile);
    EXPECT_EQ(document["selected-steps"], std::string(64, '0'));

    // A short text fills the low bits and leaves the rest clear, so "101" sets bits 0 and 2.
    // Writing it back pads to the full 64 characters.
    document["selected-steps"] = "101";
    tileFromJson(document, m.tile);
    EXPECT_EQ(m.tile.selectedSteps.get(), std::bitset<64>(0b101));
    EXPECT_EQ(tileToJson(m.tile)["selected-steps"], std::string(61, '0') + "101");

    // Only the first 64 characters count. The 1 is the 64th and so becomes bit 0, and the letters
    // after it are not looked at.
    document["selected-steps"] = std::string(63, '0') + "1" + "xxxxxx";
    tileFromJson(document, m.tile);
    EXPECT_EQ(m.tile.selectedSteps.get(), std::bitset<64>(1));

    // A bad character fails after the parameters were read; the steps keep their previous value.
    document["parameters"]["speed"] = 3.0;
    document["selected-steps"] = "12";
    EXPECT_THROW(tileFromJson(document, m.tile), std::invalid_argument);
    EXPECT_EQ(tileValue<TileParameterId::Speed>(m.tile), 3.f);
    EXPECT_EQ(m.tile.selectedSteps.get(), std::bitset<64>(1));
}

// Reading has no rollback: values are stored one after another in id order, and an exception
// leaves the earlier ones in place. Code that needs all or nothing must read into a separate model
// first.
TEST(ParameterForms, PartialReadsKeepWhatWasRead) {
    Model m;
    json document = tileToJson(m.tile);
    document["parameters"]["shuffle"] = 0.5;  // id 2
    document["parameters"]["mute"] = "yes";   // id 4 fails
    document["parameters"]["speed"] = 2.0;    // id 11, never reached
    EXPECT_THROW(tileFromJson(document, m.tile), json::type_error);
    EXPECT_EQ(tileValue<TileParameterId::Shuffle>(m.tile), 0.5f);
    EXPECT_EQ(tileValue<TileParameterId::Speed>(m.tile), 0.f);

    // A state document without "mute-snapshots" fails after globals, tiles and snapshots.
    json state = stateToJson(m.model);
    state["globals"]["tempo"] = 90.0;
    state["tiles"][3]["parameters"]["gain"] = 7.0;
    // A snapshot whose tiles are null is still a filled slot, as the last check of this test
    // shows.
    state["snapshots"][0] = {{"tiles", nullptr}};
    state.erase("mute-snapshots");
    EXPECT_THROW(stateFromJson(state, m.model), json::out_of_range);
    EXPECT_EQ(globalValue<GlobalParameterId::Tempo>(m.model), 90.f);
    EXPECT_EQ(tileValue<TileParameterId::Gain>(m.model.tiles[3]), 7.f);
    EXPECT_TRUE(m.model.snapshots[0].get().has_value());
}

// The model has 36 tiles, so index 35 is the last. Longer and shorter arrays are both accepted,
// but a value that is not an array is refused.
TEST(StateDocument, TilesArrayLengths) {
    Model m;
    json state = stateToJson(m.model);
    json tiles = state["tiles"];
    for (auto& tile : tiles)
        tile["parameters"]["gain"] = 3.0;
    tiles.push_back(tiles[0]);  // a 37th entry is ignored
    state["tiles"] = tiles;
    stateFromJson(state, m.model);
    EXPECT_EQ(tileValue<TileParameterId::Gain>(m.model.tiles[35]), 3.f);

    // Tiles missing from a short array keep what they had: tile 0 takes the new 5, while tile 1
    // still holds the 3 from the first load.
    state["tiles"] = json::array({tiles[0]});
    state["tiles"][0]["parameters"]["gain"] = 5.0;
    stateFromJson(state, m.model);
    EXPECT_EQ(tileValue<TileParameterId::Gain>(m.model.tiles[0]), 5.f);
    EXPECT_EQ(tileValue<TileParameterId::Gain>(m.model.tiles[1]), 3.f);

    state["tiles"] = "x";
    EXPECT_THROW(stateFromJson(state, m.model), json::type_error);
    // A short step array reads the missing steps as defaults, never past the end.
    json tile = tileToJson(m.tile);
    // Set to something other than the default first, so the 1 found afterwards proves that the
    // missing step was reset. Missing steps are thus treated differently from missing tiles.
    std::get<2>(m.tile.stepParameters[10]).value.set(4);
    tile["step-parameters"] = json::array({json::object()});
    tileFromJson(tile, m.tile);
    EXPECT_EQ(std::get<2>(m.tile.stepParameters[10]).value.get(), 1);
}

// Snapshot tiles are stored as a plain array in which the position is the parameter id, so
// renumbering the ids would change the meaning of stored snapshots.
TEST(SnapshotForms, ReadingRules) {
    Model m;
    // Eleven values: the rest take their initial values.
    json parameters =
        json::array({0, nullptr, 0.0, 0.0, false, false, nullptr, nullptr, nullptr, nullptr, nullptr});
    json snapshot = {{"tiles", json::array({{{"parameters", parameters}}})},
                     {"globals", {{"reverb-room-size", 0.5}}}};
    // There are three slots. The fourth entry is skipped without a type check, although a string
    // would be no valid snapshot.
    Json::snapshotsFromJson(json::array({snapshot, nullptr, nullptr, "ignored"}), m.model.snapshots, 36);
    const auto& read = m.model.snapshots[0].get();
    ASSERT_TRUE(read.has_value());
    // The snapshot keeps as many tiles as the document lists. It is not padded to 36, so code that
    // applies a snapshot cannot count on one record per tile.
    ASSERT_EQ(read->tiles.size(), 1u);
    EXPECT_EQ(std::get<static_cast<size_t>(TileParameterId::ReverbSend)>(read->tiles[0]), -72.f);
    EXPECT_EQ(std::get<static_cast<size_t>(TileParameterId::PatternLength)>(read->tiles[0]), 64);
    EXPECT_EQ(std::get<static_cast<size_t>(TileParameterId::Color)>(read->tiles[0]), Color::Blue);
    ASSERT_TRUE(read->globals.has_value());
    // Missing globals in a snapshot read as false here, whereas the same key missing from the main
    // globals reads as true.
    EXPECT_FALSE(std::get<static_cast<size_t>(GlobalParameterId::DelayOnOff)>(*read->globals));
    EXPECT_EQ(std::get<static_cast<size_t>(GlobalParameterId::ReverbRoomSize)>(*read->globals), 0.5f);

    parameters[4] = nullptr;  // "mute" null is refused in the positional form
    snapshot["tiles"][0]["parameters"] = parameters;
    EXPECT_THROW(Json::snapshotsFromJson(json::array({snapshot, nullptr, nullptr}), m.model.snapshots, 36),
                 json::type_error);
    // Leaving out "tiles" altogether is an error, unlike giving it as null.
    EXPECT_THROW(Json::snapshotsFromJson(json::array({json::object()}), m.model.snapshots, 36),
                 json::out_of_range);

    // Only null stands for no tiles: an empty object is no list.
    EXPECT_THROW(Json::snapshotsFromJson(json::parse(R"([{"tiles": {}}])"), m.model.snapshots, 36),
                 json::type_error);

    // A filled slot without a flag is written as such and reads back filled.
    Json::muteSnapshotsFromJson(json::array({json::array(), nullptr}), m.model.muteSnapshots, 36);
    // A filled slot with an empty list and an unused slot are separate states, written as [] and
    // null.
    EXPECT_EQ(m.model.muteSnapshots[0].get(), std::optional(std::vector<bool>{}));
    EXPECT_EQ(Json::muteSnapshotsToJson(m.model.muteSnapshots), json::parse("[[],null,null]"));
    // Each of these entries has the wrong type somewhere. In the first, a valid flag comes before
    // the bad one, yet slot 0 keeps its old content, so the list must be complete before it is
    // stored.
    for (const char* entries : {"[[true, 1]]", "[{}]", R"([{"a": true}])", "[true]", R"([""])"}) {
        EXPECT_THROW(Json::muteSnapshotsFromJson(json::parse(entries), m.model.muteSnapshots, 36),
                     json::type_error)
            << entries;
        EXPECT_EQ(m.model.muteSnapshots[0].get(), std::optional(std::vector<bool>{})) << entries;
    }
}

TEST(ParameterForms, SettingsClockPort) {
    Model m;
    auto& settings = m.model.settings;
    // The port is read from the first three elements, and the extra 3 is ignored. With two
    // elements the lookup of index 2 fails, as the next check shows.
    Json::settingsFromJson(json{{"clock-sync-device", {"Port", 1, 2, 3}}}, settings);
    EXPECT_EQ(valueOf<SettingParameterId::ClockSyncDevice>(settings).value.get(),
              MidiClockPort(std::make_tuple("Port", 1, 2)));
    EXPECT_THAT(what([&] {
                    Json::settingsFromJson(json{{"clock-sync-device", {"Port", 1}}}, settings);
                }),
                testing::HasSubstr("[json.exception.out_of_range.401] array index 2 is out of range"));
    EXPECT_THAT(what([&] {
                    Json::settingsFromJson(json{{"clock-sync-device", "Port"}}, settings);
                }),
                testing::HasSubstr("type must be array, but is string"));
}

TEST(ParameterForms, InvalidUtf8IsReplacedWithAWarning) {
    Model m;
    // The byte E9 opens a three-byte UTF-8 sequence, but a dot follows, so the path is not valid
    // UTF-8. File names on Linux may hold such bytes.
    valueOf<TileParameterId::Sample>(m.tile).value.set(std::filesystem::path("/media/usb/caf\xE9.wav"));
    // Capturing has to begin before the text is made, because the warning is logged during
    // writing.
    TestSupport::LogCapture log;
    const std::string text = Json::compactText(stateToJson(m.model));
    // The three bytes are U+FFFD, the replacement character. With its default settings, nlohmann's
    // dump would throw on such a string.
    EXPECT_THAT(text, testing::HasSubstr("/media/usb/caf\xEF\xBF\xBD.wav"));
    // Both streams are joined, so the check does not depend on which one carries the warning.
    EXPECT_THAT(log.out() + log.err(), testing::HasSubstr("not valid UTF-8"));
    EXPECT_NO_THROW(json::parse(text));
}

// JSON has no notation for infinity or NaN, and nlohmann writes them as null. Null reads back as
// 0, so a tempo of infinity would turn into 0 instead of its reset value.
TEST(StateDocument, NonFiniteFloatsAreWrittenAsTheirResetValueAndLoadBack) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    Model source;
    DataModel& model = source.model;
    valueOf<GlobalParameterId::Tempo>(model.globals).value.set(inf);
    valueOf<GlobalParameterId::ReverbRoomSize>(model.globals).value.set(nan);
    valueOf<TileParameterId::Speed>(model.tiles[2]).value.set(-inf);
    valueOf<TileParameterId::Gain>(model.tiles[2]).value.set(nan);
    std::get<static_cast<size_t>(StepParameterId::Velocity)>(model.tiles[2].stepParameters[9]).value.set(nan);
    valueOf<TileParameterId::Selected>(model.tiles[0]).value.set(0UL);
    valueOf<TileParameterId::Selected>(model.tiles[5]).value.set(1UL);
    for (int slot = 0; slot < 3; ++slot) {
        // Built after the values above were set, so the snapshot is taken from a model that
        // already holds non-finite numbers. Two more are then put straight into the copy.
        DataModel::Snapshot snapshot = model.buildSnapshot();
        std::get<static_cast<size_t>(TileParameterId::Volume)>(snapshot.tiles[4]) = inf;
        std::get<static_cast<size_t>(GlobalParameterId::DelayFeedback)>(*snapshot.globals) = nan;
        model.snapshots[static_cast<size_t>(slot)].set(snapshot);
        // All flags are true in slot 1 and false in slots 0 and 2, so mixing up slots would be
        // noticed.
        model.muteSnapshots[static_cast<size_t>(slot)].set(std::vector<bool>(model.tiles.size(), slot == 1));
    }
    const auto path = source.graph.dir() / "state.json";
    // Goes through the core's own save and load, so the file on disk is part of what is tested.
    source.graph.getCore()->save(path);

    Model target;
    // Created after the save and after the target core, so the empty error log asked for below
    // concerns the load alone.
    TestSupport::LogCapture log;
    target.graph.getCore()->load(path);
    EXPECT_EQ(log.err(), "");
    const DataModel& read = target.model;
    // The expected values come from resetOrInitial rather than from literals, so a changed default
    // does not break the test.
    EXPECT_EQ(globalValue<GlobalParameterId::Tempo>(read), Json::resetOrInitial<GlobalParameterId::Tempo>());
    EXPECT_EQ(globalValue<GlobalParameterId::ReverbRoomSize>(read),
              Json::resetOrInitial<GlobalParameterId::ReverbRoomSize>());
    EXPECT_EQ(tileValue<TileParameterId::Speed>(read.tiles[2]),
              Json::resetOrInitial<TileParameterId::Speed>());
    EXPECT_EQ(tileValue<TileParameterId::Gain>(read.tiles[2]), Json::resetOrInitial<TileParameterId::Gain>());
    EXPECT_EQ(
        std::get<static_cast<size_t>(StepParameterId::Velocity)>(read.tiles[2].stepParameters[9]).value.get(),
        Json::resetOrInitial<StepParameterId::Velocity>());
    EXPECT_EQ(tileValue<TileParameterId::Selected>(read.tiles[5]), 1UL);
    EXPECT_EQ(tileValue<TileParameterId::Selected>(read.tiles[0]), 0UL);
    for (size_t slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        const auto& snapshot = read.snapshots[slot].get();
        // The asserts guard the lines after them: the optional is dereferenced and tile 4 is
        // indexed, which must not happen on an empty or short snapshot.
        ASSERT_TRUE(snapshot.has_value());
        ASSERT_EQ(snapshot->tiles.size(), read.tiles.size());
        EXPECT_EQ(std::get<static_cast<size_t>(TileParameterId::Volume)>(snapshot->tiles[4]),
                  Json::resetOrInitial<TileParameterId::Volume>());
        ASSERT_TRUE(snapshot->globals.has_value());
        EXPECT_EQ(std::get<static_cast<size_t>(GlobalParameterId::DelayFeedback)>(*snapshot->globals),
                  Json::resetOrInitial<GlobalParameterId::DelayFeedback>());
        EXPECT_EQ(read.muteSnapshots[slot].get(),
                  std::optional(std::vector<bool>(read.tiles.size(), slot == 1)));
    }
}

// The tile count passed to the readers is an upper limit, not a required length. It bounds what an
// oversized document can leave in the model.
TEST(SnapshotForms, RecordsBeyondTheTileCountAreNotKept) {
    Model m;
    const size_t tiles = m.model.tiles.size();
    json records = json::array();
    for (int i = 0; i < 1000; ++i)
        records.push_back({{"parameters", nullptr}});
    // Slot 0 offers 1000 records and is cut to the tile count, while slot 1 offers one and keeps
    // one. Null parameters are accepted in a record.
    Json::snapshotsFromJson(json::array({{{"tiles", records}}, {{"tiles", {records[0]}}}, nullptr}),
                            m.model.snapshots, tiles);
    ASSERT_TRUE(m.model.snapshots[0].get().has_value());
    EXPECT_EQ(m.model.snapshots[0].get()->tiles.size(), tiles);
    EXPECT_EQ(m.model.snapshots[1].get()->tiles.size(), 1u);

    // Mute flags follow the same limit: of 1000 entries, the first ones up to the tile count stay.
    Json::muteSnapshotsFromJson(json::array({std::vector<bool>(1000, true), nullptr, nullptr}),
                                m.model.muteSnapshots, tiles);
    EXPECT_EQ(m.model.muteSnapshots[0].get(), std::optional(std::vector<bool>(tiles, true)));
}
