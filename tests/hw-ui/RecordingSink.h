#pragma once

#include "ui/hw-ui/ControlSink.h"

#include <string>
#include <vector>

namespace TestSupport {

// Writes every control call as one short text, in order: "step 3 press", "soft 64 release",
// "knob 2 +5".
class RecordingSink : public Ui::Hw::ControlSink {
public:
    void onStepButtonEvent(unsigned char step, bool pressed) override {
        calls.push_back("step " + std::to_string(step) + (pressed ? " press" : " release"));
    }
    void onSoftButtonEvent(unsigned char button, bool pressed) override {
        calls.push_back("soft " + std::to_string(button) + (pressed ? " press" : " release"));
    }
    void onErpInc(unsigned char knob, int increment) override {
        calls.push_back("knob " + std::to_string(knob) + (increment >= 0 ? " +" : " ") +
                        std::to_string(increment));
    }

    std::vector<std::string> calls;
};

}  // namespace TestSupport
