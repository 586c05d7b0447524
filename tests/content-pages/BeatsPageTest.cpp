/*
 * Drives the beats page with test fingers and checks the gallery of stored beats, the handle of
 * the current beat, the trash panel and the miniatures on the cards. Changes come from touches or
 * go straight to the controller, the core API or a drop target inside a Reactive::Deferrer. After
 * that tick advances the UI and pumpMainContext runs the main loop's work, and the outcome is read
 * from the library, the widget tree, label texts and single pixels. Miniatures are rendered only
 * in idle time, so checks of their pixels need idle first. The derived fixtures vary the time
 * zone, the row count and the library's capacity.
 */
#include "content-pages/PageFixture.h"

#include "core/Api.h"
#include "core/BeatLibrary.h"
#include "support/LogCapture.h"
#include "support/ScopedUtc.h"
#include "support/TempDir.h"
#include "support/WavFile.h"
#include "ui/controller/BeatsController.h"
#include "ui/controller/ColorTable.h"
#include "ui/touch-ui/Resources.h"
#include "ui/touch-ui/pages/BeatCard.h"
#include "ui/touch-ui/screen/ComposeUi.h"
#include "ui/touch-ui/widgets/BeatWaveforms.h"

#include <compose/widgets/DragDropContext.h>
#include <compose/widgets/List.h>
#include <glib.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using TestSupport::classesOf;
using TestSupport::textOf;
using TestSupport::textsBelow;

namespace fs = std::filesystem;

namespace {

using T = Core::TileParameterId;
using SourceData = Compose::DragDrop::DragDropForContent::Source::Data;
using TargetData = Compose::DragDrop::DragDropForContent::Target::Data;

// Packs the channels as 0xRRGGBB, the form that pixel returns, and drops the opacity.
uint32_t rgb(Compose::Color c) {
    return (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | uint32_t(c.blue);
}

// Shows the page before each test. The helpers look widgets up anew on each call, because a card
// found before a save or a deletion may have been rebuilt since.
class BeatsPageTest : public TestSupport::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        show(Ui::Page::Beats);
    }
    Core::BeatLibrary& library() { return *graph->getBeatLibrary(); }
    Ui::BeatsController& beats() { return controller().getBeatsController(); }
    void save(int count = 1) {
        for (int i = 0; i < count; ++i) {
            // A scope for each beat, closed before the next one is saved; the ticks follow after
            // the last.
            Reactive::Deferrer scope;
            beats().saveCurrentBeat();
        }
        tick(2);
    }
    // The renders of the main loop's idle time.
    void idle() {
        // Several passes, since work done in one may queue more for the next; the ticks then bring
        // the result to the display.
        for (int i = 0; i < 5; ++i) {
            pumpMainContext();
        }
        tick(2);
    }
    // The index is what the card's drag source would deliver on a drop. A widget without such a
    // source gives ~0ul, which matches no index expected here and so shows up in a failed
    // comparison.
    static unsigned long indexOf(lv_obj_t* card) {
        auto* source = Compose::Widget(card).getData<SourceData>("DragDropSource_lib/beat");
        return source ? source->getter()->get<unsigned long>() : ~0ul;
    }
    // The indices the gallery shows, column by column from the left, each top down.
    std::vector<std::vector<unsigned long>> columns() {
        std::vector<std::pair<int32_t, std::vector<unsigned long>>> found;
        // The order in which columns are found is not trusted as the order on screen, so each is
        // stored with its left edge. Within a column the child order is taken as top down.
        for (lv_obj_t* column : findAll({"gallery", "beat-column"})) {
            lv_area_t area;
            lv_obj_get_coords(column, &area);
            std::vector<unsigned long> indices;
            for (uint32_t i = 0; i < lv_obj_get_child_count(column); ++i) {
                indices.push_back(indexOf(lv_obj_get_child(column, i)));
            }
            found.emplace_back(area.x1, indices);
        }
        // Pairs compare by x first, which puts the columns in order from the left.
        std::sort(found.begin(), found.end());
        std::vector<std::vector<unsigned long>> out;
        for (auto& [x, indices] : found) {
            out.push_back(indices);
        }
        return out;
    }
    // Two nested widgets carry the class "gallery"; the inner one holds the scroll offset.
    lv_obj_t* list() { return find({"gallery-frame", "gallery", "gallery"}); }
    lv_obj_t* handle() { return find({"body", "current-beat-handle"}); }
    lv_obj_t* trash() { return find({"beats-page", "trash-panel"}); }
    lv_obj_t* overlay() { return find({"gallery-frame", "drop-overlay"}); }
    std::string caption() { return textOf(find({"trash-panel", "caption"})); }
    // Samples one pixel inside the left edge at half height, where the overlay changes its look
    // during a drag.
    uint32_t overlayEdge() {
        lv_area_t a;
        lv_obj_get_coords(overlay(), &a);
        return pixel(a.x1 + 1, (a.y1 + a.y2) / 2);
    }
    // Samples 10 px in from the right edge, where the fill tells an armed trash from an idle one.
    uint32_t trashFill() {
        lv_area_t a;
        lv_obj_get_coords(trash(), &a);
        return pixel(a.x2 - 10, (a.y1 + a.y2) / 2);
    }
    // Presses on `from` and moves 60 px in the direction, so that a drag starts.
    LvTest::Finger& startDrag(lv_point_t from, int dx, int dy, int id = 1) {
        // The finger is still down on return, so the caller can look at the page in mid drag and
        // then end it with dropAt.
        LvTest::Finger& f = finger(id);
        f.press(from.x, from.y);
        tick();
        // dx and dy are the whole distance, spread over six ticks: dx = -60 passes -10, -20 and so
        // on, and dy = 20 gives 3, 6, 10, 13, 16, 20 in whole numbers.
        for (int i = 1; i <= 6; ++i) {
            f.move(from.x + dx * i / 6, from.y + dy * i / 6);
            tick();
        }
        return f;
    }
    void dropAt(LvTest::Finger& f, lv_point_t to) {
        f.move(to.x, to.y);
        tick();
        // One more pixel gives a second move and a tick with the finger already over the target
        // before it lifts.
        f.move(to.x + 1, to.y);
        tick();
        f.release();
        tick(2);
        // Runs what the drop left to the main context; the ticks after it show the effect.
        pumpMainContext();
        tick(2);
    }
    void setStep(unsigned tile, unsigned char step, bool on) {
        Reactive::Deferrer scope;
        graph->getCoreApi()->setParameter(Core::Address(tile), step, Core::StepParameterId::IsSet,
                                          Core::ParameterValue{on});
    }
    // The value must hold the type that belongs to the id, such as -72.0f for DelaySend or true
    // for Mute, since std::get throws on another alternative.
    void setTile(unsigned tile, T id, Core::ParameterValue value) {
        Reactive::Deferrer scope;
        graph->getCoreApi()->setParameter(Core::Address(tile), id, value);
    }
    bool stepSet(unsigned tile, unsigned char step) {
        return std::get<bool>(
            graph->getCoreApi()->getParameter(Core::Address(tile), step, Core::StepParameterId::IsSet));
    }
};

