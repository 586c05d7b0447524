#include "core/BeatLibrary.h"
#include "core/Json.h"
#include "core/SettingsFile.h"
#include "core/StateFile.h"
#include "core/Tavrel.h"
#include "support/BadFiles.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/Polling.h"
#include "support/graph/LargestModel.h"
#include "support/graph/TestDependencies.h"
#include "tools/DocumentFile.h"
#include "ui/controller/Controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include "support/TempDir.h"

using nlohmann::json;
using namespace Core;
namespace fs = std::filesystem;

namespace {
using TestSupport::countOf;

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

size_t filesNamed(const fs::path& dir, const std::string& part) {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(part) != std::string::npos)
            ++n;
    return n;
}

template <auto Id>
auto setting(Tavrel& core) {
    return valueOf<Id>(core.getDataModel().settings).value.get();
}
}  // namespace

TEST(StateFile, LoadFailuresPrintTheLineAndKeepTheFileAside) {
    TestSupport::TestDependencies graph;
    auto* core = graph.getCore();
    const auto path = graph.dir() / "state.json";
    {
        TestSupport::LogCapture log;
        core->load(path);  // missing: silent
        EXPECT_EQ(log.err(), "");
    }
    writeFile(path, R"({"globals": {"tempo": 95}})");
    {
        TestSupport::LogCapture log;
        core->load(path);
        EXPECT_THAT(log.err(), testing::HasSubstr("Could not read initial setup file.\n"));
    }
    EXPECT_EQ(std::get<float>(core->getParameter(GlobalParameterId::Tempo)), 95.f);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(filesNamed(graph.dir(), "state.json.unreadable"), 1u);

    // Saving writes the compact document; trailing text after it does not stop a load.
    valueOf<GlobalParameterId::Tempo>(core->getDataModel().globals).value.set(123.f);
    core->save(path);
    EXPECT_EQ(readFile(path), Json::compactText(core->save(Address())));
    writeFile(path, readFile(path) + " trailing");
    valueOf<GlobalParameterId::Tempo>(core->getDataModel().globals).value.set(1.f);
    core->load(path);
    EXPECT_EQ(std::get<float>(core->getParameter(GlobalParameterId::Tempo)), 123.f);
}

// Each of what a folder may hold where a document belongs, at the path of each reader: refused with
// its reason like a document that does not parse. A file is kept aside; what is no file (a FIFO, a
// folder) stays where it is, and a link to nothing is left for the next store to replace.
struct BadFileAtAReader {
    const char* reader;
    std::function<fs::path(TestSupport::TestDependencies&)> path;
    std::function<void(TestSupport::TestDependencies&)> read;
    // The Error line names the path and the reason: "<failureLine> "<path>" : <reason>".
    const char* failureLine;
    std::uintmax_t cap;
};

const BadFileAtAReader c_readers[] = {
    {"state", [](auto& graph) { return graph.dir() / "state.json"; },
     [](auto& graph) { graph.getCore()->load(graph.dir() / "state.json"); }, "Could not read",
     Tools::kMaxDocumentBytes},
    {"settings", [](auto& graph) { return graph.getSettingsDirPath() / "settings.json"; },
     [](auto& graph) { loadSettingsFile(*graph.getCore(), graph.getSettingsDirPath()); },
     "Could not load settings from", Tools::kMaxDocumentBytes},
    {"beats", [](auto& graph) { return graph.getBeatLibraryPath(); },
     [](auto& graph) { EXPECT_EQ(graph.getBeatLibrary()->size(), 0u); },
     "Could not load the beat library from", Tools::kMaxBeatLibraryBytes},
};

TEST(DocumentFiles, EveryReaderRefusesWhatIsNoDocumentWithItsReason) {
    for (const auto& reader : c_readers) {
        for (const TestSupport::BadFile kind : TestSupport::c_badFiles) {
            SCOPED_TRACE(std::string(reader.reader) + ", " + TestSupport::nameOf(kind));
            TestSupport::TestDependencies graph;
            graph.getCore();
            const fs::path path = reader.path(graph);
            fs::create_directories(path.parent_path());
            TestSupport::makeBadFile(path, kind, reader.cap + 1);
            const auto found = fs::symlink_status(path).type();
            const bool isFile = fs::is_regular_file(fs::symlink_status(path));
            const auto tempo = graph.getCore()->getParameter(GlobalParameterId::Tempo);
            TestSupport::LogCapture log;
            reader.read(graph);
            EXPECT_THAT(log.err(), testing::HasSubstr("Error:  " + std::string(reader.failureLine) + " \"" +
                                                      path.string() + "\" : "));
            EXPECT_THAT(log.err(), testing::HasSubstr(TestSupport::reasonOf(kind)));
            // The state file's fixed line, beside its own.
            if (std::string(reader.reader) == "state") {
                EXPECT_THAT(log.err(), testing::HasSubstr("Could not read initial setup file.\n"));
            }
            // A file, out of the way of the next store, which would destroy it; anything else as it was.
            EXPECT_EQ(filesNamed(path.parent_path(), "unreadable"), isFile ? 1u : 0u) << log.err();
            EXPECT_EQ(fs::symlink_status(path).type(), isFile ? fs::file_type::not_found : found);
            EXPECT_EQ(graph.getCore()->getParameter(GlobalParameterId::Tempo), tempo);
        }
    }
}

