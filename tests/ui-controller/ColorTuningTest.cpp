/*
 * Exercises the editing of colours on a working copy that sits between the user and the colour
 * table. begin() opens the copy, set() and inc() change it, store() passes it to the table, and
 * the file is written only when the settings overlay goes from open to closed. Buttons chosen with
 * toggle() show the copy as a preview until end(). The fixture shares one table and one
 * settingsOpen variable with the controller, so the tests drive saving by flipping that variable.
 */
#include "reactive/Reactive.h"
#include "support/TempDir.h"
#include "ui/controller/ColorAdjustmentController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {
namespace fs = std::filesystem;
using Ui::Color;
using Ui::Rgb;
using Target = Ui::ColorAdjustmentController::Target;
using Channel = Ui::ColorAdjustmentController::Channel;

// The controller is given the table and settingsOpen, so the member order matters: destruction
// runs backwards and removes tuning first, then the table, the variable and the folder.
class ColorTuning : public ::testing::Test {
protected:
    ColorTuning() {
        // Has to be written before the table is constructed, which throws without it. All of these
        // channels are easy to tell apart in LED values, as red's LED is (3, 2, 1).
        std::ofstream(dir / "colors.json") << R"({".root": {"@white": "#fafafa", "@led-white": "#f0f1f2",
                                                             "@red": "#fa0000", "@led-red": "#030201"}})";
        table = std::make_unique<Ui::ColorTable>(dir / "colors.json", dir / "debug");
        tuning = std::make_unique<Ui::ColorAdjustmentController>(*table, settingsOpen);
    }

    fs::path overrideFile() const { return dir / "debug" / "colors.json"; }

    TestSupport::TempDir dir;
    Reactive::Var<bool> settingsOpen{false};
    std::unique_ptr<Ui::ColorTable> table;
    std::unique_ptr<Ui::ColorAdjustmentController> tuning;
};

// begin() starts on white, and selectColor() reloads both halves of the copy from the table.
TEST_F(ColorTuning, TheWorkingCopyStartsFromTheTableAndStaysInRange) {
    tuning->begin();
    EXPECT_EQ(tuning->getSelectedColor(), Color::White);
    EXPECT_EQ(tuning->get(Target::Led), (Rgb{0xf0, 0xf1, 0xf2}));
    tuning->selectColor(Color::Red);
    EXPECT_EQ(tuning->get(Target::Display, Channel::Red), 0xfa);
    EXPECT_EQ(tuning->get(Target::Led, Channel::Blue), 1);

    struct Case {
        Target target;
        Channel channel;
        unsigned char start;
        int increment;
        unsigned char result;
    };
    // Red is still selected, and each row sets a start value before adding. 250 + 10 gives 255,
    // where a wrapping byte would give 4, and 3 - 5 gives 0. The increments of 2^30 check that the
    // limit also holds far outside a byte.
    const Case cases[] = {
        {Target::Led, Channel::Red, 250, 10, 255},        {Target::Led, Channel::Green, 3, -5, 0},
        {Target::Display, Channel::Blue, 7, 1, 8},        {Target::Display, Channel::Red, 0, 1 << 30, 255},
        {Target::Led, Channel::Blue, 255, -(1 << 30), 0},
    };
    for (const auto& c : cases) {
        tuning->set(c.target, c.channel, c.start);
        tuning->inc(c.target, c.channel, c.increment);
        EXPECT_EQ(tuning->get(c.target, c.channel), c.result) << int(c.start) << " + " << c.increment;
    }
    EXPECT_EQ(table->peek(Color::Red).led, (Rgb{3, 2, 1})) << "only a store reaches the table";

    // Another colour drops the edits.
    tuning->selectColor(Color::White);
    // Going away and back fetches red again from the table, so unsaved edits are lost.
    tuning->selectColor(Color::Red);
    EXPECT_EQ(tuning->get(Target::Led), (Rgb{3, 2, 1}));
}