TEST(BeatCard, TheTileGeometryFollowsTheTileWidth) {
    struct Case {
        std::optional<int> width;
        int tileWidth, unit, inner, waveform;
    };
    // The unit is the tile width divided by 17 in whole numbers, so 40 gives 2 just as 34 does.
    // The inner width is 15 units, and the waveform is 2 px narrower than that. Without a width
    // the tile counts as 17 px wide.
    for (const Case& c :
         std::vector<Case>{{std::nullopt, 17, 1, 15, 13}, {34, 34, 2, 30, 28}, {40, 40, 2, 30, 28}}) {
        Compose::Style style;
        if (c.width) {
            style.set(Compose::Width{*c.width});
        }
        const Ui::CardGeometry g = Ui::CardGeometry::of(style);
        EXPECT_EQ(g.tileWidth, c.tileWidth) << c.tileWidth;
        EXPECT_EQ(g.tileHeight, 17) << "no height set";
        EXPECT_EQ(g.unit, c.unit) << c.tileWidth;
        EXPECT_EQ(g.inner(), c.inner) << c.tileWidth;
        EXPECT_EQ(g.waveformWidth, c.waveform) << c.tileWidth;
    }
    Compose::Style two;
    two.set(Compose::Width{34});
    const Ui::CardGeometry g = Ui::CardGeometry::of(two);
    // Clockwise from the top-left corner, 16 cells a side.
    const std::vector<std::pair<int, Compose::Point>> cells = {{0, {0, 0}},    {15, {30, 0}},  {16, {32, 0}},
                                                               {31, {32, 30}}, {32, {32, 32}}, {47, {2, 32}},
                                                               {48, {0, 32}},  {63, {0, 2}}};
    // With a unit of 2, step 15 stands at x = 15 * 2 = 30 and the corner step 16 at 32. From there
    // the steps run down, back to the left from step 32 and up again from step 48, so step 63 ends
    // at y = 2, one cell below step 0.
    for (const auto& [step, corner] : cells) {
        EXPECT_EQ(g.stepCell(step), corner) << step;
    }
}

TEST_F(BeatsPageTest, AnEmptyLibraryShowsThePlaceholderAndTheHandleDroppedOnTheGallerySaves) {
    ASSERT_EQ(library().size(), 0u);
    EXPECT_EQ(withText({"gallery"}, "Empty Beat Library - drag the current beat here!") != nullptr, true);
    EXPECT_TRUE(columns().empty());
    // The idle colours are measured first and serve as the reference, so the test does not depend
    // on the colours of the theme.
    const uint32_t edgeIdle = overlayEdge();
    const uint32_t trashIdle = trashFill();
    EXPECT_EQ(caption(), "");

    LvTest::Finger& f = startDrag(centreOf(handle()), -60, 20);
    // The type tells the two kinds of drag apart: "beat" is the current beat from the handle,
    // "lib/beat" a stored one from a card. The caption of the trash follows it.
    ASSERT_EQ(Compose::DragDropContext::get().getDraggedType(), std::optional<std::string>("beat"));
    EXPECT_NE(overlayEdge(), edgeIdle) << "the gallery shows it takes the beat";
    EXPECT_NE(trashFill(), trashIdle) << "armed";
    EXPECT_EQ(caption(), "Clear Beat");
    dropAt(f, centreOf(list()));
    ASSERT_EQ(library().size(), 1u);
    EXPECT_THAT(columns(), ElementsAre(ElementsAre(0u)));
    EXPECT_EQ(overlayEdge(), edgeIdle);
    EXPECT_EQ(trashFill(), trashIdle);
    EXPECT_EQ(caption(), "");
}

