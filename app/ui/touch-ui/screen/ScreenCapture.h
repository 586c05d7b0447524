#pragma once

#include "Dependencies.h"

#include <filesystem>

namespace Ui {

// The developer's screen capture while the screen runs. For now it only makes sure the debug
// folder exists, where reference images and the colour override live; a folder that cannot be
// created is the constructor's file-system error.
class ScreenCapture {
public:
    explicit ScreenCapture(Dependencies& dependencies) {
        std::filesystem::create_directories(dependencies.getDebugDir());
    }
    ~ScreenCapture() = default;

    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;
};

}  // namespace Ui
