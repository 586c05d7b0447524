#include "core/BeatLibrary.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "core/StateFile.h"
#include "tools/DocumentFile.h"
#include "tools/Log.h"
#include "ui/controller/Controller.h"

#include <glib.h>

#include "contract/Contract.h"

#include <algorithm>
#include <bit>

namespace Core {
template <typename Value>
void copyParameter(Value& value, Dependencies& dependencies) {
    value.value = std::get<typename Value::Type>(dependencies.getCoreApi()->getParameter(Value::id));
}

template <typename Value>
void copyParameter(Value& value, Dependencies& dependencies, const Address& address) {
    value.value = std::get<typename Value::Type>(dependencies.getCoreApi()->getParameter(address, Value::id));
}

namespace {
const StepRecords::Record defaultStepRecord{};

// Appends to `out` (when given) the compact form of a beat's kept text and returns its bytes: the
// text less the blanks and line breaks that the indentation put between its tokens, which is what
// the serialiser writes without indentation. Blanks inside strings stay; a string holds no raw line
// break, the serialiser escapes it.
std::size_t compactInto(std::string_view indented, std::string* out) {
    std::size_t bytes = 0;
    std::size_t run = 0;  // where the bytes not yet appended begin
    bool inString = false;
    bool escaped = false;
    const auto flush = [&](std::size_t end) {
        bytes += end - run;
        if (out)
            out->append(indented.substr(run, end - run));
    };
    for (std::size_t i = 0; i < indented.size(); ++i) {
        const char c = indented[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ' ' || c == '\n') {
            flush(i);
            run = i + 1;
        }
    }
    flush(indented.size());
    return bytes;
}

// The tiles that both a beat and the model have.
uint32_t sharedTileCount(const Dependencies& dependencies, size_t beatTiles) {
    return static_cast<uint32_t>(
        std::min<size_t>(beatTiles, static_cast<size_t>(std::max(dependencies.numTiles, 0))));
}
}  // namespace

size_t StepRecords::indexOf(size_t step) const {
    return static_cast<size_t>(std::popcount(m_held & ((std::uint64_t{1} << step) - 1)));
}

const StepRecords::Record& StepRecords::operator[](size_t step) const {
    TAVREL_CHECK(step < NumSteps);
    if (!(m_held >> step & 1))
        return defaultStepRecord;
    return m_records[indexOf(step)];
}

void StepRecords::set(size_t step, const Record& record) {
    TAVREL_CHECK(step < NumSteps);
    const std::uint64_t bit = std::uint64_t{1} << step;
    const auto at = m_records.begin() + static_cast<std::ptrdiff_t>(indexOf(step));
    if (m_held & bit) {
        if (record == defaultStepRecord) {
            m_records.erase(at);
            m_held &= ~bit;
        } else {
            *at = record;
        }
    } else if (!(record == defaultStepRecord)) {
        m_records.insert(at, record);
        m_held |= bit;
    }
}

BeatLibrary::Tile::Tile(const Address& address, Dependencies& dependencies) {
    auto* core = dependencies.getCoreApi();
    selectedSteps = core->getSelectedSteps(address);
    forEachParameterId<TileParameterId>(
        [&](auto c) { copyParameter(libraryValueOf<c.value>(tileParameters), dependencies, address); });
    for (size_t s = 0; s < NumSteps; ++s) {
        StepRecords::Record record;
        forEachParameterId<StepParameterId>([&](auto c) {
            libraryValueOf<c.value>(record).value = std::get<ParameterType<c.value>>(
                core->getParameter(address, static_cast<unsigned char>(s), c.value));
        });
        stepParameters.set(s, record);
    }
}

void BeatLibrary::Tile::load(const Address& address, Dependencies& dependencies) const {
    auto* core = dependencies.getCoreApi();
    forEachParameterId<TileParameterId>([&](auto c) {
        if constexpr (c.value != TileParameterId::Selected)
            core->loadParameter(address, c.value,
                                ParameterValue{libraryValueOf<c.value>(tileParameters).value});
    });
    for (size_t s = 0; s < NumSteps; ++s)
        forEachParameterId<StepParameterId>([&](auto c) {
            core->loadParameter(address, static_cast<unsigned char>(s), c.value,
                                ParameterValue{libraryValueOf<c.value>(stepParameters[s]).value});
        });
    core->loadParameter(address, TileParameterId::Selected, ParameterValue{0UL});
    core->setSelectedSteps(address, selectedSteps);
}

BeatLibrary::Beat::Beat(Dependencies& dependencies, const char* beatName) {
    for (uint32_t t = 0; t < sharedTileCount(dependencies, tiles.size()); ++t)
        tiles[t] = Tile(Address(t), dependencies);
    name = beatName;
    createdAt = std::chrono::system_clock::now();
    forEachParameterId<GlobalParameterId>(
        [&](auto c) { copyParameter(libraryValueOf<c.value>(globalParameters), dependencies); });
}

BeatLibrary::Beat::Beat(const Beat& other)
    : globalParameters(other.globalParameters),
      tiles(other.tiles),
      name(other.name),
      createdAt(other.createdAt) {}

BeatLibrary::Beat& BeatLibrary::Beat::operator=(const Beat& other) {
    if (this != &other) {
        globalParameters = other.globalParameters;
        tiles = other.tiles;
        name = other.name;
        createdAt = other.createdAt;
        uiCacheData.reset();
    }
    return *this;
}

bool BeatLibrary::Beat::sameContent(const Beat& other) const {
    return globalParameters == other.globalParameters && tiles == other.tiles && name == other.name &&
           createdAt == other.createdAt;
}

void BeatLibrary::Beat::load(Dependencies& dependencies) const {
    auto* core = dependencies.getCoreApi();
    forEachParameterId<GlobalParameterId>([&](auto c) {
        if constexpr (ParameterInfo<c.value>::key != nullptr)
            core->loadParameter(c.value, ParameterValue{libraryValueOf<c.value>(globalParameters).value});
    });
    for (uint32_t t = 0; t < sharedTileCount(dependencies, tiles.size()); ++t)
        tiles[t].load(Address(t), dependencies);
    core->ensureAnyTileSelected();
}

BeatLibrary::BeatLibrary(Dependencies& dependencies, Tools::DocumentCaps caps)
    : m_dependencies(dependencies), m_caps(caps) {
    const auto path = m_dependencies.getBeatLibraryPath();
    // Without a file the beats live only while the program runs: a saver would write the
    // temporary ".tmp" of the working directory at every change.
    if (path.empty())
        return;
    // The list's pointers only: the beats themselves are shared, never copied nor touched.
    m_saveJob = std::make_unique<Tools::BackgroundSaveJob<BeatListDocument>>(
        BeatLibrarySavePeriod, path,
        [this] {
            const auto& beats = m_beats.get();
            BeatListDocument document{.beats = {}, .keepAlive = m_period, .maxBytes = m_caps.bytes};
            document.beats.reserve(beats.size());
            for (const auto& beat : beats)
                document.beats.push_back(beat.get());
            return document;
        },
        m_caps);

    try {
        // No file yet is an empty library: the saver makes it.
        const auto text = Tools::readDocumentFile(path, m_caps.bytes);
        if (!text)
            return;
        const nlohmann::json document = Tools::parseJsonDocument(
            *text, Tools::TrailingText::Refused, Tools::DocumentLimits{.values = m_caps.values});
        std::vector<Beat> beats;
        beatsFromJson(document, beats);
        std::vector<std::shared_ptr<StoredBeat>> stored;
        stored.reserve(beats.size());
        for (Beat& beat : beats)
            stored.push_back(std::make_shared<StoredBeat>(std::move(beat)));
        m_beats.modify([&](std::vector<std::shared_ptr<StoredBeat>>& list) { list.swap(stored); });
    } catch (const std::exception& e) {
        Tools::Log::error("Could not load the beat library from", path, ":", e.what());
        // The saver's first store would replace the file with the empty list.
        keepUnreadableFileAside(path);
    }
}

BeatLibrary::~BeatLibrary() {
    m_saveJob.reset();
}

std::optional<Tools::SaveOutcome> BeatLibrary::finishSaving() {
    if (!m_saveJob)
        return std::nullopt;
    m_saveJob->finish();
    return m_saveJob->outcome();
}

size_t BeatLibrary::size() const {
    return m_beats.get().size();
}

const BeatLibrary::Beat* BeatLibrary::entry(size_t index) const {
    const auto& beats = m_beats.get();
    return index < beats.size() ? &beats[index]->beat : nullptr;
}

bool BeatLibrary::append() {
    const auto index = g_random_int_range(0, static_cast<gint32>(beatNames.size()));
    auto stored = std::make_shared<StoredBeat>(Beat(m_dependencies, beatNames[static_cast<size_t>(index)]));
    // A beat the file cannot take would be lost with every other one at the next start, when the
    // reader refuses the file: it is refused now, while the musician can still make room.
    if (m_saveJob) {
        const auto& beats = m_beats.get();
        std::vector<const StoredBeat*> listed;
        listed.reserve(beats.size() + 1);
        for (const auto& beat : beats)
            listed.push_back(beat.get());
        listed.push_back(stored.get());
        const BeatListMeasure measure = measureBeatList(listed);
        if (const auto refusal =
                Tools::refusalOf(measure.bytesWithin(m_caps.bytes), measure.values, m_caps)) {
            Tools::Log::error("Not storing the beat", stored->beat.name, ": the beat library would have",
                              *refusal);
            return false;
        }
    }
    m_beats.modify(
        [&](std::vector<std::shared_ptr<StoredBeat>>& beats) { beats.push_back(std::move(stored)); });
    return true;
}

void BeatLibrary::remove(size_t index) {
    const auto& beats = m_beats.get();
    if (index >= beats.size())
        return;
    // The saver's thread may hold the beat a little longer: what the UI keeps of it goes now, here.
    beats[index]->beat.uiCacheData.reset();
    // Documents made until now keep this period, and so the beat; later ones get the next. A period
    // no document holds takes the beat alone, so the chain grows only while a store is under way.
    m_period->removed.push_back(beats[index]);
    if (m_period.use_count() > 1) {
        auto next = std::make_shared<Period>();
        m_period->next = next;
        m_period = std::move(next);
    } else {
        m_period->removed.clear();
    }
    m_beats.modify([&](std::vector<std::shared_ptr<StoredBeat>>& list) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    });
}

