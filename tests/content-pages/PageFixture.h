// The screen fixture with one content page selected, and finders for the rows and labels the
// content pages show.
#pragma once

#include "support/screen/ScreenFixture.h"

#include "ui/controller/Controller.h"

#include <string>

namespace TestSupport {

class PageTest : public ScreenTest {
protected:
    void show(Ui::Page page) {
        controller().selectPage(page);
        tick(3);
    }
    // The object with the class path whose labels (itself included) read exactly `text`.
    lv_obj_t* withText(const std::vector<std::string>& path, const std::string& text) const {
        for (lv_obj_t* object : findAll(path)) {
            const auto texts = textsBelow(object);
            for (const auto& t : texts) {
                if (t == text) {
                    return object;
                }
            }
        }
        return nullptr;
    }
    // Presses at `from`, moves to `to` in twelve steps with a tick after each, and lifts.
    void dragAlong(LvTest::Finger& f, lv_point_t from, lv_point_t to) {
        f.press(from.x, from.y);
        tick();
        for (int i = 1; i <= 12; ++i) {
            f.move(from.x + (to.x - from.x) * i / 12, from.y + (to.y - from.y) * i / 12);
            tick();
        }
        f.release();
        tick(2);
    }
    void tapCentre(lv_obj_t* object, int32_t dx = 0, int32_t dy = 0) {
        const lv_point_t c = centreOf(object);
        finger(1).tap(c.x + dx, c.y + dy);
        tick(2);
    }
};

}  // namespace TestSupport
