/*
 * Exercises the colour settings page by touch: picking a colour name, tuning its display and LED
 * values with step buttons and sliders, previewing the LED colour on a picture of the board, and
 * storing it. The tests open the overlay on this page, tap or drag, and compare what the page
 * shows with the colour adjustment controller and the colour table. Tuning lasts while the page is
 * open; a stored colour enters the table at once, but its file is written only when the overlay
 * closes.
 */
#include "SettingsScreen.h"

#include "core/Api.h"
#include "ui/controller/ColorAdjustmentController.h"
#include "ui/controller/Controller.h"

#include <gmock/gmock.h>

#include <reactive/Computations.h>

using testing::ElementsAre;
using TestSupport::textsBelow;

namespace SettingsTest {

namespace {

using Target = Ui::ColorAdjustmentController::Target;
using Channel = Ui::ColorAdjustmentController::Channel;

// LVGL's 32-bit colour has an opaque alpha byte on top; the mask drops it so that the result
// compares with hex().
uint32_t background(lv_obj_t* object) {
    return lv_color_to_u32(lv_obj_get_style_bg_color(object, LV_PART_MAIN)) & 0xFFFFFFu;
}

// A control that isn't selected keeps a transparent background, so its colour alone says nothing;
// tests on the board picture check both.
lv_opa_t opacity(lv_obj_t* object) {
    return lv_obj_get_style_bg_opa(object, LV_PART_MAIN);
}

uint32_t hex(const Ui::Rgb& rgb) {
    return uint32_t(rgb.red) << 16 | uint32_t(rgb.green) << 8 | rgb.blue;
}

class ColorsPage : public SettingsScreen {
protected:
    // The colours page is the second tab; opening the overlay alone doesn't start tuning.
    void openColors() {
        open();
        tap(findAll({"settings-overlay", "tab"})[1]);
    }
    Ui::ColorAdjustmentController& tuning() { return controller().getColorAdjustmentController(); }
    // The slider row of a column (0 DISPLAY, 1 LED) and a row (0 R, 1 G, 2 B, 3 BRIGHT).
    lv_obj_t* sliderRow(size_t column, size_t row) {
        // Rows come column by column, four to each: LED blue is 1 * 4 + 2 = 6. An index past the
        // last row throws.
        return findAll({"slider-column", "slider-row"}).at(column * 4 + row);
    }
    // Finds the step button by its exact caption, "-" or "+", among the row's direct children. Its
    // class list has to be just "step", so a button with a further state class isn't found and the
    // result is null.
    lv_obj_t* stepIn(lv_obj_t* row, const std::string& text) {
        for (uint32_t i = 0; i < lv_obj_get_child_count(row); ++i) {
            lv_obj_t* child = lv_obj_get_child(row, i);
            const auto texts = textsBelow(child);
            if (TestSupport::classesOf(child) == std::vector<std::string>{"step"} &&
                texts == std::vector{text}) {
                return child;
            }
        }
        return nullptr;
    }
    // The value is the last text in its row, after the captions of the buttons.
    std::string valueText(size_t column, size_t row) { return textsBelow(sliderRow(column, row)).back(); }
    // Presses at an offset from the track's centre and moves by dx in a single move, with a tick
    // after each so that the press and the move are handled separately.
    void drag(lv_obj_t* track, int32_t from, int32_t dx) {
        const lv_point_t centre = centreOf(track);
        auto& f = finger(5);
        f.press(centre.x + from, centre.y);
        tick();
        f.move(centre.x + from + dx, centre.y);
        tick();
        f.release();
        tick(2);
    }
    lv_obj_t* control(unsigned number) {
        // The controls in group order: navigation 64 ... 71, knobs 72, 78, 73, 77, 75, 74, 76,
        // context 80 ... 87.
        const std::vector<unsigned> order{64, 65, 66, 67, 68, 69, 70, 71, 72, 78, 73, 77,
                                          75, 74, 76, 80, 81, 82, 83, 84, 85, 86, 87};
        // The position in the list is the index among the page's controls: 75 is at 12, after
        // eight navigation buttons and knobs 72, 78, 73 and 77. An unknown number gives 23, one
        // past the last control, and at() throws.
        const auto it = std::find(order.begin(), order.end(), number);
        return findAll({"colors-page", "control"}).at(size_t(it - order.begin()));
    }
};

}  // namespace

TEST_F(ColorsPage, StartsOnWhiteInTuningModeAndLeavesItOnceForAnotherTab) {
    int modeChanges = 0;
    Reactive::Computations watch;
    bool last = false;
    // Counts changes between on and off instead of runs of the function, so running again in the
    // same state adds nothing. One visit to the page has to come to exactly two.
    watch.add([&] {
        const bool on = tuning().preview().has_value();
        modeChanges += on != last;
        last = on;
    });
    openColors();
    EXPECT_EQ(modeChanges, 1) << "begun once";
    const auto names = findAll({"names", "name"});
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(textsBelow(names[0]), std::vector<std::string>{"OFF"});
    EXPECT_EQ(textsBelow(names[9]), std::vector<std::string>{"GREEN"});
    for (size_t i = 0; i < names.size(); ++i) {
        // Index 1 is WHITE, the colour a fresh page starts on; every other name keeps the plain
        // background.
        EXPECT_EQ(background(names[i]), i == 1 ? 0x3A3A3Au : 0x1A1A1Au)
            << "name-selected on WHITE only, " << i;
    }
    const Ui::ColorValues white = controller().getColorTable().peek(Ui::Color::White);
    EXPECT_EQ(valueText(0, 0), std::to_string(white.display.red));
    EXPECT_EQ(valueText(1, 2), std::to_string(white.led.blue));

    tap(findAll({"settings-overlay", "tab"})[0]);
    EXPECT_EQ(modeChanges, 2) << "ended once";
    EXPECT_FALSE(tuning().preview().has_value());
}

TEST_F(ColorsPage, TheBoardPictureHasItsControlsAndGaps) {
    openColors();
    // Eight navigation buttons, seven knobs and eight context buttons make 23.
    EXPECT_EQ(findAll({"colors-page", "control"}).size(), 23u);
    EXPECT_EQ(findAll({"colors-page", "gap"}).size(), 15u);
    EXPECT_EQ(findAll({"colors-page", "knob"}).size(), 7u);
    EXPECT_EQ(findAll({"controls", "control-group"}).size(), 3u);
    EXPECT_EQ(findAll({"colors-page", "corner"}).size(), 4u);
}

TEST_F(ColorsPage, ATouchOnAControlPreviewsTheTunedLedColourAndASecondRemovesIt) {
    openColors();
    tap(control(65));
    tap(control(75));
    // A copy of the colour before the step below; later checks ask the controller again, because
    // the LED red has moved on by then.
    const Ui::Rgb led = tuning().get(Target::Led);
    EXPECT_EQ(background(control(65)), hex(led));
    EXPECT_EQ(opacity(control(65)), LV_OPA_COVER);
    EXPECT_EQ(tuning().preview(Ui::button(65)), led);
    EXPECT_EQ(tuning().preview(Ui::button(75)), led);
    EXPECT_EQ(opacity(control(66)), LV_OPA_TRANSP);

    tap(stepIn(sliderRow(1, 0), "-"));  // the LED red recolours the selected controls only
    EXPECT_EQ(background(control(75)), hex(tuning().get(Target::Led)));
    EXPECT_EQ(opacity(control(66)), LV_OPA_TRANSP);
    EXPECT_TRUE(png("settings-colors-two-selected"));

    tap(control(65));
    EXPECT_EQ(opacity(control(65)), LV_OPA_TRANSP);
    EXPECT_FALSE(tuning().preview(Ui::button(65)).has_value());
    // Control 75 is still selected here, since the second tap on 65 removed just that one; CLEAR
    // drops the rest.
    tap(withText({"actions", "action"}, "CLEAR"));
    EXPECT_EQ(opacity(control(75)), LV_OPA_TRANSP);
}

TEST_F(ColorsPage, StepsClampAndSliderEndsAreTheByteRange) {
    openColors();
    // Starts both channels at their ends, so that one further step would leave the byte range, or
    // wrap round, if it weren't clamped.
    tuning().set(Target::Display, Channel::Red, 255);
    tuning().set(Target::Display, Channel::Green, 0);
    tick(2);
    tap(stepIn(sliderRow(0, 0), "+"));
    EXPECT_EQ(valueText(0, 0), "255");
    tap(stepIn(sliderRow(0, 1), "-"));
    EXPECT_EQ(valueText(0, 1), "0");
    tap(stepIn(sliderRow(0, 0), "-"));
    EXPECT_EQ(valueText(0, 0), "254");

    lv_obj_t* track = get({"slider-column", "slider-row", "track"});
    lv_area_t area;
    lv_obj_get_coords(track, &area);
    // The finger's travel counts, not its place: 1000 pixels are more than the track holds, so the
    // value stops at the end.
    drag(track, 0, -1000);
    EXPECT_EQ(tuning().get(Target::Display, Channel::Red), 0);
    EXPECT_EQ(valueText(0, 0), "0");
    drag(track, 0, 1000);
    EXPECT_EQ(tuning().get(Target::Display, Channel::Red), 255);
    // Back to 0 first, so that the next drag measures its share of the range from the left end.
    drag(track, 0, -1000);
    // Half the knob's travel (the track less the halo): 0.5 of the range, rounded.
    const int32_t travel = lv_area_get_width(&area) - 46;
    // Pressing at the centre doesn't make the knob jump there. Half the travel from 0 gives 0.5 *
    // 255 = 127.5, which rounds to 128.
    drag(track, 0, (travel + 1) / 2);
    EXPECT_EQ(tuning().get(Target::Display, Channel::Red), 128);
}

TEST_F(ColorsPage, BrightnessRowsShowPercentAndStopAtTheirEnds) {
    auto* core = graph->getCoreApi();
    // Set before the page opens, each at the end of its range: 0.05 is the lowest brightness, not
    // 0, so the steps below have nowhere to go.
    core->setParameter(Core::SettingParameterId::DisplayBrightness, Core::ParameterValue(0.05f));
    core->setParameter(Core::SettingParameterId::LedBrightness, Core::ParameterValue(1.0f));
    openColors();
    EXPECT_EQ(valueText(0, 3), "5%");
    EXPECT_EQ(valueText(1, 3), "100%");
    tap(stepIn(sliderRow(0, 3), "-"));
    tap(stepIn(sliderRow(1, 3), "+"));
    EXPECT_FLOAT_EQ(std::get<float>(core->getParameter(Core::SettingParameterId::DisplayBrightness)), 0.05f);
    EXPECT_FLOAT_EQ(std::get<float>(core->getParameter(Core::SettingParameterId::LedBrightness)), 1.0f);
    tap(stepIn(sliderRow(0, 3), "+"));
    EXPECT_GT(std::get<float>(core->getParameter(Core::SettingParameterId::DisplayBrightness)), 0.05f);
}

TEST_F(ColorsPage, TheStoreButtonNamesTheColourAndTheTableIsSavedOnceWhenTheOverlayCloses) {
    const std::filesystem::path saved = controller().getColorTable().getOverrideFile();
    openColors();
    // A tuned value without STORE is dropped, so closing has nothing to write.
    tap(stepIn(sliderRow(0, 0), "-"));
    close();
    EXPECT_FALSE(std::filesystem::exists(saved)) << "never without a STORE";

    openColors();
    tap(withText({"names", "name"}, "LIGHTBLUE"));
    EXPECT_THAT(textsBelow(get({"actions"})), ElementsAre("CLEAR", "STORE LIGHTBLUE"));
    tap(stepIn(sliderRow(0, 2), "-"));
    const Ui::Rgb tuned = tuning().get(Target::Display);
    tap(withText({"actions", "action"}, "STORE LIGHTBLUE"));
    // Storing twice still leads to one write, because the file is saved on closing.
    tap(withText({"actions", "action"}, "STORE LIGHTBLUE"));
    EXPECT_EQ(controller().getColorTable().peek(Ui::Color::LightBlue).display, tuned) << "in use at once";
    EXPECT_FALSE(std::filesystem::exists(saved)) << "the file waits for the overlay to close";
    tap(findAll({"settings-overlay", "tab"})[0]);
    EXPECT_FALSE(std::filesystem::exists(saved));
    close();
    ASSERT_TRUE(std::filesystem::exists(saved));
    // With the first file gone, opening and closing again would bring it back if the save were
    // still marked as pending.
    std::filesystem::remove(saved);
    open();
    close();
    EXPECT_FALSE(std::filesystem::exists(saved)) << "written once";
}

}  // namespace SettingsTest
