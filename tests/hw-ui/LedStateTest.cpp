#include "core/Api.h"
#include "support/graph/TestDependencies.h"
#include "ui/hw-ui/LedState.h"

#include <gtest/gtest.h>

namespace {
using Color = Ui::Hw::LedState::Color;

struct Change {
    unsigned long index;
    Color color;
    friend bool operator==(const Change&, const Change&) = default;
};

class LedStateTest : public testing::Test {
protected:
    TestSupport::TestDependencies dependencies;
    std::vector<Change> changes;
    Ui::Hw::LedState leds{dependencies, [this](unsigned long i, Color c) { changes.push_back({i, c}); }};
};

TEST_F(LedStateTest, ReportsOnlyRealChanges) {
    const Color red{.green = 0, .red = 255, .blue = 0};
    EXPECT_TRUE(changes.empty());
    leds.push(5, red);
    leds.push(5, red);
    leds.set(static_cast<unsigned char>(6), red);
    leds.push(107, red);
    leds.push(108, red);  // beyond the board: ignored
    leds.push(5, Color{});
    EXPECT_EQ(changes, (std::vector<Change>{{5, red}, {6, red}, {107, red}, {5, Color{}}}));
}

TEST_F(LedStateTest, VisitsEveryLedInOrder) {
    leds.push(3, Color{.green = 1, .red = 2, .blue = 3});
    EXPECT_EQ(leds.size(), 108u);
    std::vector<unsigned long> order;
    leds.forEachLed([&](unsigned long i, Color c) {
        order.push_back(i);
        EXPECT_EQ(c, leds.at(i));
    });
    ASSERT_EQ(order.size(), 108u);
    for (unsigned long i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(leds.at(3), (Color{.green = 1, .red = 2, .blue = 3}));
    EXPECT_EQ(changes.size(), 1u);  // visiting does not report
}

TEST_F(LedStateTest, ReadingBeyondTheBoardStops) {
    EXPECT_DEATH(leds.at(108), "index < m_leds.size\\(\\)");
}

TEST_F(LedStateTest, BrightnessSettingCapsEveryRequest) {
    auto* core = dependencies.getCoreApi();
    struct Case {
        float setting;
        float requested;
        float factor;
    };
    const std::vector<Case> cases = {
        {0.5f, 0.25f, 0.25f},  // asks for less than the cap: keeps its own
        {0.5f, 1.0f, 0.5f},   {0.05f, 1.0f, 0.05f}, {1.0f, 0.0f, 0.05f},  // never below the floor
        {1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting << " / " << c.requested);
        core->setParameter(Core::SettingParameterId::LedBrightness, Core::ParameterValue{c.setting});
        EXPECT_FLOAT_EQ(Ui::Hw::limitBrightness(dependencies, c.requested), c.factor);
    }
}
}  // namespace
