/*
 * Implements what the settings tests share. It shows and hides the overlay through the
 * controller's open flag, runs ticks so the screen can follow, and finds objects to touch by class
 * path or text. For steps that call sudo it puts a script of its own first on PATH, which logs its
 * arguments to a file that the tests read back. PATH belongs to the whole process, so it is saved
 * in SetUp and restored in TearDown.
 */
#include "SettingsScreen.h"

#include "support/ChildProcesses.h"
#include "support/MainLoop.h"
#include "ui/controller/Controller.h"
#include "ui/touch-ui/Resources.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace SettingsTest {

namespace {

// Depth first through every object below `object`, itself included.
lv_obj_t* firstBelow(lv_obj_t* object, const std::function<bool(lv_obj_t*)>& match) {
    if (match(object)) {
        return object;
    }
    for (uint32_t i = 0; i < lv_obj_get_child_count(object); ++i) {
        if (lv_obj_t* found = firstBelow(lv_obj_get_child(object, i), match)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

void SettingsScreen::SetUp() {
    ScreenTest::SetUp();
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
}

void SettingsScreen::TearDown() {
    close();
    ScreenTest::TearDown();
    if (m_pathSet) {
        setenv("PATH", m_oldPath.c_str(), 1);
    }
}

void SettingsScreen::open() {
    controller().getSettingsOpen().set(true);
    tick(2);
}

void SettingsScreen::close() {
    // TearDown calls this for every test, also when there is no graph.
    if (graph) {
        controller().getSettingsOpen().set(false);
        tick(2);
    }
}

bool SettingsScreen::isOpen() const {
    return find({"settings-overlay"}) != nullptr;
}

void SettingsScreen::tap(lv_obj_t* object) {
    // A failed ASSERT leaves only this function, so the calling test runs on after a null object.
    ASSERT_NE(object, nullptr);
    const lv_point_t centre = centreOf(object);
    finger(9).tap(centre.x, centre.y);
    tick(2);
}

lv_obj_t* SettingsScreen::get(const std::vector<std::string>& path) const {
    lv_obj_t* object = find(path);
    // ASSERT needs a void function, so this only records the failure and callers may still receive
    // null.
    EXPECT_NE(object, nullptr) << "nothing at " << ::testing::PrintToString(path);
    return object;
}

lv_obj_t* SettingsScreen::withText(const std::vector<std::string>& path, const std::string& text) const {
    for (lv_obj_t* object : findAll(path)) {
        for (const std::string& below : TestSupport::textsBelow(object)) {
            if (below == text) {
                return object;
            }
        }
    }
    ADD_FAILURE() << "no " << ::testing::PrintToString(path) << " with the text " << text;
    return nullptr;
}

lv_obj_t* SettingsScreen::confirmationButton(const std::string& text) const {
    return firstBelow(lv_layer_top(), [&](lv_obj_t* object) {
        // The child count is checked first because the label is taken from child 0. Labels
        // themselves are skipped, so the result is the button around the text.
        if (lv_obj_check_type(object, &lv_label_class) || lv_obj_get_child_count(object) == 0) {
            return false;
        }
        lv_obj_t* label = lv_obj_get_child(object, 0);
        return lv_obj_check_type(label, &lv_label_class) && text == lv_label_get_text(label);
    });
}

void SettingsScreen::prepareGraph() {
    const std::filesystem::path shipped = Ui::findResource("manual/app/readme.md").parent_path();
    // The whole directory is copied, so what the documents refer to by relative path is there too.
    std::filesystem::copy(shipped, graph->dir(), std::filesystem::copy_options::recursive);
    std::filesystem::rename(graph->dir() / "readme.md", graph->getManualFile());
}

void SettingsScreen::fakeSudo(int status) {
    const std::filesystem::path sudo = scratch / "sudo";
    {
        // The inner block closes the stream before the script can be run: Linux refuses to execute
        // a file that is still open for writing.
        std::ofstream script(sudo);
        // "$*" joins the arguments with spaces, so one argument containing a space looks like two
        // in the log.
        script << "#!/bin/sh\necho \"$*\" >> \"" << (scratch / "calls").string() << "\"\nexit " << status
               << "\n";
    }
    chmod(sudo.c_str(), 0755);
    // A second call only rewrites the script with its new status; the directory is already on
    // PATH.
    if (!m_pathSet) {
        setenv("PATH", (scratch.path().string() + ":" + m_oldPath).c_str(), 1);
        m_pathSet = true;
    }
}

std::vector<std::string> SettingsScreen::sudoCalls() const {
    std::vector<std::string> calls;
    // Before the first call there is no log; the stream then fails to open and the list stays
    // empty.
    std::ifstream in(scratch / "calls");
    for (std::string line; std::getline(in, line);) {
        calls.push_back(line);
    }
    return calls;
}

bool SettingsScreen::waitForSudoCalls(size_t count) {
    // The log is not cleared between waits, so `count` is the total since the test began.
    const bool called =
        TestSupport::runMainLoopUntil([&] { return sudoCalls().size() >= count; }, std::chrono::seconds(10));
    // The child watch reaps the script after it has written its line, and tells the page so.
    TestSupport::runMainLoopUntil([] { return TestSupport::childProcesses("sudo") == 0; },
                                  std::chrono::seconds(10));
    // The process can be gone before its watch has been dispatched, so the main loop gets a little
    // more time and the screen two ticks to show the result.
    TestSupport::runMainLoopFor(std::chrono::milliseconds(50));
    tick(2);
    return called;
}

}  // namespace SettingsTest
