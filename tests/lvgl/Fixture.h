/*
 * Shared base for the LVGL tests: it starts and shuts down the library around each test and offers
 * helpers to build sized objects and log their events. EventLog turns events into strings that a
 * test compares with an expected list, and both ways of reading the log empty it, so each
 * comparison covers only what happened since the last.
 */
#pragma once

#include <lv_test.h>
#include <lvgl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A fresh LVGL with one headless display per test.
class LvglTest : public ::testing::Test {
protected:
    void SetUp() override {
        lv_init();
        disp = LvTest::createDisplay(400, 300);
        screen = lv_screen_active();
    }

    void TearDown() override { lv_deinit(); }

    // A plain object (default flags) of the given size.
    lv_obj_t* box(lv_obj_t* parent, int32_t w, int32_t h) {
        lv_obj_t* o = lv_obj_create(parent);
        lv_obj_set_size(o, w, h);
        return o;
    }

    static lv_area_t coords(const lv_obj_t* o) {
        lv_area_t a;
        lv_obj_get_coords(o, &a);
        return a;
    }

    lv_display_t* disp = nullptr;
    lv_obj_t* screen = nullptr;
};

// Records events as "name:code" strings.
struct EventLog {
    std::vector<std::string> entries;

    struct Tag {
        EventLog* log;
        std::string name;
    };
    // Tags are heap-allocated because LVGL keeps their addresses as user data, which must survive
    // growth of the vector.
    std::vector<std::unique_ptr<Tag>> tags;

    static void record(lv_event_t* e) {
        auto* t = static_cast<Tag*>(lv_event_get_user_data(e));
        t->log->entries.push_back(t->name + ":" + std::to_string(int(lv_event_get_code(e))));
    }

    std::vector<std::pair<lv_obj_t*, lv_event_dsc_t*>> registrations;

    lv_event_dsc_t* watch(lv_obj_t* obj, const std::string& name, lv_event_code_t code = LV_EVENT_ALL) {
        tags.push_back(std::make_unique<Tag>(Tag{this, name}));
        lv_event_dsc_t* d = lv_obj_add_event_cb(obj, record, code, tags.back().get());
        registrations.emplace_back(obj, d);
        return d;
    }

    // The log may go before the objects it watches.
    ~EventLog() {
        for (auto& [obj, dsc] : registrations) {
            // With LV_EVENT_ALL a watched object would still report its own deletion, so the
            // callback must go before the log does. Objects already deleted are skipped.
            if (lv_is_initialized() && lv_obj_is_valid(obj)) {
                lv_obj_remove_event_dsc(obj, dsc);
            }
        }
    }

    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(entries);
        return out;
    }

    // Only the input codes, which are what most tests care about.
    std::vector<std::string> inputOnly() {
        std::vector<std::string> out;
        for (auto& e : entries) {
            // "button:11" gives 11. The first colon ends the name, so names must not contain one.
            int code = std::stoi(e.substr(e.find(':') + 1));
            if (code >= LV_EVENT_PRESSED && code <= LV_EVENT_HOVER_LEAVE && code != LV_EVENT_SHORT_CLICKED &&
                code != LV_EVENT_SINGLE_CLICKED && code != LV_EVENT_FOCUSED && code != LV_EVENT_DEFOCUSED) {
                out.push_back(e);
            }
        }
        // Entries that were filtered out are dropped as well, so a later take() will not return
        // them.
        entries.clear();
        return out;
    }
};
