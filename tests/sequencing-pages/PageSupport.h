// Small readers over the screen fixture for the control pages' tests.
#pragma once

#include "support/screen/ScreenFixture.h"

#include <lvgl.h>

#include <string>
#include <vector>

namespace SequencingPages {

inline std::vector<lv_obj_t*> childrenOf(lv_obj_t* object) {
    std::vector<lv_obj_t*> children;
    for (uint32_t i = 0; i < lv_obj_get_child_count(object); ++i) {
        children.push_back(lv_obj_get_child(object, int32_t(i)));
    }
    return children;
}

inline std::vector<std::vector<std::string>> childClasses(lv_obj_t* object) {
    std::vector<std::vector<std::string>> classes;
    for (lv_obj_t* child : childrenOf(object)) {
        classes.push_back(TestSupport::classesOf(child));
    }
    return classes;
}

// The name of a labelled cell: its lines joined, after the value line when it has one.
inline std::string nameOf(lv_obj_t* cell, bool hasValue) {
    std::vector<std::string> texts = TestSupport::textsBelow(cell);
    std::string name;
    for (std::size_t i = hasValue ? 1 : 0; i < texts.size(); ++i) {
        name += (name.empty() ? "" : "\n") + texts[i];
    }
    return name;
}

inline bool overlaps(const lv_area_t& a, lv_obj_t* object) {
    lv_area_t b;
    lv_obj_get_coords(object, &b);
    return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

// Every object of the tree below the root, in tree order, the root first.
inline void collectTree(lv_obj_t* root, std::vector<lv_obj_t*>& out) {
    out.push_back(root);
    for (lv_obj_t* child : childrenOf(root)) {
        collectTree(child, out);
    }
}

}  // namespace SequencingPages
