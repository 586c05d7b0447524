// The settings overlay over the whole screen: opening it, touching what it shows, and the fake
// sudo that stands in for the device's step scripts.
#pragma once

#include "support/TempDir.h"
#include "support/screen/ScreenFixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace SettingsTest {

class SettingsScreen : public TestSupport::ScreenTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the settings-open flag and lets the screen build the overlay.
    void open();
    void close();
    bool isOpen() const;
    // Touches the centre of the object with a finger of its own.
    void tap(lv_obj_t* object);
    // The first of the path, failing the test when there is none.
    lv_obj_t* get(const std::vector<std::string>& path) const;
    // The first object of the path whose label text (or the text of a label below it) is `text`.
    lv_obj_t* withText(const std::vector<std::string>& path, const std::string& text) const;
    // The Yes / No buttons of the open confirmation box (top layer), null when there is none.
    lv_obj_t* confirmationButton(const std::string& text) const;

    // The shipped manual where the graph's manual file lies.
    void prepareGraph() override;

    // A fake sudo first on PATH: every call appends its arguments as one line to calls(), then
    // exits with `status`.
    void fakeSudo(int status);
    std::vector<std::string> sudoCalls() const;
    // Runs the main context until sudo was called `count` times and its child was reaped.
    bool waitForSudoCalls(size_t count);

    TestSupport::TempDir scratch;

private:
    std::string m_oldPath;
    bool m_pathSet = false;
};

}  // namespace SettingsTest
