// The control table row by row, the front-panel variants and the lookups.
#include "support/allocation/AllocationCounter.h"
#include "ui/controller/ControlTable.h"
#include "ui/controller/HardwareDetection.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {
using namespace Ui;
using G = Core::GlobalParameterId;
using T = Core::TileParameterId;
using S = Core::StepParameterId;
using Set = Core::SettingParameterId;
using C = Color;

// One value for each alternative of Entry, assigned in rowOf(): PK is ParamKnob, PT ParamToggle,
// IB InvokeButton, IC InvokeKnobClick, and IR the remaining alternative, the one with
// alsoWhilePressed.
enum Kind { PK, PT, IB, IC, IR };
constexpr ButtonEvent P = ButtonEvent::Press;
constexpr ButtonEvent R = ButtonEvent::Release;

// A flat, comparable picture of any Entry, so that whole pages can be written as literal lists.
// Fields that an alternative lacks keep their defaults. The literals below are positional, so
// changing the member order changes the meaning of every row.
struct Row {
    Kind kind;
    unsigned control;
    ButtonEvent event;
    Color color;
    // Views the characters of the entry's title without copying them, so a row must not outlive
    // the text it came from.
    std::string_view title{};
    std::optional<ParameterId> parameter{};
    bool info = false;  // info or value-text function
    std::uint8_t constraints = 0;
    bool alsoWhilePressed = false;
    bool inPixels = false;

    // Compares every field including the parameter. Callbacks appear only as present or absent
    // through info, so which function an entry calls is not covered by a row comparison.
    bool operator==(const Row&) const = default;
};

// Used by GoogleTest to print rows when a comparison fails. The parameter is not printed, so two
// rows that look the same in a failure message differ in their parameter.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{kind " << row.kind << ", control " << row.control << ", event "
               << static_cast<int>(row.event) << ", colour " << static_cast<int>(row.color) << ", title \""
               << row.title << "\", info " << row.info << ", constraints " << int(row.constraints)
               << ", also pressed " << row.alsoWhilePressed << ", pixels " << row.inPixels << "}";
}

// Picks the branch by the entry's type at compile time. Only InvokeButton supplies an event of its
// own; the others are given Press so that the literals have one fixed value to match. The last
// branch takes every type not named before it, so a new alternative would need the same members to
// compile.
Row rowOf(const Entry& entry) {
    return std::visit(
        [](const auto& e) -> Row {
            using E = std::decay_t<decltype(e)>;
            // The info field doubles as the flag for a value-text function here, and inPixels is
            // filled by this branch alone.
            if constexpr (std::is_same_v<E, ParamKnob>)
                return {PK,          unsigned(e.knob),       P, e.color, e.title,
                        e.parameter, e.valueText != nullptr, 0, false,   e.inPixels};
            else if constexpr (std::is_same_v<E, ParamToggle>)
                return {PT, unsigned(e.button), P, e.color, {}, e.parameter};
            else if constexpr (std::is_same_v<E, InvokeButton>)
                return {IB, unsigned(e.button), e.event,      e.color, e.title,
                        {}, e.info != nullptr,  e.constraints};
            else if constexpr (std::is_same_v<E, InvokeKnobClick>)
                return {IC, unsigned(e.knob), P, e.color, e.title};
            else
                return {IR,
                        unsigned(e.knob),
                        P,
                        e.color,
                        e.title,
                        e.parameter,
                        e.info != nullptr,
                        e.constraints,
                        e.alsoWhilePressed};
        },
        entry);
}

// Keeps the order of the page, and the vector comparison in the tests therefore checks order as
// well as content. Only valid entries are visited, not unused room at the end of the page.
std::vector<Row> rowsOf(const PageDef& def) {
    std::vector<Row> rows;
    for (const Entry& entry : def.validEntries())
        rows.push_back(rowOf(entry));
    return rows;
}

// Searches all toolboxes, since a page may sit in any of them. The result refers into the table
// passed in, which has to live as long as the reference is used. A page that is not found throws,
// so a test stops instead of comparing against nothing.
const PageDef& pageIn(const ControlTable& table, Page page) {
    for (const ToolboxDef& box : table)
        for (const PageDef& def : box.validPages())
            if (def.page == page)
                return def;
    throw std::logic_error("no such page");
}