// One reader asks about button 64, which is never chosen, and one about button 80, which is. Only
// the second may rerun as tuning starts and the copy changes.
TEST_F(ColorTuning, PreviewDependsOnlyOnWhatItAsked) {
    int runs64 = 0, runs80 = 0;
    std::optional<Rgb> shown64, shown80;
    Reactive::Computations readers;
    readers.add([&] {
        shown64 = tuning->preview(Ui::button(64));
        ++runs64;
    });
    readers.add([&] {
        shown80 = tuning->preview(Ui::button(80));
        ++runs80;
    });
    tuning->toggle(Ui::button(80));
    EXPECT_EQ(runs80, 2);
    EXPECT_FALSE(shown80) << "not tuning yet";
    tuning->begin();
    EXPECT_EQ(shown80, (Rgb{0xf0, 0xf1, 0xf2}));
    EXPECT_TRUE(tuning->preview());
    // 0xf0 - 16 is 0xe0, and the preview follows the LED half at once.
    tuning->inc(Target::Led, Channel::Red, -16);
    EXPECT_EQ(shown80, (Rgb{0xe0, 0xf1, 0xf2}));
    tuning->inc(Target::Display, Channel::Red, -16);
    EXPECT_EQ(runs64, 1) << "64 is not in the preview set";
    EXPECT_FALSE(shown64);

    const int before = runs80;
    // Setting a channel to the value it already has wakes nobody.
    tuning->set(Target::Led, Channel::Green, 0xf1);  // already so
    EXPECT_EQ(runs80, before);

    tuning->end();
    EXPECT_FALSE(shown80);
    // end() also clears the chosen buttons, not just the preview colour.
    EXPECT_FALSE(tuning->isSelected(Ui::button(80)));
    EXPECT_FALSE(tuning->preview());

    // A toggle always notifies, also when it goes back.
    int selectedRuns = 0;
    readers.add([&] {
        tuning->isSelected(Ui::button(87));
        ++selectedRuns;
    });
    tuning->toggle(Ui::button(87));
    tuning->toggle(Ui::button(87));
    // One run when added plus one for each toggle, even though the final state equals the first.
    EXPECT_EQ(selectedRuns, 3);
    EXPECT_FALSE(tuning->isSelected(Ui::button(87)));
    EXPECT_THROW(tuning->toggle(Ui::button(88)), std::out_of_range);
}

// Follows a pending write through several openings and closings. Any number of stores while the
// overlay is open leads to one write at closing, and a closing without a store writes nothing.
TEST_F(ColorTuning, StoresAreWrittenOnceWhenTheSettingsClose) {
    tuning->saveStored();
    EXPECT_FALSE(fs::exists(overrideFile())) << "nothing stored";
    settingsOpen.set(true);
    settingsOpen.set(false);
    EXPECT_FALSE(fs::exists(overrideFile())) << "opened and closed without a store";

    settingsOpen.set(true);
    tuning->begin();
    tuning->selectColor(Color::Red);
    tuning->set(Target::Led, Channel::Red, 0x80);
    tuning->store();
    EXPECT_EQ(table->peek(Color::Red).led, (Rgb{0x80, 2, 1})) << "the table has it at once";
    tuning->set(Target::Display, Channel::Green, 0x11);
    tuning->store();
    EXPECT_FALSE(fs::exists(overrideFile())) << "not while the overlay is open";
    settingsOpen.set(false);
    ASSERT_TRUE(fs::exists(overrideFile()));
    Ui::ColorTable reloaded(dir / "colors.json", dir / "debug");
    // Both stores are in the file: green of the display half from the second and red of the LED
    // half from the first.
    EXPECT_EQ(reloaded.peek(Color::Red), (Ui::ColorValues{Rgb{0xfa, 0x11, 0}, Rgb{0x80, 2, 1}}));

    fs::remove(overrideFile());
    // Deleting the file first makes a repeated write visible. The closing that wrote it has also
    // cleared the pending state.
    settingsOpen.set(true);
    settingsOpen.set(false);
    EXPECT_FALSE(fs::exists(overrideFile())) << "written once";

    // A store while closed waits for the next closing.
    tuning->store();
    EXPECT_FALSE(fs::exists(overrideFile()));
    // No edit was made since the last store, but calling store() again is enough to make this
    // closing write.
    settingsOpen.set(true);
    settingsOpen.set(false);
    EXPECT_TRUE(fs::exists(overrideFile()));
}
}  // namespace
