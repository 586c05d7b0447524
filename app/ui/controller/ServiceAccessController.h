#pragma once

namespace Ui {
// Whether service access is granted. Main thread only.
class ServiceAccessController {
public:
    ServiceAccessController() = default;
};
}  // namespace Ui