// The Global page as built for an instrument with front-panel pots. It is kept apart from the
// other pages because the front-panel test extends it by two rows. Knob 4 appears twice, once for
// the click and once for the turn, and buttons 85 and 87 appear once for press and once for
// release.
const std::vector<Row> c_globalRows{
    {PK, 6, P, C::Green, {}, G::Volume},
    {PK, 2, P, C::Blue, "BPM coarse", G::Tempo},
    {IC, 4, P, C::Blue, "BPM fine"},
    {IR, 4, P, C::Blue, "BPM fine", {}, true, c_needsInternalClock, true},
    {IB, 87, P, C::Blue, "+", {}, true},
    {IB, 87, R, C::Blue, "+", {}, true},
    {IB, 86, P, C::Blue, "Tap"},
    {IB, 85, P, C::Blue, "-", {}, true},
    {IB, 85, R, C::Blue, "-", {}, true},
};

// What one page has to look like: the title is compared exactly and the rows in sequence.
struct PageCase {
    Page page;
    std::string_view title;
    std::vector<Row> rows;
};

// Rows follow the order of the entries in the table, which is not the order of knob numbers:
// Reverb runs 0, 1, 5, 6, 3. The order of the pages in this list is free, because each is looked
// up by its Page value. In a row such as the Envelope ones ending in "true, 0, false, true", the
// four values are info, constraints, alsoWhilePressed and inPixels. Beats is listed with no rows,
// so an entry added there fails the test.
const std::vector<PageCase> c_pages{
    {Page::Global, "Global", c_globalRows},
    {Page::Beats, "Beats", {}},
    {Page::Reverb,
     "Reverb",
     {
         {PK, 0, P, C::Magenta, {}, G::ReverbPreDelay},
         {PK, 1, P, C::Yellow, {}, G::ReverbColor},
         {PK, 5, P, C::Yellow, {}, G::ReverbChorus},
         {PK, 6, P, C::Green, {}, G::ReverbReturn},
         {PK, 3, P, C::LightBlue, {}, G::ReverbRoomSize},
         {PT, 87, P, C::Green, {}, G::ReverbOnOff},
     }},
    {Page::Delay,
     "Delay",
     {
         {PK, 0, P, C::Red, {}, G::DelayCrossFeedback},
         {PK, 1, P, C::LightGreen, {}, G::DelayFeedback},
         {PK, 2, P, C::LightGreen, {}, G::DelayHiCut},
         {PK, 3, P, C::Green, {}, G::DelayStereo},
         {PK, 5, P, C::Blue, {}, G::DelayNoteLength},
         {PK, 4, P, C::Blue, {}, G::DelayTimeMultiplier},
         {PK, 6, P, C::Green, {}, G::DelayReturn},
         {PT, 87, P, C::Green, {}, G::DelayOnOff},
     }},
    {Page::Channel,
     "Channel",
     {
         {PK, 0, P, C::Magenta, {}, T::DelaySend},
         {PK, 1, P, C::Yellow, {}, T::ReverbSend},
         {PK, 2, P, C::LightBlue, {}, T::Balance},
         {PK, 3, P, C::Green, {}, T::Volume},
         {PK, 4, P, C::Blue, {}, T::Speed},
         {PK, 5, P, C::Blue, {}, T::Detune},
         {IC, 6, P, C::White, "Load\nSample"},
         {IR, 6, P, C::White, "Load\nSample", {}, true, 0, true},
         {PT, 80, P, C::Red, {}, T::Mute},
         {PT, 81, P, C::Green, {}, T::Prelisten},
         {IB, 82, P, C::White, "Load"},
         {IB, 83, P, C::Orange, "\uF0D8"},
         {PT, 84, P, C::Blue, {}, T::Reverse},
         {IB, 85, P, C::Orange, "\uF0D9"},
         {IB, 86, P, C::Orange, "\uF0D7"},
         {IB, 87, P, C::Orange, "\uF0DA"},
     }},
    {Page::Envelope,
     "Envelope",
     {
         {IR, 0, P, C::Blue, "Move\nEnvelope", {}, false, 0, true},
         {PK, 1, P, C::Orange, {}, T::EnvelopeFadedInPos, true, 0, false, true},
         {PK, 5, P, C::Orange, {}, T::EnvelopeFadeOutPos, true, 0, false, true},
         {PK, 6, P, C::Blue, {}, T::Speed},
         {PK, 3, P, C::Red, {}, T::HitPoint, true, 0, false, true},
         {PK, 2, P, C::LightBlue, {}, T::EnvelopeFadeInPos, true, 0, false, true},
         {PK, 4, P, C::LightBlue, {}, T::EnvelopeFadedOutPos, true, 0, false, true},
         {PT, 82, P, C::Blue, {}, T::Reverse},
     }},
    {Page::Pattern,
     "Pattern",
     {
         {IR, 0, P, C::Magenta, "Pattern\nGlobal", {}, true},
         {IR, 1, P, C::Orange, "Bar 2", {}, true},
         {IR, 3, P, C::Orange, "Bar 3", {}, true},
         {IR, 2, P, C::Orange, "Bar 4", {}, true},
         {IR, 4, P, C::Magenta, "Rotation", {}, true},
         {IR, 5, P, C::Blue, "Shuffle", {}, true, 0, true},
         {IR, 6, P, C::Green, "Pattern\nLength", {}, true},
         {IB, 80, P, C::Green, "Tap\nRecording"},
         {IB, 85, P, C::Magenta, "Random"},
         {IB, 86, P, C::White, "Set All"},
         {IB, 87, P, C::Orange, "Clear All"},
     }},
    {Page::Steps,
     "Steps",
     {
         {PK, 0, P, C::Magenta, {}, S::DelaySend},
         {PK, 1, P, C::Yellow, {}, S::ReverbSend},
         {PK, 5, P, C::Orange, {}, S::NoteLength},
         {PK, 6, P, C::Red, {}, S::NumHits},
         {PK, 3, P, C::Green, {}, S::Velocity},
         {PK, 2, P, C::LightBlue, {}, S::Balance},
         {PK, 4, P, C::Blue, {}, S::Pitch},
         {IB, 80, P, C::Blue, "\uF060"},
         {IB, 81, P, C::Blue, "\uF061"},
         {IB, 82, P, C::Orange, "Invert"},
         {IB, 83, P, C::Orange, "All"},
         {IB, 84, P, C::Orange, "None"},
         {IB, 85, P, C::LightGreen, "4", {}, true},
         {IB, 86, P, C::LightGreen, "8", {}, true},
         {IB, 87, P, C::LightGreen, "16", {}, true},
     }},
    {Page::Distortion,
     "Distortion",
     {
         {PK, 0, P, C::Green, {}, T::Drive},
         {PK, 1, P, C::Orange, {}, T::ShaperFold},
         {PK, 5, P, C::LightBlue, {}, T::BitReductionOffset},
         {PK, 6, P, C::Green, {}, T::Attenuate},
         {PK, 3, P, C::LightBlue, {}, T::Downsample},
         {PK, 2, P, C::Orange, {}, T::ShaperAsym},
         {PK, 4, P, C::LightBlue, {}, T::BitReduction},
         {PT, 80, P, C::Green, {}, T::DistortionOnOff},
     }},
    {Page::Filter,
     "Filter",
     {
         {PK, 0, P, C::LightBlue, {}, T::FilterHighpassCutoff},
         {PK, 1, P, C::LightBlue, {}, T::FilterHighpassResonance},
         {PK, 5, P, C::Yellow, {}, T::FilterLowpassResonance},
         {PK, 6, P, C::Yellow, {}, T::FilterLowpassCutoff},
         {PK, 3, P, C::Magenta, {}, T::FilterPeakGain},
         {PK, 2, P, C::Magenta, {}, T::FilterPeakBandwidth},
         {PK, 4, P, C::Magenta, {}, T::FilterPeakFrequency},
         {PT, 80, P, C::Green, {}, T::FilterOnOff},
     }},
    {Page::Davuvuva,
     "Davuvuva",
     {
         {PK, 0, P, C::Green, {}, G::DelayReturn},
         {PK, 1, P, C::Magenta, {}, G::DelayFeedback},
         {PK, 5, P, C::Yellow, {}, G::ReverbRoomSize},
         {PK, 6, P, C::Green, {}, G::ReverbReturn},
         {PK, 3, P, C::LightBlue, {}, G::DelayTimeMultiplier},
         {PK, 2, P, C::Magenta, {}, G::DelayHiCut},
         {PK, 4, P, C::Yellow, {}, G::ReverbColor},
         {IB, 80, P, C::White, "Save", {}, true},
         {IB, 80, R, C::White, "Save", {}, true},
         {IB, 81, P, C::Green, "Unmute\nAll"},
         {IB, 82, P, C::Orange, "1", {}, true},
         {IB, 83, P, C::Orange, "2", {}, true},
         {IB, 84, P, C::Orange, "3", {}, true},
         {IB, 85, P, C::Magenta, "Save", {}, true},
         {IB, 86, P, C::White, "Enable", {}, true},
         {IB, 86, R, C::White, "Enable", {}, true},
         {IB, 87, P, C::Magenta, "Load", {}, true},
     }},
    {Page::Recorder,
     "Recorder",
     {
         {IB, 80, P, C::White, "Autoload", {}, true},
         {IB, 81, P, C::White, "Load", {}, true},
         {IB, 83, P, C::Red, "on 1", {}, true},
         {IB, 84, P, C::Red, "Now", {}, true},
         {IB, 85, P, C::Green, "Play", {}, true},
         {IB, 86, P, C::Red, "Toggle", {}, true},
         {IB, 87, P, C::Red, "Hold", {}, true},
         {IB, 87, R, C::Red, "Hold", {}, true},
     }},
};

