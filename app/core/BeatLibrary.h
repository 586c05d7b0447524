#pragma once

#include "core/Address.h"
#include "core/Parameters.h"
#include "core/Types.h"
#include "reactive/Reactive.h"
#include "tools/BackgroundSaveJob.h"
#include "tools/DocumentFile.h"

#include <nlohmann/json.hpp>

#include <array>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class Dependencies;

namespace Core {
// One value of a stored beat, at its initial value until filled.
template <auto Id>
struct LibraryValue {
    using Type = ParameterType<Id>;
    static constexpr auto id = Id;
    Type value = ParameterInfo<Id>::initial();

    bool operator==(const LibraryValue&) const = default;
};

namespace Detail {
template <typename Id, typename Seq>
struct LibraryTupleOf;

template <typename Id, size_t... I>
struct LibraryTupleOf<Id, std::index_sequence<I...>> {
    using Type = std::tuple<LibraryValue<static_cast<Id>(I)>...>;
};
}  // namespace Detail

template <typename Id>
using LibraryValues = typename Detail::LibraryTupleOf<Id, std::make_index_sequence<NumParameters<Id>>>::Type;

template <auto Id>
LibraryValue<Id>& libraryValueOf(LibraryValues<decltype(Id)>& values) {
    return std::get<static_cast<size_t>(Id)>(values);
}

template <auto Id>
const LibraryValue<Id>& libraryValueOf(const LibraryValues<decltype(Id)>& values) {
    return std::get<static_cast<size_t>(Id)>(values);
}

// The 64 step records of a stored tile. Most steps of a beat are at their defaults, and a beat
// holding every record would take some 83 KB for them alone, so only records that differ from the
// default are held (in step order, with one bit per held step); any other step reads as the default
// record. Holding no default record keeps the form unique, so equal steps compare equal.
class StepRecords {
public:
    using Record = LibraryValues<StepParameterId>;

    // `step` below NumSteps.
    const Record& operator[](size_t step) const;
    // Stores the record of `step` (below NumSteps); a default record is not held.
    void set(size_t step, const Record& record);
    static constexpr size_t size() { return NumSteps; }
    // How many steps hold a record of their own.
    size_t held() const { return m_records.size(); }

    bool operator==(const StepRecords&) const = default;

private:
    size_t indexOf(size_t step) const;

    std::uint64_t m_held = 0;
    std::vector<Record> m_records;
};

// Fills a global value from the core's current (read) value; std::bad_variant_access when the
// core returns another alternative.
template <typename Value>
void copyParameter(Value& value, Dependencies& dependencies);
template <typename Value>
void copyParameter(Value& value, Dependencies& dependencies, const Address& address);

class StoredBeat;
// What the beat-library saver writes: the stored beats in order. `keepAlive` keeps every one of
// them alive for as long as the document lives, removed or not; the pointers are copied without
// touching the beats, so a document costs the same few microseconds for thousands of beats.
// `maxBytes` is what the file's reader takes, which decides the text's form (beatListText).
struct BeatListDocument {
    std::vector<const StoredBeat*> beats;
    std::shared_ptr<const void> keepAlive;
    std::uintmax_t maxBytes = Tools::kMaxBeatLibraryBytes;
};

// The user's stored beats: whole copies of the musical model, each under a generated name.
// The list is one reactive value; a background saver keeps the beat-library file in step.
// Each beat is held once, behind a pointer shared with the saver, and keeps its text in the
// file: a save or a deletion costs the same for ten beats as for ten thousand, and a store
// serialises only beats it has not written before.
// Beats are identified by their index. Main thread only.
class BeatLibrary {
public:
    // What the beat gallery keeps of a beat it has drawn; owned by the beat.
    class UiCacheData {
    public:
        virtual ~UiCacheData() = default;
    };

    struct Tile {
        Tile() = default;
        // Captures one tile through the core.
        Tile(const Address& address, Dependencies& dependencies);
        // Writes the tile into the model; the tile ends up unselected.
        void load(const Address& address, Dependencies& dependencies) const;

        bool operator==(const Tile&) const = default;

        LibraryValues<TileParameterId> tileParameters;
        StepRecords stepParameters;
        std::bitset<64> selectedSteps;
    };

    struct Beat {
        Beat() = default;
        // Captures the current model under `name`, created now. A model with fewer tiles than a
        // beat keeps leaves the others at their defaults.
        Beat(Dependencies& dependencies, const char* name);

        // Copies carry no UI cache; moves take it along.
        Beat(const Beat& other);
        Beat(Beat&& other) noexcept = default;
        Beat& operator=(const Beat& other);
        Beat& operator=(Beat&& other) noexcept = default;
        ~Beat() = default;

        // Writes the keyed globals and every tile the model has into the model, then makes sure a
        // tile is selected. Opens no deferral scope of its own.
        void load(Dependencies& dependencies) const;

        // Same values, name and creation time; the cache does not count.
        bool sameContent(const Beat& other) const;