// Where a FIFO or a folder stands at the path of the settings or of the beat library, one Error line
// says that the document is not saved and why; the program goes on with its values, stores
// nothing over it, also not when the saver goes, and leaves it as it is.
TEST(DocumentFiles, AFifoOrAFolderAtADocumentsPathStaysAndOneLineSaysItIsNotSaved) {
    struct Document {
        const char* name;
        std::function<fs::path(TestSupport::TestDependencies&)> path;
        // Reads the document, makes a change that its saver would store, and ends the saver.
        std::function<void(TestSupport::TestDependencies&)> readChangeAndEnd;
    };
    const Document documents[] = {
        {"settings", [](auto& graph) { return graph.getSettingsDirPath() / "settings.json"; },
         [](auto& graph) {
             auto& core = *graph.getCore();
             loadSettingsFile(core, graph.getSettingsDirPath());
             auto saver = makeSettingsSaver(core, graph.getSettingsDirPath());
             valueOf<SettingParameterId::FanSpeed>(core.getDataModel().settings).value.set(0.25f);
             TestSupport::runMainLoopFor(std::chrono::milliseconds(700));
         }},
        {"beats", [](auto& graph) { return graph.getBeatLibraryPath(); },
         [](auto& graph) {
             auto& library = *graph.getBeatLibrary();
             EXPECT_TRUE(library.append());
             EXPECT_EQ(library.size(), 1u);
             TestSupport::runMainLoopFor(std::chrono::milliseconds(100));
             graph.dropBeatLibrary();
         }},
    };
    for (const auto& document : documents) {
        for (const TestSupport::BadFile kind :
             {TestSupport::BadFile::Fifo, TestSupport::BadFile::Directory}) {
            SCOPED_TRACE(std::string(document.name) + ", " + TestSupport::nameOf(kind));
            TestSupport::TestDependencies graph;
            graph.getCore();
            const fs::path path = document.path(graph);
            fs::create_directories(path.parent_path());
            TestSupport::makeBadFile(path, kind, 0);
            const auto found = fs::symlink_status(path).type();
            TestSupport::LogCapture log;
            document.readChangeAndEnd(graph);
            const std::string line = "Error:  Will not store to \"" + path.string() + "\" : ";
            EXPECT_EQ(countOf(log.err(), line), 1u) << log.err();
            EXPECT_EQ(countOf(log.err(), "Could not store to"), 0u) << log.err();
            EXPECT_EQ(countOf(log.out(), "Stored to"), 0u) << log.out();
            EXPECT_EQ(fs::symlink_status(path).type(), found);
            EXPECT_EQ(filesNamed(path.parent_path(), "unreadable"), 0u);
            EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
        }
    }
}

TEST(BeatLibrary, AMissingFileIsAnEmptyLibraryAndABrokenOneKeepsItsError) {
    struct Case {
        const char* text;  // nullptr: no file
        const char* error;
    };
    const Case cases[] = {
        {nullptr, nullptr},
        {"", "\" : [json.exception.parse_error.101]"},
        {"[{\"name\": 3}]", "\" : [json.exception.type_error.302]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no file");
        TestSupport::TestDependencies graph;
        graph.getCore();
        if (c.text)
            writeFile(graph.getBeatLibraryPath(), c.text);
        TestSupport::LogCapture log;
        EXPECT_EQ(graph.getBeatLibrary()->size(), 0u);
        if (c.error)
            EXPECT_THAT(log.err(), testing::HasSubstr("Error:  Could not load the beat library from \"" +
                                                      graph.getBeatLibraryPath().string() + c.error));
        else
            EXPECT_EQ(log.err(), "");
    }
}