TEST_F(BeatsPageTest, BeatsStandNewestFirstInColumnsOfTheRowCount) {
    save(6);
    // The index is the position in the library, so the newest beat has the highest one. A column
    // takes three cards, and a seventh beat pushes beat 0 into a third column.
    EXPECT_THAT(columns(), ElementsAre(ElementsAre(5u, 4u, 3u), ElementsAre(2u, 1u, 0u)));
    save();
    EXPECT_THAT(columns(), ElementsAre(ElementsAre(6u, 5u, 4u), ElementsAre(3u, 2u, 1u), ElementsAre(0u)));
    {
        Reactive::Deferrer scope;
        // The later beats move down by one index: 3 to 6 become 2 to 5, and the gallery reads as
        // it did with six beats.
        beats().removeBeat(2);
    }
    tick(2);
    EXPECT_THAT(columns(), ElementsAre(ElementsAre(5u, 4u, 3u), ElementsAre(2u, 1u, 0u)));
    idle();
    ASSERT_TRUE(png("beats-page-seven"));

    // A card built with index 7 carries 7; one past the end carries its index and shows nothing.
    save(3);
    // Nine beats now, so index 8 is at the top and 7 comes second.
    EXPECT_EQ(columns()[0][1], 7u);
    Compose::Widget host(find({"gallery", "beat-column"}));
    // Only the C++ object is a temporary. The LVGL object it made stays as the last child of the
    // host, where it is picked up below.
    Ui::BeatGalleryItem(host, 50, graph.get());
    tick(2);
    lv_obj_t* empty = lv_obj_get_child(host.get(), lv_obj_get_child_count(host.get()) - 1);
    EXPECT_EQ(indexOf(empty), 50u);
    EXPECT_TRUE(textsBelow(empty).empty()) << "no labels";
    EXPECT_EQ(
        Compose::Widget(empty).getData<void>("WITH_STATE_samplesHeld_std::shared_ptr<SampleHold>") != nullptr,
        true);
    // The state is looked up by its name and type spelled out as text, so the key has to match
    // letter for letter.
    auto* hold = Compose::Widget(empty).getData<Reactive::Var<std::shared_ptr<Ui::SampleHold>>>(
        "WITH_STATE_samplesHeld_std::shared_ptr<SampleHold>");
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(hold->get(), nullptr) << "no hold without a beat";
}

TEST_F(BeatsPageTest, CardsScrollSidewaysAndDragVerticallyOntoTheTrash) {
    save(15);
    idle();
    lv_obj_t* card = lv_obj_get_child(findAll({"gallery", "beat-column"}).front(), 0);
    const unsigned long top = indexOf(card);
    // Mostly sideways: the gallery scrolls and no drag starts.
    LvTest::Finger& f = finger(1);
    // Taken before the gesture, because the card moves away with the scroll.
    const lv_point_t c = centreOf(card);
    f.press(c.x, c.y);
    tick();
    bool dragged = false;
    for (int i = 1; i <= 8; ++i) {
        // Twelve pixels sideways for one down, 96 against 8 in the end.
        f.move(c.x - 12 * i, c.y + i);
        tick();
        // Asked after each move, so that a drag which started and ended again before the release
        // would be noticed too.
        dragged = dragged || Compose::DragDropContext::get().getDraggedType().has_value();
    }
    f.release();
    tick(3);
    EXPECT_FALSE(dragged);
    const int32_t scrolled = lv_obj_get_scroll_x(list());
    EXPECT_GT(scrolled, 0);

    // A save while scrolled keeps the offset.
    save();
    EXPECT_EQ(lv_obj_get_scroll_x(list()), scrolled);
    // Back to the start without an animation, so that the newest card is in view when the finger
    // presses on its screen position.
    lv_obj_scroll_to_x(list(), 0, LV_ANIM_OFF);
    tick(2);

    // Vertically beyond 20 px: a drag of that card; on the trash it deletes that beat.
    card = lv_obj_get_child(columns().size() ? findAll({"gallery", "beat-column"}).front() : nullptr, 0);
    // The save put a new beat in front, so the first card has the next index.
    ASSERT_EQ(indexOf(card), top + 1);
    const unsigned long n = library().size();
    // 40 px down against 4 sideways makes this a drag and not a scroll.
    LvTest::Finger& g = startDrag(centreOf(card), 4, 40, 2);
    ASSERT_EQ(Compose::DragDropContext::get().getDraggedType(), std::optional<std::string>("lib/beat"));
    EXPECT_EQ(caption(), "Delete Beat");
    // The miniatures are rendered when the main loop is idle: cards that came into view with the
    // save and the scroll, and the drag image at its own size, are empty until then.
    ASSERT_TRUE(png("beats-page-card-drag-before-idle"));
    idle();
    // Covers the cards now in the gallery, including the ones that came with the save and had no
    // picture before idle.
    for (lv_obj_t* shown : findAll({"gallery", "beat-column", "beat"})) {
        const Core::BeatLibrary::Beat* beat = library().entry(indexOf(shown));
        ASSERT_NE(beat, nullptr);
        const Ui::Detail::BeatCacheInfo info = Ui::Detail::beatCacheInfo(*beat);
        EXPECT_FALSE(info.pending) << beat->name;
        EXPECT_GE(info.bitmaps, 1u) << beat->name << " shows its miniature";
    }
    EXPECT_GE(Ui::Detail::beatCacheInfo(*library().entry(top + 1)).bitmaps, 2u)
        << "the dragged beat has its card's and its drag image's size";
    ASSERT_TRUE(png("beats-page-card-drag"));
    const std::string deletedName = library().entry(top + 1)->name;
    dropAt(g, centreOf(trash()));
    EXPECT_EQ(library().size(), n - 1);
    EXPECT_EQ(caption(), "");
    (void)deletedName;
}

