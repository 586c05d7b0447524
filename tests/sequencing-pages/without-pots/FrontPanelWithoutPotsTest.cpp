// A board without front-panel pots (here the MIDI prototype): knobs 0 and 1 stand in for them on
// the global page. The answer is probed once per process, so this scenario has its own.
#include "support/screen/ScreenFixture.h"

#include "core/Api.h"
#include "ui/controller/Controller.h"
#include "ui/controller/HardwareDetection.h"

#include <gmock/gmock.h>

namespace {

// Runs before the first test, since GoogleTest sets up global environments ahead of all test
// cases. That order matters: once something has asked for the pots, the answer stays for the whole
// process.
class WithoutPots : public testing::Environment {
public:
    void SetUp() override {
        // The tty directory doesn't exist, and the prototype command is one that succeeds.
        Ui::setHardwareProbes({.ttyClassDir = "/nonexistent/sys/class/tty", .prototypeCommand = "exit 0"});
        ASSERT_FALSE(Ui::hasFrontPanelPotis());
    }
};

// Registration happens while statics are initialised, before the tests run. GoogleTest takes
// ownership of the environment and deletes it, so the pointer is just a handle nobody has to free.
[[maybe_unused]] testing::Environment* const s_withoutPots =
    testing::AddGlobalTestEnvironment(new WithoutPots);

}  // namespace

using GlobalPageWithoutPots = TestSupport::ScreenTest;

TEST_F(GlobalPageWithoutPots, KnobsZeroAndOneStandInForThePots) {
    controller().selectPage(Ui::Page::Global);
    tick(2);
    const auto columns = findAll({"headphones", "controls", "labeled-knob"});
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_THAT(TestSupport::textsBelow(find({"headphones"})), testing::Contains("Front Control"));
    struct Case {
        unsigned knob;
        Core::SettingParameterId setting;
        lv_obj_t* column;
        const char* label;
    };
    for (const Case& c : {Case{0, Core::SettingParameterId::PrelistenMix, columns[0], "\uF025  Mix"},
                          Case{1, Core::SettingParameterId::PrelistenVolume, columns[1], "\uF025  Vol"}}) {
        SCOPED_TRACE(c.knob);
        const auto before = graph->getCoreApi()->getParameter(c.setting);
        // A column's first text is the value and its last one the caption.
        const std::string text = TestSupport::textsBelow(c.column).front();
        EXPECT_EQ(text, controller().getDisplayValue(c.setting));
        EXPECT_EQ(TestSupport::textsBelow(c.column).back(), c.label);
        EXPECT_EQ(findAll({"headphones", "controls", "knob"}).size(), 2u);
        // The two knobs turn in opposite directions, so both signs of an encoder step are covered.
        turnKnob(c.knob, c.knob == 0 ? 5 : -5);
        tick(2);
        EXPECT_NE(graph->getCoreApi()->getParameter(c.setting), before) << "the encoder works the setting";
        // Looked up afresh, so this check doesn't depend on the column objects outliving the
        // change of value.
        const auto now = findAll({"headphones", "controls", "labeled-knob"});
        ASSERT_EQ(now.size(), 2u);
        EXPECT_NE(TestSupport::textsBelow(now[c.knob]).front(), text) << "its value line follows";
    }
    EXPECT_TRUE(png("global-page-without-pots"));
}
