#pragma once

#include "ui/controller/ControlTable.h"

class Dependencies;

namespace Ui {
// The pattern wizard of the first selected tile. Main thread only.
class PatternController {
public:
    explicit PatternController(Dependencies& dependencies) : m_dependencies(dependencies) {}

    void incGlobal(int, bool) {}
    void incBar2(int, bool) {}
    void incBar3(int, bool) {}
    void incBar4(int, bool) {}
    void incRotation(int, bool) {}
    void incShuffle(int, bool) {}
    void incLength(int, bool) {}
    void tapRecord() {}
    void randomize() {}
    void setAll() {}
    void clearAll() {}

    KnobInfo globalInfo() const { return {}; }
    KnobInfo bar2Info() const { return {}; }
    KnobInfo bar3Info() const { return {}; }
    KnobInfo bar4Info() const { return {}; }
    KnobInfo rotationInfo() const { return {}; }
    KnobInfo shuffleInfo() const { return {}; }
    KnobInfo lengthInfo() const { return {}; }

private:
    [[maybe_unused]] Dependencies& m_dependencies;
};
}  // namespace Ui