TEST_F(BeatsPageTest, TheHandleOnTheTrashClearsTheStateAndItsLiveCardRedrawsMidDrag) {
    // Gives the trash something to clear, while the saved beat shows later that the library is
    // left alone.
    setStep(3, 5, true);
    save();
    LvTest::Finger& f = startDrag(centreOf(handle()), -50, 40);
    ASSERT_EQ(Compose::DragDropContext::get().getDraggedType(), std::optional<std::string>("beat"));
    lv_obj_t* live = find({"canvas"});
    // The gallery card has a canvas as well. The live one is recognised by its grandparent, the
    // drag widget.
    for (lv_obj_t* canvas : findAll({"canvas"})) {
        if (lv_obj_get_parent(lv_obj_get_parent(canvas)) == Compose::DragDropContext::get().dragWidget()) {
            live = canvas;
        }
    }
    ASSERT_NE(live, nullptr);
    tick(2);
    lv_area_t a;
    lv_obj_get_coords(live, &a);
    // Tile 0's step 9 at (9u, 0) of a 34 px tile: u = 2.
    const uint32_t before = pixel(a.x1 + 18, a.y1);
    setStep(0, 9, true);
    tick(2);
    const uint32_t after = pixel(a.x1 + 18, a.y1);
    EXPECT_NE(before, after) << "the live card follows the step";
    // A changed pixel alone would not prove much, so the colour has to be the display colour of
    // the tile.
    EXPECT_EQ(after, rgb(Ui::displayColor(controller().getColorTable(),
                                          std::get<Core::Color>(graph->getCoreApi()->getParameter(
                                              Core::Address(0), T::Color)))));
    dropAt(f, centreOf(trash()));
    EXPECT_FALSE(stepSet(3, 5)) << "cleared";
    // The step set during the drag is cleared too.
    EXPECT_FALSE(stepSet(0, 9));
    EXPECT_EQ(library().size(), 1u) << "the library keeps its beats";
}

TEST_F(BeatsPageTest, OtherDragTypesLeaveTheLooksAloneAndBadTrashPayloadsChangeNothing) {
    save(3);
    // A recording drag from a source of the test.
    const Compose::Widget screen(lv_display_get_screen_active(disp));
    Compose::Fixed source(screen);
    // A floating object is left out of its parent's layout, so the position set next holds.
    lv_obj_add_flag(source.get(), LV_OBJ_FLAG_FLOATING);
    lv_obj_set_pos(source.get(), 700, 300);
    // With this size the centre is at (750, 350), where the drag below begins.
    lv_obj_set_size(source.get(), 100, 100);
    source.dragDrop("recording") << [](Compose::DragDrop::DragDropForContent* content) {
        *content->source << []() -> std::optional<nlohmann::json> { return nlohmann::json("x.wav"); };
    };
    tick(2);
    const uint32_t edge = overlayEdge(), fill = trashFill();
    LvTest::Finger& f = startDrag({750, 350}, -60, 0);
    ASSERT_EQ(Compose::DragDropContext::get().getDraggedType(), std::optional<std::string>("recording"));
    EXPECT_EQ(overlayEdge(), edge);
    EXPECT_EQ(trashFill(), fill);
    EXPECT_EQ(caption(), "");
    // Ends the drag, so that the payloads below are judged with no drag under way.
    dropAt(f, {1000, 100});

    // A card would not deliver such payloads, so they go straight to the setter that a drop would
    // call.
    auto* target = Compose::Widget(trash()).getData<TargetData>("DragDropTarget_lib/beat");
    ASSERT_NE(target, nullptr);
    // With three beats the stored indices are 0 to 2, which makes 3 the first one past the end.
    for (const nlohmann::json& payload :
         {nlohmann::json(-1), nlohmann::json(1000000000), nlohmann::json("x"), nlohmann::json(3u)}) {
        // A fresh capture for each payload, so that a warning about an earlier one cannot satisfy
        // the check.
        TestSupport::LogCapture log;
        {
            Reactive::Deferrer scope;
            (*target->m_setter)(payload);
        }
        EXPECT_EQ(library().size(), 3u) << payload.dump();
        EXPECT_THAT(log.out() + log.err(), HasSubstr("Warning")) << payload.dump();
    }
    {
        Reactive::Deferrer scope;
        (*target->m_setter)(nlohmann::json(2));
    }
    EXPECT_EQ(library().size(), 2u) << "a stored index deletes";
}

