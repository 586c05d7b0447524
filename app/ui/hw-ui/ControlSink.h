#pragma once

namespace Ui::Hw {

// Where the boards' buttons and encoders go. The numbers are already checked: steps 0 to 63, soft
// buttons 64 to 87, knobs 0 to 6. Main thread only.
class ControlSink {
public:
    virtual ~ControlSink() = default;

    virtual void onStepButtonEvent(unsigned char step, bool pressed) = 0;
    virtual void onSoftButtonEvent(unsigned char button, bool pressed) = 0;
    virtual void onErpInc(unsigned char knob, int increment) = 0;
};

}  // namespace Ui::Hw