TEST(SettingsFile, ReadingRules) {
    struct Case {
        const char* text;
        float led, display, fan;
        bool failure;
    };
    const std::vector<Case> cases = {
        {R"({"display-brightness": 0})", 1.f, 1.f, 0.5f, false},
        {R"({"led-brightness": null})", 1.f, 1.f, 0.5f, false},
        {R"({"fan-speed": 0, "led-brightness": 0.25})", 0.25f, 1.f, 0.f, false},
        {R"({"clock-sync-device": ["Port", 1], "fan-speed": 0.1})", 1.f, 1.f, 0.5f, true},
        {"not json", 1.f, 1.f, 0.5f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TestSupport::TestDependencies graph;
        auto* core = graph.getCore();
        writeFile(graph.getSettingsDirPath() / "settings.json", c.text);
        TestSupport::LogCapture log;
        loadSettingsFile(*core, graph.getSettingsDirPath());
        EXPECT_EQ(setting<SettingParameterId::LedBrightness>(*core), c.led);
        EXPECT_EQ(setting<SettingParameterId::DisplayBrightness>(*core), c.display);
        EXPECT_EQ(setting<SettingParameterId::FanSpeed>(*core), c.fan);
        const std::string line = "Error:  Could not load settings from \"" +
                                 (graph.getSettingsDirPath() / "settings.json").string() + "\" : ";
        EXPECT_EQ(log.err().find(line) != std::string::npos, c.failure) << log.err();
        // A file that failed is kept aside before the saver could replace it.
        EXPECT_EQ(filesNamed(graph.getSettingsDirPath(), "unreadable"), c.failure ? 1u : 0u);
    }
}

TEST(SettingsFile, SaverWritesFourBlankIndentation) {
    TestSupport::TestDependencies graph;
    auto* core = graph.getCore();
    loadSettingsFile(*core, graph.getSettingsDirPath());
    fs::create_directories(graph.getSettingsDirPath());
    {
        TestSupport::LogCapture log;
        auto saver = makeSettingsSaver(*core, graph.getSettingsDirPath());
        valueOf<SettingParameterId::GuitarGain>(core->getDataModel().settings).value.set(40.f);
    }
    const std::string text = readFile(graph.getSettingsDirPath() / "settings.json");
    EXPECT_TRUE(text.starts_with("{\n    \"clock-sync-device\": null,\n    \"clock-sync-mode\": 0,\n"))
        << text;
    EXPECT_THAT(text, testing::HasSubstr("\"guitar-gain\": 40.0,"));
    EXPECT_EQ(text.back(), '}');
}

TEST(BeatLibrary, FileAfterInitAndOneCaptureIsSparse) {
    TestSupport::TestDependencies graph;
    graph.getCore();
    {
        // No file yet is an empty library, and nothing to report.
        TestSupport::LogCapture log;
        auto* library = graph.getBeatLibrary();
        EXPECT_THAT(log.err(), testing::Not(testing::HasSubstr("Error")));
        EXPECT_EQ(library->size(), 0u);
        graph.dropBeatLibrary();
    }
    EXPECT_EQ(readFile(graph.getBeatLibraryPath()), "null");

    {
        TestSupport::LogCapture log;
        auto* library = graph.getBeatLibrary();
        EXPECT_THAT(log.out() + log.err(), testing::Not(testing::HasSubstr("Could not load")));
        library->append();
        ASSERT_EQ(library->size(), 1u);
        EXPECT_EQ(library->entry(1), nullptr);
        graph.dropBeatLibrary();
    }
    const json file = json::parse(readFile(graph.getBeatLibraryPath()));
    ASSERT_TRUE(file.is_array());
    ASSERT_EQ(file.size(), 1u);
    const json& beat = file[0];
    EXPECT_EQ(beat["globalParameters"], nullptr);
    EXPECT_EQ(beat["tiles"], json::parse(R"({"0": {"tileParameters": {"selected": 1}}})"));
    EXPECT_TRUE(std::binary_search(beatNames.begin(), beatNames.end(), beat["name"].get<std::string>(),
                                   [](const std::string& a, const std::string& b) { return a < b; }));
    EXPECT_GT(beat["created-at"].get<long long>(), 1700000000LL);
    EXPECT_THAT(readFile(graph.getBeatLibraryPath()), testing::HasSubstr("[\n    {\n        \"created-at\""));
}

TEST(BeatLibrary, CaptureLoadRemoveAndTheLoadingCounter) {
    TestSupport::TestDependencies graph;
    auto* core = graph.getCore();
    const auto path = graph.makeSample(100);
    core->loadParameter(Address(3), TileParameterId::Sample, ParameterValue{SampleSource(path)});
    core->loadParameter(Address(3), 5, StepParameterId::IsSet, ParameterValue{true});
    core->loadParameter(GlobalParameterId::Tempo, ParameterValue{140.f});
    core->setSelectedSteps(Address(3), std::bitset<64>(0b101));

    TestSupport::LogCapture log;
    auto* library = graph.getBeatLibrary();
    library->append();
    library->append();
    // The sparse form reads back into an identical beat.
    std::vector<BeatLibrary::Beat> read;
    beatsFromJson(json::parse(beatsToJson({*library->entry(0)}).dump(4)), read);
    ASSERT_EQ(read.size(), 1u);
    BeatLibrary::Beat expected = *library->entry(0);
    expected.createdAt =
        std::chrono::floor<std::chrono::seconds>(expected.createdAt);  // the file keeps whole seconds
    EXPECT_TRUE(read[0].sameContent(expected));

    core->init(Address());
    library->remove(5);  // past the end: nothing
    library->load(7);
    EXPECT_EQ(library->size(), 2u);
    EXPECT_FALSE(graph.getUiController()->isLoading());
    library->load(0);
    EXPECT_FALSE(graph.getUiController()->isLoading());
    EXPECT_EQ(std::get<float>(core->getParameter(GlobalParameterId::Tempo)), 140.f);
    EXPECT_EQ(std::get<SampleSource>(core->getParameter(Address(3), TileParameterId::Sample)),
              SampleSource(path));
    EXPECT_EQ(core->getSelectedSteps(Address(3)), std::bitset<64>(0b101));
    EXPECT_EQ(std::get<unsigned long>(core->getParameter(Address(0), TileParameterId::Selected)), 1ul);
    library->remove(0);
    EXPECT_EQ(library->size(), 1u);

    {
        auto outer = graph.getUiController()->lockLoading();
        auto inner = graph.getUiController()->lockLoading();
        EXPECT_TRUE(graph.getUiController()->isLoading());
    }
    EXPECT_FALSE(graph.getUiController()->isLoading());
}

// Copies of the library's beats, in order, for the list's JSON form.
std::vector<BeatLibrary::Beat> beatsOf(const BeatLibrary& library) {
    std::vector<BeatLibrary::Beat> beats;
    for (size_t i = 0; i < library.size(); ++i)
        beats.push_back(*library.entry(i));
    return beats;
}

struct CacheProbe : BeatLibrary::UiCacheData {
    explicit CacheProbe(bool& gone) : gone(gone) {}
    ~CacheProbe() override { gone = true; }
    bool& gone;
};

// The file is put together from texts each beat keeps; it must stay byte for byte what the list's
// JSON form with four blanks gives, so files of earlier versions and of this one read alike.
TEST(BeatLibrary, TheFileStaysTheListsJsonFormThroughSavesAndDeletions) {
    TestSupport::TestDependencies graph;
    auto* core = graph.getCore();
    // A file as earlier versions wrote it: the whole list converted at once.
    BeatLibrary::Beat old;
    old.name = "Ada \"the\nfirst\"";
    old.createdAt = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    libraryValueOf<GlobalParameterId::Tempo>(old.globalParameters).value = 133.f;
    StepRecords::Record set;
    libraryValueOf<StepParameterId::IsSet>(set).value = true;
    old.tiles[4].stepParameters.set(9, set);
    old.tiles[4].selectedSteps.set(3);
    writeFile(graph.getBeatLibraryPath(), beatsToJson({old}).dump(4));

    TestSupport::LogCapture log;
    auto* library = graph.getBeatLibrary();
    ASSERT_EQ(library->size(), 1u);
    EXPECT_TRUE(library->entry(0)->sameContent(old));
    const BeatLibrary::Beat* first = library->entry(0);

    core->loadParameter(Address(2), 7, StepParameterId::IsSet, ParameterValue{true});
    library->append();
    core->loadParameter(GlobalParameterId::Tempo, ParameterValue{90.f});
    library->append();
    library->append();
    bool gone = false;
    library->entry(1)->uiCacheData = std::make_unique<CacheProbe>(gone);
    library->remove(1);
    // What the UI kept of a removed beat goes with the removal, on this thread.
    EXPECT_TRUE(gone);
    // The others stay where they are in memory.
    EXPECT_EQ(library->entry(0), first);
    ASSERT_EQ(library->size(), 3u);

    const std::vector<BeatLibrary::Beat> expected = beatsOf(*library);
    EXPECT_EQ(beatListText({}), "null");
    graph.dropBeatLibrary();
    EXPECT_EQ(readFile(graph.getBeatLibraryPath()), beatsToJson(expected).dump(4));

    library = graph.getBeatLibrary();
    ASSERT_EQ(library->size(), 3u);
    for (size_t i = 0; i < expected.size(); ++i) {
        BeatLibrary::Beat whole = expected[i];
        whole.createdAt = std::chrono::floor<std::chrono::seconds>(whole.createdAt);
        EXPECT_TRUE(library->entry(i)->sameContent(whole)) << "beat " << i;
    }
    library->remove(0);
    library->remove(1);
    library->remove(0);
    graph.dropBeatLibrary();
    EXPECT_EQ(readFile(graph.getBeatLibraryPath()), "null");
    EXPECT_THAT(log.err(), testing::Not(testing::HasSubstr("beat library")));
}

// A beat that would make the file larger than its reader takes is refused before anything is
// written, with the reason: stored, it would make the next start lose every beat. The file stays
// one that the next start reads, and deletions make room again. Caps of exactly two stored beats,
// by bytes (in the compact form, which the file takes where the indented one is too large) and by
// values.
TEST(BeatLibrary, ABeatTheFileCannotTakeIsRefusedAndTheFileKeepsEveryOther) {
    struct Case {
        const char* cap;
        std::function<std::string(const std::string& stored)> file;  // from the file as stored
        std::function<Tools::DocumentCaps(const std::string& file)> caps;
        const char* reason;
    };
    const Case cases[] = {
        {"bytes", [](const std::string& stored) { return json::parse(stored).dump(); },
         [](const std::string& file) { return Tools::DocumentCaps{.bytes = file.size()}; },
         "bytes a document may have"},
        {"values", [](const std::string& stored) { return stored; },
         [](const std::string& file) {
             return Tools::DocumentCaps{.values = Tools::countValues(json::parse(file))};
         },
         "values a document may have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cap);
        TestSupport::TestDependencies graph;
        graph.getCore();
        graph.getBeatLibrary()->append();
        graph.getBeatLibrary()->append();
        graph.dropBeatLibrary();
        const std::string two = c.file(readFile(graph.getBeatLibraryPath()));
        writeFile(graph.getBeatLibraryPath(), two);
        graph.setBeatLibraryCaps(c.caps(two));

        TestSupport::LogCapture log;
        auto* library = graph.getBeatLibrary();
        ASSERT_EQ(library->size(), 2u) << log.err();
        EXPECT_FALSE(library->append());
        EXPECT_EQ(library->size(), 2u);
        EXPECT_THAT(log.err(), testing::HasSubstr("Error:  Not storing the beat "));
        EXPECT_THAT(log.err(), testing::HasSubstr(std::string(" : the beat library would have ")));
        EXPECT_THAT(log.err(), testing::HasSubstr(c.reason));
        TestSupport::runMainLoopFor(std::chrono::milliseconds(50));
        graph.dropBeatLibrary();
        EXPECT_EQ(readFile(graph.getBeatLibraryPath()), two);
        EXPECT_THAT(log.err(), testing::Not(testing::HasSubstr("Could not store")));

        library = graph.getBeatLibrary();
        EXPECT_EQ(library->size(), 2u);
        // Two, as the names drawn for the beats differ in length.
        library->remove(0);
        library->remove(0);
        EXPECT_TRUE(library->append());
        EXPECT_EQ(library->size(), 1u);
        EXPECT_THAT(log.err(), testing::Not(testing::HasSubstr("Could not load the beat library")));
    }
}

// The reader takes the file in either form, and the indented one is nearly twice as large, so a
// library that another writer stored compact may be under the reader's cap only in that form. Every
// library that loads is stored back: compact where only that fits, indented as always where that
// fits, and it reads back at the next start.
TEST(BeatLibrary, ALibraryThatLoadsIsStoredBackInAFormTheReaderTakes) {
    // Three beats of the model after init, as a tool that writes no indentation stores them.
    std::string three;
    {
        TestSupport::TestDependencies maker;
        maker.getCore();
        for (int i = 0; i < 3; ++i)
            maker.getBeatLibrary()->append();
        maker.dropBeatLibrary();
        three = json::parse(readFile(maker.getBeatLibraryPath())).dump();
    }
    // Room for one more such beat, of the longest name, compact.
    json longest = json::parse(three)[0];
    longest["name"] = *std::max_element(beatNames.begin(), beatNames.end(), [](const char* a, const char* b) {
        return std::strlen(a) < std::strlen(b);
    });
    const Tools::DocumentCaps compactOnly{.bytes = three.size() + 1 + longest.dump().size()};

    enum class Form { Indented, Compact };
    struct Case {
        const char* name;
        std::function<bool(BeatLibrary&)> change;
        size_t beats;  // afterwards
        Tools::DocumentCaps caps;
        Form stored;
    };
    const auto store = [](BeatLibrary& library) { return library.append(); };
    const auto remove = [](BeatLibrary& library) {
        library.remove(1);
        return true;
    };
    const Case cases[] = {
        {"a beat stored, only the compact form fits", store, 4, compactOnly, Form::Compact},
        {"a beat deleted, only the compact form fits", remove, 2, compactOnly, Form::Compact},
        {"a beat stored, the indented form fits", store, 4, Tools::kBeatLibraryCaps, Form::Indented},
        {"a beat deleted, the indented form fits", remove, 2, Tools::kBeatLibraryCaps, Form::Indented},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TestDependencies graph;
        graph.getCore();
        writeFile(graph.getBeatLibraryPath(), three);
        graph.setBeatLibraryCaps(c.caps);
        TestSupport::LogCapture log;
        auto* library = graph.getBeatLibrary();
        ASSERT_EQ(library->size(), 3u) << log.err();
        EXPECT_TRUE(c.change(*library));
        ASSERT_EQ(library->size(), c.beats);
        const std::vector<BeatLibrary::Beat> expected = beatsOf(*library);
        graph.dropBeatLibrary();

        const json list = beatsToJson(expected);
        if (c.stored == Form::Compact) {
            ASSERT_GT(list.dump(4).size(), c.caps.bytes) << "the indented form would fit";
        }
        EXPECT_EQ(readFile(graph.getBeatLibraryPath()),
                  c.stored == Form::Compact ? list.dump() : list.dump(4));
        library = graph.getBeatLibrary();
        ASSERT_EQ(library->size(), c.beats);
        for (size_t i = 0; i < expected.size(); ++i) {
            BeatLibrary::Beat whole = expected[i];
            whole.createdAt = std::chrono::floor<std::chrono::seconds>(whole.createdAt);
            EXPECT_TRUE(library->entry(i)->sameContent(whole)) << "beat " << i;
        }
        graph.dropBeatLibrary();
        EXPECT_THAT(log.err(), testing::Not(testing::HasSubstr("beat library")));
        EXPECT_THAT(log.err(), testing::Not(testing::HasSubstr("Could not store")));
    }
}

// The compact text is the list's JSON form without indentation, byte for byte, also where names
// and paths hold blanks, quotes, backslashes and line breaks; the measure counts its bytes, and
// the values the reader counts in it, which are those of the indented text.
TEST(BeatLibrary, TheCompactTextIsTheListsJsonFormWithoutIndentation) {
    std::vector<BeatLibrary::Beat> beats(3);
    beats[0].name = "Ada \"the\nfirst\"";
    beats[1].name = "  \\\" \\ ";
    beats[1].createdAt = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    libraryValueOf<TileParameterId::Sample>(beats[1].tiles[7].tileParameters).value =
        SampleSource{std::filesystem::path("/a b/ c\"d\\e\n.wav")};
    libraryValueOf<GlobalParameterId::Tempo>(beats[2].globalParameters).value = 133.25f;
    std::vector<std::unique_ptr<StoredBeat>> stored;
    std::vector<const StoredBeat*> listed;
    for (const auto& beat : beats) {
        stored.push_back(std::make_unique<StoredBeat>(beat));
        listed.push_back(stored.back().get());
    }
    const json list = beatsToJson(beats);
    const BeatListMeasure measure = measureBeatList(listed);
    EXPECT_EQ(beatListText(listed, measure.bytes), list.dump(4));
    const std::string compact = beatListText(listed, measure.bytes - 1);
    EXPECT_EQ(compact, list.dump());
    EXPECT_EQ(measure.compactBytes, compact.size());
    EXPECT_EQ(measure.values, Tools::countValues(json::parse(compact)));
    EXPECT_EQ(measure.values, Tools::countValues(json::parse(beatListText(listed))));
    EXPECT_EQ(beatListText({}, 0), "null");
}

// The beat-library file holds a hundred of the largest beats the screen can make, with room to
// spare, and what the library measures is what it writes.
TEST(BeatLibrary, AHundredOfTheLargestBeatsFitTheFile) {
    TestSupport::TestDependencies graph;
    TestSupport::fillLargest(graph.getCore()->getDataModel());
    const char* longestName =
        *std::max_element(beatNames.begin(), beatNames.end(),
                          [](const char* a, const char* b) { return std::strlen(a) < std::strlen(b); });
    const StoredBeat largest(BeatLibrary::Beat(graph, longestName));
    const std::vector<const StoredBeat*> hundred(100, &largest);
    const BeatListMeasure measure = measureBeatList(hundred);
    EXPECT_FALSE(Tools::refusalOf(measure.bytes, measure.values, Tools::kBeatLibraryCaps))
        << measure.bytes << " bytes, " << measure.values << " values";

    const std::vector<const StoredBeat*> two(2, &largest);
    const std::string text = beatListText(two);
    EXPECT_EQ(measureBeatList(two).bytes, text.size());
    EXPECT_EQ(measureBeatList(two).values, Tools::countValues(json::parse(text)));
    const std::string compact = beatListText(two, 0);
    EXPECT_EQ(compact, json::parse(text).dump());
    EXPECT_EQ(measureBeatList(two).compactBytes, compact.size());
    EXPECT_EQ(measureBeatList({}).bytes, beatListText({}).size());
}

// A writer killed at any moment leaves the old or the new beat list, never a mix or a stub.
TEST(BeatLibrary, KilledWriterLeavesOldOrNewFile) {
    TestSupport::TestDependencies graph;
    graph.getCore();
    auto* library = graph.getBeatLibrary();
    for (int i = 0; i < 40; ++i)
        library->append();
    const std::vector<BeatLibrary::Beat> beats = beatsOf(*library);
    graph.dropBeatLibrary();
    std::vector<std::unique_ptr<StoredBeat>> stored;
    BeatListDocument many;
    BeatListDocument few;
    for (const auto& beat : beats) {
        stored.push_back(std::make_unique<StoredBeat>(beat));
        many.beats.push_back(stored.back().get());
        if (few.beats.size() < 3)
            few.beats.push_back(stored.back().get());
    }
    const std::string manyText = beatListText(many.beats);
    const std::string fewText = beatListText(few.beats);
    TestSupport::TempDir dir;
    const fs::path path = dir.path() / "beats.json";
    writeFile(path, fewText);
    for (int round = 0; round < 8; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Tools::BackgroundSaveJob<BeatListDocument> saver(std::chrono::milliseconds(2000), path,
                                                             [] { return BeatListDocument{}; });
            for (int i = 0;; ++i)
                saver.store(i % 2 ? few : many);
        }
        usleep(static_cast<useconds_t>(3000 + round * 1700));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string onDisk = readFile(path);
        EXPECT_TRUE(onDisk == manyText || onDisk == fewText) << "round " << round;
    }
}

// A graph whose beat library has no file.
class GraphWithoutBeatFile : public TestSupport::TestDependencies {
public:
    std::filesystem::path getBeatLibraryPath() const override { return {}; }
};

TEST(BeatLibrary, WithoutAFileNothingIsWritten) {
    GraphWithoutBeatFile graph;
    graph.getCore();
    const fs::path previous = fs::current_path();
    fs::current_path(graph.dir());
    writeFile(graph.dir() / ".tmp", "someone's");
    {
        TestSupport::LogCapture log;
        auto* library = graph.getBeatLibrary();
        library->append();
        TestSupport::runMainLoopFor(std::chrono::milliseconds(50));
        EXPECT_EQ(library->size(), 1u);
        graph.dropBeatLibrary();
        EXPECT_EQ(log.err(), "");
        EXPECT_EQ(log.out(), "");
    }
    EXPECT_EQ(readFile(graph.dir() / ".tmp"), "someone's");
    fs::current_path(previous);
}

// A model of fewer tiles than a beat holds: capture and restore touch only the tiles it has.
TEST(BeatLibrary, ModelWithFewerTilesThanABeat) {
    TestSupport::TestDependencies graph(4);
    auto* core = graph.getCore();
    core->loadParameter(Address(3), 7, StepParameterId::IsSet, ParameterValue{true});
    TestSupport::LogCapture log;
    auto* library = graph.getBeatLibrary();
    ASSERT_NO_THROW(library->append());
    const BeatLibrary::Beat& beat = *library->entry(0);
    EXPECT_EQ(beat.tiles.size(), 36u);
    EXPECT_TRUE(libraryValueOf<StepParameterId::IsSet>(beat.tiles[3].stepParameters[7]).value);
    core->init(Address());
    ASSERT_NO_THROW(library->load(0));
    EXPECT_TRUE(std::get<bool>(core->getParameter(Address(3), 7, StepParameterId::IsSet)));
}

// A beat keeps records only for the steps that differ from the default.
TEST(BeatLibrary, StepsAtTheirDefaultsTakeNoRecord) {
    TestSupport::TestDependencies graph;
    auto* core = graph.getCore();
    core->loadParameter(Address(2), 63, StepParameterId::Pitch, ParameterValue{1.5f});
    core->loadParameter(Address(2), 0, StepParameterId::IsSet, ParameterValue{true});
    const BeatLibrary::Beat beat(graph, "Ada");
    size_t held = 0;
    for (const auto& tile : beat.tiles)
        held += tile.stepParameters.held();
    EXPECT_EQ(held, 2u);
    EXPECT_EQ(libraryValueOf<StepParameterId::Pitch>(beat.tiles[2].stepParameters[63]).value, 1.5f);
    EXPECT_EQ(libraryValueOf<StepParameterId::Velocity>(beat.tiles[2].stepParameters[5]).value, 1.f);

    // Writing a default record back drops it, so equal beats compare equal.
    BeatLibrary::Beat changed = beat;
    changed.tiles[2].stepParameters.set(63, StepRecords::Record{});
    changed.tiles[2].stepParameters.set(0, StepRecords::Record{});
    EXPECT_EQ(changed.tiles[2].stepParameters.held(), 0u);
    EXPECT_TRUE(changed.tiles[2] == BeatLibrary::Tile{});
}

TEST(BeatLibrary, ReaderRules) {
    auto read = [](const char* text) {
        std::vector<BeatLibrary::Beat> beats;
        beatsFromJson(json::parse(text), beats);
        return beats;
    };
    using namespace std::chrono;
    EXPECT_EQ(read(R"([{"name": "A", "created-at": 4102444800, "globalParameters": null, "tiles": null}])")[0]
                  .createdAt.time_since_epoch()
                  .count(),
              0);
    EXPECT_EQ(
        duration_cast<seconds>(
            read(R"([{"name": "A", "created-at": 4102444799, "globalParameters": null, "tiles": null}])")[0]
                .createdAt.time_since_epoch())
            .count(),
        4102444799);
    EXPECT_EQ(
        read(
            R"([{"name": "A", "globalParameters": {"tempo": true}, "tiles": {"3": {"selectedSteps": "11"}, "40": 5}}])")
            [0]
                .tiles[3]
                .selectedSteps,
        std::bitset<64>(3));
    EXPECT_EQ(libraryValueOf<GlobalParameterId::Tempo>(
                  read(R"([{"name": "A", "globalParameters": {"tempo": true}, "tiles": null}])")[0]
                      .globalParameters)
                  .value,
              1.f);
    EXPECT_THROW(read(R"([{"name": "A", "globalParameters": {"tempo": null}, "tiles": null}])"),
                 json::type_error);
    EXPECT_THROW(read(R"([{"name": "A", "tiles": null}])"), json::out_of_range);
    EXPECT_EQ(read("null").size(), 0u);
    EXPECT_EQ(
        read(
            R"({"b": {"name": "B", "globalParameters": null, "tiles": null}, "a": {"name": "A", "globalParameters": null, "tiles": null}})")
            [0]
                .name,
        "A");
    EXPECT_EQ(
        libraryValueOf<TileParameterId::TempoRatio>(
            read(
                R"([{"name": "A", "globalParameters": null, "tiles": {"0": {"tileParameters": {"tempo-ratio": 50}}}}])")
                [0]
                    .tiles[0]
                    .tileParameters)
            .value,
        TempoRatios::R1_1);
}

TEST(BeatLibrary, UnreadableFileIsKeptAside) {
    TestSupport::TestDependencies graph;
    graph.getCore();
    writeFile(graph.getBeatLibraryPath(), "[{\"name\": 5}]");
    TestSupport::LogCapture log;
    graph.getBeatLibrary();
    graph.dropBeatLibrary();
    EXPECT_EQ(readFile(graph.getBeatLibraryPath()), "null");
    ASSERT_EQ(filesNamed(graph.dir(), "beat-library.json.unreadable"), 1u);
    for (const auto& entry : fs::directory_iterator(graph.dir())) {
        if (entry.path().filename().string().find("unreadable") != std::string::npos) {
            EXPECT_EQ(readFile(entry.path()), "[{\"name\": 5}]");
        }
    }
}

TEST(BeatNames, DistinctSortedGenericFirstNames) {
    std::set<std::string> seen;
    for (size_t i = 0; i < beatNames.size(); ++i) {
        const std::string name = beatNames[i];
        const bool shaped =
            name.size() >= 3 && name.size() <= 11 && std::isupper(static_cast<unsigned char>(name[0])) &&
            std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        EXPECT_TRUE(shaped) << name;
        EXPECT_TRUE(seen.insert(name).second) << name;
        if (i > 0) {
            EXPECT_LT(std::string(beatNames[i - 1]), name);
        }
    }
    EXPECT_EQ(seen.size(), 471u);
}

// The state document the program writes is far below the reader's caps (a tile document per tile
// and a record per tile in each snapshot, whatever a file held), and the largest one reads back.
// Should a document still pass them, the file that the next start reads is kept, and the store
// fails with the reason.
TEST(StateFile, TheLargestStateReadsBackAndOneBeyondTheCapsIsNotWritten) {
    TestSupport::TestDependencies graph;
    auto* core = graph.getCore();
    TestSupport::fillLargest(core->getDataModel());
    const auto path = graph.dir() / "state.json";
    core->save(path);
    const json written = core->save(Address());
    EXPECT_FALSE(Tools::refusalOf(readFile(path).size(), Tools::countValues(written)));
    TestSupport::TestDependencies other;
    TestSupport::LogCapture log;
    other.getCore()->load(path);
    EXPECT_EQ(log.err(), "");
    EXPECT_EQ(other.getCore()->save(Address()), written);

    const std::string before = readFile(path);
    for (json beyond : {json{{"globals", std::string(Tools::kMaxDocumentBytes, 'x')}},
                        json(std::vector<int>(Tools::kMaxDocumentValues, 0))}) {
        try {
            storeStateDocument(path, beyond);
            ADD_FAILURE() << "stored";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr("a document may have"));
        }
        EXPECT_EQ(readFile(path), before);
    }
}