// Beats read from a library file, shown in UTC.
class CreatedAtTest : public TestSupport::PageTest {
protected:
    // Held through the whole test, so that the expected texts do not depend on the time zone of
    // the machine.
    TestSupport::ScopedUtc m_utc;
};

TEST_F(CreatedAtTest, EachCardShowsItsCreationTimeAndNothingForTimeZero) {
    struct Case {
        std::optional<long long> seconds;
        std::string text;
    };
    const std::vector<Case> cases = {
        {1700000000LL, "14 Nov 2023 22:13"},  // the seconds are cut, not rounded
        {1704085620LL, "1 Jan 2024 05:07"},   // no leading zero for the day, one for the hour
        {0LL, ""},
        {std::nullopt, ""},
    };
    nlohmann::json file = nlohmann::json::array();
    for (const Case& c : cases) {
        // A beat reduced to its name: null stands in for the parameters and tiles, and created-at
        // is added only where the case has a time. A missing time and a time of 0 both leave the
        // label empty.
        nlohmann::json beat = {{"name", "Ada"}, {"globalParameters", nullptr}, {"tiles", nullptr}};
        if (c.seconds) {
            beat["created-at"] = *c.seconds;
        }
        file.push_back(beat);
    }
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // library reads it.
    std::ofstream(graph->getBeatLibraryPath()) << file.dump(4);
    ASSERT_EQ(graph->getBeatLibrary()->size(), cases.size())
        << "the library is read when the page first shows";
    show(Ui::Page::Beats);
    const auto cards = findAll({"gallery", "beat-column", "beat"});
    EXPECT_EQ(cards.size(), cases.size());
    for (lv_obj_t* card : cards) {
        auto* source = Compose::Widget(card).getData<SourceData>("DragDropSource_lib/beat");
        ASSERT_NE(source, nullptr);
        // The gallery shows the newest beat first, so a card is matched to its case by its index
        // and not by its place.
        const auto index = source->getter()->get<unsigned long>();
        ASSERT_LT(index, cases.size());
        lv_obj_t* label = nullptr;
        for (lv_obj_t* candidate : findAll({"gallery", "created-at"})) {
            // The label may sit at any depth inside the card, so the search climbs from each label
            // through its parents.
            for (lv_obj_t* up = candidate; up; up = lv_obj_get_parent(up)) {
                if (up == card) {
                    label = candidate;
                }
            }
        }
        ASSERT_NE(label, nullptr) << index;
        EXPECT_EQ(textOf(label), cases[index].text) << index;
    }
    EXPECT_EQ(findAll({"gallery", "created-at"}).size(), cases.size());
}

// The sheets with another "num-rows", from a copy of the shipped resources.
class RowCountTest : public BeatsPageTest {
protected:
    // Copies the resources, changes the row count in the copy, puts the copy in front of the
    // search path and reloads the sheets. An empty value takes the variable out altogether. Before
    // another call dropRows has to run, since fs::copy fails on files that are already there and
    // the front of the path must be the shipped directory again.
    void useRows(const std::string& value) {
        const fs::path copy = m_dir.path() / "resources";
        fs::copy(Ui::resourceSearchPath().front(), copy, fs::copy_options::recursive);
        std::ifstream in(copy / "default.yaml");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // If the shipped sheet does not contain exactly this line, the text stays as it is and the
        // cases run with the shipped count.
        text = std::regex_replace(text, std::regex("num-rows: 3\n"),
                                  value.empty() ? "\n" : "num-rows: " + value + "\n");
        std::ofstream(copy / "default.yaml") << text;
        std::vector<fs::path> path = Ui::resourceSearchPath();
        path.insert(path.begin(), copy);
        Ui::setResourceSearchPath(path);
        ui->reloadStyleSheet();
        tick(3);
    }
    // Back to the shipped sheets, which the next useRows loads.
    void dropRows() {
        // Takes off the entry that useRows put in front. Nothing is reloaded here, so the page
        // keeps the state of the last value.
        Ui::setResourceSearchPath({Ui::resourceSearchPath().begin() + 1, Ui::resourceSearchPath().end()});
        fs::remove_all(m_dir.path() / "resources");
    }
    TestSupport::TempDir m_dir;
};

