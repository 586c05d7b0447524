// Every test of this executable runs as current hardware, with front-panel pots, whatever this
// machine has: the stored answers are fixed before the first test (or the control table) asks.
#include "ui/controller/HardwareDetection.h"

#include <gtest/gtest.h>

namespace {
class CurrentHardware : public testing::Environment {
public:
    void SetUp() override {
        Ui::setHardwareProbes({.ttyClassDir = "/nonexistent/sys/class/tty", .prototypeCommand = "exit 1"});
        ASSERT_TRUE(Ui::hasFrontPanelPotis());
    }
};

[[maybe_unused]] testing::Environment* const s_currentHardware =
    testing::AddGlobalTestEnvironment(new CurrentHardware);
}  // namespace