// Reduces each toolbox to its button, colour and page list, and leaves the entries of the pages to
// the next test.
TEST(ControlTable, ToolboxesNavigationButtonsAndColours) {
    struct Box {
        unsigned button;
        Color color;
        std::vector<Page> pages;
        bool operator==(const Box&) const = default;
    };
    // The sequence is part of the check: the toolbox of button 70 comes before that of button 69.
    const std::vector<Box> expected{
        {64, C::White, {Page::Global, Page::Beats}},
        {65, C::Yellow, {Page::Reverb, Page::Delay}},
        {66, C::Orange, {Page::Channel, Page::Envelope}},
        {67, C::Green, {Page::Pattern}},
        {68, C::LightBlue, {Page::Steps}},
        {70, C::Blue, {Page::Distortion, Page::Filter}},
        {69, C::Magenta, {Page::Davuvuva}},
        {71, C::Red, {Page::Recorder}},
    };
    std::vector<Box> actual;
    for (const ToolboxDef& box : allToolboxes()) {
        // The navigation button is optional, so this stops the test before the dereference below
        // when a toolbox has none.
        ASSERT_TRUE(box.navigationButton);
        Box b{unsigned(*box.navigationButton), box.color, {}};
        for (const PageDef& p : box.validPages())
            b.pages.push_back(p.page);
        actual.push_back(b);
    }
    // Compares all boxes in a single step through the operator of the local struct. A failure
    // reports only that the lists differ, not which box is wrong.
    EXPECT_TRUE(actual == expected);
}