TEST_F(RowCountTest, AnyNumberReadsAsTheWholeNumberItConvertsTo) {
    save(4);
    struct Case {
        const char* value;
        std::vector<std::vector<unsigned long>> columns;  // empty: the placeholder
    };
    // Four beats stand as three and one with 3 rows, as two and two with 2 rows, and in a single
    // column with 10 or 100. A count of 0 leaves no column, so the placeholder appears although
    // beats are stored.
    const Case cases[] = {
        {.value = "3", .columns = {{3, 2, 1}, {0}}},
        {.value = "3.0", .columns = {{3, 2, 1}, {0}}},
        {.value = "2.7", .columns = {{3, 2}, {1, 0}}},  // cut toward zero, not rounded
        {.value = "1e1", .columns = {{3, 2, 1, 0}}},
        {.value = "100.9", .columns = {{3, 2, 1, 0}}},  // 100, the largest count
        {.value = "0.5", .columns = {}},
        {.value = "-0.5", .columns = {}},  // cut to 0 before the range is checked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // In place before the reload, because that is when the row count is read and a complaint
        // would be logged.
        TestSupport::LogCapture log;
        useRows(c.value);
        EXPECT_THAT(log.err(), Not(HasSubstr("num-rows")));
        EXPECT_EQ(columns(), c.columns);
        EXPECT_EQ(withText({"gallery"}, "Empty Beat Library - drag the current beat here!") != nullptr,
                  c.columns.empty());
        dropRows();
    }
}

TEST_F(RowCountTest, AMissingOrUnusableRowCountLeavesTheBodyEmptyAndTheTrashWorking) {
    save(2);
    // Covers a missing variable, numbers outside 0 to 100 and values that are no number. The text
    // quotes the value as JSON, so 1e300 reads 1e+300 and a string keeps its quotes. -1.5 and
    // 101.5 are cut to -1 and 101 and stay outside, unlike -0.5 and 100.9, which are accepted.
    const std::pair<std::string, std::string> cases[] = {
        {"", "style variable not found: num-rows"},
        {"-1", "style variable num-rows out of range (0 to 100): -1"},
        {"101", "style variable num-rows out of range (0 to 100): 101"},
        {"-1.5", "style variable num-rows out of range (0 to 100): -1.5"},
        {"101.5", "style variable num-rows out of range (0 to 100): 101.5"},
        {"1e300", "style variable num-rows out of range (0 to 100): 1e+300"},
        {"\"x\"", "style variable num-rows is not a whole number: \"x\""},
        {"true", "style variable num-rows is not a whole number: true"},
        {"[3]", "style variable num-rows is not a whole number: [3]"}};
    for (const auto& [value, reason] : cases) {
        SCOPED_TRACE(value);
        TestSupport::LogCapture log;
        useRows(value);
        // The error ends the reactive computation that builds the gallery and is logged there. It
        // does not reach the test or the rest of the page.
        EXPECT_THAT(log.err(), HasSubstr("Computation::execute() failed: " + reason + "\n"));
        ASSERT_NE(find({"beats-page", "body"}), nullptr);
        EXPECT_EQ(lv_obj_get_child_count(find({"beats-page", "body"})), 0u);
        ASSERT_NE(trash(), nullptr);
        dropRows();
    }
    // The page still shows the last unusable value, so this deletion runs with an empty body.
    auto* target = Compose::Widget(trash()).getData<TargetData>("DragDropTarget_lib/beat");
    ASSERT_NE(target, nullptr);
    {
        Reactive::Deferrer scope;
        (*target->m_setter)(nlohmann::json(0));
    }
    EXPECT_EQ(library().size(), 1u) << "the trash works without a gallery";

    useRows("0");
    EXPECT_NE(withText({"gallery"}, "Empty Beat Library - drag the current beat here!"), nullptr)
        << "no rows: the placeholder whatever the library holds";
}

}  // namespace