        LibraryValues<GlobalParameterId> globalParameters;
        std::array<Tile, 36> tiles;
        std::string name;
        std::chrono::system_clock::time_point createdAt{};
        mutable std::unique_ptr<UiCacheData> uiCacheData;
    };

    // `caps` bound the file, for its reader and for what the library stores.
    explicit BeatLibrary(Dependencies& dependencies, Tools::DocumentCaps caps = Tools::kBeatLibraryCaps);
    ~BeatLibrary();

    BeatLibrary(const BeatLibrary&) = delete;
    BeatLibrary& operator=(const BeatLibrary&) = delete;

    size_t size() const;
    // Null at or beyond the end. Valid until the beat is removed.
    const Beat* entry(size_t index) const;

    // Captures the current model as a new beat at the end. Refused, with an Error line and nothing
    // changed, when the beat-library file would then be larger than its reader takes: false.
    bool append();
    // Indexes at or beyond the end do nothing.
    void remove(size_t index);
    void load(size_t index);

    // The saver's last store, made now instead of when the library goes, and what it left on
    // disk; none without a beat-library file. The beats are not stored after it.
    std::optional<Tools::SaveOutcome> finishSaving();

private:
    // Owns the beats removed while it was current, and the next period, so a document made in any
    // period keeps every beat it lists.
    struct Period {
        std::vector<std::shared_ptr<StoredBeat>> removed;
        std::shared_ptr<const Period> next;
    };

    Dependencies& m_dependencies;
    Tools::DocumentCaps m_caps;
    Reactive::Var<std::vector<std::shared_ptr<StoredBeat>>> m_beats;
    std::shared_ptr<Period> m_period = std::make_shared<Period>();
    std::unique_ptr<Tools::BackgroundSaveJob<BeatListDocument>> m_saveJob;
};

// A beat of the library with its element of the beat-library file. The values never change once
// stored; only the UI cache does, on the main thread, and the saver's thread reads the values alone.
class StoredBeat {
public:
    explicit StoredBeat(BeatLibrary::Beat stored) : beat(std::move(stored)) {}

    // The beat as an element of the file's array: its four-blank form indented one level, made on
    // first use (from any thread) and kept. A failure propagates and is retried on the next use.
    const std::string& fileText() const;
    // The values of that element as the file's reader counts them, made and kept with the text.
    std::size_t fileValues() const;
    // The bytes of the element's compact form, made and kept with the text. The compact text itself
    // is made from the kept one only for a store that needs it: kept too, it would cost every beat
    // a second text, 0.79 MB for the largest, 90 MB for the 114 of them the indented form fits.
    std::size_t compactFileBytes() const;

    BeatLibrary::Beat beat;

private:
    void makeFileText() const;

    mutable std::once_flag m_textOnce;
    mutable std::string m_text;
    mutable std::size_t m_values = 0;
    mutable std::size_t m_compactBytes = 0;
};

// The beat-library file's text: the same bytes as the list's JSON form written with four blanks of
// indentation ("null" for no beats), put together from the beats' kept texts. Where that would have
// more than `maxBytes`, the compact form instead, the same bytes as the list's JSON form without
// indentation. The reader takes both, and the indented text is nearly twice as large: a file of
// another writer's compact text may load and be stored back only in that form.
std::string beatListText(const std::vector<const StoredBeat*>& beats,
                         std::uintmax_t maxBytes = Tools::kMaxBeatLibraryBytes);

// The bytes of the list's text in either form and the values it holds (the same for both), from
// the kept texts alone.
struct BeatListMeasure {
    std::uintmax_t bytes = 0;
    std::uintmax_t compactBytes = 0;
    std::size_t values = 0;

    // The bytes of the text that beatListText makes for these beats with `maxBytes`.
    std::uintmax_t bytesWithin(std::uintmax_t maxBytes) const {
        return bytes <= maxBytes ? bytes : compactBytes;
    }
};
BeatListMeasure measureBeatList(const std::vector<const StoredBeat*>& beats);

inline constexpr std::chrono::milliseconds BeatLibrarySavePeriod{2000};

// The 471 names new beats get, sorted.
extern const std::array<const char*, 471> beatNames;

// The beat-library file's sparse form: only values that differ from the default beat.
nlohmann::json beatToJson(const BeatLibrary::Beat& beat);
void beatFromJson(const nlohmann::json& json, BeatLibrary::Beat& beat);
// Null for an empty list.
nlohmann::json beatsToJson(const std::vector<BeatLibrary::Beat>& beats);
// Replaces the content of `beats`; a failure propagates with the beats read so far.
void beatsFromJson(const nlohmann::json& json, std::vector<BeatLibrary::Beat>& beats);
}  // namespace Core

namespace Tools {
template <>
struct SaveDocument<Core::BeatListDocument> {
    static std::string toText(const Core::BeatListDocument& document) {
        return Core::beatListText(document.beats, document.maxBytes);
    }
    static std::size_t valueCount(const Core::BeatListDocument& document) {
        return Core::measureBeatList(document.beats).values;
    }
};
}  // namespace Tools