// A writer killed at any moment leaves the old or the new document, never a mix.
TEST(StateFile, KilledWriterLeavesOldOrNewDocument) {
    TestSupport::TempDir dir;
    const auto path = dir.path() / "state.json";
    TestSupport::TestDependencies graph;
    auto* core = graph.getCore();
    const json first = core->save(Address());
    valueOf<GlobalParameterId::Tempo>(core->getDataModel().globals).value.set(77.f);
    const json second = core->save(Address());
    storeStateDocument(path, first);

    for (int round = 0; round < 8; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i)
                storeStateDocument(path, i % 2 ? first : second);
        }
        usleep(static_cast<useconds_t>(3000 + round * 1700));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const json onDisk = json::parse(readFile(path));
        EXPECT_TRUE(onDisk == first || onDisk == second) << "round " << round;
    }
}

// A store that cannot be written names what is in the way: a folder at the temporary, not the good
// file beside it. A file that holds the very document already is stored as it stands.
TEST(StateFile, AStoreThatCannotBeWrittenNamesTheTemporaryUnlessTheFileHoldsTheDocument) {
    TestSupport::TempDir dir;
    const auto path = dir.path() / "state.json";
    const fs::path temporary = path.string() + ".tmp";
    const json first{{"tempo", 120}};
    storeStateDocument(path, first);
    const std::string stored = readFile(path);
    fs::create_directory(temporary);
    EXPECT_NO_THROW(storeStateDocument(path, first));
    try {
        storeStateDocument(path, json{{"tempo", 133}});
        ADD_FAILURE() << "stored";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "could not write " + temporary.string() + ": a directory stands there, left as it is");
    }
    EXPECT_EQ(readFile(path), stored);
    EXPECT_TRUE(fs::is_directory(temporary));
}