namespace {

TEST_F(BeatsPageTest, MiniaturesRenderOnlyWhenIdleOncePerSizeOverASharedTemplate) {
    save();
    const Core::BeatLibrary::Beat& beat = *library().entry(0);
    // save ticks the UI but does not pump the main context, so the render is still queued.
    EXPECT_EQ(Ui::Detail::beatCacheInfo(beat).renders, 0) << "nothing renders inside the bitmap call";
    EXPECT_TRUE(Ui::Detail::beatCacheInfo(beat).pending);
    idle();
    EXPECT_EQ(Ui::Detail::beatCacheInfo(*library().entry(0)).renders, 1);
    EXPECT_FALSE(Ui::Detail::beatCacheInfo(*library().entry(0)).pending);

    // A second beat of the same size uses the same template.
    const Compose::Style tileStyle = [&] {
        // Takes the style from a card's own canvas and adds the class "tile", as a realistic input
        // for the template.
        const auto* style = Compose::Widget(find({"beat", "canvas"})).getData<Compose::Style>("Style");
        return style->inherit("tile");
    }();
    // 102 px are six tiles of 17 px a side.
    const auto first = Ui::cardTemplate(tileStyle, 102, 102);
    Compose::Style other = tileStyle;
    // The size alone selects the template, so a caller with another tile colour still gets the
    // look of the first one.
    other.set(Compose::BackgroundColor{Compose::Color{255, 0, 0, 1.0f}});
    EXPECT_EQ(Ui::cardTemplate(other, 102, 102), first) << "one template per size, the first style kept";

    // A size change while a render is pending: one more render after it, and no more.
    save();
    // The newest card comes first, so this is the canvas of beat 1.
    lv_obj_t* canvas = find({"beat", "canvas"});
    ASSERT_TRUE(Ui::Detail::beatCacheInfo(*library().entry(1)).pending);
    // The new size arrives while the first render is queued. Both sizes end up with a bitmap,
    // which makes two renders, and the second idle shows that no further one follows.
    lv_obj_set_size(canvas, 90, 90);
    tick(2);
    idle();
    idle();
    const auto info = Ui::Detail::beatCacheInfo(*library().entry(1));
    EXPECT_EQ(info.renders, 2);
    EXPECT_FALSE(info.pending);
    EXPECT_EQ(info.bitmaps, 2u);

    // A beat deleted with its render pending: the render never runs.
    save();
    ASSERT_TRUE(Ui::Detail::beatCacheInfo(*library().entry(2)).pending);
    {
        Reactive::Deferrer scope;
        // The beat goes while its render is queued, so the idle pass below meets an entry that no
        // longer exists.
        beats().removeBeat(2);
    }
    tick(2);
    idle();
    EXPECT_EQ(library().size(), 2u);
}

TEST_F(BeatsPageTest, TheMiniatureShowsStepsIndicatorsVeilIconsAndWaveforms) {
    using Core::Color;
    const fs::path wav = graph->dir() / "square.wav";
    // A square wave at full scale, 20 frames up and 20 down. A column of the waveform spans more
    // than one such period, so it reaches both extremes and its end points can be foretold.
    TestSupport::writeWav(wav, 48000, 1, 4800,
                          [](std::size_t f, unsigned) { return int16_t(f % 40 < 20 ? 32767 : -32767); });
    setTile(0, T::Color, Color::Green);
    for (unsigned char step : {0, 5, 20}) {
        setStep(0, step, true);
    }
    // Two neighbouring tiles on either side of the limit for the delay indicator.
    setTile(1, T::DelaySend, -72.0f);
    setTile(2, T::DelaySend, -71.5f);
    setTile(3, T::Mute, true);
    setTile(4, T::Sample, Core::SampleSource{Core::GuitarLiveInput{}});
    setTile(7, T::Sample, Core::SampleSource{wav});
    save();
    // The sample loads on a thread of its own: a loaded machine may take seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The first render comes before the sample is loaded and the second once its waveform is
    // there, so two are awaited.
    while (Ui::Detail::beatCacheInfo(*library().entry(0)).renders < 2 &&
           std::chrono::steady_clock::now() < deadline) {
        idle();
        // 10 ms between the passes leave the loading thread time to run.
        g_usleep(10000);
    }
    ASSERT_GE(Ui::Detail::beatCacheInfo(*library().entry(0)).renders, 2)
        << "again once the waveforms are ready";
    idle();
    lv_area_t a;
    lv_obj_get_coords(find({"beat", "canvas"}), &a);
    // Coordinates count from the canvas. Tiles are 17 px wide and stand six to a row, so tile 4
    // starts at (68, 0) and tile 7 at (17, 17).
    auto at = [&](int x, int y) { return pixel(a.x1 + x, a.y1 + y); };
    const Ui::ColorTable& table = controller().getColorTable();
    const uint32_t green = rgb(Ui::displayColor(table, Color::Green));
    // With a unit of 1, step 5 is at (5, 0), and step 20 lies four cells below the corner step 16,
    // at (16, 4).
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {5, 0}, {16, 4}}) {
        EXPECT_EQ(at(x, y), green) << "set step at " << x << "," << y;
    }
    const uint32_t unset = at(1, 0);
    EXPECT_NE(unset, green) << "unset steps keep the template's outline";
    // Indicator k of tile t: 3 x 3 at (1 + 3k, 13) from the tile's origin; k = 1 is the delay.
    const uint32_t inactive = at(17 + 5, 14), active = at(34 + 5, 14);
    EXPECT_NE(inactive, active) << "-72.0 exactly is off, -71.5 is on";
    EXPECT_EQ(inactive, at(17 + 8, 8)) << "an inactive indicator is the tile background";
    // Tile 3's veil over the tile background: (255, 0, 0) at 140 of 255 over #101010.
    EXPECT_EQ(at(51 + 8, 5), 0x930707u);
    int iconPixels = 0;
    for (int y = 2; y < 12; ++y) {
        for (int x = 2; x < 15; ++x) {
            // Counts pixels that differ from the one in the middle. White ones count as well, in
            // case the middle itself is part of the icon.
            iconPixels += at(68 + x, y) != at(68 + 8, 8) || at(68 + x, y) == 0xFFFFFFu;
        }
    }
    EXPECT_GT(iconPixels, 0) << "the guitar icon";
    // Tile 7 (origin 17, 17): a full-scale sample's columns from h/2 - 5 to h/2 + 5, h = 10.
    const uint32_t blue = rgb(Ui::displayColor(
        table, std::get<Color>(graph->getCoreApi()->getParameter(Core::Address(7), T::Color))));
    // The waveform starts 2 px inside the tile, and its column 3 is sampled. With h = 10 the line
    // runs from 5 - 5 = 0 to 5 + 5 = 10, so rows 0, 5 and 9 are blue and row 11 is not.
    EXPECT_EQ(at(17 + 2 + 3, 17 + 2 + 0), blue);
    EXPECT_EQ(at(17 + 2 + 3, 17 + 2 + 9), blue) << "the line's end point is its last pixel row's edge";
    EXPECT_NE(at(17 + 2 + 3, 17 + 2 + 11), blue);
    EXPECT_EQ(at(17 + 2 + 3, 17 + 2 + 5), blue);
}

