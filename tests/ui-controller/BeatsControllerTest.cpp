// The beats controller over the real beat library.
#include "ControllerFixture.h"

#include "core/BeatLibrary.h"
#include "support/ScopedUtc.h"
#include "ui/controller/BeatsController.h"

#include <nlohmann/json.hpp>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace ControllerTest {
namespace {
using Ui::BeatsController;
using Beats = ControllerFixture;

TEST(BeatsTrash, TheLabelFollowsThePayloadTypeExactly) {
    struct Case {
        std::string_view payload;
        std::optional<std::string> label;
    };
    const Case cases[] = {
        {"beat", "Clear Beat"},  {"lib/beat", "Delete Beat"},
        {"beats", std::nullopt},  // only begins with "beat"
        {"tile", std::nullopt},  {"recording", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BeatsController::trashActionFor(c.payload), c.label) << c.payload;
}

TEST_F(Beats, CreationTimesAreLocalDayMonthYearAndTime) {
    // A library file with one beat created at 09:03:27 on 1 February 2026 (UTC) and one without a time.
    std::vector<Core::BeatLibrary::Beat> stored(2);
    stored[0].name = "Ada";
    stored[0].createdAt = std::chrono::system_clock::time_point(std::chrono::seconds(1769936607));
    stored[1].name = "Bo";
    graph.getBeatLibrary();
    graph.dropBeatLibrary();
    std::ofstream(graph.getBeatLibraryPath()) << Core::beatsToJson(stored).dump();

    const TestSupport::ScopedUtc utc;
    auto& beats = controller->getBeatsController();
    EXPECT_EQ(beats.createdAtText(0), "1 Feb 2026 09:03");
    EXPECT_EQ(beats.createdAtText(1), "");
    EXPECT_EQ(beats.createdAtText(2), "");  // the count of beats
}

TEST_F(Beats, SaveLoadRemoveAndClear) {
    auto& beats = controller->getBeatsController();
    auto& library = *graph.getBeatLibrary();
    set(G::Tempo, 130.f);
    beats.saveCurrentBeat();
    set(G::Tempo, 90.f);
    beats.saveCurrentBeat();
    set(G::Tempo, 100.f);
    beats.saveCurrentBeat();
    ASSERT_EQ(library.size(), 3u);

    beats.loadBeat(3);  // beyond the list: nothing
    beats.removeBeat(3);
    EXPECT_EQ(library.size(), 3u);
    EXPECT_FLOAT_EQ(get<float>(G::Tempo), 100.f);

    beats.removeBeat(0);
    ASSERT_EQ(library.size(), 2u);
    beats.loadBeat(0);  // the former second beat
    EXPECT_FLOAT_EQ(get<float>(G::Tempo), 90.f);

    selectTiles({4, 5, 6});
    beats.clearCurrentBeat();
    EXPECT_FLOAT_EQ(get<float>(G::Tempo), 110.f);
    EXPECT_EQ(core().getSelectedTiles().size(), 1u);
}
// A beat the library's file cannot take is not stored, and the page is told so until a later store
// or a deletion. Caps of one stored beat's values.
TEST_F(Beats, AStoreTheLibraryRefusesIsShownUntilTheNextStoreOrDeletion) {
    const Core::StoredBeat one{Core::BeatLibrary::Beat(graph, "Ada")};
    graph.setBeatLibraryCaps({.values = 1 + one.fileValues()});
    auto& beats = controller->getBeatsController();
    auto& library = *graph.getBeatLibrary();

    beats.saveCurrentBeat();
    EXPECT_EQ(library.size(), 1u);
    EXPECT_EQ(beats.storeRefusal().get(), "");
    beats.saveCurrentBeat();
    EXPECT_EQ(library.size(), 1u);
    EXPECT_EQ(beats.storeRefusal().get(), BeatsController::kLibraryFullText);
    beats.removeBeat(1);  // not in the list: nothing removed, nothing changes
    EXPECT_EQ(beats.storeRefusal().get(), BeatsController::kLibraryFullText);
    beats.removeBeat(0);
    EXPECT_EQ(beats.storeRefusal().get(), "");
    beats.saveCurrentBeat();
    beats.saveCurrentBeat();
    EXPECT_EQ(beats.storeRefusal().get(), BeatsController::kLibraryFullText);
    EXPECT_EQ(library.size(), 1u);
}
}  // namespace
}  // namespace ControllerTest