TEST(ControlTable, EveryPageHoldsItsEntriesInOrder) {
    // Fixed to the variant with pots, so that the expected rows are the same on every machine.
    const ControlTable table = buildControlTable(true);
    // Built with the answer of the machine the test runs on, to compare with what pageDef()
    // returns there.
    const ControlTable running = buildControlTable(hasFrontPanelPotis());
    for (const PageCase& c : c_pages) {
        SCOPED_TRACE(std::string(c.title));
        const PageDef& def = pageIn(table, c.page);
        EXPECT_EQ(def.title, c.title);
        EXPECT_EQ(rowsOf(def), c.rows);
        // The running instrument's table is the builder's for this machine's answer.
        ASSERT_NE(pageDef(c.page), nullptr);
        EXPECT_EQ(pageDef(c.page)->title, c.title);
        // Compared with the built table instead of c.rows, because the Global page has two more
        // rows on a machine without pots.
        EXPECT_EQ(rowsOf(*pageDef(c.page)), rowsOf(pageIn(running, c.page)));
    }
}

// Builds both variants side by side. Without pots the two prelisten settings need knobs of their
// own, and Global is the only page that may differ.
TEST(ControlTable, FrontPanelKnobsAreAddedOnlyWithoutPots) {
    const ControlTable withPots = buildControlTable(true);
    const ControlTable withoutPots = buildControlTable(false);
    // The nine entries are those of c_globalRows; the variant without pots reaches eleven.
    EXPECT_EQ(pageIn(withPots, Page::Global).count, 9);
    std::vector<Row> expected = c_globalRows;
    // Both rows are expected at the very end, after the existing entries. Knobs 0 and 1 are free
    // on this page, as c_globalRows uses only 2, 4 and 6.
    expected.push_back({PK, 0, P, C::LightGreen, {}, Set::PrelistenMix});
    expected.push_back({PK, 1, P, C::LightGreen, {}, Set::PrelistenVolume});
    EXPECT_EQ(rowsOf(pageIn(withoutPots, Page::Global)), expected);
    // Nothing else changes.
    for (const PageCase& c : c_pages) {
        // Global was compared above against the longer list, so its rows in c_pages do not apply
        // to this variant.
        if (c.page != Page::Global) {
            EXPECT_EQ(rowsOf(pageIn(withoutPots, c.page)), c.rows);
        }
    }
    EXPECT_EQ(c_frontPanelControls[0].label, "\uF025  Mix");
    EXPECT_EQ(c_frontPanelControls[1].label, "\uF025  Vol");
}