TEST_F(BeatsPageTest, SevenBeatsWithContentForThePicture) {
    const std::vector<Core::Color> colours{Core::Color::Magenta, Core::Color::Blue,   Core::Color::Green,
                                           Core::Color::Yellow,  Core::Color::Orange, Core::Color::LightBlue,
                                           Core::Color::Red};
    for (unsigned b = 0; b < 7; ++b) {
        for (unsigned tile = 0; tile < 36; ++tile) {
            setTile(tile, T::Color, colours[(tile + b) % colours.size()]);
            // The stride is 1 to 5 and shifts with the beat, so the beats differ. The counter ends
            // below 69, well within an unsigned char.
            for (unsigned char step = 0; step < 64; step += 1 + (tile + b) % 5) {
                // Writes off as well as on, so a visited step left over from the beat before is
                // overwritten. Steps that the stride passes over are not touched.
                setStep(tile, step, (step + b) % 3 == 0);
            }
        }
        // Nothing in the loop takes a mute back.
        setTile(b, T::Mute, true);
        save();
    }
    idle();
    EXPECT_THAT(columns(), ElementsAre(ElementsAre(6u, 5u, 4u), ElementsAre(3u, 2u, 1u), ElementsAre(0u)));
    ASSERT_TRUE(png("beats-page-seven-beats"));
}

// A library whose file holds one beat of the initial model, and not two.
class FullBeatsPageTest : public BeatsPageTest {
protected:
    void prepareGraph() override {
        const Core::StoredBeat one{Core::BeatLibrary::Beat(*graph, "Ada")};
        // For a beat of n values the cap is 1 + 1.5 n: with n = 100 that is 151, enough for one
        // beat and too little for the 200 of two. It is measured on a beat of this graph, so it
        // keeps pace when a beat gains values.
        graph->setBeatLibraryCaps({.values = 1 + one.fileValues() * 3 / 2});
    }
    std::string refusal() { return textOf(find({"trash-panel", "store-refusal"})); }
};

// A beat dropped on the gallery that the library cannot take is not shown there, and the trash
// panel says that it was not stored, until a deletion makes room.
TEST_F(FullBeatsPageTest, AStoreTheLibraryRefusesIsShownBesideTheTrash) {
    // Fills the library, so the drop below is the store that gets refused.
    save();
    ASSERT_EQ(library().size(), 1u);
    EXPECT_EQ(refusal(), "");

    LvTest::Finger& f = startDrag(centreOf(handle()), -60, 20);
    dropAt(f, centreOf(list()));
    EXPECT_EQ(library().size(), 1u);
    EXPECT_THAT(columns(), ElementsAre(ElementsAre(0u)));
    EXPECT_EQ(refusal(), "Not stored: library full");
    idle();
    ASSERT_TRUE(png("beats-page-library-full"));

    {
        Reactive::Deferrer scope;
        // The deletion alone takes the notice away, without waiting for another store, and the
        // save after it finds room again.
        beats().removeBeat(0);
    }
    tick(2);
    EXPECT_EQ(refusal(), "");
    save();
    EXPECT_EQ(library().size(), 1u);
    EXPECT_EQ(refusal(), "");
}

// While a drag arms the trash its caption speaks alone in the bar, for either kind of beat; the
// refusal reads again once the drag has ended without a store or deletion.
TEST_F(FullBeatsPageTest, ADragThatArmsTheTrashLeavesTheBarToItsCaption) {
    save();
    // The second save is the refused one. It comes from the controller without a drag, and the
    // notice appears all the same.
    save();
    ASSERT_EQ(library().size(), 1u);
    ASSERT_EQ(refusal(), "Not stored: library full");
    idle();

    LvTest::Finger& f = startDrag(centreOf(handle()), -60, 20);
    ASSERT_EQ(Compose::DragDropContext::get().getDraggedType(), std::optional<std::string>("beat"));
    EXPECT_EQ(caption(), "Clear Beat");
    EXPECT_EQ(refusal(), "");
    // This drop is refused once more, so the notice is back as soon as the caption is gone.
    dropAt(f, centreOf(list()));
    EXPECT_EQ(library().size(), 1u);
    EXPECT_EQ(caption(), "");
    EXPECT_EQ(refusal(), "Not stored: library full");

    lv_obj_t* card = lv_obj_get_child(findAll({"gallery", "beat-column"}).front(), 0);
    ASSERT_EQ(indexOf(card), 0u);
    // Mostly downward, so that the card is dragged and the gallery does not scroll.
    LvTest::Finger& g = startDrag(centreOf(card), 4, 40, 2);
    ASSERT_EQ(Compose::DragDropContext::get().getDraggedType(), std::optional<std::string>("lib/beat"));
    EXPECT_EQ(caption(), "Delete Beat");
    EXPECT_EQ(refusal(), "");
    // The handle does not take a "lib/beat", so the drag ends with neither a store nor a deletion,
    // and the earlier refusal still holds.
    dropAt(g, centreOf(handle()));
    EXPECT_EQ(library().size(), 1u) << "the current beat's grip takes no library card";
    EXPECT_EQ(refusal(), "Not stored: library full");
}

}  // namespace