void BeatLibrary::load(size_t index) {
    auto guard = m_dependencies.getUiController()->lockLoading();
    const auto& beats = m_beats.get();
    if (index >= beats.size())
        return;
    beats[index]->beat.load(m_dependencies);
}

const std::string& StoredBeat::fileText() const {
    makeFileText();
    return m_text;
}

std::size_t StoredBeat::fileValues() const {
    makeFileText();
    return m_values;
}

std::size_t StoredBeat::compactFileBytes() const {
    makeFileText();
    return m_compactBytes;
}

void StoredBeat::makeFileText() const {
    std::call_once(m_textOnce, [this] {
        const nlohmann::json document = beatToJson(beat);
        // Strict: invalid UTF-8 is an error rather than a file nobody can read back.
        const std::string own = document.dump(4, ' ', false, nlohmann::json::error_handler_t::strict);
        std::string indented;
        indented.reserve(own.size() + own.size() / 8 + 4);
        indented += "    ";
        for (const char c : own) {
            indented += c;
            // A string's line break is escaped: every raw one starts a line of the document.
            if (c == '\n')
                indented += "    ";
        }
        m_text = std::move(indented);
        m_values = Tools::countValues(document);
        m_compactBytes = compactInto(m_text, nullptr);
    });
}

BeatListMeasure measureBeatList(const std::vector<const StoredBeat*>& beats) {
    if (beats.empty())
        return {.bytes = 4, .compactBytes = 4, .values = 1};
    // "[\n", the elements with ",\n" between them, "\n]", or compact "[", "," and "]"; the array is
    // one value.
    BeatListMeasure measure{.bytes = 2 * beats.size() + 2, .compactBytes = beats.size() + 1, .values = 1};
    for (const auto& beat : beats) {
        measure.bytes += beat->fileText().size();
        measure.compactBytes += beat->compactFileBytes();
        measure.values += beat->fileValues();
    }
    return measure;
}

std::string beatListText(const std::vector<const StoredBeat*>& beats, std::uintmax_t maxBytes) {
    if (beats.empty())
        return "null";
    const BeatListMeasure measure = measureBeatList(beats);
    const bool compact = measure.bytes > maxBytes;
    std::string text;
    text.reserve(measure.bytesWithin(maxBytes));
    text += compact ? "[" : "[\n";
    for (size_t i = 0; i < beats.size(); ++i) {
        if (i > 0)
            text += compact ? "," : ",\n";
        if (compact)
            compactInto(beats[i]->fileText(), &text);
        else
            text += beats[i]->fileText();
    }
    text += compact ? "]" : "\n]";
    return text;
}
}  // namespace Core