// Tries both sides of the limit. A page takes 20 entries: 18 plus the two controls just fits,
// while 19 plus two would need 21 and is refused.
TEST(ControlTable, AFullGlobalPageHasNoRoomForTheFrontPanel) {
    for (const int count : {18, 19}) {
        ControlTable table = buildControlTable(true);
        // Relies on Global being the first page of the first toolbox, as the toolbox test
        // requires. It is a reference, so the changes below reach the table that is passed on.
        PageDef& global = table[0].pages[0];
        // Fills the page from 9 entries up to the wanted count. What the filler contains is
        // irrelevant, and the index and the count advance together, so each added entry counts as
        // valid.
        while (global.count < count)
            global.entries[global.count++] =
                ParamKnob{.parameter = G::Volume, .color = C::Green, .knob = knob(6)};
        if (count == 18) {
            addFrontPanelControls(table);
            EXPECT_EQ(global.count, 20);
        } else {
            // Caught by hand to compare the message and to go on afterwards with the check of the
            // count.
            try {
                addFrontPanelControls(table);
                ADD_FAILURE() << "no throw";
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "the global page has no room left for the front panel controls");
            }
            // The count is still 19 after the exception, so the room for both controls is checked
            // before the first is added and no half-finished pair remains.
            EXPECT_EQ(global.count, 19);
        }
    }
}

// Unknown titles give an empty optional. The refused ones differ in case, by a trailing space, by
// being empty or by being just a prefix, so no trimming, case folding or partial match is allowed.
TEST(ControlTable, PageByTitleMatchesExactly) {
    EXPECT_EQ(pageByTitle("Davuvuva"), Page::Davuvuva);
    EXPECT_EQ(pageByTitle("Steps"), Page::Steps);
    for (const std::string_view title : {"davuvuva", "Davuvuva ", "", "Davu"})
        EXPECT_EQ(pageByTitle(title), std::nullopt) << '"' << title << '"';
}

// Counts allocations over all three lookups, hits and misses alike, once the shared table exists.
TEST(ControlTable, LookupsAllocateNothing) {
    allToolboxes();  // built before counting
    TestSupport::AllocationCounter counter;
    // Adds up the results, so that every call is used and its answer is checked along with the
    // allocation count.
    std::size_t found = 0;
    // A null result adds 0 and a page adds 1, so all pages together give 12.
    for (int p = 0; p < c_numPages; ++p)
        found += pageDef(static_cast<Page>(p)) != nullptr;
    found += pageByTitle("Recorder").has_value();
    // A miss must not allocate either, and it adds nothing to the sum.
    found += pageByTitle("nothing").has_value();
    found += allToolboxes().size();
    EXPECT_EQ(counter.count(), 0u);
    // 12 pages, 1 title found and 8 toolboxes make 21.
    EXPECT_EQ(found, 12u + 1u + 8u);
}
}  // namespace
