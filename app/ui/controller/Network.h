#pragma once

namespace Ui {
// The network facade of the settings screen. Main thread only.
class Network {
public:
    Network() = default;
};
}  // namespace Ui
