// Every test of this executable runs as current hardware, whatever this machine has: the stored
// hardware answers are fixed before the first test asks for them (the UI controller asks too).
#include "ui/controller/HardwareDetection.h"

#include <gtest/gtest.h>

namespace {
class CurrentHardware : public testing::Environment {
public:
    void SetUp() override {
        Ui::setHardwareProbes({.ttyClassDir = "/nonexistent/sys/class/tty", .prototypeCommand = "exit 1"});
        ASSERT_FALSE(Ui::isLegacyHardware());
        ASSERT_FALSE(Ui::isPrototypeWithMidiUi());
        ASSERT_TRUE(Ui::hasFrontPanelPotis());
    }
};

[[maybe_unused]] testing::Environment* const s_currentHardware =
    testing::AddGlobalTestEnvironment(new CurrentHardware);
}  // namespace
